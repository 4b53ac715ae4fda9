#pragma once

#include <juce_core/juce_core.h>

#include <functional>

namespace tarnwell
{

/** What the lossy encoders say when they refuse a request, in one wording:
    rates, lists of what a format holds, and a target that cannot be written. */
class EncoderWording final
{
public:
    /** "44.1 kHz", "48 kHz". */
    static juce::String kilohertz (int rate);

    /** "96000 Hz", "44100.5 Hz". */
    static juce::String hertz (double rate);

    /** "a, b and c", each value named by name. */
    static juce::String listed (const juce::Array<int>& values,
                                const std::function<juce::String (int)>& name);

    /** Why target cannot be written (a folder, or in a folder that does not exist), or ok. */
    static juce::Result checkTarget (const juce::File& target);
};

} // namespace tarnwell
