/*
 * Measures the largest sample peak and the largest windowed RMS between context.start and
 * context.end, for each of the bass, mid and high bands held in the mastering context. Each
 * channel is analysed in its own pass, with three BandMeters fed the same sample index. The
 * channels' levels are then combined by taking each level's maximum over all channels. The
 * combined levels are written to the diagnostic log in decibels and returned.
 */
#include "chain/BandAnalysis.h"

#include "chain/RmsWindow.h"
#include "common/DiagnosticLog.h"
#include "passes/ChannelPasses.h"
#include "passes/Decibels.h"
#include "passes/PassProgress.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace tarnwell
{

namespace
{
    /** One band's levels as the analysis gathers them sample by sample. The RMS
        level is a rising function of the window's running sum, so the largest
        level is that of the largest sum, and only that one is worked out. */
    struct BandMeter
    {
        explicit BandMeter (const float* bandSamples)
            : samples (bandSamples)
        {
        }

        void measure (int i)
        {
            const float magnitude = std::abs (samples[i]);
            peak = std::max (magnitude, peak);
            window.push (magnitude);
            largestSum = std::max (window.getRunningSum(), largestSum);
        }

        float getRms() const { return (float) window.rmsOfSum (largestSum); }

        const float* samples;
        // Peaks start at zero, so a band with no samples in range reports 0.
        float peak = 0.0f;
        double largestSum = 0.0;
        // The window length is rmsWindowSize samples, the same for every band and channel.
        RmsWindow window{BandAnalysis::rmsWindowSize};
    };

    void keepLarger (float& level, float candidate)
    {
        level = std::max (candidate, level);
    }
} // namespace

BandAnalysis::BandAnalysis (MasteringContext& c)
    : context (c)
{
}

BandAnalysis::Levels BandAnalysis::run()
{
    context.progress.beginStage ("Analysing channel 0");

    for (int ch = 0; ch < context.numChannels; ++ch)
        DiagnosticLog::line ("Anaylising channel ", ch);

    // There is one entry per channel, so each channel's pass writes only its own element.
    std::vector<Levels> channelLevels ((size_t) context.numChannels);
    ChannelPassPlan plan;
    plan.stageText = "Analysing channel ";
    ChannelPasses (context.progress, context.numSamples, context.numChannels, context.start, context.end)
        .run (plan,
              [&] (int ch, PassProgress& pass) { channelLevels[(size_t) ch] = analyseChannel (ch, pass); });

    // The largest levels over all channels; the order of the channels does not matter.
    Levels levels;
    for (const auto& l : channelLevels)
    {
        keepLarger (levels.bassPeak, l.bassPeak);
        keepLarger (levels.bassRms, l.bassRms);
        keepLarger (levels.midPeak, l.midPeak);
        keepLarger (levels.midRms, l.midRms);
        keepLarger (levels.highPeak, l.highPeak);
        keepLarger (levels.highRms, l.highRms);
    }

    writeLevels (levels);
    return levels;
}

BandAnalysis::Levels BandAnalysis::analyseChannel (int ch, PassProgress& pass) const
{
    BandMeter bass (context.bassBand.getReadPointer (ch));
    BandMeter mid (context.midBand.getReadPointer (ch));
    BandMeter high (context.highBand.getReadPointer (ch));

    // The three bands advance together over the same range, so each meter's window covers the same
    // span of time.
    pass.runForward (context.start, context.end,
                     [&] (int i)
                     {
                         bass.measure (i);
                         mid.measure (i);
                         high.measure (i);
                     });

    // The order follows the fields of Levels: peak, then RMS, for bass, mid and high.
    return {bass.peak, bass.getRms(), mid.peak, mid.getRms(), high.peak, high.getRms()};
}

void BandAnalysis::writeLevels (const Levels& levels)
{
    // Each level is logged in decibels after its label.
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
