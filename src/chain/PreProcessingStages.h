#pragma once

#include "chain/CrossoverBank.h"
#include "chain/MasteringContext.h"

#include <cmath>

namespace tarnwell
{

/** The first four stages of the job: the level histogram with its cull value,
    the clipping and normalisation into normalisedInput, the band split with the
    tonal gains into the three band buffers, and their re-alignment by K samples. */
class PreProcessingStages final
{
public:
    explicit PreProcessingStages (MasteringContext& context);

    /** Stage 1, "Optical compression processing": returns the cull value. */
    float findCullValue();

    /** Stage 2, "Normalisation processing". */
    void normalise (float cullValue);

    /** Stage 3, the three band passes over every channel. */
    void splitBands (const CrossoverBank& bank);

    /** Stage 4, "Re aligning post filter". */
    void realign();

    /** The lowest histogram edge b / 400 above which at most 0.3 % of all samples
        of the whole source lie; 0 when there is none (an empty source, or more
        than 0.3 % of the samples in the top bin). Samples that are not finite
        count as silence. With progress, throws JobCancelled when the job is to stop. */
    static float scanCullValue (const juce::AudioBuffer<float>& source,
                                const JobProgress* progress = nullptr);

    /** The cull value normalisation uses: a found value of 0 would make the gain
        unbounded, and means that the loudest 0.3 % reach the top of the
        histogram, so the top (2.0) is used instead. */
    static float usableCullValue (float scannedCullValue);

    /** A source sample as normalisation and the histogram see it: a sample that
        is not a finite number is silence. */
    static float finiteOrSilent (float x) { return std::isfinite (x) ? x : 0.0f; }

private:
    void realignBand (juce::AudioBuffer<float>& band);

    MasteringContext& context;
};

} // namespace tarnwell
