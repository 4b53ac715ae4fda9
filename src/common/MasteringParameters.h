#pragma once

#include <array>
#include <atomic>

namespace tarnwell
{

/** Indices of the ten mastering parameters, in the order of the preset keys. */
enum ParameterIndex
{
    lowCut = 0,
    lowGain,
    bodyGain,
    clarity,
    brightness,
    loudness,
    compression,
    quality,
    lowCutStereo,
    loudnessRelease,
    numMasteringParameters
};

using ParameterValues = std::array<float, numMasteringParameters>;

/** The preset keys, which are also the XML element names of the values. */
extern const std::array<const char*, numMasteringParameters> parameterKeys;

/** Knob positions at start-up; also the default positions of the ten knobs. */
extern const ParameterValues startupParameterValues;

/** The ten control positions (0..1). The controls and presets write them on the
    message thread; a processing job reads them once at its start, on its own
    thread, hence the atomics. */
extern std::array<std::atomic<float>, numMasteringParameters> masteringParameters;

void storeMasteringParameters (const ParameterValues& values);
ParameterValues readMasteringParameters();

} // namespace tarnwell
