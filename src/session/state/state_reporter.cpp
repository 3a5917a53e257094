/*
 * Keeps the examinee's state file current, reports the state to the server and starts the hand-in
 * when time runs out. Timer ticks drive it: a tick may write the state file, queue a 511 report or
 * call for the hand-in. Reports pass one at a time from m_reports to m_waiting, and PollReply
 * settles each by its reply or by timeout before the next goes out. The link check and the save
 * callbacks share m_bNetOK, and while it is false SendState refuses new reports. Callbacks can
 * re-enter the queue, so a report is taken out of it before its callback runs.
 */
#include "session/state/state_reporter.h"
#include "base/exception_text.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <system_error>
#include <vector>

#include "base/convert.h"
#include "base/durable_file.h"
#include "base/paths.h"
#include "base/strings.h"
#include "files/answers/answer_records.h"
#include "files/answers/answer_result.h"
#include "model/config/ini_reader_writer.h"
#include "model/contracts/client_intf.h"
#include "model/exam/stu_exam_info.h"
#include "model/helpers/examinee_folders.h"
#include "model/locator/quit_sequence.h"
#include "platform/process/processes.h"
#include "platform/storage/temp_files.h"
#include "session/folders/folder_utils.h"

namespace fs = std::filesystem;

namespace qx {

namespace {

// Holds the whole file in memory between reading and writing; false when either half fails.
bool CopyFileDurable(const std::string& from, const std::string& to) {
    std::string bytes;
    return ReadFileBytes(from, bytes) && WriteFileDurable(to, bytes);
}

// Judged by whether the folder exists afterwards, because create_directories also returns false
// for one that was already there.
bool MakeDirs(const std::string& dir) {
    std::error_code ec;
    fs::create_directories(dir, ec);
    return fs::is_directory(dir, ec);
}

}  // namespace

// Both stamps start at the present tick, so the guard check and the regular state report wait a
// full interval instead of firing on the first tick.
TStateReporter::TStateReporter(IClock& clock, IStateContext& ctx, platform::IProcesses& processes,
                               platform::ITempFiles& temp)
    : m_clock(clock), m_ctx(ctx), m_processes(processes), m_temp(temp) {
    m_LastCheckTimeStamp = m_LastStateTimeStamp = m_clock.TickCount();
    FLastTime = m_clock.Now();
}

void TStateReporter::ResetLastTime() { FLastTime = m_clock.Now(); }

// Built anew on each call, so the paths follow the session's current ids.
TExamineeFolders TStateReporter::Folders() {
    return {.dataFolder = m_ctx.ClientDataPath(),
            .programFolder = m_ctx.ProgramFolder(),
            .admissionNo = m_ctx.Info().PermitCardID,
            .studentNo = m_ctx.Info().StundentNo,
            .sessionId = m_ctx.SvrCHCID()};
}

std::string TStateReporter::PaperFolder() { return Folders().Path(TExamineeFolder::Examinee); }

std::string TStateReporter::UploadFolder() { return Folders().Path(TExamineeFolder::UploadQueue); }

void TStateReporter::CheckGuard() {
    const uint32_t now = m_clock.TickCount();
    // The unsigned difference stays right when the tick counter wraps: from 0xFFFFFF00 to 0x100 it
    // gives 0x200, or 512 ms.
    if (static_cast<uint32_t>(now - m_LastCheckTimeStamp) <= kGuardCheckMs) return;
    // Stamped before the work, so a failed start is tried again after another interval and not on
    // the next tick.
    m_LastCheckTimeStamp = now;
    if (m_guardMissingLogged) return;
    const std::string path = JoinPath(m_ctx.ProgramFolder(), kGuardProgramName);
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) {
        // Not installed here: said once, never looked for again.
        m_guardMissingLogged = true;
        m_ctx.Log(lt_Error, "守护程序不存在，不再检测：" + path);
        return;
    }
    // Either the executable name or the argv[0] name may match. Both sides go through the same
    // normalization, so the comparison is like with like.
    const std::string wanted = platform::NormalizeProcessName(kGuardProgramName);
    for (const auto& p : m_processes.ListOwn())
        if (platform::NormalizeProcessName(p.exeName) == wanted ||
            platform::NormalizeProcessName(p.argv0Name) == wanted)
            return;
    std::string error;
    if (auto pid = m_processes.Start({path, m_ctx.AppHandle()}, {}, &error)) m_processes.Detach(*pid);
    else m_ctx.Log(lt_Error, "守护程序启动失败：" + error);
}

