/*
 * Turns a main knob's position into the value text and the corner it shows in; each parameter has
 * its own scale, and unlisted ones fall back to a percentage.
 */
#include "scenes/KnobFeedback.h"

#include "common/MasteringParameters.h"
#include "scenes/NumberFormat.h"

namespace tarnwell
{

namespace
{
    /** A centred control's offset from its middle, formed in double and rounded to float. */
    float centred (float v, double range)
    {
        // Maps 0..1 onto -range/2..+range/2: v 0.75 with range 12 gives 0.25 × 12 = 3 dB.
        return (float) (((double) v - 0.5) * range);
    }
} // namespace

KnobFeedback knobFeedback (int parameterIndex, float v)
{
    switch (parameterIndex)
    {
        case ParameterIndex::lowCut:
            // Rounded to whole hertz: v 0.5 shows 30.
            return {"Frq: " + formatRounded (v * 60.0f, 0) + "hz", FeedbackCorner::TopRight};
        case ParameterIndex::lowGain:
            return {"Gain: " + formatRounded (centred (v, 12.0), 1) + "dB", FeedbackCorner::TopRight};
        case ParameterIndex::bodyGain:
            return {"Gain: " + formatRounded (centred (v, 8.0), 1) + "dB", FeedbackCorner::TopRight};
        case ParameterIndex::clarity:
            return {"Amt: " + formatRounded (centred (v, 40.0), 0) + "%", FeedbackCorner::TopRight};
        case ParameterIndex::brightness:
            return {"Gain: " + formatRounded (centred (v, 8.0), 1) + "dB", FeedbackCorner::TopLeft};
        case ParameterIndex::loudness:
            return {"Gain: " + formatRounded (v * 8.0f, 1) + "dB", FeedbackCorner::TopLeft};
        case ParameterIndex::compression:
            // Maps 0..1 onto 1..3: v 0 gives 1, v 0.5 gives 2 and v 1 gives 3.
            return {"Multi: " + formatRounded ((v + 1.0f) * 2.0f - 1.0f, 1) + "(x)", FeedbackCorner::TopLeft};
        default:
            return {"Amt: " + formatRounded (v * 100.0f, 1) + "%", FeedbackCorner::TopLeft};
    }
}

} // namespace tarnwell
