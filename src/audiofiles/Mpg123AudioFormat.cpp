/*
 * Registers the read-only MP3 format and reports libmpg123's own list of decodable rates.
 */
#include "audiofiles/Mpg123AudioFormat.h"

#include <mpg123.h>

namespace tarnwell
{

Mpg123AudioFormat::Mpg123AudioFormat()
    : ReadOnlyAudioFormat ("MP3 file", ".mp3")
{
}

juce::Array<int> Mpg123AudioFormat::getPossibleSampleRates()
{
    const long* rates = nullptr;
    std::size_t count = 0;
    // mpg123_rates points rates at the library's table and sets count; the table is only read
    // here.
    mpg123_rates (&rates, &count);

    juce::Array<int> result;
    for (std::size_t i = 0; i < count; ++i)
        result.add ((int) rates[i]);
    return result;
}

juce::Array<int> Mpg123AudioFormat::getPossibleBitDepths()
{
    return {};
}

} // namespace tarnwell
