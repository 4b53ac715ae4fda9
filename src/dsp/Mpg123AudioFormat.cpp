/*
 * Presents libmpg123 as a JUCE AudioFormat that reads MP3. Readers come from
 * Mpg123AudioFormatReader, and no writer is made.
 */
#include "dsp/Mpg123AudioFormat.h"

#include "dsp/Mpg123AudioFormatReader.h"

#include <mpg123.h>

namespace tarnwell
{

Mpg123AudioFormat::Mpg123AudioFormat()
    : juce::AudioFormat ("MP3 file", ".mp3")
{
}

juce::Array<int> Mpg123AudioFormat::getPossibleSampleRates()
{
    // mpg123_rates points rates at the library's own table and sets its length; the table is only
    // read, with each long converted to int.
    const long* rates = nullptr;
    std::size_t count = 0;
    mpg123_rates (&rates, &count);

    juce::Array<int> result;
    for (std::size_t i = 0; i < count; ++i)
        result.add ((int) rates[i]);
    return result;
}

juce::Array<int> Mpg123AudioFormat::getPossibleBitDepths()
{
    // The list is empty because a compressed stream has no fixed bit depth to offer.
    return {};
}

juce::AudioFormatReader* Mpg123AudioFormat::createReaderFor (juce::InputStream* sourceStream,
                                                             bool deleteStreamIfOpeningFails)
{
    auto reader = std::make_unique<Mpg123AudioFormatReader> (sourceStream);
    if (reader->isOpen())
        return reader.release();

    // The reader took the stream. When the caller keeps ownership, clearing input keeps the
    // reader's destructor from deleting that stream.
    if (!deleteStreamIfOpeningFails)
        reader->input = nullptr;
    return nullptr;
}

juce::AudioFormatWriter* Mpg123AudioFormat::createWriterFor (juce::OutputStream*, double, unsigned int, int,
                                                             const juce::StringPairArray&, int)
{
    return nullptr;
}

} // namespace tarnwell
