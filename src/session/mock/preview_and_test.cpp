/*
 * Prepares a restart on another paper for preview, hands two buttons to a test driver and offers
 * debugging helpers. For a restart, the new arguments and a flag go into TRestartState before
 * Terminate is called. The TDebugTools methods all depend on m_enabled and change neither time nor
 * counters without it.
 */
#include "session/mock/preview_and_test.h"

#include <chrono>
#include <exception>

#include "base/clock.h"
#include "base/convert.h"
#include "base/paths.h"
#include "base/strings.h"
#include "model/config/ini_reader_writer.h"
#include "model/services/auto_test.h"

namespace qx {

// Changes the first argument containing the key and leaves the others: with paper P7,
// "CallByExamStudent" becomes "CallByExamStudent=P7". Without a match the list stays as it was.
void ApplyRestartPaper(std::vector<std::string>& args, const std::string& paperId) {
    static const std::string kKey = "CallByExamStudent";
    for (auto& a : args) {
        const auto pos = a.find(kKey);
        if (pos == std::string::npos) continue;
        a.replace(pos, kKey.size(), kKey + "=" + paperId);
        return;
    }
}

bool QX_EpaperPreview_SelectPaper(IPreviewContext& ctx, TRestartState& restart) {
    if (ctx.Rules().RoomLink()) return false;
    try {
        const std::optional<std::string> chosen = ctx.SelectPaper();
        if (!chosen) return false;
        if (*chosen == ctx.CurrentPaperId() && !ctx.AskYesNo("是否重新预览当前试卷？", "提示信息"))
            return false;
        ApplyRestartPaper(restart.args, *chosen);
        restart.qx_bRestart = true;
        ctx.Terminate();
        return true;
    } catch (const std::exception& e) {
        ctx.Log(lt_Error, std::string("Tfrmmain.QX_EpaperPreview_SelectPaper ") + e.what());
        return false;
    }
}

void DoTest(IClientTest* driver, ITestControl* saveButton, ITestControl* handPaperButton) {
    if (!driver) return;
    g_Test_CtrlInfo.Main_Save = saveButton;
    g_Test_CtrlInfo.Main_HandPaper = handPaperButton;
    // The driver gets the filled-in controls before it is put into state 3.
    driver->SetCtrlInfo(g_Test_CtrlInfo);
    driver->Set_State(3);
}

// Only the number 1 enables the tools; a missing key, other text or an exception while reading
// counts as off.
bool QX_DebugToolsEnabled(const std::string& appPath) {
    const std::string path = ResolveCaseInsensitive(appPath, "config/local.ini");
    try {
        TMemIniFile ini(path);
        return StrToIntDef(Trim(ini.ReadString("sys", "DebugTools", "0")), 0) == 1;
    } catch (const std::exception&) {
        return false;
    }
}

bool TDebugTools::ToggleDebug() {
    qx_bDebug = m_enabled && !qx_bDebug;
    return qx_bDebug;
}

// The limit keeps the remainder above zero: 301 becomes 1, while 300 is refused.
bool TDebugTools::TakePartTime(int& gpCurrentLeftTime) {
    if (!m_enabled || gpCurrentLeftTime <= 300) return false;
    gpCurrentLeftTime -= 300;
    return true;
}

std::optional<std::string> TDebugTools::CurrentQuestionText(const std::string& questionId) const {
    if (!m_enabled) return std::nullopt;
    return questionId;
}

std::optional<std::string> TDebugTools::StressTick(bool saveTest, IClock& clock,
                                                   const std::function<void()>& action) {
    if (!m_enabled) return std::nullopt;
    int& count = saveTest ? m_count3 : m_count4;
    // Built before the increment, so a count of 4 is shown as 4 and the next call shows 5. If
    // action throws, the count stays.
    const std::string caption = (saveTest ? "停止(" : "结束(") + std::to_string(count) + ")";
    clock.SetNow(toDateTime(std::chrono::system_clock::now()));
    if (action) action();
    ++count;
    return caption;
}

}  // namespace qx
