// ASSIST as the user sees it: its progress screen moves
// through the search from its first trials and only forward; its message after
// the job starts with a capital, names what kept the master from the
// reference, and quotes the figures the window shows for B.
#include "scenes/MainSceneFixture.h"

#include <cmath>

namespace tarnwell
{

using MainSceneAssist = test::MainSceneFixture;

TEST_F (MainSceneAssist, TheProgressBarsMoveForwardThroughTheSearch)
{
    // Five seconds of stereo source.
    loadAndShow (writeSource ("song.wav", 2, 44100 * 5));
    OutputSettings settings;
    settings.target = LoudnessTarget::streaming();
    // A streaming loudness target is set before ASSIST starts.
    processor.setOutputSettings (settings);

    press (scene.getAssistButton());
    ASSERT_EQ (processor.state.load(), ProcessorState::Processing);

    const auto& screen = scene.getProcessingScene();
    std::vector<int> searchWidths;
    // Every bar width seen while the processing screen is visible is compared with the last, to
    // catch any step back.
    int lastJobWidth = 0;
    bool jobBarWentBack = false;
    ASSERT_TRUE (tickUntil (
        [&]
        {
            if (screen.isVisible())
            {
                const int width = screen.getShownJobBarWidth();
                jobBarWentBack = jobBarWentBack || width < lastJobWidth;
                lastJobWidth = width;
                // Only new widths during the "Assisting" stage are kept, so a bar that moved only
                // at the end would give one entry and fail the check for three.
                if (processor.progress.getStageText() == "Assisting" &&
                    (searchWidths.empty() || searchWidths.back() != width))
                    searchWidths.push_back (width);
            }
            // Done only once the job is processed and the processing screen has closed, so every
            // width the screen showed has been sampled.
            return !processor.isBusy() && processor.state.load() == ProcessorState::Processed &&
                   !screen.isVisible();
        },
        // The whole search and its job: minutes under ThreadSanitizer.
        60000));

    EXPECT_FALSE (jobBarWentBack);
    ASSERT_FALSE (searchWidths.empty());
    EXPECT_GE (searchWidths.size(), 3u) << "the painted bar moves during the search, not only at its end";
    EXPECT_GT (searchWidths.back(), 0);
}

namespace
{
    constexpr double rate = 44100.0;

    /** A mix squeezed flat: a dense tone and noise, its peaks barely above its loudness. */
    juce::AudioBuffer<float> squeezedMix (int samples)
    {
        // Stereo 110 Hz sine at 0.35 plus uniform noise up to 0.1, so peaks stay near 0.45 while
        // the level stays high, leaving little gap between peak and loudness.
        juce::AudioBuffer<float> mix (2, samples);
        // Fixed seeds make both signals the same on every run.
        juce::Random random (3);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < samples; ++i)
                mix.setSample (
                    ch, i,
                    (float) (0.35 * std::sin (2.0 * juce::MathConstants<double>::pi * 110.0 * i / rate) +
                             0.1 * (random.nextDouble() * 2.0 - 1.0)));
        return mix;
    }

    /** A reference with room in it: short loud hits over a quiet bed. */
    juce::AudioBuffer<float> spikyReference (int samples)
    {
        juce::AudioBuffer<float> reference (2, samples);
        juce::Random random (5);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < samples; ++i)
            {
                // t restarts every 0.5 s and a hit decays as exp(-60 t): at t = 0.05 s its weight
                // is 0.9 × exp(-3), about 0.045, so for most of each half second only the 0.02 bed
                // is left.
                const double t = std::fmod (i / rate, 0.5);
                const double hit = std::exp (-t * 60.0);
                reference.setSample (ch, i, (float) ((0.02 + 0.9 * hit) * (random.nextDouble() * 2.0 - 1.0)));
            }
        return reference;
    }

    juce::String oneDecimal (double value)
    {
        // One decimal place, as the figures are quoted in the message.
        return juce::String (value, 1);
    }
} // namespace

TEST_F (MainSceneAssist, TheMessageNamesTheMixsOwnRatioAndQuotesBAsTheWindowShowsIt)
{
    scene.loadOutputSettings (home.get());
    const auto mixFile = home.file ("squeezed.wav");
    test::writeAudioFile (mixFile, squeezedMix ((int) rate * 6), rate);
    loadAndShow (mixFile);
    const auto referenceFile = home.file ("spiky.wav");
    test::writeAudioFile (referenceFile, spikyReference ((int) rate * 6), rate);
    // The scripted file chooser answers the reference button's request with this file.
    dialogs.fileAnswers.push_back (referenceFile);
    press (scene.getReferenceButton());
    // Waits until the reference is loaded and analysed, so the message can quote its ratio.
    ASSERT_TRUE (tickUntil (
        [this]
        {
            return !processor.isReferenceBusy() && processor.getReference() != nullptr &&
                   scene.getTonalBalanceScene().getAnalyses().reference != nullptr;
        }));
    auto& quality = scene.getKnob (ParameterIndex::quality);
    // The knob is moved and then reported to the scene, as its listener would report a turn.
    quality.setValue (0.1f);
    scene.knobValueChanged (&quality);

    // Boxes already shown are counted, so the wait ends on a box that appears after ASSIST.
    const auto boxesBefore = dialogs.shown.size();
    press (scene.getAssistButton());
    ASSERT_TRUE (tickUntil (
        [&]
        {
            return !processor.isBusy() && processor.state.load() == ProcessorState::Processed &&
                   dialogs.shown.size() > boxesBefore &&
                   scene.getTonalBalanceScene().getAnalyses().processed != nullptr;
        },
        60000));

    const auto analyses = scene.getTonalBalanceScene().getAnalyses();
    const auto mixRatio = analyses.source->plrDb();
    const auto masterRatio = analyses.processed->plrDb();
    const auto referenceRatio = analyses.reference->plrDb();
    ASSERT_TRUE (mixRatio.has_value() && masterRatio.has_value() && referenceRatio.has_value());
    // Precondition: the mix's ratio is more than 3 dB below the reference's, so the mix itself is
    // what keeps the master from the reference.
    ASSERT_LT (*mixRatio, *referenceRatio - 3.0) << "the mix itself has far less room than the reference";

    const auto& box = dialogs.shown.back();
    EXPECT_EQ (box.title, "ASSIST");
    const auto& message = box.message;
    ASSERT_TRUE (message.isNotEmpty());
    EXPECT_TRUE (juce::CharacterFunctions::isUpperCase (message[0])) << message;
    EXPECT_TRUE (message.contains ("mix's own")) << message;
    // For example a ratio of 6.24 must appear as "6.2 dB".
    EXPECT_TRUE (message.contains (oneDecimal (*mixRatio) + " dB")) << message;
    EXPECT_TRUE (message.contains (oneDecimal (*masterRatio) + " dB")) << message;
    EXPECT_TRUE (message.contains (oneDecimal (*referenceRatio) + " dB")) << message;
    // The loudness target must not be named as the limit.
    EXPECT_FALSE (message.contains ("to reach")) << "the target is not what limits: " << message;
}

} // namespace tarnwell