bool TStateReporter::OnTimer() {
    if (m_ctx.MultiModuleExamMode()) return OnTimer2();
    CheckGuard();
    // The stamp is renewed whatever SendStuState returns, so a failed write also waits the full
    // interval before the next try.
    if (static_cast<uint32_t>(m_clock.TickCount() - m_LastStateTimeStamp) > kStateReportMs &&
        !m_ctx.StartHandPaper()) {
        SendStuState();
        m_LastStateTimeStamp = m_clock.TickCount();
    }
    if (m_ctx.HandPaperResult() != 0) {
        m_ctx.Log(lt_Debug, " 终止定时器! ");
        return false;
    }
    if (!m_ctx.DoingHandPaper()) {
        const std::string log = m_ctx.AnswerLogFileName();
        // Asked on each tick while a log is unconfirmed; SendState drops the repeats, and
        // PollReply ends them by setting the name to "-1".
        if (!log.empty() && log != "-1") SendState(true);
        if (m_ctx.Info().LeftTime() <= 0) m_ctx.HandPaper();
    }
    return true;
}

// The multi-subject tick: it differs from OnTimer in its configurable interval, in heeding the
// exam pause, in using LeftTime2 and in asking the view of an interpretation paper before the
// hand-in.
bool TStateReporter::OnTimer2() {
    CheckGuard();
    // The tick that comes nearest the interval reports: the one-second timer may fire a little
    // early, and a plain ">=" would then wait for the next tick, a whole second late.
    const uint32_t interval = static_cast<uint32_t>(std::max(0, m_ctx.StatusIntervalMs()));
    // An interval of 5000 gives 4500, so a tick at 4990 ms reports. One of 400 gives 0 and reports
    // on every tick; subtracting directly would wrap to a huge number.
    const uint32_t due = interval > kTickSlackMs ? interval - kTickSlackMs : 0;
    if (static_cast<uint32_t>(m_clock.TickCount() - m_LastStateTimeStamp) >= due && !m_ctx.StartHandPaper()) {
        SendStuState();
        m_LastStateTimeStamp = m_clock.TickCount();
    }
    if (m_ctx.HandPaperResult() != 0) {
        m_ctx.Log(lt_Debug, " 终止定时器! ");
        return false;
    }
    // A pause holds back the answer-log notice and the hand-in, while the state file above is
    // still written.
    if (m_ctx.DoingHandPaper() || m_ctx.ExamPause()) return true;
    const std::string log = m_ctx.AnswerLogFileName();
    if (!log.empty() && log != "-1") SendState(true);
    if (m_ctx.Info().LeftTime2() > 0) return true;
    if (m_ctx.InterpretationPaper()) {
        m_ctx.Log(lt_Debug, "自动交卷前检测是否需要回放");
        // Any answer but 3 postpones the hand-in. Time stays used up, so the next tick asks again.
        if (m_ctx.CanAutoHandPaper() == 3) {
            m_ctx.Log(lt_Debug, "自动交卷前检测是否需要回放OK");
            m_ctx.HandPaper();
        } else {
            m_ctx.Log(lt_Debug, "回放未结束，不可以自动交卷");
        }
    } else {
        m_ctx.HandPaper();
    }
    return true;
}

// Fills in the values of a regular state record. SaveHandPaperLog calls it too and then replaces
// the command, operation and log list, so its own values must be set afterwards.
void TStateReporter::FillRecord(TAnswerResult& r, const TGroupSnapshot& g) {
    TStuExamInfo& info = m_ctx.Info();
    r.FPermitcardId = info.PermitCardID;
    r.FCmdType = 511;
    r.FAllGroupId = g.gid;
    // Clamped before narrowing to 16 bits: 70000 becomes 65535 and -5 becomes 0, where a bare cast
    // would give 4464 and 65531.
    r.FWholeTimeLeft = static_cast<uint16_t>(std::clamp(info.LeftTime(), 0, 0xFFFF));
    r.SetGroupLeftTime(g.GLeftTime);
    r.SetGroupSampleLeftTime(g.GroSampleLeftTimes);
    r.FGroupLock = g.GLock;
    r.FLocalIp = g.LocalIp;
    r.FCurAnswerTime = m_clock.Now();
    r.FCurGroupId = g.CurGrpId;
    r.SetAnswert(g.AllAnswer);
    r.FQuestionMark = g.AMarkStr;
    r.FOperation = 55;
    r.FRemark.clear();
    r.FLogList.clear();
    r.FOrderID = static_cast<uint8_t>(info.OrderID);
}

