#include "session/ctrl/main_ctrl.h"

#include <algorithm>
#include <filesystem>
#include <stdexcept>

#include "appcore/wait_until.h"
#include "base/clock.h"
#include "base/convert.h"
#include "base/datetime.h"
#include "base/paths.h"
#include "base/required.h"
#include "base/strings.h"
#include "files/results/stu_rlt_file_verify.h"
#include "files/results/stu_rlt_file_verify_public.h"
#include "model/config/ini_reader_writer.h"
#include "model/config/qx_config.h"
#include "model/config/tk_config_info.h"
#include "model/contracts/client_intf.h"
#include "model/contracts/encrypt_factory_intf.h"
#include "model/exam/paper.h"
#include "model/exam/question.h"
#include "model/exam/stu_paper.h"
#include "model/helpers/file_helpers.h"
#include "model/helpers/view_helpers.h"
#include "model/material/common_math.h"
#include "model/services/message_presenter.h"
#include "model/services/session_state.h"
#include "platform/storage/temp_files.h"
#include "session/folders/guarded_empty.h"

namespace qx {

namespace fs = std::filesystem;

// Returns the names of the operations left unbound, in the order listed; an empty result means
// that all those listed can be called. The constructor does not run this check, and most calls
// below are made without testing the operation first, so it has to be made on the dependencies
// before the controller is used.
std::vector<std::string> QX_UnboundOperations(const TMainCtrlDeps& d) {
    std::vector<std::string> names;
    auto check = [&names](bool bound, const char* name) {
        if (!bound) names.emplace_back(name);
    };
// The macro takes the reported name from the field itself, so the two cannot drift apart. An
// operation added to the dependencies is checked only once it has a line here.
#define QX_OP(op) check(static_cast<bool>(d.op), #op)
    QX_OP(random);
    QX_OP(sendStuState);
    QX_OP(sendStuState2);
    QX_OP(saveAns);
    QX_OP(firstSave);
    QX_OP(wait);
    QX_OP(liftDesktopRestrictions);
    QX_OP(endExamRoomClient);
    QX_OP(quitStuExam);
    QX_OP(endOwnProcess);
    QX_OP(selectPaper);
    QX_OP(showStuInfo);
    QX_OP(keyState);
    QX_OP(shiftDown);
    QX_OP(callQuitStuExam);
    QX_OP(callAloneHand);
    QX_OP(openCalculator);
    QX_OP(closeCalculator);
    QX_OP(showOpeHint);
    QX_OP(startOpeApp);
    QX_OP(checkQuest);
    QX_OP(startExamClock);
    QX_OP(startStateTimer);
    QX_OP(examClockRunning);
    QX_OP(notifyWaitWindow);
    QX_OP(postAddTime);
    QX_OP(doWork2);
    QX_OP(examPackStartAnswerLog);
    QX_OP(examPackRollback);
#undef QX_OP
    return names;
}

// Both checks throw before anything is bound to the session, so a refused construction leaves the
// session's callbacks as they were. The checks read d, not deps, because deps has been moved from
// by then.
TMainCtrl::TMainCtrl(TMainCtrlDeps deps, TMainCtrlSettings settings)
    : d(std::move(deps)), m_settings(std::move(settings)) {
    if (!d.clock || !d.session || !d.presenter || !d.encrypt || !d.tempFiles || !d.integrityFactor ||
        !d.resultChecker)
        throw std::invalid_argument(
            "session controller: clock, session, message boxes, cipher service, temporary files, the "
            "run's integrity factor and result checker are required");
    if (!d.way.Settled()) throw std::invalid_argument("session controller: the run's way is required");
    m_clock = d.clock;
    m_session = d.session;
    m_presenter = d.presenter;
    // A path given in the settings wins; the configuration only fills an empty one. Without a
    // configuration the path may stay empty, which ClearOldData allows for.
    if (m_settings.clientDataPath.empty() && d.config) m_settings.clientDataPath = d.config->ClientDataPath();
    if (m_settings.appPath.empty()) m_settings.appPath = m_session->g_LocalParam.AppPath();
    FLastTime = m_clock->Now();
    m_bNetOK = true;
    // The interpretation view reaches the event records and the state reports through these.
    // The session outlives this controller, and the next subject's controller binds its own
    // before this one goes: each binding does nothing once its controller is gone, so none
    // reaches a freed controller or data module and none of a later controller is undone.
    std::weak_ptr<const bool> alive = m_alive;
    // Without a data module these three callbacks are left as the session had them. The pointer is
    // captured as it is, so the module has to live as long as the controller whose life the
    // bindings test.
    if (IDataModule* dm = d.dataModule) {
        m_session->qx_AddToLogRecList = [dm, alive](uint16_t op, const std::string& remark, TDateTime time) {
            if (!alive.expired()) dm->AddToLogRecList(op, remark, time);
        };
        // The argument order differs between the two directions: adding takes the remark before
        // the time, fetching takes the time before the remark. Once the controller is gone this
        // returns false and leaves the output arguments untouched.
        m_session->qx_GetLogRecFromList = [dm, alive](uint16_t& op, TDateTime& time, std::string& remark) {
            return !alive.expired() && dm->GetLogRecFromList(op, time, remark);
        };
        m_session->QX_GetCurrentLogList = [dm, alive] {
            return alive.expired() ? std::string() : dm->QX_GetCurrentLogList();
        };
    }
    // The life test must stand first: && then skips d, which would otherwise be read through a
    // dangling this. These two are bound with or without a data module.
    m_session->qx_SendStuState = [this, alive] { return !alive.expired() && d.sendStuState(); };
    m_session->qx_SendStuState2 = [this, alive](const std::string& type, int value) {
        return !alive.expired() && d.sendStuState2(type, value);
    };
}

TMainCtrl::~TMainCtrl() = default;

// ---- helpers ----

TStuExamInfo& TMainCtrl::Stu() const {
    // Creates the examinee record on first use, so callers never meet a null one. Although the
    // method is const, it may therefore change the session. The reference holds only until the
    // session's pointer is replaced.
    if (!m_session->g_StuExamInfo) m_session->g_StuExamInfo = std::make_shared<TStuExamInfo>();
    return *m_session->g_StuExamInfo;
}

// These accessors lend raw pointers owned by the session and pass a null on: with no examinee
// paper, both Paper and Answers are null. Callers test the result and should not keep it across a
// change of paper.
TStuPaper* TMainCtrl::StuPaper() const { return m_session->g_LocalParam.StuPaper().get(); }
TPaper* TMainCtrl::Paper() const { return StuPaper() ? StuPaper()->Paper() : nullptr; }
TPaperAnswer* TMainCtrl::Answers() const { return StuPaper() ? StuPaper()->PaperAnswer() : nullptr; }
TTkConfigInfo* TMainCtrl::Tk() const { return m_session->g_LocalParam.TkConfigInfo().get(); }
std::string TMainCtrl::AnzControlWay() const { return Tk() ? Tk()->AnzControlWay : std::string(); }
bool TMainCtrl::EpaperPath() const { return !d.way.RoomLink(); }

void TMainCtrl::Wait(int ms) { d.wait(ms); }

// Goes through the session's callback and not straight to the data module, so with nothing bound
// the record is dropped silently.
void TMainCtrl::AddRec(uint16_t code, const std::string& remark) {
    if (m_session->qx_AddToLogRecList) m_session->qx_AddToLogRecList(code, remark, m_clock->Now());
}

void TMainCtrl::Info(const std::string& text, const std::string& caption) {
    m_presenter->ShowMessageBox(text, caption, TMsgIcon::Information);
}

// The admission and student numbers are read anew at each call, so a number changed later gives
// other folders. ShowPage therefore makes its test-mode change before it asks for the paper
// folder.
TExamineeFolders TMainCtrl::Folders(const std::string& dataFolder) const {
    return {.dataFolder = dataFolder,
            .programFolder = m_settings.appPath,
            .admissionNo = Stu().PermitCardID,
            .studentNo = Stu().StundentNo,
            .sessionId = IntToStr(m_session->g_LocalParam.SvrChCID())};
}

// Valid only after ShowPage has settled m_paperFolder, which is stored without its trailing
// separator; the separator is put back here.
std::string TMainCtrl::PaperFile() const {
    return AddDirSuffix(m_paperFolder) + "Paper" + m_settings.paperExt;
}

void TMainCtrl::EnumFileInQueue(const std::string& curDir, const std::string& fileExt,
                                std::vector<std::string>& fileList) {
    // The qx:: is needed: without it the name would find this member first and the call would
    // recurse without end.
    qx::EnumFileInQueue(curDir, fileExt, fileList);
}

// A photo that cannot be fetched is no error: the bytes stay empty and the flag for the examinee's
// sex is still filled in, so the caller can choose a substitute picture.
TMainCtrl::TPhoto TMainCtrl::StudentPhoto() const {
    TPhoto p;
    if (d.dataModule) {
        try {
            p.bytes = d.dataModule->GetStudentPhoto(Stu().StundentNo);
        } catch (const std::exception&) {
            p.bytes.reset();
        }
    }
    p.woman = Stu().Sex == "女";
    return p;
}

// With no configuration loaded the column shows; only paper types 1 and 2 hide it.
// QuestDescVisible builds on this, so hiding the column hides the description too.
bool TMainCtrl::BoardColumnVisible() const {
    return !(Tk() && (Tk()->PaperType == 1 || Tk()->PaperType == 2));
}

bool TMainCtrl::QuestDescVisible() const {
    return BoardColumnVisible() && !(Tk() && Tk()->PaperShowWay == "Whole");
}

bool TMainCtrl::EndPreviewVisible() const { return !d.way.StartedByLauncher(); }

bool TMainCtrl::IsMarked(int flowId) const {
    const TQuestion* q = GetQuestByQFlowID(flowId);
    return q && q->QMark == 1;
}

void TMainCtrl::PublishLeftTimeTexts(const std::string& a, const std::string& b, const std::string& c,
                                     const std::string& e) {
    (m_observer ? *m_observer : m_noObserver).LeftTimeTextsChanged(a, b, c, e);
}

// ---- set-up ----

bool TMainCtrl::ClearOldData() {
    // False has two meanings, told apart by m_clearRefusal. A failed backup fills it, and ShowPage
    // then stops; an admission number unfit as a folder name leaves it alone, and ShowPage makes
    // its own check of the number later.
    const std::string adm = Stu().PermitCardID;
    if (!IsPlainName(adm)) {
        WriteLog(d.log, lt_Error, "TMainCtrl.ClearOldData", "准考证号不能用作目录名，不清除作答目录：" + adm);
        return false;
    }
    std::error_code ec;
    const TExamineeFolders folders = Folders();
    // Earlier answers go only once a copy of them holds every file; the queue holds copies only.
    TGuardedEmpty guard =
        ExamineeFolderGuard(folders.dataFolder, adm, FormatDateTime("yyyymmdd_hhnnss", m_clock->Now()));
    guard.removeFolder = true;
    std::string error;
    // No data folder (the practice path without one): no answer folder either.
    if (!guard.folder.empty() &&
        EmptyAfterBackup(Required(d.fileSystem, "the session controller's file system"), guard, &error) ==
            TEmptyResult::NotBackedUp) {
        // Only NotBackedUp refuses. Any other result of EmptyAfterBackup goes on to the upload
        // queue and returns true.
        m_clearRefusal = "考生作答目录未能备份，不清除：" + error;
        WriteLog(d.log, lt_Error, "TMainCtrl.ClearOldData", m_clearRefusal);
        return false;
    }
    // Reached only after the answers' backup has not been refused. An error in removing the queue
    // goes into ec, which is not tested, so it does not fail the clearing.
    if (const std::string copy = folders.Path(TExamineeFolder::UploadQueue); !copy.empty())
        fs::remove_all(copy, ec);
    return true;
}

// Puts the answering state back to its start. An index of -1 means that no panel is current or
// expanded, which ResizeGroupList relies on when it skips the expanded one. The paper folder and
// m_pageShown are left as they are.
void TMainCtrl::Init2() {
    FreePage();
    g_GpCurrentLeftTime = 0;
    m_bNeedShowSample = false;
    m_QuestionGroupIndex = -1;
    FDisConn = FStartHandPaper = m_DoingHandPaper = false;
    m_HandPaperResult = 0;
    FLastTime = m_clock->Now();
    m_nLastExpandGroupIndex = m_nCurrGroupIndex = -1;
    g_CountMsgTime = 0;
    m_ctrlQuest = TQuestCtrl{};
}

void TMainCtrl::FreePage() { ClearGroupList(); }

// List and count go together before the observer is told, because ResizeGroupList indexes the list
// by m_groupCnt.
void TMainCtrl::ClearGroupList() {
    WriteLog(d.log, lt_Debug, "TMainCtrl.ClearGroupList", "in");
    m_groupList.clear();
    m_groupCnt = 0;
    (m_observer ? *m_observer : m_noObserver).BoardChanged();
    WriteLog(d.log, lt_Debug, "TMainCtrl.ClearGroupList", "out");
}

// Builds one panel for each part, in the paper's order, and gathers into it the questions whose
// ClassifyID matches the part. The panel index, GroupNum and each question's QPartID are the same
// number. The panels are filled from raw pointers to questions the paper owns, so they must be
// rebuilt when the paper is replaced.
void TMainCtrl::CreateGroupList() {
    WriteLog(d.log, lt_Debug, "TMainCtrl.CreateGroupList", "in");
    m_groupList.clear();
    TPaper* paper = Paper();
    if (!paper) {
        WriteLog(d.log, lt_Error, "TMainCtrl.CreateGroupList", "ERROR QXDEBUG: 没有试卷");
        return;
    }
    // Tiles are numbered across all parts without restarting. With two plain questions in part 0
    // and a type 7 question with three sub-questions in part 1, the plain ones get 0 and 1, the
    // sub-questions 2, 3 and 4, and the next question 5. The type 7 question itself gets none.
    int tile = 0;
    std::map<std::string, int> dicInfo;
    int iGroupNo = 0;
    for (size_t i = 0; i < paper->ClassifyList.size(); ++i) {
        const TClassify& part = *paper->ClassifyList[i];
        TQuestGroup g;
        g.GroupNum = static_cast<int>(i);
        g.top = static_cast<int>(i) * TQuestGroup::kCollapsedHeight;
        std::vector<TQuestion*> list;
        for (const auto& q : paper->QuestionList)
            if (q->ClassifyID == part.ID) list.push_back(q.get());
        for (size_t k = 0; k < list.size(); ++k) {
            TQuestion* q = list[k];
            q->QPartID = static_cast<int>(i);
            q->IsFirstQuestion = k == 0;
            q->IsLastQuestion = k + 1 == list.size();
            auto* comp = dynamic_cast<TCompagesQuestion*>(q);
            if (q->QuestionType == 7 && comp) {
                if (!dicInfo.count(q->QuestionID)) dicInfo[q->QuestionID] = ++iGroupNo;
                for (const auto& sub : comp->SubQuestionList) {
                    sub->ImgIndexID = tile++;
                    sub->QPartID = static_cast<int>(i);
                }
            } else {
                // Everything else takes a single tile, including a type 7 question that is not a
                // TCompagesQuestion.
                q->ImgIndexID = tile++;
                if (q->QuestionType == 10 && comp) {
                    // Sub-questions of type 10 share their parent's tile, and their QFlowID is the
                    // running offset of their first choice item. Item counts of 3, 4 and 2 give
                    // the offsets 0, 3 and 7.
                    int f = 0;
                    for (const auto& sub : comp->SubQuestionList) {
                        sub->QFlowID = f;
                        sub->ShowType = 2;
                        f += sub->Choiceitemcount;
                    }
                }
            }
        }
        g.GroupNum = static_cast<int>(i);
        g.GpLocked = part.GroupLock;
        g.title = part.Name;
        g.GDescription = part.descInfo;
        g.GDescriptionIsVisible = part.QuestionGroupDescIsVisible;
        g.Groupid = part.ID;
        g.ExamTimeMin = part.ExamTimeMin;
        g.ExamTimeMax = part.ExamTimeMax;
        g.Examlefttime = part.ExamTimeLeft;
        g.SetExamSamplelefttime(part.QuestionGroupSampleTime);
        g.ExamTimeFlag = part.ExamTimeFlag;
        g.QuestionGroupIndex = part.QuestionGroupIndex;
        g.SampleTime = part.QuestionGroupSampleTime;
        g.SampleDesc = part.QuestionGroupSampleDesc;
        g.SetQuestList(list);
        m_groupList.push_back(std::move(g));
    }
    m_groupCnt = static_cast<int>(m_groupList.size());
    if (!m_groupList.empty()) {
        m_GDescriptionIsVisible = m_groupList[0].GDescriptionIsVisible;
        m_nCurrGroupDes = m_groupList[0].GDescription;
    }
    // The observer is told last, once list, count and first description are in place. With no
    // parts, only the board change is reported.
    auto& o = m_observer ? *m_observer : m_noObserver;
    o.BoardChanged();
    if (!m_groupList.empty()) o.GroupDescriptionChanged(m_GDescriptionIsVisible, m_nCurrGroupDes);
    WriteLog(d.log, lt_Debug, "TMainCtrl.CreateGroupList", "out");
}

// Restacks the panels from their current heights. A height of 0 means not yet set; the expanded
// panel is skipped in that step, so its height stays as its owner left it.
void TMainCtrl::ResizeGroupList(int scrollPos) {
    for (int k = 0; k < m_groupCnt; ++k) {
        if (k == m_nLastExpandGroupIndex) continue;
        // A panel that never asked for a height takes the collapsed one.
        TQuestGroup& g = m_groupList[k];
        if (g.viewHeight == 0) {
            g.viewHeight = TQuestGroup::kCollapsedHeight;
            g.sign = "+";
        }
    }
    // Scrolling moves the first panel above the edge. Heights of 30, 200 and 30 with scrollPos 50
    // give the tops -50, -20 and 180.
    int top = -scrollPos;
    for (int k = 0; k < m_groupCnt; ++k) {
        m_groupList[k].top = top;
        top += m_groupList[k].viewHeight;
    }
    (m_observer ? *m_observer : m_noObserver).BoardChanged();
}

// Joins two differently keyed maps: the controller's codes are kept by flow number as text, the
// restored ones by question ID. For a question with flow number 12 and ID A7, entry "12" takes the
// code stored under "A7". Only existing entries are overwritten, so m_AnsDicValidateCode has to be
// filled beforehand.
void TMainCtrl::RestoreValidateCodes() {
    if (Stu().KSMode == 0 || !d.restoredCodes || !Paper()) return;
    for (const auto& q : Paper()->QuestionList) {
        const auto flow = m_AnsDicValidateCode.find(IntToStr(q->QFlowID));
        const auto code = d.restoredCodes->find(q->QuestionID);
        if (flow == m_AnsDicValidateCode.end() || code == d.restoredCodes->end()) continue;
        flow->second = code->second;
    }
}

// Takes the session from cleared folder to running state timer. A false result does not by itself
// mean failure: on the full path the result is that of StartAnswerQuestion. m_pageShown is set
// only when the end was reached.
bool TMainCtrl::ShowPage() {
    WriteLog(d.log, lt_Debug, "TMainCtrl.ShowPage", " in");
    TStuExamInfo& stu = Stu();
    // KSMode0 decides here whether earlier answers are cleared, while the separate field KSMode
    // decides below whether the paper file is written. Modes 1, 6, 7 and 8 keep the earlier
    // answers.
    const int mode0 = stu.KSMode0;
    if (mode0 != 1 && mode0 != 6 && mode0 != 7 && mode0 != 8) {
        WriteLog(d.log, lt_Debug, "TMainCtrl.ShowPage", "初始化考生作答目录");
        // A new paper written over earlier answers that have no copy would lose them.
        if (!ClearOldData() && !m_clearRefusal.empty()) {
            m_presenter->ShowBooleanMsg(m_clearRefusal + "\r\n系统将退出，请联系监考老师", 3, '\0');
            d.liftDesktopRestrictions();
            d.endExamRoomClient();
            d.quitStuExam();
            return false;
        }
    }
    const std::string localIp = m_session->G_LocalIP;
    // Done before the name check and the folder paths below, so both work with the changed
    // numbers.
    if (m_settings.testMode) {
        stu.PermitCardID = ChangeStuNo(stu.PermitCardID, localIp);
        stu.StundentNo = ChangeStuNo(stu.StundentNo, localIp);
    }
    // The admission number names the answer folder: one plain name only.
    if (!IsPlainName(stu.PermitCardID)) {
        WriteLog(d.log, lt_Error, "TMainCtrl.ShowPage", "准考证号不能用作目录名：" + stu.PermitCardID);
        m_presenter->ShowBooleanMsg("生成试卷结构文件失败，系统将退出，请尝试重启本系统", 3, '\0');
        d.liftDesktopRestrictions();
        d.endExamRoomClient();
        d.quitStuExam();
        return false;
    }
    const bool mode3 = d.way.FromExamPack();
    if (EpaperPath() && !mode3 && m_settings.sysTempPath.empty()) {
        // No working folder given: a private one of our own.
        if (auto tmp = d.tempFiles->MakeTempDir("qxpaper")) m_settings.sysTempPath = *tmp;
    }
    // A run with a room link or from an exam pack works in the client data folder; any other works
    // in the temporary path, which is kept in the settings and so reused by a later call.
    m_paperFolder = ExcludeTrailingPathDelimiter(
        Folders(!EpaperPath() || mode3 ? m_settings.clientDataPath : m_settings.sysTempPath)
            .Path(TExamineeFolder::Examinee));
    std::error_code ec;
    fs::create_directories(m_paperFolder, ec);

    // In the other modes WritePaperFile still runs, but without a file name, and the encryption
    // step is skipped.
    const int ksMode = stu.KSMode;
    const bool writeFile = ksMode == 0 || ksMode == 2 || ksMode == 3;
    bool ok = false;
    // An exception counts as a failed try. The pause comes only between tries, so three tries wait
    // at most twice; a setting of 0 tries goes straight to the failure exit.
    for (int tryNo = 1; tryNo <= m_settings.paperFileTries && !ok; ++tryNo) {
        WriteLog(d.log, lt_Debug, "TMainCtrl.ShowPage",
                 " 正在生成paper.qtx文件第" + IntToStr(tryNo) + "次尝试");
        bool stop = false;
        try {
            ok = WritePaperFile(writeFile ? PaperFile() : std::string(), stop);
        } catch (const std::exception& e) {
            WriteLog(d.log, lt_Error, "TMainCtrl.ShowPage",
                     std::string(" 生成paper.qtx文件失败：") + e.what());
            ok = false;
        }
        // A stop asked for by WritePaperFile ends the start at once, without the notice and the
        // closing calls of the failure exit.
        if (stop) return false;
        if (!ok && tryNo < m_settings.paperFileTries) Wait(m_settings.paperFileRetryMs);
    }
    if (!ok) {
        const std::string msg = "生成试卷结构文件失败，系统将退出，请尝试重启本系统";
        WriteLog(d.log, lt_Error, "TMainCtrl.ShowPage", msg);
        m_presenter->ShowBooleanMsg(msg, 3, '\0');
        d.liftDesktopRestrictions();
        d.endExamRoomClient();
        // The examinee was told the system closes: it does.
        d.quitStuExam();
        return false;
    }
    if (writeFile && !d.resultChecker->EncryQuestFile(PaperFile()))
        WriteLog(d.log, lt_Error, "TMainCtrl.ShowPage", " 加密paper.qtx文件失败：" + PaperFile());

    // The part and tile numbers are written into the questions themselves, so this comes before
    // the view receives the same paper.
    CreateGroupList();
    RestoreValidateCodes();
    // Answering part by part gives each part its own clock; a preview runs without one.
    g_GpTimeLimited = AnzControlWay() == "1" && !(EpaperPath() && m_settings.previewMode);

    if (d.paperShow) {
        d.paperShow->Set_LogService(d.log);
        // A non-owning reference: the controller outlives its paper show.
        IPaperEventPtr self(std::shared_ptr<void>(), static_cast<IPaperEvent*>(this));
        // self points at the controller but has a use count of 0, so it never deletes it. A weak
        // pointer made from it would count as expired at once, so the view cannot use one to watch
        // the controller's life.
        d.paperShow->SetParams(Paper(), Answers(), self, d.config, &stu);
        d.paperShow->SetEncryptFactory(d.encrypt);
        try {
            d.paperShow->ShowPaper(d.viewParent,
                                   PaperShowWayNameToCode(d.config ? d.config->PaperShowWay() : ""),
                                   Tk() ? Tk()->CalculatorType : "", AnzControlWay());
        } catch (const std::exception& e) {
            WriteLog(d.log, lt_Error, "TMainCtrl.ShowPage", e.what());
        }
    }

    WriteLog(d.log, lt_Debug, "TMainCtrl.ShowPage", " 准备首次保存... ");
    // Only a run with a room link saves here. The loop has no limit on tries: it ends on success,
    // at the first failure under syncStartExam, in test mode, or when a retry is declined.
    if (!EpaperPath()) {
        for (int tryNo = 1;; ++tryNo) {
            WriteLog(d.log, lt_Debug, "TMainCtrl.ShowPage",
                     " QXDEBUG: 上传Quest文件：" + stu.PermitCardID + " 第" + IntToStr(tryNo) + "次尝试");
            // Reset before each try, so that a value above 1 afterwards cannot be left over from
            // the try before.
            m_session->qx_upload_ret = -1;
            int err = 0;
            if (d.firstSave(err)) {
                WriteLog(d.log, lt_Debug, "TMainCtrl.ShowPage",
                         " QXDEBUG: 上传Quest文件成功：" + stu.PermitCardID);
                break;
            }
            if (m_settings.syncStartExam) break;
            d.notifyWaitWindow(0);
            WriteLog(d.log, lt_Debug, "TMainCtrl.ShowPage",
                     " QXDEBUG: 上传Quest文件失败：" + stu.PermitCardID);
            if (m_settings.testMode) {
                WriteLog(d.log, lt_Debug, "TMainCtrl.ShowPage", " 测试模式，保存失败，程序将退出 ");
                d.quitStuExam();
                return false;
            }
            if (m_session->qx_upload_ret > 1) {
                d.notifyWaitWindow(1);
                const std::string msg = "与监考端会话失败，请联系监考人员做重置处理。";
                WriteLog(d.log, lt_Debug, "TMainCtrl.ShowPage", msg);
                if (!m_presenter->ShowBooleanMsg(msg + "是否重试?", 2, '\0')) {
                    d.endOwnProcess();
                    return false;
                }
                m_session->Restart_Flag = 1;
                // The value is read again after the box, so one that has dropped to 1 or less
                // meanwhile spares the long pause. Otherwise the next try comes after 5000 + 1000
                // ms, against 1000 ms for a plain failure.
                if (m_session->qx_upload_ret > 1) Wait(5000);
            }
            Wait(1000);
        }
    }
    d.sendStuState();
    // The change flag is shared with the view when the view supplies one. Otherwise the controller
    // makes its own, so m_Changing is never null from here on.
    if (d.paperShow) d.paperShow->GetQuestionChangeTag(m_Changing);
    if (!m_Changing) m_Changing = std::make_shared<bool>(false);
    bStartAnswerQuestion = StartAnswerQuestion();
    d.startStateTimer();
    m_pageShown = true;
    WriteLog(d.log, lt_Debug, "TMainCtrl.ShowPage", " out ");
    return bStartAnswerQuestion;
}

}  // namespace qx
