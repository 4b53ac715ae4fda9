/*
 * Defines the parameter keys, the start-up values and the shared array of atomic parameters, and
 * copies values into and out of that array.
 */
#include "common/MasteringParameters.h"

namespace tarnwell
{

const std::array<const char*, numMasteringParameters> parameterKeys{
    "lowCut",   "lowGain",     "bodyGain", "clarity",      "brightness",
    "loudness", "compression", "quality",  "lowCutStereo", "loudnessRelease"};

const ParameterValues startupParameterValues{0.25f, 0.7f,  0.25f, 0.5f,  0.75f,
                                             0.5f,  0.15f, 0.45f, 0.75f, 0.5f};

std::array<std::atomic<float>, numMasteringParameters> masteringParameters{};

void storeMasteringParameters (const ParameterValues& values)
{
    // Each element is stored on its own, so a reader running at the same moment can get a mix of
    // old and new values.
    for (size_t i = 0; i < values.size(); ++i)
        masteringParameters[i].store (values[i]);
}

ParameterValues readMasteringParameters()
{
    ParameterValues values{};
    for (size_t i = 0; i < values.size(); ++i)
        values[i] = masteringParameters[i].load();
    return values;
}

} // namespace tarnwell
