/*
 * Drives a real MainWindow with its content through the message loop, with scripted dialogs, to
 * check the window's title, the name labels, how the window keeps its shape and scale, the
 * remembered scale choice and the pixels of the drawn pictures. The fixture stores the startup
 * parameters before it builds the window and again after it tears it down, and waits for the
 * processor to go idle before the window is destroyed. Tests load a song through dropAndShow,
 * which waits for the Process button to become enabled, and read the title back from the X server
 * through titleOnTheServer.
 */
#include "app/MainWindow.h"
#include "common/MasteringParameters.h"
#include "support/ComponentSearch.h"
#include "support/MessagePump.h"
#include "support/MouseEvents.h"
#include "support/ScriptedDialogs.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace tarnwell
{

namespace
{
    /** The visible label of scene that shows text, or null. */
    juce::Label* shownLabel (juce::Component& scene, const juce::String& text)
    {
        // isShowing also needs every parent to be visible, so a label left on a hidden screen does
        // not count; the text must match exactly.
        return test::findChild<juce::Label> (scene, [&] (juce::Label& label)
                                             { return label.isShowing() && label.getText() == text; });
    }

    /** The title the X server holds for window, as the window manager reads it. */
    juce::String titleOnTheServer (juce::Component& window)
    {
        juce::String title;
        // XOpenDisplay with nullptr uses the DISPLAY environment variable; when no display opens,
        // the result stays empty and a test waiting for a title simply times out.
        if (auto* display = XOpenDisplay (nullptr))
        {
            XTextProperty property{};
            if (XGetWMName (display, (Window) window.getWindowHandle(), &property) != 0 &&
                property.value != nullptr)
            {
                // The nitems bytes are read as UTF-8, which is how the non-ASCII names of the
                // first test are compared.
                title = juce::String::fromUTF8 ((const char*) property.value, (int) property.nitems);
                XFree (property.value);
            }
            XCloseDisplay (display);
        }
        return title;
    }

    juce::Rectangle<int> boundsIn (juce::Component& parent, juce::Component& child)
    {
        return parent.getLocalArea (&child, child.getLocalBounds());
    }
} // namespace

class MainWindowTest : public ::testing::Test
{
protected:
    MainWindowTest()
    {
        // Stored before the window is built so each test starts from the same parameters whatever
        // the previous one left, and stored again after teardown for the same reason.
        storeMasteringParameters (startupParameterValues);
        window = std::make_unique<MainWindow> ("Tarnwell",
                                               std::make_unique<MainContentComponent> (home.get(), false));
    }

    ~MainWindowTest() override
    {
        window->getContent().getProcessor().waitUntilIdle();
        window.reset();
        storeMasteringParameters (startupParameterValues);
    }

    MainScene& scene() { return window->getContent().getMainScene(); }
    Processor& processor() { return window->getContent().getProcessor(); }

    juce::File writeSong (const juce::String& name, int seconds = 2)
    {
        const auto file = home.file (name);
        test::writeAudioFile (file, test::makeTestSignal (2, 44100 * seconds, 44100.0), 44100.0);
        return file;
    }

    void dropAndShow (const juce::File& file)
    {
        // Hands the file to the scene as a drop at (300, 90) in scene coordinates would, then
        // waits up to 30 s for the Process button as the sign that the song is loaded. An ASSERT
        // inside a helper only returns from it, which is why callers wrap it in
        // ASSERT_NO_FATAL_FAILURE.
        scene().filesDropped ({file.getFullPathName()}, 300, 90);
        ASSERT_TRUE (test::pumpMessages (30000, [this] { return scene().getProcessButton().isEnabled(); }));
    }

    test::TemporaryFolder home;
    test::ScriptedDialogs dialogs;
    // Members are destroyed in reverse order, so the override, which refers to dialogs, goes
    // before them, and the scripted dialogs stay in place for the window's whole life.
    UserDialogs::ScopedOverride dialogsOverride{dialogs};
    std::unique_ptr<MainWindow> window;
};

TEST_F (MainWindowTest, TheMixsNameStandsInTheTitleAndOverTheUpperPicture)
{
    EXPECT_EQ (window->getName(), "Tarnwell");

    for (const auto* utf8Name : {"C.wav", "Another song.wav", "Caf\xc3\xa9 \xc3\xa0 deux.wav"})
    {
        const auto name = juce::String::fromUTF8 (utf8Name);
        SCOPED_TRACE (name);
        ASSERT_NO_FATAL_FAILURE (dropAndShow (writeSong (name)));
        // For the first name the title becomes "C.wav — Tarnwell"; both the component's name and
        // the property the window manager reads must reach it within 2 s.
        const auto title = name + juce::String::fromUTF8 (" — Tarnwell");
        EXPECT_TRUE (test::pumpMessages (2000, [&] { return window->getName() == title; }))
            << window->getName();
        EXPECT_TRUE (test::pumpMessages (2000, [&] { return titleOnTheServer (*window) == title; }))
            << titleOnTheServer (*window);

        auto* label = shownLabel (scene(), name);
        ASSERT_NE (label, nullptr);
        const auto picture = boundsIn (scene(), scene().getSourceView());
        EXPECT_TRUE (picture.contains (boundsIn (scene(), *label))) << boundsIn (scene(), *label).toString();
    }
}

TEST_F (MainWindowTest, TheReferencesNameStandsBesideReferenceWhileThereIsOne)
{
    ASSERT_NO_FATAL_FAILURE (dropAndShow (writeSong ("C.wav")));
    dialogs.fileAnswers.push_back (writeSong ("Released single.wav"));
    scene().getReferenceButton().listener->buttonClicked (&scene().getReferenceButton());
    ASSERT_TRUE (test::pumpMessages (30000, [this] { return processor().getReference() != nullptr; }));

    juce::Label* label = nullptr;
    ASSERT_TRUE (test::pumpMessages (
        2000, [&] { return (label = shownLabel (scene(), "Released single.wav")) != nullptr; }));
    const auto button = boundsIn (scene(), scene().getReferenceButton());
    const auto shown = boundsIn (scene(), *label);
    EXPECT_LE (shown.getRight(), button.getX()) << shown.toString();
    EXPECT_GE (shown.getRight(), button.getX() - 10) << shown.toString();
    EXPECT_EQ (shown.getCentreY(), button.getCentreY());
    EXPECT_EQ (shownLabel (scene(), "C.wav") != nullptr, true) << "the mix keeps its own name";

    // A press on the lit REFERENCE drops the reference, and its name goes with it.
    scene().getReferenceButton().listener->buttonClicked (&scene().getReferenceButton());
    EXPECT_TRUE (
        test::pumpMessages (2000, [&] { return shownLabel (scene(), "Released single.wav") == nullptr; }));
}

TEST_F (MainWindowTest, TheWindowKeepsItsShapeFromTheLayoutsSizeToTwiceIt)
{
    // Each case pairs the bounds asked for with the content size expected: 1000×400 keeps its
    // width and gets height 500 for a 2:1 shape, 3000×1500 is capped at 1600×800, twice the
    // 800×400 layout, and 500×250 is raised to 800×400.
    const struct
    {
        juce::Rectangle<int> asked;
        juce::Point<int> size;
    } cases[] = {
        {{100, 100, 1200, 600}, {1200, 600}},
        {{100, 100, 1000, 400}, {1000, 500}},
        {{100, 100, 3000, 1500}, {1600, 800}},
        {{100, 100, 500, 250}, {800, 400}},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.asked.toString());
        window->setBoundsConstrained (c.asked);
        auto& content = window->getContent();
        EXPECT_EQ (juce::Point<int> (content.getWidth(), content.getHeight()), c.size);
        EXPECT_FLOAT_EQ (content.getScale(), (float) c.size.x / 800.0f);
        EXPECT_EQ (scene().getBounds(), juce::Rectangle<int> (0, 0, 800, 400)) << "the layout stays";
        // Scale is content width over the 800 px layout, e.g. 1200 / 800 = 1.5; the scene keeps
        // its 800×400 bounds and is scaled by its transform, which is a plain translation only at
        // width 800.
        EXPECT_TRUE (scene().getTransform().isOnlyTranslation() == (c.size.x == 800));
    }
}

