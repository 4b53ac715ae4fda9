/*
 * Gives the read-only format its name and the extension it claims.
 */
#include "audiofiles/Float64WavAudioFormat.h"

namespace tarnwell
{

Float64WavAudioFormat::Float64WavAudioFormat()
    : ReadOnlyAudioFormat ("64-bit float WAV file", ".wav")
{
}

} // namespace tarnwell
