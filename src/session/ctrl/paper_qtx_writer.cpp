// The paper structure file: numbering the paper and writing "Paper.qtx".
#include <filesystem>

#include "base/clock.h"
#include "base/convert.h"
#include "base/datetime.h"
#include "base/paths.h"
#include "base/strings.h"
#include "files/answers/answer_constants.h"
#include "files/results/integrity_factor.h"
#include "files/results/stu_rlt_file_verify.h"
#include "model/config/ini_reader_writer.h"
#include "model/config/tk_config_info.h"
#include "model/exam/paper.h"
#include "model/exam/stu_exam_info.h"
#include "model/locator/qx_publib.h"
#include "model/services/message_presenter.h"
#include "model/services/session_state.h"
#include "session/ctrl/main_ctrl.h"

#include "base/durable_file.h"

namespace qx {

namespace fs = std::filesystem;

// Fills the "data" section in memory from the two value sets and does not touch the disk itself.
// The order matters at the end: a new value must be written before the verify code is calculated,
// or the code would not match what readers recompute.
void BuildPaperQtx(TMemIniFile& ini, const TPaperQtxValues& v, const TPaperEntryLists& l) {
    const std::string s = "data";
    std::string options = JoinStrings(l.questListOptions, "#");
    // Two or more entries always leave "#" in the joined text, so this default applies only to a
    // paper with a single entry that has no options.
    if (l.count > 0 && Trim(options).empty()) options = "ABCD";
    ini.WriteString(s, "Permitcardid", v.Permitcardid);
    ini.WriteString(s, "OrderID", IntToStr(v.OrderID));
    ini.WriteString(s, "PaperID", v.PaperID);
    ini.WriteString(s, "Paraid", v.Paraid);
    ini.WriteString(s, "questnum", IntToStr(v.questnum));
    ini.WriteString(s, "QuestOrder", v.QuestOrder);
    ini.WriteString(s, "QuestListIndex", JoinStrings(l.questListIndex, "#"));
    ini.WriteString(s, "Questlistoptions", options);
    ini.WriteString(s, "QuestTypeList", JoinStrings(l.questTypeList, "#"));
    ini.WriteString(s, "QuestScoreList", JoinStrings(l.questScoreList, "#"));
    // Holds the key's place in the section; the real code replaces it once the other values are
    // there.
    ini.WriteString(s, "Verify", "");
    ini.WriteString(s, "CH", v.CH);
    ini.WriteString(s, "serverstarttime", v.serverstarttime);
    ini.WriteString(s, "datasize", "0");
    ini.WriteString(s, "PaperCode", v.PaperCode);
    ini.WriteString(s, "LocalIp", v.LocalIp);
    ini.WriteString(s, "GroupIndex", JoinStrings(l.groupIndex, "#"));
    ini.WriteString(s, "GroupName", JoinStrings(l.groupNames, "#"));
    ini.WriteString(s, "QuestMain", JoinStrings(l.questMain, "#"));
    ini.WriteString(s, "QuestOrderId", JoinStrings(l.questOrderId, "#"));
    ini.WriteString(s, "ExamMode", IntToStr(v.ExamMode));
    ini.WriteString(s, "LeftTime", IntToStr(v.LeftTime));
    ini.WriteString(s, "DelTime", IntToStr(v.DelTime));
    ini.WriteString(s, "ExamType", IntToStr(v.ExamType));
    ini.WriteString(s, "PaperType", IntToStr(v.PaperType));
    ini.WriteString(s, "QuestTypeList2", JoinStrings(l.questTypeList2, "#"));
    ini.WriteString(s, "QuestExamTimeList", JoinStrings(l.questExamTimeList, "#"));
    ini.WriteString(s, "QuestLabelList", JoinStrings(l.questLabelList, "#"));
    // The code covers the values written above, the fixed key and the session's factor, exactly
    // as the file's readers recompute it.
    ini.WriteString(s, "Verify",
                    TStuRltFileVerifyExt::CalcVerifyCode(v.integrityFactor, cst_stuverifycode, ini));
    // Calculated last, while datasize still holds "0" and Verify already holds its final code.
    ini.WriteString(s, "datasize",
                    IntToStr(static_cast<int64_t>(TStuRltFileVerifyExt::CalcVerifyTextLength(
                        v.integrityFactor, cst_stuverifycode, ini))));
}

// Numbers the paper and, when a file name is given, writes the plain structure file. With an empty
// name the numbering still takes place and the result is true. stop is only ever set to true here,
// so the caller must initialise it; other failures are thrown.
bool TMainCtrl::WritePaperFile(const std::string& file, bool& stop) {
    TStuExamInfo& stu = Stu();
    TPaper* paper = Paper();
    if (!paper) throw std::runtime_error("没有试卷");
    TPaperQtxValues v;
    v.integrityFactor = d.integrityFactor->Get();
    v.PaperID = TQXPubLib::QX_GetSubString(stu.PaperID, paper->PaperIndex);
    v.Paraid = IntToStr(stu.ParamID);
    bool keepOrder = false;
    if (!file.empty()) {
        // In this mode the paper ID, parameter ID and question order of the existing file are
        // carried over. They must be read before the rename below takes the file away from its
        // name.
        if (stu.KSMode == 2 && fs::exists(file)) {
            std::error_code ec;
            fs::copy_file(file, ChangeFileExt(file, ".bak"), fs::copy_options::overwrite_existing, ec);
            // Read through a private deciphered copy: the file itself stays enciphered.
            v.PaperID = d.resultChecker->ReadsIdent(file, "data", "PaperID", true);
            v.Paraid = d.resultChecker->ReadsIdent(file, "data", "Paraid", true);
            v.QuestOrder = d.resultChecker->ReadsIdent(file, "data", "QuestOrder", true);
            keepOrder = true;
        }
        if (fs::exists(file)) {
            // The time down to the millisecond is appended, so that earlier backups keep their own
            // names.
            const std::string backup = file + FormatDateTime("yyyymmddhhnnsszzz", m_clock->Now());
            std::error_code ec;
            fs::rename(file, backup, ec);
            // Going on would overwrite the only original. Instead the examinee is told, the
            // desktop restrictions are lifted, the client is ended and stop tells the caller, all
            // before any numbering.
            if (ec) {
                WriteLog(d.log, lt_Error, "TMainCtrl.ShowPage", " 备份paper.qtx文件失败：" + backup);
                m_presenter->ShowDelayMsg("生成试卷出错，请重新启动考生端", 6, true);
                d.liftDesktopRestrictions();
                d.endExamRoomClient();
                stop = true;
                return false;
            }
        }
    }
    // State from an earlier numbering is dropped first, since this method can run again for a
    // paper.
    m_AnsDicValidateCode.clear();
    m_Counter = 0;
    m_Max_QFlowID = 0;
    const int paperType = Tk() ? Tk()->PaperType : 0;
    const TPaperEntryLists lists = NumberPaper(*paper, paperType);
    // Prepares an empty code for each flow number: three entries give the keys "0", "1" and "2".
    for (int f = 0; f < lists.count; ++f) m_AnsDicValidateCode[IntToStr(f)] = "";
    // A count, one more than the highest flow number; SaveOneQuest subtracts the finished
    // questions from it.
    m_Max_QFlowID = lists.count;
    ForgetIndexes();
    // An order carried over from the existing file wins over the newly calculated one.
    if (!keepOrder) v.QuestOrder = CalQuestOrder(JoinStrings(lists.orderSource, "#"));
    if (file.empty()) return true;

    v.Permitcardid = stu.PermitCardID;
    v.OrderID = stu.OrderID;
    // Counts a composite once, unlike the entry lists: one composite with three sub-questions plus
    // two other questions gives 3 here but 5 entries.
    v.questnum = static_cast<int>(paper->QuestionList.size());
    v.CH = IntToStr(m_session->g_LocalParam.SvrChCID());
    v.serverstarttime = stu.serverstarttime;
    v.PaperCode = TQXPubLib::QX_GetSubString(Tk() ? Tk()->sPaperCode : "", paper->PaperIndex);
    v.LocalIp = m_session->G_LocalIP;
    v.ExamMode = d.examMode;
    v.LeftTime = stu.LeftTime1();
    v.DelTime = stu.DelTime();
    v.ExamType = stu.ExamType;
    v.PaperType = paperType;
    // An existing file has been renamed away by now, so no old content remains under this name.
    TMemIniFile ini(file);
    BuildPaperQtx(ini, v, lists);
    // This plain form is only the input of the enciphering in place that follows (ShowPage), whose
    // write is the durable one: it is written whole under its name without waiting for the disk.
    DurableFile out;
    std::string error;
    // The chain stops at the first step that fails, and its error text is thrown; the previous
    // file is then still available under its backup name.
    if (!out.Open(file, &error, /*keepMode=*/true) || !out.Write(ini.GetText(), &error) ||
        !out.Commit(nullptr, nullptr, /*durable=*/false, &error))
        throw EIniError(error);
    return true;
}

}  // namespace qx
