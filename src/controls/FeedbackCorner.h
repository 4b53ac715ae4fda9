#pragma once

namespace tarnwell
{

/** The corner of the screen in which a short feedback text appears. */
enum class FeedbackCorner : int
{
    TopLeft = 0,
    TopRight = 1,
    BottomLeft = 2,
    BottomRight = 3
};

} // namespace tarnwell
