#pragma once
// The settings the answer and result files share: the record extensions and the log.
#include "model/services/log_service.h"

#include <string>

namespace qx {

// What the answer and result files take from the configuration; set once at start-up.
struct TAnswerFileSettings {
    std::string QuestFileExt = ".qtx";        // paper, status, question and answer-record files
    std::string QuestIndexFileExt = ".qtxi";  // answer index files of recorded answers
    ILogServicePtr Log;                       // the system log; none: failures are not logged
};

TAnswerFileSettings AnswerFileSettings();
void SetAnswerFileSettings(TAnswerFileSettings settings);

}  // namespace qx
