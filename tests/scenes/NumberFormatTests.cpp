/*
 * Checks formatRounded against a table of values and decimal counts: halves round away from zero,
 * trailing zeros are dropped, and a tiny negative keeps its minus sign as "-0".
 */
#include "scenes/NumberFormat.h"

#include <gtest/gtest.h>

namespace tarnwell
{

TEST (NumberFormat, RoundsHalfAwayFromZeroAndDropsTrailingZeros)
{
    struct Case
    {
        double value;
        int decimals;
        const char* text;
    };
    const Case cases[] = {
        {30.0, 0, "30"},     {-1.5, 1, "-1.5"}, {2.0, 1, "2"},          {0.5, 0, "1"},
        {-0.5, 0, "-1"},     {2.25, 1, "2.3"},  {170.0, 0, "170"},      {-0.0119, 1, "-0"},
        {45.04999, 1, "45"}, {0.0, 0, "0"},     {123.456, 2, "123.46"},
    };

    for (const auto& c : cases)
        EXPECT_EQ (formatRounded (c.value, c.decimals), c.text) << c.value << " at " << c.decimals;
}

} // namespace tarnwell