void TStateReporter::TrimUploadCopies(const std::string& folder) {
    std::vector<std::string> copies;
    std::error_code ec;
    const std::string ext = m_ctx.StateFileExt();
    // A folder that cannot be opened yields no entries, so nothing is removed.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (StartsText("StuState_", name) && EndsText(ext, name)) copies.push_back(it->path().string());
    }
    if (static_cast<int>(copies.size()) <= kMaxUploadStateCopies) return;
    // The names carry the time stamp, so name order is age order.
    std::sort(copies.begin(), copies.end());
    // Stops with the newest ten left: of 13 copies, indexes 0, 1 and 2 go, since 3 + 10 is no
    // longer below 13. A copy that cannot be removed is passed over.
    for (size_t i = 0; i + kMaxUploadStateCopies < copies.size(); ++i) fs::remove(copies[i], ec);
}

bool TStateReporter::SendStuState() {
    if (!m_ctx.Rules().WritesRecords()) return true;
    const std::string paperFolder = PaperFolder();
    const std::string uploadFolder = UploadFolder();
    if (paperFolder.empty() || uploadFolder.empty()) {
        m_ctx.Log(lt_Error, " 状态文件保存失败：准考证号或场次号不正确");
        return false;
    }
    // Fixed width from year down to millisecond, which is what lets TrimUploadCopies sort by name.
    const std::string stamp = FormatDateTime("yyyymmddhhnnsszzz", m_clock.Now());
    auto temp = m_temp.MakeTempFile("state", ".tmp");
    if (!temp) {
        m_ctx.Log(lt_Error, " 状态文件保存失败：无法建立临时文件");
        return false;
    }
    const std::string tempFile = *temp;
    // The record is first written whole to a temporary file. If that fails, the present status
    // file and its backups are still untouched.
    TAnswerResult record(m_ctx.AnswerLog(), m_ctx.IntegrityFactor());
    FillRecord(record, m_ctx.GroupSnapshot());
    std::error_code ec;
    if (!record.SaveToFile(tempFile, false)) {
        m_ctx.Log(lt_Error, " 状态文件保存失败：" + record.QX_LastErrMsg);
        fs::remove(tempFile, ec);
        return false;
    }
    // Kept for the 511 reports, which send this progress value.
    m_ctx.Info().Progress = record.GetAnswerProgress();

    const std::string uploadCopy = uploadFolder + "StuState_" + stamp + m_ctx.StateFileExt();
    // A failed upload copy is logged but does not change the result, which tells of the local
    // status file.
    if (!MakeDirs(uploadFolder) || !CopyFileDurable(tempFile, uploadCopy))
        m_ctx.Log(lt_Error, " 状态文件复制失败 from:" + tempFile + " to:" + uploadCopy + "！");
    else TrimUploadCopies(uploadFolder);

    MakeDirs(paperFolder);
    const std::string status = paperFolder + StateRecordName(".qtx");
    const std::string bak = status + ".bak", bak2 = status + ".bak2";
    if (fs::exists(status, ec)) {
        // The order keeps an earlier state on disk: .bak2 receives the current one before the old
        // .bak is removed, and the rename then makes it .bak as well. When all steps succeed, both
        // backups hold the state just before the new one.
        if (!CopyFileDurable(status, bak2))
            m_ctx.Log(lt_Error, " 状态文件备份复制失败 from:" + status + " to:" + bak2 + "！");
        // A .bak that does not exist is no error here, so the first rotation logs nothing.
        fs::remove(bak, ec);
        if (ec) m_ctx.Log(lt_Error, " 状态文件备份删除失败 " + bak);
        std::string error;
        if (!RenameDurable(status, bak, &error))
            m_ctx.Log(lt_Error, " 状态文件重命名失败 from:" + status + " to:" + bak + "！");
    }
    const bool ok = CopyFileDurable(tempFile, status);
    if (!ok) m_ctx.Log(lt_Error, " 状态文件复制失败 from:" + tempFile + " to:" + status + "！");
    fs::remove(tempFile, ec);
    return ok;
}

