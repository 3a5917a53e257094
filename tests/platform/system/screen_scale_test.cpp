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
        {{1920, 1080, 0, ""}, 0},      // scale 1 fits
        {{1024, 768, 0, ""}, 0},       // exactly the layout's room
        {{800, 600, 0, ""}, 0},        // smaller than the layout: scaling below 1 does not help
        {{1920, 1080, 0, "1.25"}, 0},  // 1536 x 864 fits
        // 1280 x 720 does not: the highest that fits with whole pixels is 1376 x 774 (120 / 86)
        {{1920, 1080, 0, "1.5"}, 120.0 / 86},
        {{1920, 1080, 0, "2"}, 120.0 / 86},
        {{1366, 768, 0, "1.25"}, 1.0},  // 768 pixels high: nothing above 1 fits
        {{1366, 768, 0, "2"}, 1.0},
        {{1024, 768, 0, "2"}, 1.0},
        {{1280, 1024, 0, "2"}, 1.25},             // the quarter step beats 256 / 205
        {{1600, 900, 0, "1.5"}, 100.0 / 86},      // 1376 x 774, where quarter steps gave 1
        {{1920, 1080, 0, "bad"}, 0},              // an unreadable factor counts as 1, as Qt reads it
        {{2560, 1440, 192, ""}, 160.0 / 86 / 2},  // Xft.dpi 192 asks for 2: 1.86 in all
        {{2560, 1440, 120, ""}, 0},               // 1.25: 2048 x 1152 fits
        {{1920, 1080, 192, "0.5"}, 0},            // 0.5 x 2 = 1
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

// The log names what was asked, what is used and the screen that forced it.
TEST(ScreenScale, TheLogSaysWhatWasLoweredAndWhy) {
    const TScreenScaleInput in{1920, 1080, 144, "1.5"};
    const std::optional<double> capped = CappedScaleFactor(in);
    ASSERT_TRUE(capped.has_value());
    const std::string note = qx::platform::ScaleLoweredNote(in, *capped);
    EXPECT_NE(note.find("from 2.25 to 1.395"), std::string::npos) << note;
    EXPECT_NE(note.find("QT_SCALE_FACTOR 1.5, desktop DPI 144"), std::string::npos) << note;
    EXPECT_NE(note.find("1920x1080"), std::string::npos) << note;
}

}  // namespace
