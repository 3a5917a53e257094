#pragma once
// Objective scoring inside the client (single choice, multiple choice, judge) and the starter of
// the outside scoring program Veltrane.
//
// Veltrane replies through a local socket: the client listens on a local (Unix domain) socket
// and passes its name as the program's first argument. A name holding "/"
// is the socket's path; any other name lies in $TMPDIR (or /tmp), as a Qt local server places it.
// The program connects, writes the decimal message code (WM_USER_PFOK or WM_USER_PFFail)
// followed by a line feed, and closes the connection.
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "model/exam/paper_ques_score.h"
#include "platform/process/processes.h"

namespace qx {

inline constexpr int WM_USER_PFOK = 1125;    // 0x465: scoring succeeded
inline constexpr int WM_USER_PFFail = 1126;  // 0x466: scoring failed

// File name of the scoring program in the client's program folder.
inline constexpr const char* kScoringProgramName = "Veltrane";

// Raised by QX_QuestionPF when a factor list of a rule cannot be used (not a number, or no
// factor for an option); the hand-in worker catches it.
class EScoreRuleError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Points of one answer of kind 1, 2 or 3 by the question's rule; 0 for other kinds. May be
// negative; a partly right multiple-choice answer never scores above the full points.
double QX_QuestionPF(int qType, const std::string& stdAnswer, const std::string& stuAnswer,
                     TPaperQuesScore paperQuesScore);

// Multiple-choice comparison: -1 empty answer (or failure), 0 a wrong option chosen, 1 only
// right options but not all, 2 fully right. rightItems receives the 1-based positions in the
// standard answer of the chosen options, in the order of the sorted answer.
int IsStudentAnswerRight(const std::string& rightAnswer, const std::string& studentAnswer,
                         std::vector<int>& rightItems);

// addtype 1: count of answer characters in the standard answer; 2: count of those not in it;
// 3: appends those not in it to errorItems (when given) and returns 0.
int ErrorAnswerRight(const std::string& rightanswer, const std::string& studentanswer, int addtype,
                     std::vector<std::string>* errorItems);

// Index of an option letter: "B" 1 .. "H" 7 by the upper-cased first character; 0 otherwise.
int ItemConvertVal(const std::string& item);

// Characters sorted by ascending code.
std::string qx_sort(const std::string& str);

// Parameters of one scoring job. Only RecvMsgHandle and NumList reach the program.
class TPFObject {
public:
    std::string KwPath;   // exam-affairs package
    std::string TkPath;   // question-bank package
    std::string RarPath;  // folder of the answer package to score
    int IsRepeatPF = 0;
    std::string ListType;  // "1": student numbers
    std::string NumList;   // the examinees to score
    std::string PFMode;    // "3" with answers and analysis shown, else "2"
    bool AutoSavePX = false;
    bool IsAutoSavePX() const { return AutoSavePX; }
    // Name of the local socket on which the caller waits for the program's reply.
    std::string RecvMsgHandle;
};

// Status callback of a scoring job (kept for the interface; the starter does not call it).
using TCallBackFunc = std::function<void(int code, const std::string& text)>;

inline constexpr const char* IID_IDoScore = "{02F00C9D-4764-42BF-9676-1FC0CA69A181}";

class IDoScore {
public:
    virtual ~IDoScore() = default;
    virtual bool DoScore(const TPFObject& pfObj, int& processHwnd, TCallBackFunc callbackFunc) = 0;
};

using IDoScorePtr = std::shared_ptr<IDoScore>;

class ttmpdoscore : public IDoScore {
public:
    // programDir: folder holding the scoring program (empty: the folder of this executable);
    // processes: where the program is started (not owned).
    ttmpdoscore(std::string programDir, platform::IProcesses& processes);

    // Starts "<program folder>/Veltrane <RecvMsgHandle> <NumList>" in the program folder and
    // does not wait for it (nobody waits: it is detached and reaped when it ends). False when it could not be
    // started (the reason in LastError). processHwnd is left as it is and callbackFunc is not used: the reply
    // comes over the socket.
    bool DoScore(const TPFObject& pfObj, int& processHwnd, TCallBackFunc callbackFunc) override;

    const std::string& LastError() const { return m_LastError; }
    // The absolute path the program is started from.
    std::string ProgramPath() const;

private:
    std::string m_programDir;
    platform::IProcesses& m_processes;
    std::string m_LastError;
};

}  // namespace qx
