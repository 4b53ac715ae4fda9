// Times the whole processing job on a generated three-minute stereo track, and the
// band split alone with the reference FIR and with the fast splitter.

#include "chain/CrossoverBank.h"
#include "chain/FastBandSplitter.h"
#include "chain/MasteringJob.h"
#include "chain/MasteringSettings.h"
#include "common/DiagnosticLog.h"
#include "outputstage/LoudnessMeasurement.h"
#include "outputstage/LoudnessTargeter.h"
#include "outputstage/OutputStage.h"
#include "outputstage/TruePeakLimiter.h"
#include "passes/ChannelPasses.h"
#include "passes/JobProgress.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <time.h>

namespace
{
using namespace tarnwell;

constexpr double sampleRate = 44100.0;
constexpr double trackSeconds = 180.0;
constexpr double megabyte = 1024.0 * 1024.0;

/** Music-like material: a bass line, a chord and bright noise under a beat
    envelope, scaled so that the loudest peak sits just under full scale. */
juce::AudioBuffer<float> makeTrack()
{
    // 180 × 44,100 = 7,938,000 samples per channel.
    const int n = (int) (trackSeconds * sampleRate);
    juce::AudioBuffer<float> track (2, n);
    juce::Random random (20240601);
    constexpr double twoPi = 2.0 * juce::MathConstants<double>::pi;

    for (int ch = 0; ch < 2; ++ch)
    {
        auto* out = track.getWritePointer (ch);
        // The low-pass noise state restarts for each channel, but random keeps going, so the two
        // channels get different noise.
        double lowNoise = 0.0;
        for (int i = 0; i < n; ++i)
        {
            const double t = i / sampleRate;
            // The position inside the half-second beat: at t = 1.2 s, beat is 0.2 and the envelope
            // is 0.35 + 0.65·exp(-1.8) ≈ 0.46.
            const double beat = std::fmod (t, 0.5);
            const double envelope = 0.35 + 0.65 * std::exp (-beat * 9.0);
            // Steps every two seconds through 55, 82.5, 110 and 137.5 Hz, repeating every eight
            // seconds.
            const double bass =
                0.45 * std::sin (twoPi * (55.0 + 27.5 * std::floor (std::fmod (t, 8.0) / 2.0)) * t);
            const double chord = 0.12 * (std::sin (twoPi * 261.63 * t) + std::sin (twoPi * 329.63 * t + ch) +
                                         std::sin (twoPi * 392.0 * t + 2.0 * ch));
            const double white = random.nextDouble() * 2.0 - 1.0;
            lowNoise = lowNoise * 0.9 + white * 0.1;
            const double hiss = 0.15 * (white - lowNoise);
            out[i] = (float) (envelope * (bass + chord + hiss + 0.2 * lowNoise));
        }
    }

    // Scales both channels together so that the loudest sample of either one becomes 0.98.
    track.applyGain (0.98f / track.getMagnitude (0, n));
    return track;
}

// Returns the processor time used by every thread of the process, read from the POSIX per-process
// clock, in seconds.
double processCpuSeconds()
{
    timespec now{};
    clock_gettime (CLOCK_PROCESS_CPUTIME_ID, &now);
    return (double) now.tv_sec + (double) now.tv_nsec * 1e-9;
}

/** Wall-clock and processor time (all threads) of one piece of work. */
struct Timing
{
    double seconds = 0.0;
    double cpuSeconds = 0.0;
};

// Processor time is read outside the wall-clock pair, so it brackets the same work; it can exceed
// the wall time when the work runs on several threads.
Timing timeOf (const std::function<void()>& work)
{
    const double cpuStart = processCpuSeconds();
    const auto start = std::chrono::steady_clock::now();
    work();
    return {std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count(),
            processCpuSeconds() - cpuStart};
}

/** The peak resident memory of the process since the last reset, in bytes (VmHWM). */
double peakResidentBytes()
{
    // The line reads like "VmHWM:  204800 kB": stod skips the spaces and stops at " kB", and the
    // kB are turned into bytes, here 204800 × 1024.
    std::ifstream status ("/proc/self/status");
    std::string line;
    while (std::getline (status, line))
        if (line.rfind ("VmHWM:", 0) == 0)
            return std::stod (line.substr (6)) * 1024.0;
    // Returns 0 when the file or the line is absent.
    return 0.0;
}

double residentBytes()
{
    // The same parse as above, but for the current resident size rather than the peak.
    std::ifstream status ("/proc/self/status");
    std::string line;
    while (std::getline (status, line))
        if (line.rfind ("VmRSS:", 0) == 0)
            return std::stod (line.substr (6)) * 1024.0;
    return 0.0;
}

/** Starts a new peak from the current resident size; false where the kernel refuses. */
bool resetPeakResident()
{
    // On Linux, writing 5 to clear_refs resets the peak resident size to the current one.
    std::ofstream clearRefs ("/proc/self/clear_refs");
    clearRefs << "5";
    clearRefs.flush();
    // good() after flush shows whether the kernel accepted the write.
    return clearRefs.good();
}

// Copies the startup values and changes only QUALITY.
ParameterValues parametersWithQuality (float quality)
{
    auto values = startupParameterValues;
    values[ParameterIndex::quality] = quality;
    return values;
}

std::pair<juce::AudioBuffer<float>, Timing> benchJob (const juce::AudioBuffer<float>& track, float quality)
{
    const int channels = track.getNumChannels();
    const int n = track.getNumSamples();
    // The FIR length at this quality, which the memory budget below needs.
    const int taps = MasteringSettings::tapsForQuality (quality);

    // The peak is reset before the output buffer is allocated, so the output counts in the job's
    // peak, as the budget's second track buffer.
    const bool peakWasReset = resetPeakResident();
    const double residentBefore = residentBytes();

    JobProgress progress;
    juce::AudioBuffer<float> output (channels, n);
    output.clear();
    const MasteringInput input{track, sampleRate, false, 0.0, 0.0, parametersWithQuality (quality)};

    juce::String error;
    // run returns an empty string on success and a message otherwise, which is printed after the
    // figures.
    const auto timing = timeOf ([&] { error = MasteringJob (input, progress).run (output); });
    const double peak = peakResidentBytes();

    const double trackBytes = (double) channels * n * sizeof (float);
    const double workingBytes = 4.0 * channels * (double) (n + taps) * sizeof (float);
    // The budget is two track-sized buffers plus four working buffers per channel of n + taps
    // samples; for stereo, n = 7,938,000 and a K of 1,000, that is 127,008,000 + 254,048,000
    // bytes, about 363.4 MB in these 1024² units.
    const double budget = trackBytes * 2.0 + workingBytes;
    // residentBefore already includes the source track and everything else resident; subtracting
    // it and adding the track back leaves the job's growth plus the source, which is what the
    // label claims.
    const double jobPeak = peak - (residentBefore - trackBytes);

    std::printf ("Whole job, QUALITY %.2f (K = %d): %.3f s, %.1f x real time (processor time %.3f s)%s\n",
                 quality, taps, timing.seconds, trackSeconds / timing.seconds, timing.cpuSeconds,
                 error.isEmpty() ? "" : (" FAILED: " + error).toRawUTF8());
    // Without a reset, VmHWM could reflect earlier work, so no memory figure is printed.
    if (peakWasReset)
        std::printf ("  peak memory of the job (source included): %.1f MB; source + processed + 4 working "
                     "buffers: %.1f MB\n",
                     jobPeak / megabyte, budget / megabyte);
    else
        std::printf ("  peak memory could not be measured here\n");
    // The output is moved out, so main can hand the master from the QUALITY 0.45 job to the output
    // stage.
    return {std::move (output), timing};
}

void printLoudness (const char* what, const juce::AudioBuffer<float>& audio, double rate)
{
    // Prints nothing when the measurement yields no figures.
    if (const auto figures = LoudnessMeasurement::measure (audio, rate))
        std::printf ("  %-34s %6.1f LUFS, true peak %+5.2f dBTP, sample peak %+5.2f dBFS\n", what,
                     figures->integratedLufs, figures->truePeakDbtp, figures->samplePeakDbfs);
}

/** The output stage after the job, as shares of the job's time (wall clock,
    and processor time of all threads) in the same run: the ceiling alone, the
    ceiling with a streaming target, and that target charged with the most
    corrections the targeter may make, each one a new curve and a measurement
    where the ceiling acts on most of the track; conversion's real-time factor;
    and the peak memory the stage adds besides its output. */
void benchOutputStage (const juce::AudioBuffer<float>& master, const Timing& job)
{
    // The size of one track buffer in bytes, the unit for the stage's extra memory.
    const double trackBytes = (double) master.getNumChannels() * master.getNumSamples() * sizeof (float);
    // Gives percentages of the job's wall time and processor time; job is the timing of the
    // QUALITY 0.45 run passed in.
    const auto share = [&] (const Timing& t)
    {
        return juce::String::formatted ("%5.1f %% of the job (processor time %5.1f %%)",
                                        100.0 * t.seconds / job.seconds,
                                        100.0 * t.cpuSeconds / job.cpuSeconds);
    };
    const auto run = [&] (const char* what, const OutputSettings& settings)
    {
        const bool peakWasReset = resetPeakResident();
        const double residentBefore = residentBytes();
        OutputStage::Result result;
        const auto timing = timeOf ([&] { result = OutputStage::run (master, sampleRate, settings); });
        // This growth includes the stage's own output, which is subtracted below; what remains is
        // expressed in track buffers, so an added 127 MB with a 63.5 MB output and a 63.5 MB track
        // gives 1.00.
        const double added = peakResidentBytes() - residentBefore;
        const double outputBytes =
            (double) result.audio.getNumChannels() * result.audio.getNumSamples() * sizeof (float);
        std::printf ("%-44s %.3f s, %6.1f x real time, %s", what, timing.seconds,
                     trackSeconds / timing.seconds, share (timing).toRawUTF8());
        if (peakWasReset)
            std::printf ("; adds %.1f MB peak, %.2f track buffers besides its output", added / megabyte,
                         (added - outputBytes) / trackBytes);
        std::printf ("\n");
        return std::make_pair (timing, std::move (result));
    };

    // As the job is timed after a first job, the stage is timed after a first
    // run of its own: the first run of a process also pays for the memory the
    // system hands it for the first time.
    const auto firstRun = timeOf ([&] { OutputStage::run (master, sampleRate, OutputSettings{}); });
    std::printf ("Output stage, first run in the process: %.3f s, %s\n", firstRun.seconds,
                 share (firstRun).toRawUTF8());

    // With default settings the label reports a ceiling of -1 dBTP and no loudness target.
    const auto [ceilingTiming, limited] = run ("Output stage, ceiling -1 dBTP:", OutputSettings{});
    std::printf ("  deepest reduction %.2f dB, acting %.2f %% of the time\n",
                 limited.report.deepestReductionDb, 100.0 * limited.report.shareLimited);

    OutputSettings streaming;
    streaming.target = LoudnessTarget::streaming();
    const auto [targetTiming, targeted] = run ("Output stage, ceiling and streaming target:", streaming);

    // One correction where the ceiling acts on most of the track: its curve at
    // the master's own level, and the measurement of the blocks it reaches.
    TruePeakLimiter limiter (-1.0, sampleRate);
    // The analysis and the targeter's measurement run outside the timer; only the gain curve and
    // one limited measurement at gain 1.0, the master's own level, are timed as one correction.
    limiter.analyse (master, nullptr);
    const auto targeter = LoudnessTargeter::measure (master, sampleRate, nullptr);
    const auto correction = timeOf (
        [&]
        {
            limiter.computeGains (1.0);
            targeter->measureLimited (1.0, &limiter, nullptr);
        });
    // The largest number of measurements is maximumCorrections plus three; extra is how many of
    // those the streaming run did not need.
    const int worstMeasurements = LoudnessTargeter::maximumCorrections + 3;
    const int extra = worstMeasurements - targeted.report.loudnessMeasurements;
    // Each measurement the run did not need is charged one correction time; for example, 4 used
    // out of 7 adds three correction times to both clocks.
    const Timing worst{targetTiming.seconds + extra * correction.seconds,
                       targetTiming.cpuSeconds + extra * correction.cpuSeconds};
    std::printf (
        "  %d loudness measurements used; a correction where the ceiling acts %.3f s; with the worst case "
        "of %d measurements: %.3f s, %s\n",
        targeted.report.loudnessMeasurements, correction.seconds, worstMeasurements, worst.seconds,
        share (worst).toRawUTF8());

    OutputSettings converted;
    converted.outputRate = 48000;
    // Removing the ceiling leaves only the rate conversion in the timed run.
    converted.ceilingDbtp.reset();
    run ("Conversion alone, 44.1 to 48 kHz:", converted);

    std::printf ("What the stage does to the loud master (before, ceiling -1 dBTP, streaming target):\n");
    printLoudness ("processed master", master, sampleRate);
    printLoudness ("default output (ceiling -1 dBTP)", limited.audio, sampleRate);
    printLoudness ("--target streaming", targeted.audio, sampleRate);
}

using SplitOneChannel = std::function<void (BandGroup, int ch, juce::AudioBuffer<float>&)>;

Timing timeSplit (const juce::AudioBuffer<float>& input, std::array<juce::AudioBuffer<float>, 3>& bands,
                  bool twoThreads, const SplitOneChannel& split)
{
    return timeOf (
        [&]
        {
            for (auto group : {BandGroup::bass, BandGroup::mid, BandGroup::high})
            {
                // The band group's value picks the output buffer, so the bass, mid and high splits
                // each write their own buffer in the array of three.
                auto& band = bands[(size_t) group];
                // With twoThreads set, the channel loop is handed to
                // ChannelPasses::forEachChannel, and the bool it passes to the callback is
                // ignored.
                if (twoThreads)
                    ChannelPasses::forEachChannel (input.getNumChannels(),
                                                   [&] (int ch, bool) { split (group, ch, band); });
                else
                    for (int ch = 0; ch < input.getNumChannels(); ++ch)
                        split (group, ch, band);
            }
        });
}

bool identical (const std::array<juce::AudioBuffer<float>, 3>& a,
                const std::array<juce::AudioBuffer<float>, 3>& b)
{
    for (size_t g = 0; g < 3; ++g)
        for (int ch = 0; ch < a[g].getNumChannels(); ++ch)
            if (std::memcmp (a[g].getReadPointer (ch), b[g].getReadPointer (ch),
                             (size_t) a[g].getNumSamples() * sizeof (float)) != 0)
                return false;
    return true;
}

void benchBandSplit (const juce::AudioBuffer<float>& track, float quality)
{
    // Takes the startup settings with only QUALITY changed; the bank's taps, low cut and gains all
    // come from them.
    const auto settings = MasteringSettings::fromParameters (parametersWithQuality (quality));
    const CrossoverBank bank (settings.taps, sampleRate, settings.lowCutHz,
                              CrossoverBank::gainsFor (settings));
    const FastBandSplitter splitter (bank);
    const int channels = track.getNumChannels();
    const int n = track.getNumSamples();

    const auto makeBands = [&]
    {
        std::array<juce::AudioBuffer<float>, 3> bands;
        for (auto& band : bands)
        {
            // Every split starts from zeroed buffers of the track's shape.
            band.setSize (channels, n);
            band.clear();
        }
        return bands;
    };

    auto reference = makeBands();
    auto fast = makeBands();

    // The reference split runs on one thread and gives the baseline for every speed ratio and the
    // bits that every fast result is compared with.
    const auto referenceTime =
        timeSplit (track, reference, false,
                   [&] (BandGroup g, int ch, auto& band)
                   { bank.splitReference (g, track.getReadPointer (ch), band.getWritePointer (ch), 0, n); });
    const auto fastSplit = [&] (BandGroup g, int ch, juce::AudioBuffer<float>& band)
    { splitter.split (g, track.getReadPointer (ch), band.getWritePointer (ch), 0, n); };
    const auto fastTime = timeSplit (track, fast, false, fastSplit);
    const bool sameAfterOneThread = identical (reference, fast);
    // Fresh buffers make sure that samples the two-thread run does not write cannot still match
    // from the one-thread run.
    fast = makeBands();
    const auto twoThreadTime = timeSplit (track, fast, true, fastSplit);
    const bool sameAfterTwoThreads = identical (reference, fast);

    // Speed ratios divide the reference time by this one: a 12 s reference against 0.5 s prints
    // 24.0 x.
    const auto report = [&] (const char* what, const Timing& t, bool same)
    {
        std::printf (
            "  %-40s %8.3f s, %6.1f x real time, %5.1f x the reference (processor time %.3f s, %.1f x)%s\n",
            what, t.seconds, trackSeconds / t.seconds, referenceTime.seconds / t.seconds, t.cpuSeconds,
            referenceTime.cpuSeconds / t.cpuSeconds, same ? ", bit-identical" : ", OUTPUT DIFFERS");
    };

    std::printf ("Band split alone, K = %d, fast split on %s:\n", settings.taps,
                 splitter.getInstructionSetName());
    std::printf ("  %-40s %8.3f s, %6.1f x real time (processor time %.3f s)\n",
                 "reference FIR (doSample), one thread", referenceTime.seconds,
                 trackSeconds / referenceTime.seconds, referenceTime.cpuSeconds);
    report ("fast split, one thread", fastTime, sameAfterOneThread);
    report ("fast split, channels on two threads", twoThreadTime, sameAfterTwoThreads);
}
} // namespace

int main (int argc, char** argv)
{
    // The job's diagnostic lines would drown the figures.
    tarnwell::DiagnosticLog::setSink ([] (const std::string&, bool) {});

    // Only an exact first argument of --job-only skips the band split; any other argument leaves
    // it on.
    const bool withReference = !(argc > 1 && std::strcmp (argv[1], "--job-only") == 0);

    const auto track = makeTrack();
    std::printf ("Track: %d channels, %.0f s at %.0f Hz (%d samples per channel)\n", track.getNumChannels(),
                 trackSeconds, sampleRate, track.getNumSamples());

    // The QUALITY 1.0 job is reported but its output is dropped; the 0.45 job is then timed after
    // a first job, and its master feeds the output stage.
    benchJob (track, 1.0f);
    const auto [master, job] = benchJob (track, 0.45f);
    benchOutputStage (master, job);

    if (withReference)
        benchBandSplit (track, 1.0f);

    return 0;
}
