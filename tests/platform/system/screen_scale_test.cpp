// The scale cap: Qt's scale (QT_SCALE_FACTOR times Xft.dpi over 96) is lowered only where it
// would leave less than 1024 x 768 device-independent pixels on the screen.
#include "platform/system/screen_scale.h"

#include <gtest/gtest.h>

namespace {

using qx::platform::CappedScaleFactor;
using qx::platform::TScreenScaleInput;

TEST(ScreenScale, LowersOnlyTheScalesThatLeaveTooLittleRoom) {
    struct Case {
        TScreenScaleInput in;
        double expected;  // 0: left as it is
    };
    const Case cases[] = {
        {{1920, 1080, 0, ""}, 0},        // scale 1 fits
        {{1024, 768, 0, ""}, 0},         // exactly the layout's room
        {{800, 600, 0, ""}, 0},          // smaller than the layout: scaling below 1 does not help
        {{1920, 1080, 0, "1.25"}, 0},    // 1536 x 864 fits
        {{1920, 1080, 0, "1.5"}, 1.25},  // 1280 x 720 does not: 1080 / 768 = 1.41, in quarter steps
        {{1920, 1080, 0, "2"}, 1.25},   {{1366, 768, 0, "1.25"}, 1.0},
        {{1920, 1080, 0, "bad"}, 0},     // an unreadable factor counts as 1, as Qt reads it
        {{2560, 1440, 192, ""}, 0.875},  // Xft.dpi 192 asks for 2: 1440 / 768 = 1.875, 1.75 in all
        {{2560, 1440, 120, ""}, 0},      // 1.25: 2048 x 1152 fits
        {{1920, 1080, 192, "0.5"}, 0},   // 0.5 x 2 = 1
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.in.widthPx) + "x" + std::to_string(c.in.heightPx) + " dpi " +
                     std::to_string(c.in.xftDpi) + " factor '" + c.in.scaleFactor + "'");
        const std::optional<double> got = CappedScaleFactor(c.in);
        if (c.expected == 0) {
            EXPECT_FALSE(got.has_value()) << *got;
        } else {
            ASSERT_TRUE(got.has_value());
            EXPECT_NEAR(*got, c.expected, 1e-9);
        }
    }
}

}  // namespace
