/*
 * Prepares exam data for display and ends the helper programs that belong to an exam. It turns
 * mode and layout values into names or codes, puts the examinee's real folder into RTF question
 * texts, and counts answered questions. SumFinishQuestCnt relies on HaveAnswer for each question
 * and stores both counts in the session parameters. KillAllTask passes a fixed list of names to
 * KillProcess.
 */
#include "model/helpers/view_helpers.h"

#include "base/strings.h"
#include "model/exam/paper.h"
#include "model/exam/paper_answer.h"
#include "model/exam/stu_exam_info.h"
#include "model/exam/stu_paper.h"
#include "model/helpers/process_helpers.h"
#include "model/services/session_state.h"

namespace qx {

std::string GetKsModeName(int nKsMode, bool bLocalRestore) {
    switch (nKsMode) {
    // Mode 0 is the one case where bLocalRestore matters; the other modes ignore it.
    case 0: return bLocalRestore ? "断点续考" : "正常考试";
    case 1:
    case 6:
    case 8: return "断点续考";
    case 2: return "转移考试";
    case 3: return "初始化续考";
    case 4: return "重考";
    case 5: return "已交卷";
    case 7: return "正常考试";
    default: return "不能识别";
    }
}

int PaperShowWayNameToCode(const std::string& strWayName) {
    std::string way = LowerCase(strWayName);
    if (way == "ab") return 0;
    if (way == "single") return 2;
    // Unknown and empty names share code 1, so a misspelt name raises no error.
    return 1;
}

namespace {
// The examinee-folder word in the 8-bit code page as RTF escapes; the second spelling carries a
// colour switch that editors put inside the word.
constexpr const char* kStuFolderWord = "\\'bf\\'bc\\'c9\\'fa\\'ce\\'c4\\'bc\\'fe\\'bc\\'d0";
constexpr const char* kStuFolderWordCf0 = "\\'bf\\'bc\\cf0\\'c9\\'fa\\'ce\\'c4\\'bc\\'fe\\'bc\\'d0";
}  // namespace

std::string FitQuestionDescText(const std::string& strContent, const std::string& VirtualDisk,
                                const std::string& StundentNo) {
    // A backslash starts a control word in RTF and must be doubled to appear as text: "D:\exam"
    // becomes "D:\\exam".
    std::string disk = ReplaceAll(VirtualDisk, "\\", "\\\\");
    std::string folder;
    if (Trim(disk).size() == 1) folder = disk + ":\\ ";
    else folder = disk + "\\\\" + StundentNo + "\\ ";
    // Two passes are needed because the colour switch inside the second spelling keeps the first
    // search from finding it. The space put in front ends a control word that stands directly
    // before the folder word, which would otherwise run into the disk letter.
    std::string text = ReplaceAllText(strContent, kStuFolderWord, " " + folder);
    return ReplaceAllText(text, kStuFolderWordCf0, " " + folder);
}

std::unique_ptr<std::stringstream> FitQuestionDesc(const std::string& strContent,
                                                   const std::string& VirtualDisk,
                                                   const std::string& StundentNo) {
    auto stream =
        std::make_unique<std::stringstream>(FitQuestionDescText(strContent, VirtualDisk, StundentNo));
    stream->seekg(0);
    return stream;
}

namespace {
// A missing answer record and a record with empty text both count as not given.
bool ownAnswerGiven(const std::string& key, const TPaperAnswer& answers) {
    const TQuestionAnswer* a = answers.FindAnswer(key);
    return a && !a->StuAnswer.empty();
}
}  // namespace

bool HaveAnswer(const TQuestion* quest, const TPaperAnswer* answers) {
    if (!quest || !answers) return false;
    // A composite question counts as answered when its last open sub-question is filled in: two
    // answers out of three give false. A null sub-question also gives false, while an empty list
    // gives true. A type 7 object of another class is judged by its own key.
    if (quest->QuestionType == 7) {
        if (const auto* comp = dynamic_cast<const TCompagesQuestion*>(quest)) {
            for (const auto& sub : comp->SubQuestionList)
                if (!sub || !ownAnswerGiven(sub->QuestionKey(), *answers)) return false;
            return true;
        }
    }
    return ownAnswerGiven(quest->QuestionKey(), *answers);
}

void SumFinishQuestCnt(TLocalParam& param) {
    // Without a bundle or a paper both counts become 0. A composite question counts once, and a
    // null entry stays in the total as unfinished: 10 entries with 4 answered store 4 and 6.
    const auto& bundle = param.StuPaper();
    const TPaper* paper = bundle ? bundle->Paper() : nullptr;
    int finished = 0;
    int total = 0;
    if (paper) {
        total = static_cast<int>(paper->QuestionList.size());
        for (const auto& q : paper->QuestionList)
            if (HaveAnswer(q.get(), bundle->PaperAnswer())) ++finished;
    }
    param.SetQuestFinishCnt(finished);
    param.SetQuestNotFinishCnt(total - finished);
}

// Built on the first call and kept until the program ends, so the reference stays valid. This
// program's own name must stay out of the list, because KillProcess would then exit before the
// later names had their turn.
const std::vector<std::string>& KillAllTaskNames() {
    static const std::vector<std::string> names = {
        "qxmachineno",  // machine-number display
        "qxmailsrv",    // local mail server
        "qxsimword",    // simulators of operation questions
        "qxsimexcel",  "qxsimppt", "qxsimwin",
        "qxtyping",  // typing program
        "qxwebsrv",  // local web server
    };
    return names;
}

bool KillAllTask(platform::IProcesses& procs, platform::ILockDown& lockDown) {
    bool result = true;
    for (const std::string& name : KillAllTaskNames()) result = KillProcess(procs, lockDown, name);
    return result;
}

std::string GetClassifySign(const std::string& nQuestType) { return "T" + nQuestType; }

}  // namespace qx
