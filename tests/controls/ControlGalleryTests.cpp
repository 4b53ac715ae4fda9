/*
 * Builds one sheet showing every control in fixed states and writes it to a PNG. The sheet holds
 * three stepped knobs, a small knob, buttons in four states, the close button idle and hovered, a
 * feedback box, the logo, and a processing screen fed from a prepared Processor. The gallery owns
 * each child through own, which adds it and keeps its unique_ptr. It also records captions, which
 * paint draws beneath the children. The test writes the image, reloads it from disk and checks the
 * reloaded pixels at each large knob's pointer tip, so the check covers the written file rather
 * than the in-memory image.
 */
#include "controls/ControlFont.h"
#include "controls/TWButton.h"
#include "controls/TWCloseButton.h"
#include "controls/TWKnobLabel.h"
#include "controls/TarnwellIcon.h"
#include "engine/Processor.h"
#include "scenes/ProcessingScene.h"
#include "scenes/UserFeedbackComponent.h"
#include "support/PixelComparison.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace tarnwell
{
namespace
{
    /** Every control in its states on one sheet, with a caption over each, for a
        person to look at side by side. Written to gallery.png in the build folder
        (next to the tests folder that holds this program), or to the path in the
        TARNWELL_GALLERY environment variable. */
    class ControlGallery final : public juce::Component
    {
    public:
        explicit ControlGallery (Processor& processor)
        {
            // Sized before the children are placed; every position below is absolute within this
            // 840 by 900 sheet.
            setSize (840, 900);
            addKnobs();
            addButtons();
            addFeedbackAndLogo();
            addProcessingScene (processor);
        }

        void paint (juce::Graphics& g) override
        {
            g.fillAll (juce::Colour (0xFF171B1E));
            g.setColour (juce::Colour (0xFF272B2E));
            // A rounded panel inset 5 pixels over the darker fill.
            g.fillRoundedRectangle (getLocalBounds().reduced (5).toFloat(), 5.0f);

            // The processing screen is a translucent sheet; its outline shows where it ends.
            g.setColour (juce::Colours::grey);
            // Expanded by one pixel so the outline lies just outside the scene's bounds, where the
            // scene, drawn on top as a child, does not cover it.
            g.drawRect (processingArea.expanded (1));

            g.setColour (juce::Colours::lightgrey);
            g.setFont (controlFont (14.0f));
            // Captions are painted by the gallery itself, beneath the children, so each caption's
            // area must stay clear of the controls. addCaption places that area just above the
            // given y.
            for (const auto& caption : captions)
                g.drawText (caption.text, caption.area, juce::Justification::bottomLeft, true);
        }

        // The three large knobs in left-to-right order, read by the test to find their pointer
        // tips; the small knob is not in it.
        std::vector<TWKnob*> knobsInOrder;

    private:
        struct Caption
        {
            juce::String text;
            juce::Rectangle<int> area;
        };

        void addCaption (const juce::String& text, int x, int y)
        {
            // An area 220 wide and 18 tall ending two pixels above y, with text drawn at its
            // bottom left. A caption given y = 45 occupies rows 25 to 42.
            captions.push_back ({text, {x, y - 20, 220, 18}});
        }

        template <typename ComponentType>
        ComponentType& own (std::unique_ptr<ComponentType> component)
        {
            // The reference is taken before the pointer moves into owned. Moving a unique_ptr
            // leaves the object where it is, so the returned reference stays valid as long as the
            // gallery holds it.
            auto& added = *component;
            addAndMakeVisible (added);
            owned.push_back (std::move (component));
            return added;
        }

        void addKnobs()
        {
            const juce::StringArray steps{"0hz", "10hz", "20hz", "30hz", "40hz", "50hz", "60hz"};
            auto x = 45;

            for (const auto value : {0.0f, 0.5f, 1.0f})
            {
                // The label is added before its knob, so the knob lies above it among the
                // children.
                auto& label = own (std::make_unique<TWKnobLabel>());
                auto& knob = own (std::make_unique<TWKnob> (1.0f));
                knob.setBounds (x, 75, 50, 50);
                knob.setValue (value);
                label.caption = "LOW FREQ CUT";
                label.stepLabels = steps;
                label.stepCount = steps.size();
                // Called after the knob has its bounds, since the label takes its own bounds from
                // the knob's, with a 25-pixel margin on each side as the label tests expect.
                label.attachToKnob (&knob);
                // Each caption starts 25 pixels left of its knob, over the label's wider area
                // rather than the knob alone.
                addCaption ("knob at " + juce::String (value, 1), x - 25, 45);
                knobsInOrder.push_back (&knob);
                // Knobs land at x = 45, 205 and 365, leaving x = 525 for the small knob.
                x += 160;
            }

            auto& small = own (std::make_unique<TWKnob> (0.6f));
            small.setBounds (x, 85, 25, 25);
            small.setValue (0.8f);
            addCaption ("volume knob", x - 10, 45);
        }

        void addButtons()
        {
            struct State
            {
                const char* name;
                bool hovered;
                bool selected;
                bool enabled;
            };

            auto x = 20;
            for (const auto state :
                 {State{"normal", false, false, true}, State{"hovered", true, false, true},
                  State{"selected", false, true, true}, State{"disabled", false, false, false}})
            {
                auto& button = own (std::make_unique<TWButton>());
                button.text = "PROCESS";
                button.setBounds (x, 230, 80, 25);
                button.hovered = state.hovered;
                button.selected = state.selected;
                button.setEnabled (state.enabled);
                // Runs after all three flags are set, so the current colours reflect the whole
                // state at once.
                button.refreshColours();
                addCaption (state.name, x, 222);
                // The four buttons sit at x = 20, 130, 240 and 350, so the close buttons continue
                // at 460 and 570.
                x += 110;
            }

            for (const auto hovered : {false, true})
            {
                auto& close = own (std::make_unique<TWCloseButton>());
                close.setBounds (x, 228, 30, 30);
                close.hovered = hovered;
                addCaption (hovered ? "close, hovered" : "close", x, 222);
                x += 110;
            }
        }

        void addFeedbackAndLogo()
        {
            auto& feedback = own (std::make_unique<UserFeedbackComponent>());
            feedback.setBounds (0, 280, 260, 110);
            feedback.showText ("30 hz", FeedbackCorner::TopLeft);
            addCaption ("feedback box", 20, 300);

            auto& logo = own (std::make_unique<TarnwellIcon>());
            logo.setBounds (340, 300, 120, 120);
            addCaption ("logo", 340, 300);
        }

        void addProcessingScene (Processor& processor)
        {
            auto& progress = processor.progress;
            // A job of 14 stages with 7 started, and both the current stage and its pass half
            // done, which the caption reads as 7.5 of 14.
            progress.resetForJob (14);
            progress.stagesStarted = 7;
            progress.stageProgress = 0.5f;
            progress.passProgress = 0.5f;
            progress.setStageText ("Multiband dynamics");

            auto& scene = own (std::make_unique<ProcessingScene>());
            // The scene reads progress through this pointer, so processor must outlive the
            // gallery; the test declares it first.
            scene.processor = &processor;
            scene.setBounds (processingArea);
            addCaption ("processing screen, 7.5 of 14 stages", 20, 468);
        }

        const juce::Rectangle<int> processingArea{20, 470, 800, 400};
        std::vector<std::unique_ptr<juce::Component>> owned;
        std::vector<Caption> captions;
    };

    juce::File galleryFile()
    {
        const auto fromEnvironment = juce::SystemStats::getEnvironmentVariable ("TARNWELL_GALLERY", {});

        // A relative path in the variable is resolved against the working directory.
        if (fromEnvironment.isNotEmpty())
            return juce::File::getCurrentWorkingDirectory().getChildFile (fromEnvironment);

        // The executable's grandparent folder: the one above the folder that holds the test
        // program.
        return juce::File::getSpecialLocation (juce::File::currentExecutableFile)
            .getParentDirectory()
            .getParentDirectory()
            .getChildFile ("gallery.png");
    }

    TEST (ControlGallery, WritesEveryControlInItsStatesToOnePicture)
    {
        Processor processor;
        ControlGallery gallery (processor);
        const auto image = test::render (gallery);

        const auto file = galleryFile();
        // juce::FileOutputStream appends to an existing file, so the old picture is removed first.
        // The inner block closes the stream before the file is read back.
        file.deleteFile();
        {
            juce::FileOutputStream out (file);
            ASSERT_TRUE (out.openedOk()) << file.getFullPathName();
            ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (image, out));
        }

        const auto reloaded = juce::ImageFileFormat::loadFrom (file);
        ASSERT_TRUE (reloaded.isValid()) << file.getFullPathName();
        // render clips to the local bounds, so the written picture must be exactly 840 by 900.
        EXPECT_EQ (reloaded.getBounds(), gallery.getLocalBounds());

        // The three knobs point lower left, up and lower right.
        for (size_t i = 0; i < gallery.knobsInOrder.size(); ++i)
        {
            const auto centre = gallery.knobsInOrder[i]->getBounds().getCentre();
            const auto angle = TWKnob::pointerAngle (gallery.knobsInOrder[i]->getValue());
            // Angle 0 points straight up and positive angles turn clockwise. The tip is taken 14
            // pixels out from the centre of a 50-pixel knob.
            const juce::Point<float> tip (centre.x + 14.0f * std::sin (angle),
                                          centre.y - 14.0f * std::cos (angle));
            // Only brightness is checked: the tip pixel must exceed 0.6, far above the dark sheet
            // behind it.
            EXPECT_GT (reloaded.getPixelAt ((int) tip.x, (int) tip.y).getBrightness(), 0.6f) << "knob " << i;
        }

        std::cout << "Control gallery: " << file.getFullPathName() << std::endl;
    }

} // namespace
} // namespace tarnwell