// Sent directly, past the report queue and without waiting for a reply; true means no more than
// that the request went out.
bool TStateReporter::SendStuState2(int iType, int iValue) {
    TStuExamInfo& info = m_ctx.Info();
    const int r =
        m_ctx.Send511(info.StundentNo, info.DeviceID, iType, info.LeftTime(), iValue, info.OrderID, "");
    m_ctx.Log(lt_Debug, Format(r == 0 ? "发送511成功: %d=%d" : "发送511失败: %d=%d", iType, iValue));
    return r == 0;
}

// done may run before this returns: with true for an exam pack, where nothing is sent, and with
// false when the link is down or the send fails.
void TStateReporter::SendState(bool bAnswerLog, TStateReportDone done) {
    if (m_ctx.Rules().FromExamPack()) {
        if (done) done(true);
        return;
    }
    if (!m_bNetOK) {
        m_ctx.Log(lt_Error, " 发送 511 失败！NET ERROR");
        if (done) done(false);
        return;
    }
    // Merges just the notices nobody is waiting on. If a reply takes four seconds, the ticks in
    // between ask again but add nothing to the queue. A request with done is kept, because its
    // caller must be told.
    if (bAnswerLog && !done) {
        const auto sameNotice = [](const TPendingReport& r) { return r.answerLog && !r.done; };
        if ((m_waiting && sameNotice(*m_waiting)) ||
            std::any_of(m_reports.begin(), m_reports.end(), sameNotice))
            return;
    }
    m_reports.push_back({bAnswerLog, std::move(done), {}});
    if (!m_waiting) SendNextReport();
}

// Sends from the front of the queue until one report is waiting or none is left. A failed send is
// told to its caller and the loop moves on, so it does not block those behind it.
void TStateReporter::SendNextReport() {
    while (!m_waiting && !m_reports.empty()) {
        // Taken out before any callback, since done may call SendState and so change the queue or
        // even start the next report. The loop condition notices that.
        TPendingReport r = std::move(m_reports.front());
        m_reports.pop_front();
        IDataModule& dm = m_ctx.DataModule();
        // Clears an earlier 111, which PollReply would otherwise take for this report's reply when
        // the SEQ is unknown.
        dm.DeletePack(111);
        const std::string current = m_ctx.AnswerLogFileName();
        // The name is read at sending, not at asking: a log confirmed while the report was queued
        // reads "-1" and goes out as an empty name.
        r.logName = r.answerLog && current != "-1" ? current : std::string();
        TStuExamInfo& info = m_ctx.Info();
        if (m_ctx.Send511(info.StundentNo, info.DeviceID, 3, info.LeftTime(), info.Progress, info.OrderID,
                          r.logName) != 0) {
            m_ctx.Log(lt_Error, " 发送 511 失败！ LF=" + r.logName);
            if (r.done) r.done(false);
            continue;
        }
        m_ctx.Log(lt_Debug, " 发送 511 成功！ LF=" + r.logName);
        // Read straight after the send, because another request would replace the last SEQ.
        r.seq = m_ctx.LastRequestSEQ();
        // A reply kept under this SEQ answered a request long gone.
        if (r.seq >= 0) dm.DeleteReply(111, r.seq);
        m_waitingSince = m_clock.TickCount();
        m_waiting = std::move(r);
    }
    // The watch runs exactly while a report waits, so an idle queue is not polled.
    m_ctx.WatchReplies(m_waiting.has_value());
}

