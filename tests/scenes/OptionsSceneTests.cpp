/*
 * Drives the options screen the way a user would, by pressing and dragging knobs and by pressing
 * the background, the close button and other controls. It checks which global mastering parameter
 * each knob writes, what feedback text it shows, when the screen closes, and where the labels,
 * link, logo and device selector sit. The fixture saves the global parameters, resets them to
 * their startup values, and restores them afterwards. It also gives the scene a feedback display
 * that records what it is asked to show. Tests that attach an audio engine detach it before the
 * engine is destroyed, because the device selector uses the engine's device manager.
 */
#include "common/MasteringParameters.h"
#include "controls/FeedbackTextDisplay.h"
#include "playback/AudioEngine.h"
#include "scenes/OptionsScene.h"
#include "support/ComponentSearch.h"
#include "support/DiagnosticCapture.h"
#include "support/MouseEvents.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <vector>

namespace tarnwell
{
namespace
{
    // Replaces the real feedback display and keeps every shown text and corner in call order, so a
    // test can count the messages as well as read them.
    class RecordingFeedback final : public FeedbackTextDisplay
    {
    public:
        struct Shown
        {
            juce::String text;
            FeedbackCorner corner;
        };

        void showText (const juce::String& text, FeedbackCorner corner) override
        {
            shown.push_back ({text, corner});
        }

        std::vector<Shown> shown;
    };

    /** Output devices that exist only by name; none of them opens. */
    class NamedDevicesType final : public juce::AudioIODeviceType
    {
    public:
        // The type name must match the one passed to setCurrentAudioDeviceType in the device
        // selector test, or the manager cannot switch to this type.
        NamedDevicesType()
            : juce::AudioIODeviceType ("Named test devices")
        {
        }

        void scanForDevices() override {}
        juce::StringArray getDeviceNames (bool wantInputNames) const override
        {
            // Offers no inputs and exactly two outputs, whose names the selector's combo boxes are
            // expected to list.
            return wantInputNames ? juce::StringArray() : juce::StringArray ("Studio Monitors", "Headphones");
        }
        int getDefaultDeviceIndex (bool) const override { return 0; }
        int getIndexOfDevice (juce::AudioIODevice*, bool) const override { return -1; }
        bool hasSeparateInputsAndOutputs() const override { return true; }
        juce::AudioIODevice* createDevice (const juce::String&, const juce::String&) override
        {
            // Returns no device for any name, so no device is ever created from this type.
            return nullptr;
        }
    };

    /** Keeps the global parameters as they were before the test. */
    class OptionsSceneTest : public ::testing::Test
    {
    protected:
        // Members are set up before this body runs, so savedParameters has already captured the
        // values from before the test when startup values are stored here.
        OptionsSceneTest()
        {
            storeMasteringParameters (startupParameterValues);
            scene.setBounds (0, 0, 800, 400);
            scene.setVisible (true);
            // feedback is declared before scene, so it is destroyed after the scene and the
            // scene's pointer to it stays valid for the scene's whole life.
            scene.setFeedbackDisplay (&feedback);
        }

        // Puts back the values captured at construction, so one test's knob turns never leak into
        // the next.
        ~OptionsSceneTest() override { storeMasteringParameters (savedParameters); }

        /** Drags knob by (dx, dy) pixels from its centre, as the mouse would. */
        static void drag (TWKnob& knob, int dx, int dy)
        {
            const auto start = knob.getLocalBounds().getCentre().toFloat();
            const auto end = start + juce::Point<int> (dx, dy).toFloat();
            // The press comes before the drag, as with real mouse events; both events carry the
            // knob centre as their second point.
            knob.mouseDown (test::makeMouseEvent (knob, start, start));
            knob.mouseDrag (test::makeMouseEvent (knob, end, start));
        }

