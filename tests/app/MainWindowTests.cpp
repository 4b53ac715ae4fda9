#include "app/MainWindow.h"
#include "common/MasteringParameters.h"
#include "support/ComponentSearch.h"
#include "support/MessagePump.h"
#include "support/ScriptedDialogs.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

namespace tarnwell
{

namespace
{
    /** The visible label of scene that shows text, or null. */
    juce::Label* shownLabel (juce::Component& scene, const juce::String& text)
    {
        return test::findChild<juce::Label> (scene, [&] (juce::Label& label)
                                             { return label.isShowing() && label.getText() == text; });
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
        scene().filesDropped ({file.getFullPathName()}, 300, 90);
        ASSERT_TRUE (test::pumpMessages (30000, [this] { return scene().getProcessButton().isEnabled(); }));
    }

    test::TemporaryFolder home;
    test::ScriptedDialogs dialogs;
    UserDialogs::ScopedOverride dialogsOverride{dialogs};
    std::unique_ptr<MainWindow> window;
};

TEST_F (MainWindowTest, TheMixsNameStandsInTheTitleAndOverTheUpperPicture)
{
    EXPECT_EQ (window->getName(), "Tarnwell");

    for (const auto* name : {"C.wav", "Another song.wav"})
    {
        SCOPED_TRACE (name);
        ASSERT_NO_FATAL_FAILURE (dropAndShow (writeSong (name)));
        EXPECT_TRUE (test::pumpMessages (
            2000, [&]
            { return window->getName() == juce::String (name) + juce::String::fromUTF8 (" — Tarnwell"); }))
            << window->getName();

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

} // namespace tarnwell