void TStateReporter::PollReply() {
    if (!m_waiting) {
        m_ctx.WatchReplies(false);
        return;
    }
    IDataModule& dm = m_ctx.DataModule();
    // Its own reply: another 511 of the client may wait beside it and be answered first.
    const int seq = m_waiting->seq;
    // With an unknown SEQ (-1) the reply is taken from the general 111 slot.
    const TTextDict* reply = seq >= 0 ? dm.GetReply(111, seq) : dm.GetPack(111);
    if (!reply) {
        if (static_cast<uint32_t>(m_clock.TickCount() - m_waitingSince) < static_cast<uint32_t>(kReplyWaitMs))
            return;
        // Giving up follows the same order as success: the slot is emptied first, so that a
        // SendState from done finds it free.
        TPendingReport r = std::move(*m_waiting);
        m_waiting.reset();
        m_ctx.AbandonReply(r.seq);
        if (r.done) r.done(false);
        SendNextReport();
        return;
    }
    auto it = reply->find("state");
    // Copied out before the deletions below, since reply points into storage owned by the data
    // module.
    const std::string state = it == reply->end() ? std::string() : it->second;
    if (seq >= 0) dm.DeleteReply(111, seq);
    dm.DeletePack(111);
    // Done with this report before anything below runs the event loop.
    TPendingReport r = std::move(*m_waiting);
    m_waiting.reset();
    if (state == "2" || state == "6") {
        // Stops the polling before the notice is shown, as the event loop may run while it is
        // open.
        m_ctx.WatchReplies(false);
        m_ctx.ShowEndingMsg(state == "2" ? "该考生已经在别的电脑上登录，系统即将退出！"
                                         : "该考生已经设为单机作答，系统即将退出！",
                            30);
        m_ctx.Quit();
    } else if (state == "5") {
        m_ctx.Log(lt_Debug, "作答日志保存成功：" + ExtractFileName(FromWinPath(r.logName)));
        m_ctx.SetAnswerLogFileName("-1");
    }
    // Any reply counts as replied, whatever its state value; the flag tells about the link and not
    // about the server's verdict.
    if (r.done) r.done(true);
    SendNextReport();
}

// True when the uploader's time stamp differs from the last one seen, whether larger or smaller. A
// missing file gives false, and a missing or unreadable time counts as 0.
bool TStateReporter::CheckStateFilePtx() {
    const auto file =
        FindCaseInsensitive(ExcludeTrailingPathDelimiter(m_ctx.ProgramFolder()), "uploadstatus.ini");
    if (!file) return false;
    TMemIniFile ini(*file);
    const double t = StrToFloatDef(Trim(ini.ReadString("data", "time", "0")), 0);
    if (t == FLastTime) return false;
    FLastTime = t;
    return true;
}

void TStateReporter::OnStateImgTimer() {
    try {
        if (CheckStateFilePtx()) {
            // Must be set before the report below, since SendState turns everything away while
            // this is false.
            m_bNetOK = true;
            m_ctx.ChangeConnState(0);
            // The link counts as lost until the report's reply comes.
            if (FDisConn)
                SendState(false, [this](bool replied) {
                    // Runs when the report is settled, possibly after this method has returned.
                    // Without a reply both flags go back to lost, and the next changed time stamp
                    // tries again.
                    FDisConn = !replied;
                    m_bNetOK = replied;
                });
        } else {
            FDisConn = true;
            m_ctx.ChangeConnState(1);
            m_bNetOK = false;
        }
    } catch (...) {
        // An exception leaves the link as FDisConn last recorded it.
        m_ctx.Log(lt_Error, " TStateReporter.tmrStateImg: " + CurrentExceptionText());
        m_bNetOK = !FDisConn;
    }
}

// Notices during a hand-in go to the empty hand-in callback, so they neither give the buttons back
// nor touch the link state.
void TStateReporter::OnRunStateCallBack(int code, const std::string& msg) {
    if (m_ctx.HasClientTest()) return;
    if (m_ctx.DoingHandPaper()) OnHandPaperCallback(code, msg);
    else OnSaveStateCallback(code, msg);
}

void TStateReporter::OnSaveStateCallback(int code, const std::string& msg) {
    static const std::map<int, std::string> texts = {
        {1, "保存到本地文件失败,请稍后重试！"}, {10, "压缩文件失败,请稍后重试！"},
        {20, "上传作答包失败,请稍后重试！"},    {30, "验证作答包失败,请稍后重试！"},
        {31, "验证作答包超时,请稍后重试！"},
    };
    // Any code but 0 marks the link as lost, so SendState refuses reports until a later success or
    // the link check restores it. A code outside the table is logged with an empty text.
    if (code != 0) {
        auto it = texts.find(code);
        m_bNetOK = false;
        m_ctx.ChangeConnState(1);
        m_ctx.Log(lt_Error, "thread return " + msg + "," + (it == texts.end() ? std::string() : it->second));
    } else {
        m_bNetOK = true;
        m_ctx.ChangeConnState(0);
    }
    // Given back after failure too, so that the examinee can try again.
    m_ctx.EnableSaveButton(true);
    m_ctx.EnableHandPaperButton(true);
    m_ctx.Wait(0);
}

