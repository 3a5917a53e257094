#pragma once
// Routines that the waiting window, the session and the question views share: exam-mode names,
// the view mode of a configured paper layout, the examinee folder inside question texts, the
// answered-question counts, ending the operation questions' helper programs and the bookmark sign
// of a part. Main thread only.
#include <memory>
#include <sstream>
#include <string>
#include <vector>
#include "base/log_level.h"

#include "model/services/log_service.h"

namespace qx {

class TQuestion;
class TPaperAnswer;
class TLocalParam;
namespace platform {
class ILockDown;
class IProcesses;
}  // namespace platform

// Exam mode name of KSMode; code 0 reads "断点续考" when the examinee data were restored locally.
std::string GetKsModeName(int nKsMode, bool bLocalRestore);

// View mode of a configured paper layout, compared in lower case: "ab" 0 (A/B view), "single" 2
// (one question at a time), anything else 1 (whole paper).
int PaperShowWayNameToCode(const std::string& strWayName);

// The RTF question text with every spelling of the examinee-folder word replaced by a blank and
// the folder text: VirtualDisk (backslashes doubled for RTF) + ":\ " when it is one character,
// otherwise VirtualDisk + "\\" + StundentNo + "\ ".
std::string FitQuestionDescText(const std::string& strContent, const std::string& VirtualDisk,
                                const std::string& StundentNo);
// The same as a new stream owned by the caller, positioned at its start.
std::unique_ptr<std::stringstream> FitQuestionDesc(const std::string& strContent,
                                                   const std::string& VirtualDisk,
                                                   const std::string& StundentNo);

// Whether the question counts as answered in the answer set. A kind-7 composite is answered when
// each of its sub-questions has a non-empty answer (so a composite without sub-questions is);
// any other question when its own answer is not empty. A key missing from the set, or no set at
// all, counts as not answered.
bool HaveAnswer(const TQuestion* quest, const TPaperAnswer* answers);

// Recounts QuestFinishCnt and QuestNotFinishCnt over the bundle's paper (both 0 without one).
void SumFinishQuestCnt(TLocalParam& param);

// File names of the helper programs that operation questions start: a machine-number display, a
// local mail server, four simulators, a typing program and a local web server.
const std::vector<std::string>& KillAllTaskNames();
// Ends every running process of ours with one of those names, one name after another; the result
// is that of the last name (True also when none of it ran).
bool KillAllTask(platform::IProcesses& procs, platform::ILockDown& lockDown);

// Bookmark of a part's first question: "T" + the given text.
std::string GetClassifySign(const std::string& nQuestType);

}  // namespace qx
