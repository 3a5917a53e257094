#pragma once
// The rules of the replay check that hold no window: the re-listen permission (from the third
// re-listen on the invigilator password, refused in the practice path) and the rollback of the
// paper to an earlier question (done flags and answers reset from that question on, index files
// renamed with a time stamp, the left time limited to the exam length).
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "base/datetime.h"

namespace qx {

class TPaperAnswer;
class TQuestion;
struct TKYStepState;

struct TKYReplaySettings {
    // Appended to the invigilator password in the practice path's re-listen check.
    std::string relistenPasswordSuffix = "_KD,5837";
};

enum class TKYRelisten { Granted, Refused };

// replayCount: re-listens granted so far in this check. practicePasswords: the rule
// TRunRules::PracticePasswords. verify asks the invigilator password
// dialog with the expected password. message receives the refusal text.
TKYRelisten KYCheckRelisten(int replayCount, bool practicePasswords, const std::string& jkypwd,
                            const TKYReplaySettings& settings,
                            const std::function<bool(const std::string& expected)>& verify,
                            std::string& message);

struct TKYRollbackResult {
    bool ok = false;
    int index = -1;                    // question rolled back to
    int leftTime = 0;                  // seconds left after the rollback
    std::string label;                 // its label (qx_sRollbackQuestLabel)
    std::string event;                 // remark of event 6040: "<question number>+<left time>"
    std::vector<std::string> renamed;  // index files moved aside
};

// Resets the steps and the answers from the question with questionId on. indexFileOf gives a
// kind-2 question's index file (empty: none); dicAns entries are emptied.
TKYRollbackResult KYRollback(TKYStepState& st, TPaperAnswer* answers,
                             std::map<std::string, std::string>& dicAns,
                             const std::function<std::string(const TQuestion&)>& indexFileOf,
                             const std::string& questionId, int rollbackSeconds, int examLengthMinutes,
                             TDateTime now, const std::function<void(const std::string&)>& log);

}  // namespace qx
