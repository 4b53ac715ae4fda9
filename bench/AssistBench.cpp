// Times ASSIST on a generated four-minute stereo song, with its final processing
// job, against the processing job alone at the same QUALITY: the median of three
// runs of each, in one run of this program.

#include "analysis/TrackAnalyser.h"
#include "assist/MasteringAssistant.h"
#include "chain/MasteringJob.h"
#include "common/DiagnosticLog.h"
#include "passes/JobProgress.h"
#include "passes/LargeBuffers.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <vector>

namespace
{
using namespace tarnwell;

constexpr double sampleRate = 44100.0;
constexpr double songSeconds = 240.0;
constexpr int runs = 3;

/** A song-like track: a bass line, a chord and noise under a beat envelope, with
    a quieter verse and a louder chorus, peaking just under full scale. */
juce::AudioBuffer<float> makeSong (double seconds, juce::int64 seed)
{
    // At 44,100 Hz the 240-second song has 10,584,000 samples per channel, and the 60-second
    // reference has 2,646,000.
    const int n = (int) (seconds * sampleRate);
    juce::AudioBuffer<float> song (2, n);
    juce::Random random (seed);
    constexpr double twoPi = 2.0 * juce::MathConstants<double>::pi;
    for (int ch = 0; ch < 2; ++ch)
    {
        auto* out = song.getWritePointer (ch);
        // The low-pass noise state restarts for each channel, but random is not reseeded, so the
        // right channel draws different noise from the left.
        double lowNoise = 0.0;
        for (int i = 0; i < n; ++i)
        {
            const double t = i / sampleRate;
            // The level is half for sixteen seconds, then full for sixteen, repeating; t = 20 s
            // gives fmod 20, which is not below 16, so the section is 1.0.
            const double section = std::fmod (t, 32.0) < 16.0 ? 0.5 : 1.0;
            // Each half-second beat starts at the section level and decays by exp(-9 t) towards
            // 0.35 of it.
            const double envelope = section * (0.35 + 0.65 * std::exp (-std::fmod (t, 0.5) * 9.0));
            // The bass steps every two seconds through 55, 82.5, 110 and 137.5 Hz, repeating every
            // eight: at t = 5 s, fmod gives 5, floor(2.5) = 2, so 55 + 55 = 110 Hz.
            const double bass =
                0.45 * std::sin (twoPi * (55.0 + 27.5 * std::floor (std::fmod (t, 8.0) / 2.0)) * t);
            const double chord = 0.12 * (std::sin (twoPi * 261.63 * t) + std::sin (twoPi * 329.63 * t + ch) +
                                         std::sin (twoPi * 392.0 * t + 2.0 * ch));
            const double white = random.nextDouble() * 2.0 - 1.0;
            // A one-pole low-pass of the white noise; white minus it keeps the brighter part, and
            // the two are mixed at different levels.
            lowNoise = lowNoise * 0.9 + white * 0.1;
            out[i] = (float) (envelope * (bass + chord + 0.15 * (white - lowNoise) + 0.2 * lowNoise));
        }
    }
    // Scales both channels together so that the loudest sample of either one becomes 0.98.
    song.applyGain (0.98f / song.getMagnitude (0, n));
    return song;
}

// Measures the wall-clock seconds of one call on the steady clock, which never jumps when the
// system clock is changed.
double secondsOf (const std::function<void()>& work)
{
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
}

// The vector is taken by value, so sorting leaves the caller's order alone; with three runs, index
// 3 / 2 = 1 is the middle value.
double median (std::vector<double> values)
{
    std::sort (values.begin(), values.end());
    return values[values.size() / 2];
}

// Runs one full processing job into a silent buffer of the song's shape; the output is thrown
// away, because only the time is wanted.
void processWith (const juce::AudioBuffer<float>& song, const ParameterValues& positions)
{
    JobProgress progress;
    auto output = LargeBuffers::silent (song.getNumChannels(), song.getNumSamples());
    const MasteringInput input{song, sampleRate, false, 0.0, 0.0, positions};
    MasteringJob (input, progress).run (output);
}
} // namespace

int main()
{
    // Drops every diagnostic line so that the job's output does not mix with the printed figures.
    DiagnosticLog::setSink ([] (const std::string&, bool) {});
    const auto song = makeSong (songSeconds, 1);
    // The reference uses a different seed and length, and it is analysed once, outside every timed
    // run; each ASSIST request receives it through its address.
    const auto reference = TrackAnalyser::analyse (makeSong (60.0, 2), sampleRate).value();
    OutputSettings settings;
    settings.target = LoudnessTarget::streaming();

    std::vector<double> job;
    std::vector<double> assisted;
    int trials = 0;
    // Job and ASSIST runs alternate within each pass, so a slow spell on the machine tends to
    // touch both series alike.
    for (int run = 0; run < runs; ++run)
    {
        job.push_back (secondsOf ([&] { processWith (song, startupParameterValues); }));
        assisted.push_back (secondsOf (
            [&]
            {
                const AssistRequest request{song, sampleRate, false,     0.0, 0.0, startupParameterValues,
                                            {},   settings,   &reference};
                const auto outcome = MasteringAssistant::run (request);
                // Only the count from the last run is printed.
                trials = outcome.chainTrials;
                // The ASSIST time also covers processing with the positions it chose, so the ratio
                // compares assist plus job against the job at startup positions.
                processWith (song, outcome.positions);
            }));
    }

    std::printf ("Song: %.0f s stereo at %.0f Hz, QUALITY %.2f, median of %d runs\n", songSeconds, sampleRate,
                 (double) startupParameterValues[ParameterIndex::quality], runs);
    std::printf ("Processing job alone:              %.2f s\n", median (job));
    std::printf ("ASSIST with its processing job:    %.2f s (%d trials of the chain on excerpts)\n",
                 median (assisted), trials);
    // For example, 1.50 means ASSIST with its job takes half as long again as the job alone.
    std::printf ("Ratio:                             %.2f\n", median (assisted) / median (job));
    return 0;
}
