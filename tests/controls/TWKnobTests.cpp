/*
 * Tests the knob control: its size follows its scale, mouse drags turn its 0..1 value and notify
 * its single listener, and the setters clamp values and map a minimum..maximum range without
 * notifying anyone. It also checks that the pointer angle and the rendered pixels follow the
 * value. RecordingKnobListener captures each notification, so tests can count them and check the
 * value seen at that moment. Drags and clicks go through the test mouse helpers. Rendered images
 * of the 50-pixel knob are sampled at fixed pixel positions.
 */
#include "controls/TWKnob.h"
#include "support/MouseEvents.h"
#include "support/PixelComparison.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace tarnwell
{
namespace
{
    using juce::Point;

    // Keeps one entry per notification in two parallel vectors, so index i of knobs and values
    // describe the same call.
    class RecordingKnobListener final : public TWKnobListener
    {
    public:
        void knobValueChanged (TWKnob* knob) override
        {
            knobs.push_back (knob);
            // The value is read inside the callback, so it is the value at the moment of
            // notification and not the knob's final value.
            values.push_back (knob->getValue());
        }

        std::vector<TWKnob*> knobs;
        std::vector<float> values;
    };

    TEST (TWKnob, SizeFollowsScale)
    {
        // The side is 50 pixels times the scale given to the constructor, e.g. 0.6 gives 30.
        EXPECT_EQ (TWKnob (1.0f).getBounds(), juce::Rectangle<int> (0, 0, 50, 50));
        EXPECT_EQ (TWKnob (0.6f).getBounds(), juce::Rectangle<int> (0, 0, 30, 30));

        TWKnob knob;
        knob.setTopLeftPosition (40, 290);
        // The scale is a plain field, so updateSize is called next; it keeps the top-left at (40,
        // 290) and only resizes, here to 2 × 50 = 100.
        knob.scale = 2.0f;
        knob.updateSize();
        EXPECT_EQ (knob.getBounds(), juce::Rectangle<int> (40, 290, 100, 100));
    }

    struct DragCase
    {
        // The knob's value before the drag, in 0..1.
        float startValue;
        // Mouse movement from the knob's centre: positive x is right, positive y is down.
        Point<float> offset;
        // The value expected after the single drag step, within 1e-6.
        float expected;
    };

    // Google Test calls this overload to print a parameter, so a failing case is named by its
    // start and offset.
    void PrintTo (const DragCase& c, std::ostream* out)
    {
        *out << "from " << c.startValue << " by (" << c.offset.x << ", " << c.offset.y << ")";
    }

    class TWKnobDrag : public ::testing::TestWithParam<DragCase>
    {
    };

    // Each parameterised drag is a single move, so the listener must hear exactly once, with the
    // knob's own pointer and the final value.
    TEST_P (TWKnobDrag, WholeRangeIs200PixelsUpOrRight)
    {
        const auto& c = GetParam();
        TWKnob knob;
        RecordingKnobListener listener;
        knob.listener = &listener;
        knob.setValue (c.startValue);

        // (25, 25) is the centre of the default 50-pixel knob, and offsets are measured from
        // there.
        const Point<float> centre (25.0f, 25.0f);
        test::drag (knob, centre, {centre + c.offset});

        EXPECT_NEAR (knob.getValue(), c.expected, 1.0e-6f);
        ASSERT_EQ (listener.values.size(), 1u);
        EXPECT_EQ (listener.knobs.front(), &knob);
        EXPECT_NEAR (listener.values.front(), c.expected, 1.0e-6f);
    }

    // The cases fit value change = (dx − dy) / 200, clamped to 0..1. For example, (50, −50) adds
    // 100/200 = 0.5 to 0.25, giving 0.75. (30, 30) cancels out and leaves 0.5. (0, 300) from 0.2
    // would reach −1.3 and clamps to 0. (10.4, −10.6) adds 21/200 = 0.105 for 0.605.
    INSTANTIATE_TEST_SUITE_P (
        Offsets, TWKnobDrag,
        ::testing::Values (DragCase{0.5f, {0.0f, -100.0f}, 1.0f}, DragCase{0.25f, {50.0f, -50.0f}, 0.75f},
                           DragCase{0.5f, {0.0f, 40.0f}, 0.3f}, DragCase{0.5f, {40.0f, 0.0f}, 0.7f},
                           DragCase{0.5f, {-40.0f, 0.0f}, 0.3f}, DragCase{0.5f, {30.0f, 30.0f}, 0.5f},
                           DragCase{0.2f, {0.0f, 300.0f}, 0.0f}, DragCase{0.2f, {-300.0f, -300.0f}, 0.2f},
                           DragCase{0.5f, {10.4f, -10.6f}, 0.605f}));

    TEST (TWKnob, EveryDragEventNotifiesAlsoWhenClamped)
    {
        TWKnob knob;
        RecordingKnobListener listener;
        knob.listener = &listener;

        // From the default 0.5, the first step goes 100 pixels up for exactly 1.0. The next steps,
        // 150 and 200 up, would pass 1.0, but each still notifies with the clamped 1.0.
        test::drag (knob, {25.0f, 25.0f}, {{25.0f, -75.0f}, {25.0f, -125.0f}, {25.0f, -175.0f}});

        EXPECT_EQ (listener.values, (std::vector<float>{1.0f, 1.0f, 1.0f}));
    }

    TEST (TWKnob, EachGestureStartsFromTheValueAtMouseDown)
    {
        TWKnob knob;
        knob.setValue (0.1f);

        // Both steps go up, 20 and then 40 pixels from the press, and the result is 0.1 + 40/200 =
        // 0.3. dragStartValue still holds the 0.1 seen at mouse-down.
        test::drag (knob, {25.0f, 25.0f}, {{25.0f, 5.0f}, {25.0f, -15.0f}});
        EXPECT_NEAR (knob.getValue(), 0.3f, 1.0e-6f);
        EXPECT_NEAR (knob.dragStartValue, 0.1f, 1.0e-6f);

        // The second gesture starts from 0.3, the value at its own press, and 20 pixels to the
        // right add 0.1, giving 0.4.
        test::drag (knob, {0.0f, 0.0f}, {{20.0f, 0.0f}});
        EXPECT_NEAR (knob.getValue(), 0.4f, 1.0e-6f);
    }

    TEST (TWKnob, ClickWithoutMovementDoesNotNotify)
    {
        TWKnob knob;
        RecordingKnobListener listener;
        knob.listener = &listener;

        // A press and release at the same point moves nothing. Neither call, with or without the
        // extra argument, may notify or leave the default value of 0.5.
        test::click (knob, {10.0f, 40.0f});
        test::click (knob, {10.0f, 40.0f}, 2);

        EXPECT_TRUE (listener.values.empty());
        EXPECT_EQ (knob.getValue(), 0.5f);
    }

    TEST (TWKnob, DragWithoutListenerStillTurns)
    {
        TWKnob knob;
        // With no listener set, a 20-pixel upward drag still moves the value from 0.5 to 0.6.
        test::drag (knob, {25.0f, 25.0f}, {{25.0f, 5.0f}});
        EXPECT_NEAR (knob.getValue(), 0.6f, 1.0e-6f);
    }

    TEST (TWKnob, ProgrammaticChangesClampAndNeverNotify)
    {
        TWKnob knob;
        RecordingKnobListener listener;
        knob.listener = &listener;

        // setValue clamps its normalised argument to 0..1 on both sides.
        knob.setValue (1.5f);
        EXPECT_EQ (knob.getValue(), 1.0f);
        knob.setValue (-0.5f);
        EXPECT_EQ (knob.getValue(), 0.0f);

        // With the default range, 2.0 clamps to the top. The stored valueInRange is the clamped
        // 1.0, not the 2.0 that was passed in.
        knob.setValueInRange (2.0f);
        EXPECT_EQ (knob.getValue(), 1.0f);
        EXPECT_EQ (knob.valueInRange, 1.0f);

        knob.minimum = 10.0f;
        knob.maximum = 30.0f;
        // With a range of 10..30, 15 maps to (15 − 10) / 20 = 0.25.
        knob.setValueInRange (15.0f);
        EXPECT_FLOAT_EQ (knob.getValue(), 0.25f);
        EXPECT_EQ (knob.valueInRange, 15.0f);
        // −4 clamps to the minimum of 10, which maps to position 0.
        knob.setValueInRange (-4.0f);
        EXPECT_EQ (knob.getValue(), 0.0f);
        EXPECT_EQ (knob.valueInRange, 10.0f);

        knob.defaultValue = 25.0f;
        // resetToDefault goes through the same mapping: (25 − 10) / 20 = 0.75.
        knob.resetToDefault();
        EXPECT_FLOAT_EQ (knob.getValue(), 0.75f);
        EXPECT_EQ (knob.valueInRange, 25.0f);

        EXPECT_TRUE (listener.values.empty());
    }

    TEST (TWKnob, EmptyRangeLeavesAValidPosition)
    {
        TWKnob knob;
        // When the minimum equals the maximum, mapping a value would divide by a zero-width range.
        // The knob must still give the finite position 0 and keep the value and interval it was
        // given.
        knob.setRange (3.0f, 3.0f, 0.1f);
        knob.setValueInRange (3.0f);

        EXPECT_EQ (knob.getValue(), 0.0f);
        EXPECT_EQ (knob.valueInRange, 3.0f);
        EXPECT_EQ (knob.interval, 0.1f);
    }

    TEST (TWKnob, PointerAngleCovers270Degrees)
    {
        // pointerAngle returns radians, and the lambda converts them to degrees for readable
        // expectations.
        const auto degrees = [] (float position)
        { return juce::radiansToDegrees (TWKnob::pointerAngle (position)); };

        // The angle is −135° + 270° × position, so 0.25 gives −135 + 67.5 = −67.5°.
        EXPECT_NEAR (degrees (0.0f), -135.0f, 1.0e-4f);
        EXPECT_NEAR (degrees (0.5f), 0.0f, 1.0e-4f);
        EXPECT_NEAR (degrees (1.0f), 135.0f, 1.0e-4f);
        EXPECT_NEAR (degrees (0.25f), -67.5f, 1.0e-4f);
    }

    /** The brightest pixel around the point at distance 14 from the centre of a
        50-pixel knob, in the direction of angle (degrees clockwise from 12 o'clock). */
    float brightnessTowards (const juce::Image& image, float angleDegrees)
    {
        // Angles are clockwise from 12 o'clock. Screen y grows downward, so x adds the sine and y
        // subtracts the cosine. For example, 90° samples near (39, 25), and −135° samples near
        // (15, 34).
        const auto angle = juce::degreesToRadians (angleDegrees);
        const auto x = (int) std::floor (25.0f + 14.0f * std::sin (angle));
        const auto y = (int) std::floor (25.0f - 14.0f * std::cos (angle));
        auto brightest = 0.0f;

        // The 3×3 maximum absorbs the flooring and antialiasing, so a pointer a pixel off the
        // exact point still counts.
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx)
                brightest = std::max (brightest, image.getPixelAt (x + dx, y + dy).getBrightness());

        return brightest;
    }

    TEST (TWKnob, PointerPointsLowerLeftUpAndLowerRight)
    {
        struct Case
        {
            float value;
            float pointerDegrees;
        };

        // 90°, −90° and 180° are never pointer directions, so they must stay dark for all three
        // values.
        const std::vector<float> directions{-135.0f, 0.0f, 135.0f, 90.0f, -90.0f, 180.0f};

        for (const auto c : {Case{0.0f, -135.0f}, Case{0.5f, 0.0f}, Case{1.0f, 135.0f}})
        {
            SCOPED_TRACE (c.value);
            TWKnob knob;
            knob.setValue (c.value);
            const auto image = test::render (knob);

            for (const auto direction : directions)
            {
                SCOPED_TRACE (direction);
                // An exact float comparison is fine here, because both sides come from the same
                // literals.
                if (direction == c.pointerDegrees)
                    EXPECT_GT (brightnessTowards (image, direction), 0.75f);
                else
                    EXPECT_LT (brightnessTowards (image, direction), 0.3f);
            }
        }
    }

    TEST (TWKnob, DrawsRimFaceAndPointer)
    {
        TWKnob knob;
        const auto image = test::render (knob);

        // (25, 1) and (2, 25) lie on the outer ring at the top and at the left.
        EXPECT_TRUE (test::pixelIs (image, 25, 1, knob.rimColour));
        EXPECT_TRUE (test::pixelIs (image, 2, 25, knob.rimColour));
        EXPECT_TRUE (test::pixelIs (image, 18, 8, knob.faceColour));
        EXPECT_TRUE (test::pixelIs (image, 25, 40, knob.faceColour));
        // The corner lies outside the round knob and stays fully transparent.
        EXPECT_TRUE (test::pixelIs (image, 0, 0, juce::Colours::transparentBlack));

        // The pointer runs from 8 to 20 pixels above the centre.
        EXPECT_TRUE (test::pixelIs (image, 24, 10, knob.pointerColour));
        // 8 to 20 pixels above the centre at y 25 spans rows 17 down to 5, so rows 10 and 15 fall
        // inside it.
        EXPECT_TRUE (test::pixelIs (image, 24, 15, knob.pointerColour));
        // Row 23 is only 2 pixels above the centre, below where the pointer starts, so it shows
        // the face.
        EXPECT_TRUE (test::pixelIs (image, 24, 23, knob.faceColour));
        // Row 4 is 21 pixels above the centre, past the pointer's end, so it shows the rim.
        EXPECT_TRUE (test::pixelIs (image, 24, 4, knob.rimColour));
    }

} // namespace
} // namespace tarnwell
