/*
 * Registers the read-only Opus format under the .opus extension.
 */
#include "audiofiles/OpusAudioFormat.h"

namespace tarnwell
{

OpusAudioFormat::OpusAudioFormat()
    : ReadOnlyAudioFormat ("Opus file", ".opus")
{
}

} // namespace tarnwell
