#pragma once

namespace tarnwell
{

/** The containers Tarnwell writes. The container never changes the samples: the
    same master gives the same samples in each of them. */
enum class AudioFileFormat
{
    wav,
    aiff,
    flac
};

} // namespace tarnwell