// Disables the save button for the time of the save. With a room link it comes back through
// OnSaveStateCallback, otherwise below.
bool TStateReporter::Save(bool /*bShowOk*/) {
    m_ctx.Log(lt_Debug, " in ");
    m_ctx.EnableSaveButton(false);
    int errorCode = 0;
    const bool r = m_ctx.ServiceSave(errorCode);
    m_ctx.Log(lt_Debug, std::string("TMainCtrl.Save ,return ") + (r ? "True" : "False"));
    // The e-paper service sends no run-state notice, so the buttons come back here.
    if (!m_ctx.Rules().RoomLink()) {
        m_ctx.EnableSaveButton(true);
        m_ctx.EnableHandPaperButton(true);
    }
    return r;
}

// Looks every 100 ms or so until the queue folder holds no answer files, for at most 600000 ms,
// which is ten minutes. Wait lets messages run, so other entry points may be called in between.
bool TStateReporter::WaitDeltaFileFinish() {
    if (m_ctx.Rules().FromExamPack()) return true;
    const std::string folder = UploadFolder();
    if (folder.empty()) return false;
    const std::string ext = m_ctx.AnswerFileExt();
    const uint32_t start = m_clock.TickCount();
    while (static_cast<uint32_t>(m_clock.TickCount() - start) < static_cast<uint32_t>(kUploadQueueWaitMs)) {
        std::vector<std::string> files;
        TAnswerResult::EnumFileList(folder, ext, files, {}, true);
        if (files.empty()) return true;
        m_ctx.Wait(100);
    }
    return false;
}

void TStateReporter::SaveHandPaperLog() {
    const std::string qid = m_ctx.LastQueId();
    if (qid.empty()) return;
    const std::string uploadFolder = UploadFolder();
    const std::string paperFolder = PaperFolder();
    // The question id becomes a folder name and part of a file name, so it has to be a plain name.
    if (uploadFolder.empty() || paperFolder.empty() || !IsPlainName(qid)) {
        m_ctx.Log(lt_Error, " 交卷日志保存失败：目录名不正确");
        return;
    }
    const std::string questionFolder = paperFolder + qid + "/";
    const std::string name = m_ctx.SvrCHCID() + "_" + qid + "_" +
                             FormatDateTime("yyyymmddhhnnsszzz", m_clock.Now()) + m_ctx.AnswerFileExt();
    TAnswerResult record(m_ctx.AnswerLog(), m_ctx.IntegrityFactor());
    FillRecord(record, m_ctx.GroupSnapshot());
    // These replace values FillRecord has just set, among them the log list it cleared.
    record.FCmdType = 0;
    record.FOperation = 70;
    record.FLogList = m_ctx.DataModule().QX_GetCurrentLogList();
    MakeDirs(questionFolder);
    if (!record.SaveToFile(questionFolder + name, true)) {
        m_ctx.Log(lt_Error, " 交卷日志保存失败：" + record.QX_LastErrMsg);
        return;
    }
    m_ctx.Info().Progress = record.GetAnswerProgress();
    // The name is taken from the record after saving, since the upload copy must start from the
    // file actually written.
    const std::string saved = record.FinallySaveName();
    const std::string target = uploadFolder + ExtractFileName(saved);
    // If the copy fails, the error is logged and the record remains in the question folder.
    if (!MakeDirs(uploadFolder) || !CopyFileDurable(saved, target))
        m_ctx.Log(lt_Error, " 文件复制失败 from:" + saved + " to:" + target + "！");
}

// Posts the request and returns true even when posting throws; the exception is logged, so true
// does not confirm a rollback.
bool TStateReporter::QX_ExamPack_Rollback() {
    try {
        m_ctx.PostRefresh(11, Format("%s,%s,%s,%s,%d", m_ctx.Info().PermitCardID.c_str(), "00000", "播放试题",
                                     "0000", 600));
    } catch (...) {
        m_ctx.Log(lt_Error, " TStateReporter.QX_ExamPack_Rollback: " + CurrentExceptionText());
    }
    return true;
}

}  // namespace qx
