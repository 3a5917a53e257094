#include "interpretation/view/ky_quest_show.h"
// The interpretation view's rollbacks (by the invigilator, the pack's administrator or the
// examinee's rollback label) and the replay check's buttons.

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QResizeEvent>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QVBoxLayout>

#include <algorithm>
#include <climits>
#include <filesystem>

#include "appcore/wait_until.h"
#include "base/clock.h"
#include "base/paths.h"
#include "base/strings.h"
#include "files/results/stu_rlt_file_verify.h"
#include "interpretation/answers/ky_segments.h"
#include "interpretation/ky_exam.h"
#include "interpretation/listen/ky_listen_panel.h"
#include "interpretation/view/ky_main_post.h"
#include "model/config/ini_reader_writer.h"
#include "model/config/qx_config.h"
#include "model/config/tk_config_info.h"
#include "model/exam/classify.h"
#include "model/exam/paper.h"
#include "model/exam/paper_answer.h"
#include "model/exam/question.h"
#include "model/exam/stu_exam_info.h"
#include "model/locator/quit_sequence.h"
#include "model/services/session_state.h"
#include "records/answer_record_routes.h"
#include "richtext/qt/stem_loader.h"
#include "theme/theme.h"

namespace qx {

namespace fs = std::filesystem;

bool TfrmKYQuestShow::ResetTo(const std::string& questionId, int leftTime, int& index) {
    TKYStepState& st = m_runner.State();
    const int examLength = m_hooks.examLengthMinutes ? m_hooks.examLengthMinutes() : 0;
    auto r = KYRollback(
        st, m_answers, m_store ? m_store->dicAns : m_noDic,
        [this](const TQuestion& q) { return m_store ? m_store->IndexFile(q) : std::string(); }, questionId,
        leftTime, examLength, m_clock.Now(), [this](const std::string& l) { Log(l, true); });
    if (!r.ok) return false;
    index = r.index;
    m_replayCount = 0;
    m_recordBackup = false;
    m_testRecord = false;
    if (m_listen) {
        m_listen->btnReplayFail->setText("录音不正常");
        m_listen->btnReplayRecordTestRecord->hide();
        m_listen->btnReplayRecordTestPlay->hide();
        m_listen->bFirstShow = true;
        m_listen->FreeQuestionList();
    }
    pnlReplay->hide();
    lblCurrentQuestion->hide();
    Log(Format("当前考生 %s 在线回滚到%s题，回滚后剩余作答时间%d秒", m_StuPermitcardId.c_str(),
               questionId.c_str(), r.leftTime),
        false);
    if (m_hooks.addToLogRecList) m_hooks.addToLogRecList(6040, r.event);
    if (m_hooks.setLeftTime) m_hooks.setLeftTime(r.leftTime);
    DoSaveAns2(true);
    if (m_hooks.sendStuState) m_hooks.sendStuState();
    // The started record above gave the question its "B": the rolled-back question starts afresh.
    if (TQuestion* q = st.At(index)) {
        q->QFinish2 = false;
        if (TQuestionAnswer* a = m_answers ? m_answers->FindAnswer(q->QuestionKey()) : nullptr) {
            a->StuAnswer.clear();
            a->StuAnswer2.clear();
        }
    }
    st.bQX_RC_Replay_Init = false;
    return true;
}

bool TfrmKYQuestShow::ExamRollback(const std::string& questionId, const std::string& kindText,
                                   int rollbackSeconds, int actualAddTime) {
    if (m_hooks.rules.FromExamPack())
        return ExamRollback2(questionId, kindText, rollbackSeconds, actualAddTime);
    Log("in  " + questionId + "(" + kindText + ")", false);
    TKYStepState& st = m_runner.State();
    const auto& list = st.m_questlist;
    auto found = std::find_if(list.begin(), list.end(),
                              [&](const TQuestion* q) { return q->QuestionID == questionId; });
    if (found == list.end()) {
        // Nothing was stopped: the paper runs on.
        Log(Format("回滚失败：%d", -1), true);
        return false;
    }
    if (m_hooks.rollbackQuestLabel) m_hooks.rollbackQuestLabel((*found)->QLabel);
    st.qx_bRollbacking = true;
    // The thread leaves a running replay check on the rollback mark; it is then stopped and joined.
    m_runner.Stop();
    StopRecording();
    StopPlay();
    ReplayStop();
    int index = -1;
    const bool ok = ResetTo(questionId, rollbackSeconds, index);
    st.qx_bRollbacking = false;
    Log("out", false);
    // The host quits the client after a successful rollback; the timer stays off.
    return ok;
}

bool TfrmKYQuestShow::ExamRollback2(const std::string& questionId, const std::string& kindText, int, int) {
    Log("in  " + questionId + "(" + kindText + ")", false);
    TKYStepState& st = m_runner.State();
    if (st.qx_bSingleExamRollbacking.load()) {
        Log("正在单机考试回滚中", true);
        return false;
    }
    const int count = st.Count();
    TQuestion* last = st.At(count - 1);
    if (!last || last->QTypeKY != 4 || last->QExamTime <= 0) {
        // Without a final replay check there is no panel to choose the question on.
        Log("回滚前回放出错", true);
        Message("回滚前回放出错", 6);
        return false;
    }
    st.qx_bSingleExamRollbacking = true;
    st.qx_bRollbacking = true;
    if (st.m_questIndex.load() >= count) {
        // The paper has ended: its final replay check opens once more for the choice.
        last->QFinish2 = false;
        m_runner.Start(200);
        st.m_questIndex = count - 1;
    }
    QPointer<TfrmKYQuestShow> alive(this);
    // The command that asked for the rollback needs its outcome, and the rollback needs the step
    // thread to reach the final check and the examinee to choose and enter the code on the live
    // window: one wait, without deadline, woken by the panel's showing and the code's acceptance,
    // ended by the view going away.
    auto waitFor = [&](const std::function<bool()>& pred) {
        if (!waitUntil(pred, m_rollbackStep, -1, RealClock())) {
            if (!alive) return false;
            // Too deep in other waits to wait here: the paper goes on without the rollback.
            Log("回滚等待失败：等待嵌套过深", true);
            st.qx_bSingleExamRollbacking = false;
            st.qx_bRollbacking = false;
            return false;
        }
        return static_cast<bool>(alive);
    };
    // Every question before the final check passes at once; the check opens its panel. The panel
    // shows as soon as the check begins, so the code can be accepted before the replay is ready.
    if (!waitFor([&] {
            return (st.qx_bReplaying.load() && st.bQX_RC_Replay_Init.load()) ||
                   !st.qx_bSingleExamRollbacking.load();
        }))
        return false;
    if (m_listen && st.qx_bSingleExamRollbacking.load()) {
        if (m_listen->lblRandomCode->text().isEmpty() && m_hooks.examPack)
            m_listen->lblRandomCode->setText(QString::fromStdString(m_hooks.examPack->RollbackRandomCode));
        m_listen->pnlRollBack->show();
        m_listen->SetCanPlay(true);
    }
    // The examinee chooses the strip; the administrator's code accepted on the panel goes on.
    if (!waitFor([&] { return !st.qx_bSingleExamRollbacking.load(); })) return false;
    if (m_listen) m_listen->SetCanPlay(true);
    st.qx_bSingleExamRollbacking = true;
    m_runner.Stop();
    StopRecording();
    StopPlay();
    ReplayStop();
    const std::string target = m_listen ? m_listen->CurrentQuestionID : std::string();
    const auto& list = st.m_questlist;
    auto found =
        std::find_if(list.begin(), list.end(), [&](const TQuestion* q) { return q->QuestionID == target; });
    if (found == list.end()) {
        Log(Format("回滚失败：%d", -1), true);
        st.qx_bSingleExamRollbacking = false;
        st.qx_bRollbacking = false;
        m_runner.Start(200);
        return false;
    }
    if (m_hooks.rollbackQuestLabel) m_hooks.rollbackQuestLabel((*found)->QLabel);
    if (m_hooks.examPack) m_hooks.examPack->RollbackReason = (*found)->QLabel + "录音异常";
    const int at = qx_ky_lefttime(target);
    const int added = m_hooks.examineeAddTime ? m_hooks.examineeAddTime() : 0;
    const int left = std::max(0, at) + added;
    Log(Format("当前考生 %s 在线回滚到%s题(%s)，该题剩余作答时间%d秒，当前已补时%d秒",
               m_StuPermitcardId.c_str(), target.c_str(), kindText.c_str(), at, added),
        false);
    int index = -1;
    const bool ok = ResetTo(target, left, index);
    st.qx_bRollbacking = false;
    st.qx_bSingleExamRollbacking = false;
    Log("out", false);
    // The paper goes on at the rolled-back question.
    m_runner.Start(200);
    return ok;
}

void TfrmKYQuestShow::lblRollBackClick() {
    if (!m_listen) {
        Message("回滚前回放出错", 6);
        return;
    }
    if (m_listen->QuestRecordList.empty()) m_listen->CurrentQuestionID = m_listen->qx_sFirstQuestionID;
    if (Trim(m_listen->CurrentQuestionID).empty()) {
        Message("请先选择要回滚的试题", 6);
        return;
    }
    const std::string code = Trim(m_listen->edtCode->text().toStdString());
    if (code.empty()) {
        Message("请输入管理员密码", 6);
        m_listen->edtCode->setFocus();
        return;
    }
    // The expected code is the exam pack's administrator code (the random code does not enter it).
    if (!m_hooks.examPack || code != m_hooks.examPack->adminpwd) {
        Message("管理员密码不正确", 6);
        return;
    }
    TKYExamPack& pack = *m_hooks.examPack;
    pack.RollbackSeconds = 0;
    pack.RollbackRandomCode = m_hooks.randomCode ? m_hooks.randomCode() : std::string();
    pack.RollbackAuthCode = code;
    pack.RollbackReason = m_listen->CurrentQuestionID + "录音异常";
    TKYStepState& st = m_runner.State();
    st.qx_bReplaying = false;
    st.qx_bReplayOK = true;
    st.qx_bSingleExamRollbacking = false;
    m_rollbackStep.Wake();
}

void TfrmKYQuestShow::btnReplayOKClick() {
    if (m_listen) {
        m_listen->btnReplayRecordTestRecord->hide();
        m_listen->btnReplayRecordTestPlay->hide();
    }
    m_runner.State().qx_bReplayOK = true;
    if (m_hooks.addToLogRecList) m_hooks.addToLogRecList(6030, "1");
    DoSaveAns2(true);
}

void TfrmKYQuestShow::btnReplayRecordTestRecordClick() {
    if (!m_listen || !m_facade) return;
    StopRecording();
    StopPlay();
    ReplayStop();
    if (!m_recordBackup) {
        if (!m_facade->QX_RC_Replay_Backup(nullptr)) {
            sLastErrMsg = "备份回放录音失败：" + m_facade->LastErrMsg2();
            Log(sLastErrMsg, true);
            Message(sLastErrMsg, 6);
            return;
        }
        m_recordBackup = true;
    }
    // A test recording is never saved as an answer segment.
    m_facade->QX_RC_SetAutoSave(m_runner.State().m_questIndex.load(),
                                m_store ? m_store->SegmentFolder(*Current()) : "", "", nullptr, true, 0, 0);
    m_testRecord = true;
    if (m_facade->Engine() && !m_facade->Engine()->QX_RC_Free()) {
        Message("回放试音初始化失败2：" + m_facade->LastErrMsg2(), 6);
        return;
    }
    QX_WM_KY(KY_StartRecord, 10);
    SetReplayButtons(false);
    if (m_hooks.addToLogRecList) m_hooks.addToLogRecList(6030, "3");
    DoSaveAns2(true);
}

void TfrmKYQuestShow::btnReplayRecordTestPlayClick() {
    if (!m_listen || !m_facade) return;
    if (m_facade->QX_NR_Record(false) == false) Log("录音回放降噪失败：" + m_facade->LastErrMsg2(), true);
    if (!m_facade->QX_RC_Replay()) {
        Message("录音回放失败，请重新录音", 6);
        SetReplayButtons(true);
        return;
    }
    QX_WM_KY(KY_ReplayDraw, 10);
    SetReplayButtons(false);
    if (m_hooks.addToLogRecList) m_hooks.addToLogRecList(6030, "4");
    DoSaveAns2(true);
}

void TfrmKYQuestShow::btnReplayFailClick() {
    if (!m_listen) return;
    if (m_listen->btnReplayFail->text() == "录音不正常") {
        m_recordBackup = false;
        m_listen->btnReplayFail->setText("重新回听");
        m_listen->btnReplayRecordTestRecord->show();
        m_listen->btnReplayRecordTestRecord->setEnabled(true);
        m_listen->btnReplayRecordTestPlay->show();
        m_listen->btnReplayRecordTestPlay->setEnabled(false);
        ReplayStop();
        if (m_hooks.addToLogRecList) m_hooks.addToLogRecList(6030, "2");
        DoSaveAns2(true);
        return;
    }
    std::string message;
    if (KYCheckRelisten(m_replayCount, m_hooks.rules.PracticePasswords(), m_hooks.jkypwd, m_settings,
                        m_hooks.verifyInvigilatorPassword, message) != TKYRelisten::Granted) {
        sLastErrMsg = message;
        Log(message, true);
        return;
    }
    if (m_recordBackup && m_facade && !m_facade->QX_RC_Replay_Backup_Restore()) {
        sLastErrMsg = "从备份恢复回放录音失败：" + m_facade->LastErrMsg2();
        Log(sLastErrMsg, true);
        Message(sLastErrMsg, 6);
        return;
    }
    m_testRecord = false;
    ++m_replayCount;
    m_listen->btnReplayFail->setText("录音不正常");
    m_listen->btnReplayRecordTestRecord->hide();
    m_listen->btnReplayRecordTestPlay->hide();
    m_listen->SetCanPlay(true);
    m_runner.State().qx_iReplayStartTime = m_clock.MonotonicMs();
    m_runner.State().qx_bReplaying2 = true;
    if (m_hooks.addToLogRecList) m_hooks.addToLogRecList(6030, "5");
    DoSaveAns2(true);
}

}  // namespace qx