TEST_F (MainWindowTest, TheOptionsScreensScaleSizesTheWindowAndIsRememberedAtTheNextStart)
{
    auto& options = scene().getOptionsScene();
    auto& choice = options.getScaleChoice();
    scene().getOptionsButton().listener->buttonClicked (&scene().getOptionsButton());
    ASSERT_TRUE (choice.isShowing());
    EXPECT_TRUE (choice.getButton (0).selected) << "100 % at the first start";

    const struct
    {
        // Button index and the width it should give: index 0 is 800 and each step adds 200, a
        // quarter of the layout width, so index 3 gives 1400, i.e. 175 %.
        size_t button;
        int width;
    } cases[] = {{4, 1600}, {2, 1200}, {0, 800}, {3, 1400}};

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.width);
        // As a click through the window finds it.
        auto& button = choice.getButton (c.button);
        const auto centre = window->getLocalPoint (&button, button.getLocalBounds().getCentre());
        ASSERT_EQ (window->getComponentAt (centre), &button);
        // The window's hit test must reach the button at its centre, so the click is one a user
        // could make; only mouseDown is sent, and the choice is expected to take effect on it.
        button.mouseDown (test::makeMouseEvent (button, {5.0f, 5.0f}, {5.0f, 5.0f}));

        EXPECT_EQ (window->getContent().getWidth(), c.width);
        EXPECT_EQ (window->getContent().getHeight(), c.width / 2);
        EXPECT_EQ (window->getWidth(), c.width) << "the window follows its content";
        EXPECT_TRUE (button.selected);
        EXPECT_TRUE (options.isVisible()) << "the screen stays open";
    }

    // The last choice, 175 %, is where the next start begins.
    window.reset();
    // The window is rebuilt without restoring the stored parameters, so it must start from the
    // last choice: 1400 wide, scale 1400 / 800 = 1.75, button 3 selected.
    window =
        std::make_unique<MainWindow> ("Tarnwell", std::make_unique<MainContentComponent> (home.get(), false));
    EXPECT_EQ (window->getContent().getWidth(), 1400);
    EXPECT_FLOAT_EQ (window->getContent().getScale(), 1.75f);
    EXPECT_TRUE (scene().getOptionsScene().getScaleChoice().getButton (3).selected);
}

