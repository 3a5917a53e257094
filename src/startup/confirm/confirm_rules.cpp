/*
 * Both functions work from their arguments alone and keep no state, so a countdown moves only when
 * the caller asks again with a newer time.
 */
#include "startup/confirm/confirm_rules.h"

#include <cmath>

namespace qx {

TTestScreen QX_TestScreenFor(int examType, const std::string& code) {
    if (examType == 4 && code == "1") return TTestScreen::ImeThenListening;
    if (examType == 4 && code == "2") return TTestScreen::Recording;
    if (examType == 5 && code == "2") return TTestScreen::ImeOnly;
    return TTestScreen::None;
}

TStartHint QX_StartHint(TDateTime startTime, TDateTime now, int spanMinutes, bool imePanel) {
    TStartHint h;
    const TDateTime s = startTime < 0 ? 0 : startTime;
    if (s == 0) {
        h.progress = 0;
        return h;
    }
    if (s > now) {
        // Times count in days, hence 86400; rounding precedes the comparison, so with a 5-minute
        // span 300.4 seconds left becomes 300 and still shows.
        const auto seconds = static_cast<long long>(std::llround((s - now) * 86400.0));
        if (seconds <= static_cast<long long>(spanMinutes) * 60) {
            h.show = true;
            h.text = "本场考试将于" + std::to_string(seconds) +
                     (imePanel ? "秒后开始，请尽快完成输入测试！" : "秒后开始，请尽快完成试音！");
            h.gif = "SYLarger.gif";
        }
        return h;
    }
    // Also taken when start and now are equal; the span no longer limits the hint.
    h.show = true;
    h.text = imePanel ? "本场考试已经开始，请尽快完成输入测试！" : "本场考试已经开始，请尽快完成试音！";
    h.gif = "HasKS.gif";
    return h;
}

}  // namespace qx