        const ParameterValues savedParameters = readMasteringParameters();
        RecordingFeedback feedback;
        OptionsScene scene;
    };
} // namespace

TEST_F (OptionsSceneTest, KnobsStartAtTheStartUpPositionsOfTheirParameters)
{
    // 0.75 and 0.5 are checked as literals and again against startupParameterValues, so a change
    // on either side shows up here.
    EXPECT_FLOAT_EQ (scene.getMonoBassKnob().getValue(), 0.75f);
    EXPECT_FLOAT_EQ (scene.getReleaseKnob().getValue(), 0.5f);
    EXPECT_FLOAT_EQ (scene.getMonoBassKnob().getValue(), startupParameterValues[lowCutStereo]);
    EXPECT_FLOAT_EQ (scene.getReleaseKnob().getValue(), startupParameterValues[loudnessRelease]);
    EXPECT_EQ (scene.getMonoBassKnob().parameterIndex, 8);
    EXPECT_EQ (scene.getReleaseKnob().parameterIndex, 9);
    // Release sits above mono bass: both share x 80, with release at y 90 and mono bass at y 210.
    EXPECT_EQ (scene.getMonoBassKnob().getBounds(), juce::Rectangle<int> (80, 210, 50, 50));
    EXPECT_EQ (scene.getReleaseKnob().getBounds(), juce::Rectangle<int> (80, 90, 50, 50));
}

TEST_F (OptionsSceneTest, TurningAKnobWritesItsParameterAndShowsItsValueTopLeft)
{
    // Positions follow 0.005 per pixel, with upward drags raising the value and the result clamped
    // to 0..1. Mono bass starts at 0.75, so dy -20 gives 0.85 and dy 200 bottoms out at 0; release
    // starts at 0.5, so dy -3 gives 0.515. Text maps mono bass 0..1 to 0..200hz (0.85 gives 170)
    // and release to 0..40ms, so 0.515 × 40 = 20.6 shows as 21ms.
    const struct
    {
        bool monoBass;
        int dy;
        float position;
        const char* text;
    } cases[] = {
        {true, 200, 0.0f, "Frq: 0hz"},     {true, -20, 0.85f, "Frq: 170hz"},
        {true, -100, 1.0f, "Frq: 200hz"},  {false, 100, 0.0f, "Gain: 0ms"},
        {false, 0, 0.5f, "Gain: 20ms"},    {false, -3, 0.515f, "Gain: 21ms"},
        {false, -200, 1.0f, "Gain: 40ms"},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        auto& knob = c.monoBass ? scene.getMonoBassKnob() : scene.getReleaseKnob();
        // Resets the knob, the global parameters and the recorded messages, so each case starts
        // from the knob's default and expects exactly one message.
        knob.setValueInRange (knob.defaultValue);
        storeMasteringParameters (startupParameterValues);
        feedback.shown.clear();

        // The press must land on the knob itself and not on a label or the background, or the drag
        // would test nothing.
        ASSERT_EQ (test::pressAt (scene, knob.getBounds().getCentre()), &knob);
        drag (knob, 0, c.dy);

        const auto index = c.monoBass ? lowCutStereo : loudnessRelease;
        const auto other = c.monoBass ? loudnessRelease : lowCutStereo;
        // The tolerance covers float steps such as 0.5 + 3 × 0.005.
        EXPECT_NEAR (masteringParameters[index].load(), c.position, 1.0e-6f);
        // Turning one knob must leave the other knob's parameter at its startup value.
        EXPECT_EQ (masteringParameters[other].load(), startupParameterValues[other]);
        ASSERT_EQ (feedback.shown.size(), (size_t) 1);
        EXPECT_EQ (feedback.shown.front().text, c.text);
        EXPECT_EQ (feedback.shown.front().corner, FeedbackCorner::TopLeft);
        // A knob press counts as a press on a control, so the screen stays open.
        EXPECT_TRUE (scene.isVisible());
    }
}

TEST_F (OptionsSceneTest, AKnobStillWritesItsParameterWithoutAFeedbackDisplay)
{
    // With no display set, dragging release 100 pixels down from 0.5 still reaches exactly 0, so
    // the exact comparison holds.
    scene.setFeedbackDisplay (nullptr);

    drag (scene.getReleaseKnob(), 0, 100);

    EXPECT_EQ (masteringParameters[loudnessRelease].load(), 0.0f);
}

TEST_F (OptionsSceneTest, BackgroundPressesCloseTheScreenButPressesOnItsControlsDoNot)
{
    // An engine is attached so the device selector exists and its area can be pressed.
    AudioEngine engine (false);
    // The selector must let go of the engine's device manager before the engine goes.
    const juce::ScopeGuard detach{[this] { scene.detachAudioEngine(); }};
    scene.attachAudioEngine (&engine);
    auto* selector = scene.getDeviceSelector();
    ASSERT_NE (selector, nullptr);
    test::TemporaryFolder folder;
    const auto readme = folder.file ("README.md");
    ASSERT_TRUE (readme.replaceWithText ("# Tarnwell\n"));
    // A README that exists makes the link visible, so its bounds take part in the hit tests.
    scene.setReadme (readme);
    const auto& link = scene.getWebLink();

    enum class Target
    {
        background,
        closeButton,
        otherControl
    };

    // Background points lie away from every control, including the area right of the link; the
    // selector is also pressed near its top left corner so that its edge counts as part of the
    // control.
    const struct
    {
        const char* what;
        juce::Point<int> point;
        Target target;
    } cases[] = {
        {"top left corner", {5, 5}, Target::background},
        {"between the knobs", {300, 185}, Target::background},
        {"bottom middle", {400, 390}, Target::background},
        {"right of the link", {795, 372}, Target::background},
        {"close button", scene.getCloseButton().getBounds().getCentre(), Target::closeButton},
        {"mono bass knob", scene.getMonoBassKnob().getBounds().getCentre(), Target::otherControl},
        {"release knob", scene.getReleaseKnob().getBounds().getCentre(), Target::otherControl},
        {"device selector", selector->getBounds().getCentre(), Target::otherControl},
        {"device selector corner", selector->getBounds().getTopLeft() + juce::Point<int> (2, 2),
         Target::otherControl},
        {"web link", link.getBounds().getCentre(), Target::otherControl},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Background and close-button presses hide the screen, so each case reopens it first.
        scene.setVisible (true);

        const auto* pressed = test::pressAt (scene, c.point);

        // Only a background press is taken by the scene itself; the close button takes its own
        // press yet still hides the screen, while the other controls leave it open.
        EXPECT_EQ (pressed == &scene, c.target == Target::background);
        EXPECT_EQ (scene.isVisible(), c.target == Target::otherControl);
    }
}

TEST_F (OptionsSceneTest, ADisabledScreenStaysOpen)
{
    // While disabled, the background press does nothing and the close button still writes its
    // diagnostic line; the screen must stay visible either way.
    scene.setEnabled (false);
    // Capture starts here, so only lines written by the two presses are collected, and the
    // background press writes none.
    const test::DiagnosticCapture capture;

    test::pressAt (scene, {5, 5});
    test::pressAt (scene, scene.getCloseButton().getBounds().getCentre());

    EXPECT_TRUE (scene.isVisible());
    EXPECT_EQ (capture.lines(), std::vector<std::string>{"close button pressed"});
}

TEST_F (OptionsSceneTest, TheCloseButtonWritesItsLineAndClosesTheScreen)
{
    const test::DiagnosticCapture capture;

    test::pressAt (scene, scene.getCloseButton().getBounds().getCentre());

    EXPECT_FALSE (scene.isVisible());
    EXPECT_EQ (capture.lines(), std::vector<std::string>{"close button pressed"});
}

TEST_F (OptionsSceneTest, TheDeviceSelectorListsTheEnginesDevicesAndIsReplacedByASecondAttach)
{
    AudioEngine engine (false);
    auto& manager = engine.getDeviceManager();
    // Adds the test type and makes it current, so the selector built on attach lists its two
    // output names.
    manager.addAudioDeviceType (std::make_unique<NamedDevicesType>());
    manager.setCurrentAudioDeviceType ("Named test devices", true);
    // Created before attach, so the one expected line is the line that attaching writes.
    const test::DiagnosticCapture capture;
    // The selector must let go of the engine's device manager before the engine goes.
    const juce::ScopeGuard detach{[this] { scene.detachAudioEngine(); }};

    scene.attachAudioEngine (&engine);

    EXPECT_EQ (capture.lines(), std::vector<std::string>{"Adding Audio Selector"});
    auto* selector = scene.getDeviceSelector();
    ASSERT_NE (selector, nullptr);
    EXPECT_EQ (selector->getParentComponent(), &scene);
    EXPECT_TRUE (selector->isVisible());
    // The selector fits its height to the controls the device needs.
    EXPECT_EQ (selector->getPosition(), juce::Point<int> (410, 95));
    EXPECT_EQ (selector->getWidth(), 340);

    juce::StringArray listed;
    // Walks every descendant of the selector, since the combo boxes may sit at any depth, and
    // gathers the text of each item.
    std::function<void (juce::Component&)> collect = [&] (juce::Component& parent)
    {
        for (auto* child : parent.getChildren())
        {
            if (auto* box = dynamic_cast<juce::ComboBox*> (child))
                for (int i = 0; i < box->getNumItems(); ++i)
                    listed.add (box->getItemText (i));
            collect (*child);
        }
    };
    collect (*selector);

    for (const auto* name : {"Studio Monitors", "Headphones"})
        EXPECT_TRUE (listed.contains (name)) << name;

    // A second attach with the same engine must replace the selector rather than add another; only
    // direct children of the scene are counted.
    scene.attachAudioEngine (&engine);

    int selectors = 0;
    for (auto* child : scene.getChildren())
        selectors += dynamic_cast<juce::AudioDeviceSelectorComponent*> (child) != nullptr ? 1 : 0;
    EXPECT_EQ (selectors, 1);
    EXPECT_NE (scene.getDeviceSelector(), nullptr);
}

TEST_F (OptionsSceneTest, DetachingRemovesTheSelectorSoTheEngineCanGoFirst)
{
    // Held in a unique_ptr so the engine can be destroyed partway through the test, right after
    // detaching.
    auto engine = std::make_unique<AudioEngine> (false);
    scene.attachAudioEngine (engine.get());

    scene.detachAudioEngine();
    engine.reset();

    // Neither the accessor nor a search of the scene's children may find a selector.
    EXPECT_EQ (scene.getDeviceSelector(), nullptr);
    EXPECT_EQ (test::findChild<juce::AudioDeviceSelectorComponent> (scene), nullptr);
}

TEST_F (OptionsSceneTest, TheSelectorsWhiteLabelsLeaveOtherLabelsAlone)
{
    // Read before attaching, so the test can show afterwards that the selector's white labels did
    // not change the default look-and-feel shared by all labels.
    const auto defaultLabelColour =
        juce::LookAndFeel::getDefaultLookAndFeel().findColour (juce::Label::textColourId);
    AudioEngine engine (false);
    // The selector must let go of the engine's device manager before the engine goes.
    const juce::ScopeGuard detach{[this] { scene.detachAudioEngine(); }};

    scene.attachAudioEngine (&engine);

    auto* label = test::findChild<juce::Label> (*scene.getDeviceSelector());
    ASSERT_NE (label, nullptr);
    EXPECT_EQ (label->findColour (juce::Label::textColourId), juce::Colours::white);
    EXPECT_EQ (juce::LookAndFeel::getDefaultLookAndFeel().findColour (juce::Label::textColourId),
               defaultLabelColour);
}

TEST_F (OptionsSceneTest, TheLinkOpensTheReadmeItIsGivenAndFitsOnTheScreen)
{
    EXPECT_FALSE (scene.getWebLink().isVisible()) << "no link before the screen knows where the README is";

    test::TemporaryFolder folder;
    const auto readme = folder.file ("README.md");
    ASSERT_TRUE (readme.replaceWithText ("# Tarnwell\n"));
    scene.setReadme (readme);

    const auto& link = scene.getWebLink();
    EXPECT_TRUE (link.isVisible());
    // The link points at the local README file rather than a web address.
    EXPECT_TRUE (link.getURL().isLocalFile());
    EXPECT_EQ (link.getURL().getLocalFile(), readme);
    EXPECT_EQ (link.getButtonText(), "README");
    EXPECT_EQ (link.getPosition(), juce::Point<int> (630, 360));
    EXPECT_GT (link.getWidth(), 10);
    // Its right edge must stay within the 800-pixel scene width.
    EXPECT_LE (link.getRight(), scene.getWidth());
    EXPECT_EQ (link.findColour (juce::HyperlinkButton::textColourId), juce::Colour (0xFFDDEEFF));

    // Pointing at a file that does not exist hides the link again, even though a README was set
    // before.
    scene.setReadme (folder.file ("missing.md"));
    EXPECT_FALSE (scene.getWebLink().isVisible()) << "a README that is not there is not offered";
}

TEST_F (OptionsSceneTest, HelpTextsStandBesideTheirKnobs)
{
    const struct
    {
        juce::Rectangle<int> bounds;
        const char* text;
    } cases[] = {
        {{170, 90, 220, 70},
         "Loudness release time in ms. Longer release times will produce a smoother sound but will be "
         "quieter "
         "overall!"},
        {{170, 210, 220, 70},
         "Stereo roll off frequency to center bass. Will drop 24db of stereo image every octave below this "
         "frequency!"},
    };

    for (const auto& c : cases)
    {
        // Looks up whatever component sits at the centre of each expected box; it must be a Label
        // with the help text, exactly those bounds and the light text colour.
        auto* help = dynamic_cast<juce::Label*> (scene.getComponentAt (c.bounds.getCentre()));
        ASSERT_NE (help, nullptr) << c.text;
        EXPECT_EQ (help->getText(), c.text);
        EXPECT_EQ (help->getBounds(), c.bounds);
        EXPECT_EQ (help->findColour (juce::Label::textColourId), juce::Colour (0xFFBBCCDD));
    }
}

TEST_F (OptionsSceneTest, TheLogoIsDrawnInItsBoxOnTheDarkBackground)
{
    // Paints the whole 800 by 400 scene offscreen.
    const auto snapshot = scene.createComponentSnapshot (scene.getLocalBounds());
    const juce::Colour background (0xFF272B2E);

    // (400, 30) lies outside the logo box and every control, so it shows the plain background
    // colour.
    EXPECT_EQ (snapshot.getPixelAt (400, 30), background);

    int lightPixels = 0;
    // The logo box spans 15..94 on both axes, 6400 pixels in all; more than 200 with brightness
    // above 0.7 shows that something light was drawn there.
    for (int y = 15; y < 95; ++y)
        for (int x = 15; x < 95; ++x)
            lightPixels += snapshot.getPixelAt (x, y).getBrightness() > 0.7f ? 1 : 0;
    EXPECT_GT (lightPixels, 200);
}

} // namespace tarnwell
