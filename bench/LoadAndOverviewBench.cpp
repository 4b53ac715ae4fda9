// How long a user waits between dropping a 3-minute track and seeing its
// waveform: the load job on a stereo WAV and MP3, and the overview drawing of
// the loaded buffer. Figures are given per minute of audio; each is the best of
// a few runs. The MP3 figure needs the lame encoder and is skipped without it.

#include "common/DiagnosticLog.h"
#include "engine/Processor.h"
#include "waveform/WaveFormView.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <iomanip>
#include <iostream>
#include <optional>

namespace
{
constexpr double sampleRate = 44100.0;
// The generator, the writer and the drawing all use these values, and report divides by
// trackMinutes to give per-minute figures.
constexpr double trackMinutes = 3.0;
constexpr int runs = 3;

juce::AudioBuffer<float> makeTrack()
{
    // 3 × 60 × 44,100 = 7,938,000 samples per channel.
    const int length = (int) (trackMinutes * 60.0 * sampleRate);
    juce::AudioBuffer<float> track (2, length);
    // A fixed seed makes every run of the program write the same audio.
    juce::Random random (42);

    for (int ch = 0; ch < 2; ++ch)
    {
        auto* samples = track.getWritePointer (ch);
        for (int i = 0; i < length; ++i)
        {
            const double t = i / sampleRate;
            // beat swings between 0 and 1 twice a second and shapes only the bass, which is 55 Hz
            // on the left and 110 Hz on the right.
            const double beat = 0.5 + 0.5 * std::sin (2.0 * juce::MathConstants<double>::pi * 2.0 * t);
            samples[i] = (float) (0.45 * beat *
                                      std::sin (2.0 * juce::MathConstants<double>::pi * 55.0 * (ch + 1) * t) +
                                  0.25 * std::sin (2.0 * juce::MathConstants<double>::pi * 880.0 * t) +
                                  0.15 * (random.nextDouble() * 2.0 - 1.0));
        }
    }

    return track;
}

bool writeWav (const juce::File& file, const juce::AudioBuffer<float>& track)
{
    // FileOutputStream writes after any existing content, so a leftover file is removed first.
    file.deleteFile();
    auto stream = std::make_unique<juce::FileOutputStream> (file);
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (stream.get(), sampleRate, (unsigned int) track.getNumChannels(), 24, {}, 0));
    if (writer == nullptr)
        return false;

    // Once the writer exists it owns the stream, so the unique_ptr lets it go; if creation failed,
    // the unique_ptr still deletes it on return.
    stream.release();
    return writer->writeFromAudioSampleBuffer (track, 0, track.getNumSamples());
}

std::optional<juce::File> encodeMp3 (const juce::File& wav)
{
    const auto mp3 = wav.withFileExtension ("mp3");
    juce::ChildProcess lame;
    // start fails when lame cannot be run, and main then skips every MP3 figure.
    if (!lame.start (
            juce::StringArray{"lame", "--quiet", "-b", "192", wav.getFullPathName(), mp3.getFullPathName()}))
        return std::nullopt;

    // -1 waits with no time limit.
    lame.waitForProcessToFinish (-1);
    // An exit code of zero is not enough on its own; the MP3 file must also exist.
    if (lame.getExitCode() != 0 || !mp3.existsAsFile())
        return std::nullopt;

    return mp3;
}

double bestSecondsOf (const std::function<void()>& work)
{
    // The starting value is above any real time, so the first run always becomes the best.
    double best = 1.0e9;
    for (int run = 0; run < runs; ++run)
    {
        const auto start = std::chrono::steady_clock::now();
        work();
        // Keeps the fastest of the runs, which is the one least disturbed by other work.
        best =
            std::min (best, std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count());
    }
    return best;
}

void report (const std::string& what, double seconds)
{
    // Pads the label to 34 columns and prints times to three decimals; the per-minute figure is
    // seconds / 3, so 0.600 s prints as 0.200.
    std::cout << std::left << std::setw (34) << what << std::right << std::fixed << std::setprecision (3)
              << std::setw (8) << seconds << " s   " << std::setw (7) << seconds / trackMinutes
              << " s per minute of audio" << std::endl;
}

double timeLoad (tarnwell::Processor& processor, const juce::File& file)
{
    // Each run loads the same file again into the same processor.
    return bestSecondsOf ([&] { processor.loadFile (file); });
}

double timeOverview (tarnwell::WaveFormView& view, const tarnwell::AudioBufferPtr& buffer)
{
    return bestSecondsOf (
        [&]
        {
            // Waiting for the overview to finish makes the time cover the whole drawing, not just
            // its start.
            view.startOverview (buffer, sampleRate);
            view.waitForOverview();
        });
}
} // namespace

int main()
{
    const juce::ScopedJuceInitialiser_GUI juce;
    // A new, unused folder name keeps earlier files safe; every exit after this point deletes the
    // folder.
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                            .getNonexistentChildFile ("tarnwell-bench", "", false);
    folder.createDirectory();

    std::cout << "Preparing a " << trackMinutes << "-minute stereo track at " << sampleRate << " Hz..."
              << std::endl;
    const auto wav = folder.getChildFile ("track.wav");
    if (!writeWav (wav, makeTrack()))
    {
        std::cerr << "Could not write " << wav.getFullPathName() << std::endl;
        folder.deleteRecursively();
        return 1;
    }
    const auto mp3 = encodeMp3 (wav);

    // The load job and the drawing write their diagnostic lines; keep the report readable.
    tarnwell::DiagnosticLog::setSink ([] (const std::string&, bool) {});

    tarnwell::Processor processor;
    tarnwell::WaveFormView view;

    const double wavLoad = timeLoad (processor, wav);
    // The overview is drawn from the buffer of the WAV load, and the MP3 load is timed after the
    // drawing so that it cannot replace that buffer first.
    const auto loaded = processor.getSourceBuffer();
    const double drawing = timeOverview (view, loaded);
    // Without an MP3, this 0.0 is never reported.
    const double mp3Load = mp3.has_value() ? timeLoad (processor, *mp3) : 0.0;

    tarnwell::DiagnosticLog::setSink ({});

    std::cout << std::endl;
    report ("Load job, WAV (24-bit)", wavLoad);
    if (mp3.has_value())
        report ("Load job, MP3 (192 kbit/s)", mp3Load);
    else
        std::cout << "Load job, MP3: skipped (no lame encoder to make the file)" << std::endl;
    report ("Overview drawing", drawing);
    std::cout << std::endl;
    // This sums the best load and the best drawing, which may come from different runs, so it can
    // be lower than any single load-then-draw sequence.
    report ("Drop to waveform, WAV", wavLoad + drawing);
    if (mp3.has_value())
        report ("Drop to waveform, MP3", mp3Load + drawing);

    folder.deleteRecursively();
    return 0;
}
