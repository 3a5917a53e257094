// The question views' callbacks (IPaperEvent): answers, marks, redo, opened operation
// questions, the state strings of the paper and the calculator with its notepad file.
#include <filesystem>
#include <fstream>

#include "base/clock.h"
#include "base/convert.h"
#include "base/durable_file.h"
#include "base/paths.h"
#include "base/strings.h"
#include "files/results/stu_rlt_file_verify.h"
#include "model/config/tk_config_info.h"
#include "model/contracts/encrypt_factory_intf.h"
#include "model/exam/paper.h"
#include "model/exam/paper_answer.h"
#include "model/exam/question.h"
#include "model/exam/stu_exam_info.h"
#include "model/material/common_math.h"
#include "model/services/message_presenter.h"
#include "model/services/session_state.h"
#include "platform/storage/temp_files.h"
#include "session/ctrl/main_ctrl.h"

namespace qx {

namespace fs = std::filesystem;

namespace {

// Deletes a private temporary file when it goes out of scope.
struct TTempFile {
    // Stays empty when no temporary file could be made, and the destructor then removes nothing.
    std::string name;
    ~TTempFile() {
        if (!name.empty()) {
            // Destructors are noexcept by default, so a throwing remove would end the program;
            // with the error code a failed delete is simply ignored.
            std::error_code ec;
            fs::remove(name, ec);
        }
    }
};

}  // namespace

// Translates each letter by its place in the alphabet: A takes the first character of strOrder, B
// the second. With order "CABD" the answer "AC" becomes "CB". The result follows the order of the
// answer's letters and is not sorted. An empty order returns the answer untouched, case included.
std::string RandomAnswerToAnswer(const std::string& strRandomAnswer, const std::string& strOrder) {
    if (strOrder.empty()) return strRandomAnswer;
    const std::string answer = UpperCase(strRandomAnswer);
    const std::string order = UpperCase(strOrder);
    std::string r;
    for (char c : answer) {
        // 'A' is 65, so this gives 1 for A. Characters before A or beyond the length of the order
        // are dropped by the test below.
        const int n = static_cast<unsigned char>(c) - 64;
        if (n > 0 && n <= static_cast<int>(order.size())) r += order[n - 1];
    }
    return r;
}

// Brings a stored answer into letter form by question kind. Kinds 1 and 2 go through the option
// order, kind 3 turns "1" into "A" and anything else into "B", and kinds 4 to 10 keep "B" and turn
// any other text into "A". The empty test comes first so that an unanswered question is not
// reported as "A" or "B".
std::string qx_getAnswer(const std::string& sRandom, const std::string& sStuAnswer, int iQuestionType) {
    if (sStuAnswer.empty()) return {};
    if (iQuestionType == 1 || iQuestionType == 2) return RandomAnswerToAnswer(sStuAnswer, sRandom);
    if (iQuestionType == 3) return sStuAnswer == "1" ? "A" : "B";
    if (iQuestionType >= 4 && iQuestionType <= 10) return sStuAnswer == "B" ? "B" : "A";
    return {};
}

// Entry point for the views' commands; the answer text matters only for the two saving commands,
// and an unknown command is ignored.
void TMainCtrl::OnDoCurrentQuestion(const std::string& QuestionKey, uint8_t cmdtype,
                                    const std::string& answer) {
    switch (cmdtype) {
    case CmdType_Result: SaveOneQuest(QuestionKey, answer); break;
    case CmdType_Redo: ReDo(QuestionKey); break;
    // Takes the same path as an ordinary result, so the tile, the counters and the observer are
    // updated here too; only the text is converted first.
    case CmdType_MarkFinish: SaveOneQuest(QuestionKey, MarkFinishAnswer(answer)); break;
    case CmdType_Mark: Mark(QuestionKey); break;
    case CmdType_Open: DoOpe(QuestionKey); break;
    case CmdType_Collect: Collect(QuestionKey); break;
    default: break;
    }
}

// Stores the answer in the paper's answer record, then brings the finished flag, the tiles, the
// session counters and the observer into line with it. An unknown key is logged and returns false
// before anything is changed.
bool TMainCtrl::SaveOneQuest(const std::string& QuestionKey, const std::string& answer) {
    TPaperAnswer* answers = Answers();
    TQuestionAnswer* a = answers ? answers->FindAnswer(QuestionKey) : nullptr;
    if (!a || !a->Question) {
        WriteLog(d.log, lt_Error, "TMainCtrl.SaveOneQuest", "试卷中没有试题：" + QuestionKey);
        return false;
    }
    TQuestion* q = a->Question;
    m_ctrlQuest.questIndex = FlowOfShown(q);
    m_ctrlQuest.QuestAnswer = a;
    a->StuAnswer = answer;
    // Overwritten on each save and not only raised, so a later answer can also make the question
    // unfinished. The tiles, the count and the observer call below all come after it.
    q->QFinish = QuestionAnswerFinished(q->QuestionType, answer);
    // The tile follows the question's finished state, so blanks left empty do not show answered.
    for (TQuestGroup& g : m_groupList)
        for (TQuestTile& t : g.tiles)
            if (t.questNum == m_ctrlQuest.questIndex) t.doMark = q->QFinish;
    const int done = FinishedCount();
    m_session->g_LocalParam.SetQuestFinishCnt(done);
    // m_Max_QFlowID holds the number of entries, not the highest flow number, so with 60 entries
    // and 45 finished this stores 15.
    m_session->g_LocalParam.SetQuestNotFinishCnt(m_Max_QFlowID - done);
    (m_observer ? *m_observer : m_noObserver).AnswerStateChanged(m_ctrlQuest.questIndex, q->QFinish);
    return true;
}

// Toggles the review mark and keeps its copies in step: the answer record, the question and the
// tile. For a sub-question the mark of its composite is then worked out again.
void TMainCtrl::Mark(const std::string& QuestionKey) {
    TPaperAnswer* answers = Answers();
    TQuestionAnswer* a = answers ? answers->FindAnswer(QuestionKey) : nullptr;
    if (!a || !a->Question) {
        WriteLog(d.log, lt_Error, "TMainCtrl.Mark", "试卷中没有试题：" + QuestionKey);
        return;
    }
    a->Mark = a->Mark ? 0 : 1;
    TQuestion* q = a->Question;
    q->QMark = a->Mark;
    for (TQuestGroup& g : m_groupList)
        for (TQuestTile& t : g.tiles)
            if (t.questNum == q->QFlowID) t.tagMark = a->Mark == 1;
    (m_observer ? *m_observer : m_noObserver).MarkChanged(q->QFlowID, a->Mark == 1);
    // From here on only the composite's mark is at stake, which a question with SmallID "0" does
    // not affect.
    if (q->SmallID == "0" || !Paper()) return;
    for (const auto& top : Paper()->QuestionList) {
        auto* comp = dynamic_cast<TCompagesQuestion*>(top.get());
        if (top->QuestionType != 7 || !comp) continue;
        // The composite counts as marked while at least one sub-question is. Marks 0, 1, 0 add up
        // to 1 and set it; clearing that one gives 0 and clears it. The toggle above has already
        // been stored, so the sum includes it.
        int sum = 0;
        bool holds = false;
        for (const auto& sub : comp->SubQuestionList) {
            const std::string key = sub->Get_QuestionKey();
            if (const TQuestionAnswer* sa = answers->FindAnswer(key)) sum += sa->Mark;
            if (key == QuestionKey) holds = true;
        }
        // Tested only after the whole sub-question loop, because the sum must cover the
        // sub-questions that follow the one toggled.
        if (holds) {
            if (TQuestionAnswer* ca = answers->FindAnswer(comp->Get_QuestionKey()))
                ca->Mark = sum != 0 ? 1 : 0;
            break;
        }
    }
}

// Clears the answer and replaces the question's working files with fresh material, after the
// examinee agrees. The answer is cleared before the files are touched, so it stays cleared even
// when deleting or copying fails.
void TMainCtrl::ReDo(const std::string& QuestionKey) {
    TPaperAnswer* answers = Answers();
    TQuestionAnswer* a = answers ? answers->FindAnswer(QuestionKey) : nullptr;
    if (!a || !a->Question) {
        WriteLog(d.log, lt_Error, "TMainCtrl.ReDo", "试卷中没有试题：" + QuestionKey);
        return;
    }
    // Declining leaves both the answer and the files as they were.
    if (!m_presenter->ShowBooleanMsg("确定重做本题吗？", 2, '\0')) return;
    a->StuAnswer.clear();
    const TQuestion* q = a->Question;
    // The tile shows the cleared answer at once.
    (m_observer ? *m_observer : m_noObserver).AnswerStateChanged(FlowOfShown(q), false);
    bool deleted = false;
    bool provided = false;
    // Kinds 5 and 6 have their material handled by question and operation type; other kinds use
    // the collection files, found by question ID alone.
    if (q->QuestionType == 5 || q->QuestionType == 6) {
        const auto* op = dynamic_cast<const TOperationQuestion*>(q);
        const int opType = op ? op->OpType : 0;
        deleted = TQXCommonMath::DeleteOpFiles(q->QuestionID, opType);
        std::string error;
        // Copying is tried only after a successful delete, so fresh material is not laid over
        // leftovers.
        provided = deleted && TQXCommonMath::CopyOpResourceFile(q->QuestionID, opType, error, false);
    } else {
        deleted = TQXCommonMath::DeleteCollFiles(q->QuestionID);
        provided = deleted && TQXCommonMath::CopyCollFiles(q->QuestionID);
    }
    // A failed delete leaves provided false as well, so deleted must be tested first to give the
    // right message.
    if (!deleted) m_presenter->ShowMessageBox("清除素材目录失败！", "提示", TMsgIcon::Information);
    else if (!provided) m_presenter->ShowMessageBox("获取素材失败！", "提示", TMsgIcon::Information);
    else m_presenter->ShowMessageBox("重做本题执行成功！", "提示", TMsgIcon::Information);
}

// Opens an operation question found by its key. Only the paper's own list is searched, not the
// sub-questions of composites. The hint at the end is shown even when no key matched, and then
// uses the ID set earlier.
void TMainCtrl::DoOpe(const std::string& QuestionKey) {
    if (TPaper* paper = Paper()) {
        for (const auto& q : paper->QuestionList)
            if (q->Get_QuestionKey() == QuestionKey) {
                // Opening is recorded as the answer "True". GetPaperAnser passes this text on as
                // it is for kinds 5 and 6, except in paper types 1 and 2, where qx_getAnswer makes
                // it "A".
                SaveOneQuest(QuestionKey, "True");
                // Set before the application starts and before OpeQuestHint, which reads this ID.
                m_session->g_LocalParam.SetCurOpeQuestID(q->QuestionID);
                if (d.startOpeApp) d.startOpeApp(q.get());
                break;
            }
    }
    OpeQuestHint();
}

void TMainCtrl::OpeQuestHint() { d.showOpeHint(m_session->g_LocalParam.CurOpeQuestID()); }

void TMainCtrl::CheckQuest() { d.checkQuest(); }

// Builds two parallel lists joined by "#", the answers as the result and the marks in AMarkStr.
// The walk matches NumberPaper, so item n belongs to flow number n; a change to one walk must be
// made in the other. Answers "A", none and "B" with the second marked give "A##B" and "0#1#0".
std::string TMainCtrl::GetPaperAnser(std::string& AMarkStr) const {
    std::string all;
    AMarkStr.clear();
    const TPaper* paper = Paper();
    const TPaperAnswer* answers = Answers();
    if (!paper || !answers) return all;
    const int paperType = Tk() ? Tk()->PaperType : 0;
    const bool ky = paperType == 1 || paperType == 2;
    bool first = true;
    auto add = [&](const TQuestion& q) {
        const TQuestionAnswer* a = answers->FindAnswer(q.Get_QuestionKey());
        const std::string stuAnswer = a ? a->StuAnswer : std::string();
        std::string entry = stuAnswer;
        const int k = q.QuestionType;
        if (k == 1 || k == 2 || k == 3 || k == 4 || k == 9 || k == 10 || ky) {
            const auto* e = dynamic_cast<const TExternalQuestion*>(&q);
            entry = qx_getAnswer(e ? e->OptionOrders : std::string(), stuAnswer, k);
        }
        const std::string mark = a && a->Mark ? "1" : "0";
        // A flag is needed because the first entry may be empty: testing the text instead would
        // turn an empty answer followed by "B" into "B" rather than "#B" and shift the later
        // items.
        if (first) {
            all = entry;
            AMarkStr = mark;
            first = false;
        } else {
            all += "#" + entry;
            AMarkStr += "#" + mark;
        }
    };
    try {
        for (const auto& part : paper->ClassifyList) {
            const auto it = paper->OrderList.find(part->ID);
            if (it == paper->OrderList.end()) continue;
            for (int i : it->second) {
                // Skips the same out-of-range indexes as NumberPaper, which keeps the positions
                // aligned with the flow numbers.
                if (i < 0 || i >= static_cast<int>(paper->QuestionList.size())) continue;
                const TQuestion* q = paper->QuestionList[i].get();
                const auto* comp = dynamic_cast<const TCompagesQuestion*>(q);
                if (q->QuestionType == 7 && comp) {
                    for (const auto& sub : comp->SubQuestionList) add(*sub);
                } else {
                    add(*q);
                }
            }
        }
    } catch (const std::exception& e) {
        // Entries added before the exception stay in both strings, and these are returned.
        WriteLog(d.log, lt_Error, "TMainCtrl.GetPaperAnser", std::string("QXDEBUG2: \r\n") + e.what());
    }
    return all;
}

void TMainCtrl::AloneHand() {
    if (d.shiftDown()) d.callQuitStuExam(Stu().jkypwd);
}

void TMainCtrl::PublishQuestionType() {
    TQuestion* q = d.paperShow ? d.paperShow->fnGetCurrentQuestion() : nullptr;
    if (!q) return;
    std::string typeId, typeDesc;
    GetQuestionTypeDec(q, typeId, typeDesc);
    (m_observer ? *m_observer : m_noObserver).QuestionTypeChanged(typeId, typeDesc);
}

// Follows a change of the question on screen: publishes its type, records its flow number, then
// syncs the selection and asks the board to open its part. A nested call made while this one runs
// returns at once.
void TMainCtrl::OnDoSetImageBackColor() {
    if (bOnDoSetImageBackColor) return;
    bOnDoSetImageBackColor = true;
    // Clears the guard on every way out, including the early return without a question and an
    // exception; a guard left set would block all later calls.
    struct Reset {
        bool& f;
        ~Reset() { f = false; }
    } reset{bOnDoSetImageBackColor};
    TQuestion* q = d.paperShow ? d.paperShow->fnGetCurrentQuestion() : nullptr;
    if (!q) return;
    PublishQuestionType();
    m_ctrlQuest.questIndex = FlowOfShown(q);
    SelectSync();
    pdSetExpandGP();
}

void TMainCtrl::OnDoSetGroupListVisible() {
    // m_IsMax is true while the board column is hidden, so storing the old visibility flips it: a
    // visible column gives true, and the observer is told false.
    const bool wasVisible = !m_IsMax;
    m_IsMax = wasVisible;
    (m_observer ? *m_observer : m_noObserver).GroupListVisibleChanged(!m_IsMax);
}

TStringDictionary TMainCtrl::fnGetSaveAnswerParams() {
    const TStuExamInfo& stu = Stu();
    return {{"StudentNo", stu.StundentNo},
            {"SvrChCID", IntToStr(m_session->g_LocalParam.SvrChCID())},
            {"serverstarttime", stu.serverstarttime},
            {"StuPermitcardId", stu.PermitCardID},
            {"ProgramFolder", m_settings.appPath}};
}

// Gathers the state to be saved: four "#" lists with one item per part in the same order, then the
// current part, local IP, remaining time, answers and marks.
void TMainCtrl::fnGetGroupID(std::string& gid, std::string& GLeftTime, std::string& GroSampleLeftTimes,
                             std::string& AMarkStr, std::string& AllAnswer, std::string& CurGrpId,
                             std::string& LocalIp, std::string& WholeLeft, std::string& GLock) {
    std::vector<std::string> ids, left, sample, lock;
    for (TQuestGroup& g : m_groupList) {
        // Corrected in the part itself and not just in the output, so a value of -3 is reported as
        // 0 and stays 0.
        if (g.Examlefttime < 0) g.Examlefttime = 0;
        g.SetExamSamplelefttime(g.ExamSamplelefttime);
        ids.push_back(g.Groupid);
        left.push_back(IntToStr(g.Examlefttime));
        sample.push_back(IntToStr(g.ExamSamplelefttime));
        lock.push_back(g.GpLocked ? "1" : "0");
    }
    gid = JoinStrings(ids, "#");
    GLeftTime = JoinStrings(left, "#");
    GroSampleLeftTimes = JoinStrings(sample, "#");
    GLock = JoinStrings(lock, "#");
    // "-1" stands for no current part; the range test also protects the index into the list.
    CurGrpId = m_nCurrGroupIndex >= 0 && m_nCurrGroupIndex < m_groupCnt
                   ? m_groupList[m_nCurrGroupIndex].Groupid
                   : "-1";
    LocalIp = m_session->G_LocalIP;
    WholeLeft = IntToStr(Stu().LeftTime());
    AllAnswer = GetPaperAnser(AMarkStr);
}

void TMainCtrl::fnGetValidateCode(const std::string& Source, std::string& ValidateCode) {
    int32_t err = 0;
    ValidateCode = d.encrypt->GetValidateCode(CN_Validate_MD5, Source, err);
}

void TMainCtrl::fnGetFileValidateCode(uint8_t validateType, const std::string& source, std::string& result,
                                      int& ErrCode) {
    int32_t err = 0;
    result = d.encrypt->GetFileValidateCode(validateType, source, err);
    ErrCode = err;
}

// Dic receives the controller's own dictionary pointer, not a copy, so the caller shares its
// contents.
void TMainCtrl::pdfnGetAllAuthCode(bool& IsDd, TStringDictionary*& Dic) {
    IsDd = Stu().KSMode == 0;
    Dic = d.restoredCodes;
}

void TMainCtrl::pdSetExpandGP() {
    m_ExpandTimer = true;
    (m_observer ? *m_observer : m_noObserver).ExpandRequested();
}

// Returns an empty string when no folder can be determined; callers must test for that before
// using the path.
std::string TMainCtrl::NoteFile() const {
    // Without a data folder (the e-paper path) the program's folder holds it, never the working
    // folder of the moment.
    const std::string root =
        !m_settings.clientDataPath.empty() ? m_settings.clientDataPath : m_settings.appPath;
    if (root.empty()) return {};
    const std::string folder = Folders(root).Path(TExamineeFolder::Examinee);
    return folder.empty() ? std::string() : folder + "note.qtx";
}

std::string TMainCtrl::NoteCopyFile() const {
    const std::string queue = Folders().Path(TExamineeFolder::UploadQueue);
    return queue.empty() ? std::string() : queue + "note.qtx";
}

// Opens the calculator and turns any standard exception from pdShowC_Base into a log entry. The
// calculator then does not open, and the restart flag ends up false.
void TMainCtrl::pdShowC() {
    m_session->qx_bNeedRestartCalc = false;
    try {
        pdShowC_Base();
    } catch (const std::exception& e) {
        m_session->qx_bNeedRestartCalc = false;
        WriteLog(d.log, lt_Error, "TMainCtrl.pdShowC", e.what());
    }
}

// Loads the saved notepad lines and opens the calculator with them. A note that exists but cannot
// be read throws before the calculator opens; otherwise OnCalcClose would later replace it with
// lines that lack the old content.
void TMainCtrl::pdShowC_Base() {
    // An open calculator keeps its notepad first, so the new one shows every line.
    d.closeCalculator();
    std::vector<std::string> lines;
    const std::string note = NoteFile();
    std::error_code ec;
    if (!note.empty() && fs::exists(note, ec)) {
        // The deciphered notepad lives only in a private temporary copy, deleted after reading.
        TTempFile tmp;
        if (auto name = d.tempFiles->MakeTempFile("note", ".tmp")) tmp.name = *name;
        if (tmp.name.empty()) throw std::runtime_error("无法建立临时文件");
        fs::copy_file(note, tmp.name, fs::copy_options::overwrite_existing, ec);
        if (ec) throw std::runtime_error("记事本文件复制失败：" + ec.message());
        // Deciphers the temporary copy in place, so the note file itself stays enciphered.
        if (!d.resultChecker->DecryQuestFile(tmp.name)) throw std::runtime_error("记事本文件解密失败");
        std::string text;
        if (!ReadFileBytes(tmp.name, text)) throw std::runtime_error("记事本文件读取失败");
        std::string line;
        // Splits at line feeds and keeps empty lines in between: "a\r\n\r\nb" gives "a", "" and
        // "b".
        for (char c : text) {
            if (c == '\n') {
                if (!line.empty() && line.back() == '\r') line.pop_back();
                lines.push_back(line);
                line.clear();
            } else {
                line += c;
            }
        }
        // Text ending in a line break leaves nothing here, so no extra empty line is added on each
        // open and close.
        if (!line.empty()) lines.push_back(line);
    }
    // The callback captures this, so the controller must still exist when the calculator closes.
    d.openCalculator(lines, [this](const std::vector<std::string>& l) { OnCalcClose(l); });
}

// The counterpart of pdShowC_Base: enciphers the lines in a temporary file and copies that to the
// upload queue and to the note file. A failure before the copying is logged and leaves both
// targets untouched.
void TMainCtrl::OnCalcClose(const std::vector<std::string>& lines) {
    TTempFile tmp;
    if (auto name = d.tempFiles->MakeTempFile("note", ".tmp")) tmp.name = *name;
    if (tmp.name.empty()) {
        WriteLog(d.log, lt_Debug, "TMainCtrl.OnCalcClose", " 记事本文件无法保存：没有临时文件");
        return;
    }
    std::string text;
    // The last line gets a line break too, which the reading loop expects: "1+1" and "2" come back
    // as the same two lines.
    for (const std::string& l : lines) text += l + "\r\n";
    // Enciphering is finished before any copy, so the targets do not receive plain text; a failed
    // write skips it.
    if (!WriteFileDurable(tmp.name, text) || !d.resultChecker->EncryQuestFile(tmp.name)) {
        WriteLog(d.log, lt_Debug, "TMainCtrl.OnCalcClose", " 记事本文件加密失败");
        return;
    }
    // Each target has its own error code, so a failure with the first does not keep the second
    // from being written.
    for (const std::string& target : {NoteCopyFile(), NoteFile()}) {
        std::error_code ec;
        if (!target.empty()) {
            fs::create_directories(ExtractFilePath(target), ec);
            // A failed folder creation is not decisive; the copy that follows shows whether the
            // target can be written.
            ec.clear();
            fs::copy_file(tmp.name, target, fs::copy_options::overwrite_existing, ec);
        }
        if (target.empty() || ec)
            WriteLog(d.log, lt_Debug, "TMainCtrl.OnCalcClose",
                     " 记事本文件复制失败 from:" + tmp.name + " to:" + target + "！");
    }
}

}  // namespace qx