TEST_F (MainWindowTest, ThePicturesAreDrawnAtTheScreensPixels)
{
    ASSERT_NO_FATAL_FAILURE (dropAndShow (writeSong ("C.wav")));
    auto& view = scene().getSourceView();

    for (const int percent : {200, 150, 100})
    {
        SCOPED_TRACE (percent);
        window->setBounds (window->getX(), window->getY(), 8 * percent, 4 * percent);
        ASSERT_TRUE (
            test::pumpMessages (10000, [&] { return view.getOverviewState() == OverviewState::Shown; }))
            << (int) view.getOverviewState();

        const auto picture = view.getPicture();
        // At 150 % the window is 1200×600 and the picture 1170 by 150 pixels, that is 780 by 100
        // layout units at the screen's scale.
        EXPECT_EQ (picture.getWidth(), 780 * percent / 100);
        EXPECT_EQ (picture.getHeight(), percent);

        // The window shows the picture pixel for pixel, along a row through the wave.
        const auto shown =
            window->createComponentSnapshot (window->getLocalArea (&view, view.getLocalBounds()));
        ASSERT_EQ (shown.getWidth(), picture.getWidth());
        // One row a quarter of the way down, skipping 10 pixels at each end, must match exactly;
        // the equal widths asserted above make the pixels line up one to one.
        const int y = picture.getHeight() / 4;
        int different = 0;
        for (int x = 10; x < picture.getWidth() - 10; ++x)
            different += shown.getPixelAt (x, y) != picture.getPixelAt (x, y) ? 1 : 0;
        EXPECT_EQ (different, 0);
    }
}

} // namespace tarnwell
