/*
 * Measures the highest peak and the highest windowed RMS of the bass, mid and high band buffers
 * over the job's range, then logs them in dB. run starts one progress stage and calls
 * analyseChannel for each channel. Each call builds three BandMeters whose peak and rms refer to
 * fields of one shared Levels, so the results are maxima over all channels, not values per
 * channel.
 */
#include "dsp/BandAnalysis.h"

#include "app/DiagnosticLog.h"
#include "dsp/Decibels.h"
#include "dsp/PassProgress.h"
#include "dsp/RmsWindow.h"

#include <algorithm>
#include <cmath>

namespace tarnwell
{

namespace
{
    /** One band's levels as the analysis gathers them sample by sample. */
    struct BandMeter
    {
        const float* samples;
        // peak and rms are references into the caller's Levels, so a meter can only raise them,
        // and values carry over from one channel to the next.
        float& peak;
        float& rms;
        RmsWindow window{BandAnalysis::rmsWindowSize};

        void measure (int i)
        {
            const float magnitude = std::abs (samples[i]);
            peak = std::max (magnitude, peak);
            window.push (magnitude);
            // The window's current RMS is compared with the stored maximum after every sample, so
            // rms ends as the loudest window seen, not a whole-track average.
            rms = std::max ((float) window.rms(), rms);
        }
    };
} // namespace

BandAnalysis::BandAnalysis (MasteringContext& c)
    : context (c)
{
}

BandAnalysis::Levels BandAnalysis::run()
{
    context.progress.beginStage ("Analysing channel 0");

    Levels levels;
    // The channel count comes from midBand; the bass and high buffers are read with the same
    // channel indices.
    for (int ch = 0; ch < context.midBand.getNumChannels(); ++ch)
        analyseChannel (ch, levels);

    writeLevels (levels);
    return levels;
}

void BandAnalysis::analyseChannel (int ch, Levels& levels)
{
    DiagnosticLog::line ("Anaylising channel ", ch);
    context.progress.setStageText ("Analysing channel " + juce::String (ch));

    // Each channel gets fresh meters, so the RMS window starts empty for every channel.
    BandMeter bass{context.bassBand.getReadPointer (ch), levels.bassPeak, levels.bassRms};
    BandMeter mid{context.midBand.getReadPointer (ch), levels.midPeak, levels.midRms};
    BandMeter high{context.highBand.getReadPointer (ch), levels.highPeak, levels.highRms};

    PassProgress pass (context.progress, context.numSamples, true);
    pass.runForward (context.start, context.end,
                     [&] (int i)
                     {
                         bass.measure (i);
                         mid.measure (i);
                         high.measure (i);
                     });
}

void BandAnalysis::writeLevels (const Levels& levels)
{
    const auto line = [] (const char* label, float level)
    { DiagnosticLog::line (label, gainToDb (level), "dB"); };

    line ("Bass max peak ", levels.bassPeak);
    line ("Bass max rms ", levels.bassRms);
    line ("Mid max peak ", levels.midPeak);
    line ("Mid max rms ", levels.midRms);
    line ("High max peak ", levels.highPeak);
    line ("High max rms ", levels.highRms);
}

} // namespace tarnwell
