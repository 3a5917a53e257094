// The whole-paper view's watch over the paper's own audio: volume, playback device, early stop,
// the engine's fatal events, and moving the audio back on the invigilator's rollback.
#include <QTimer>
#include "base/strings.h"

#include <cstdio>

#include "appcore/window_messages.h"
#include "base/clock.h"
#include "model/exam/stu_exam_info.h"
#include "model/services/message_presenter.h"
#include "model/services/session_state.h"
#include "views/whole/all_quest_show.h"

namespace qx {

namespace {

constexpr const char* kWatch = "TfrmAllQuestShow.";
constexpr const char* kQuitLine = "系统即将退出，请联系监考人员处理。";

}  // namespace

// The old engine loses its callback before it is replaced, so it can't keep reporting to this view
// through it. A null audio is allowed and leaves the view without an engine, which is why the
// other methods test m_audio.
void TfrmAllQuestShow::SetPaperAudio(IWholePaperAudioPtr audio) {
    if (m_audio) m_audio->SetSendMessageFunc({});
    m_audio = std::move(audio);
    if (!m_audio) return;
    // The engine may report from its own thread: the gate queues the event with its text.
    std::weak_ptr<TPaperAudioEventGate> gate = m_audioGate;
    // The callback holds the gate weakly and never touches the view itself. An event that arrives
    // after the gate has gone finds an empty pointer and answers 0, the same as a refused post.
    m_audio->SetSendMessageFunc([gate](int id, const std::string& text) {
        auto g = gate.lock();
        return g && g->Post(id, text) ? 1 : 0;
    });
}

bool TfrmAllQuestShow::PaperAudioWatched() const {
    const auto& info = State().g_StuExamInfo;
    return info && info->ExamType == 4 && info->SpecialtySubjectCode == "1";
}

// Nothing derived from std::exception leaves this call: the caller gets false, just as when the
// gate refuses the event.
bool TfrmAllQuestShow::QX_SendMessage(int iMsgID, const std::string& sMsg) {
    try {
        return m_audioGate->Post(iMsgID, sMsg);
    } catch (const std::exception&) {
        return false;
    }
}

void TfrmAllQuestShow::trackbarPlayChange(int value) {
    if (m_audio) m_audio->QX_AC_SetSystemVolume(value);
}

// Stops the exam countdown, then records and logs the failure, but neither shows it nor quits.
// Callers stop tmrRefresh first and afterwards show the sLastErrMsg set here, then call Quit.
void TfrmAllQuestShow::DeviceMissing() {
    TSessionState& s = State();
    if (s.g_StuExamInfo) s.g_StuExamInfo->bStopLeftTime = true;
    sLastErrMsg = std::string("系统检测不到播放设备，考试计时已停止。") + "\r\n" + kQuitLine;
    if (s.qx_AddToLogRecList) s.qx_AddToLogRecList(6020, "2", s.QX_Now);
    if (Log) Log->Error(std::string(kWatch) + "tmrRefreshTimer", sLastErrMsg);
}

void TfrmAllQuestShow::tmrRefreshTimer() {
    if (!PaperAudioWatched()) return;
    const uint32_t now = ViewClock().TickCount();
    // Unsigned subtraction keeps the interval right when the tick counter wraps: from 0xFFFFFF00
    // to 0x00000800 gives 2304 ms, so the check runs.
    if (static_cast<uint32_t>(now - qx_iCheck_SoundDevice) <= 2000) return;
    qx_iCheck_SoundDevice = now;
    if (!m_audio) return;  // no engine: nothing plays, nothing to watch
    if (!m_audio->QX_Check_SoundDevice(2)) {
        // Stopped before the message goes up, so no later tick can find the device missing again
        // and start a second quit.
        tmrRefresh.stop();
        DeviceMissing();
        Messages().ShowDelayMsg(sLastErrMsg, 15, true);
        Quit();
        return;
    }
    // Stays true once playback has been seen, so silence before the audio starts is not taken for
    // an early stop.
    if (!qx_bQX_AC_IsPlaying) qx_bQX_AC_IsPlaying = m_audio->QX_AC_IsPlaying();
    const TSessionState& s = State();
    if (qx_bQX_AC_IsPlaying && !qx_bRollbacking && !s.qx_ky_bHandPaper && !m_audio->QX_AC_IsPlaying()) {
        const uint32_t p = m_audio->QX_AC_GetPositionPercent2();
        // Silence from 90% on counts as a normal end: 89 is reported, 90 is not. The hand-in and
        // rollback flags are read again because the engine was called in between.
        if (p < 90 && !s.qx_ky_bHandPaper && !qx_bRollbacking) {
            if (Log)
                Log->Error(std::string(kWatch) + "tmrRefreshTimer",
                           "播放出错，只播放了" + std::to_string(p) + "%");
            // Posted rather than called, so the handler runs from the event loop after this tick
            // has returned. The percentage travels as lParam.
            QX_PostMessage(this, WM_KY, 11, p);
        }
    }
}

void TfrmAllQuestShow::QX_WM_KY(int wParam, int lParam) {
    if (bQX_WM_KY) return;
    TSessionState& s = State();
    switch (wParam) {
    case 2:
        Messages().ShowDelayMsg("找不到录音设备", 6, true);
        bQX_WM_KY = false;
        break;
    case 3:
        Messages().ShowDelayMsg("找不到播放设备", 6, true);
        bQX_WM_KY = false;
        break;
    case 4:
        // Set before the message is shown, so that another event handled while it is on screen
        // returns at the guard above instead of quitting twice.
        bQX_WM_KY = true;
        if (s.g_StuExamInfo) s.g_StuExamInfo->bStopLeftTime = true;
        sLastErrMsg = sSendMessage;
        if (Log) Log->Error(std::string(kWatch) + "QX_WM_KY", sSendMessage);
        Messages().ShowDelayMsg(sSendMessage, 15, true);
        Quit();
        break;
    case 11:
        tmrRefresh.stop();
        // The device is checked again because a lost device can itself be what stopped the audio.
        // If it is present, the message gives the percentage from lParam; if it or the engine is
        // missing, DeviceMissing supplies the text and stops the countdown.
        if (m_audio && m_audio->QX_Check_SoundDevice(2)) {
            sLastErrMsg = Format("当前试题播放出错（只播放了%d%%），请检查播放设备插口是否已插好。", lParam) +
                          "\r\n" + kQuitLine;
            Messages().ShowDelayMsg(sLastErrMsg, 30, true);
        } else {
            DeviceMissing();
            Messages().ShowDelayMsg(sLastErrMsg, 15, true);
        }
        Quit();
        break;
    default: bQX_WM_KY = false; break;
    }
}

// A playing audio is moved back from its current position; otherwise the position is worked out
// from the exam time used. The question id and type serve the log alone. True also covers the case
// where nothing needs replaying.
bool TfrmAllQuestShow::ExamRollback(const std::string& sRollbackQuestID,
                                    const std::string& sRollbackQuestType, int iRollbackTime,
                                    int /*iActualAddTime*/) {
    const std::string source = std::string(kWatch) + "ExamRollback";
    if (Log) Log->Debug(source, "回滚到试题 " + sRollbackQuestID + "(" + sRollbackQuestType + ")");
    // Clears the flag on each return path and on an exception. If it stayed set, tmrRefreshTimer
    // would no longer report an early stop.
    struct Clear {
        bool& f;
        ~Clear() { f = false; }
    } clear{qx_bRollbacking};
    qx_bRollbacking = true;

    if (m_audio && m_audio->QX_AC_IsPlaying()) {
        double position = 0;
        // Left empty when the engine can't give a position, so the plan can tell an unknown
        // position from 0 seconds.
        std::optional<double> read;
        if (m_audio->QX_AC_GetPositionSeconds(position)) read = position;
        const TAudioRollbackPlan plan = QX_PlanRollbackPlaying(m_audio->QX_AC_TotalTime(), read,
                                                               m_audio->QX_AC_IsPlaying(), iRollbackTime);
        if (!plan.ok) {
            // A playing audio without length: there is no position to move to.
            if (Log) Log->Error(source, "回滚播放试卷音频文件失败（音频时长为0）");
            return false;
        }
        m_audio->QX_AC_SetPositionPercent2(plan.P);
        // The audio may still be playing after the move; Play is called only if it is not.
        if (m_audio->QX_AC_IsPlaying() || m_audio->QX_AC_Play()) {
            if (Log)
                Log->Info(
                    source,
                    Format("回滚播放试卷音频文件（总时长：%d秒，回滚前播放位置：%d秒，回滚后播放位置：%d秒）",
                           plan.T, plan.U, plan.V));
            return true;
        }
        if (Log) Log->Error(source, "回滚播放试卷音频文件失败");
        return false;
    }

    // The audio ended (or never played): from the examinee's used exam time.
    const auto& info = State().g_StuExamInfo;
    if (!info) return false;
    const bool multi = State().bMultiModuleExamMode;
    const int length = (multi ? info->ExamLength2 : info->ExamLength) * 60;
    const int left = multi ? info->LeftTime2() : info->LeftTime();
    // All in seconds, the exam length having been converted from minutes. With 90 minutes, 3000
    // left and 600 deducted, 5400 - 3000 - 600 gives 1800 used.
    const int used = length - left - info->DelTime();
    if (Log)
        Log->Debug(source, Format("考生总时长：%d秒，剩余时长：%d秒，扣时：%d秒，已用时长：%d秒）", length,
                                  left, info->DelTime(), used));
    const TAudioRollbackPlan2 plan =
        QX_PlanRollbackEnded(used, iRollbackTime, m_audio ? m_audio->QX_AC_TotalTime() : 0);
    if (!plan.replay) return true;
    m_audio->QX_AC_SetPositionPercent2(plan.P);
    if (!m_audio->QX_AC_IsPlaying() && !m_audio->QX_AC_Play()) {
        if (Log) Log->Error(source, "回滚播放试卷音频文件失败");
        return false;
    }
    if (Log)
        Log->Info(source,
                  Format("回滚播放试卷音频文件（总时长：%d秒，回滚前已播放结束，回滚后播放位置：%d秒）",
                         plan.T, plan.U));
    return true;
}

}  // namespace qx
