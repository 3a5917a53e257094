#pragma once
// The settings the answer and result files share: the record extensions and the log.
#include "model/services/log_service.h"

#include <string>

namespace qx {

// What the answer and result files take from the configuration. Made once by whoever owns the
// checker that reads them (the run, a tool command) and handed to it.
struct TAnswerFileSettings {
    std::string QuestFileExt = ".qtx";        // paper, status, question and answer-record files
    std::string QuestIndexFileExt = ".qtxi";  // answer index files of recorded answers
    ILogServicePtr Log;                       // the system log; none: failures are not logged
};

// The extensions configured in the program folder (config/FileExtConfig.ini, their defaults when
// not set) with the log their failures go to.
TAnswerFileSettings QX_AnswerFileSettings(const std::string& appPath, ILogServicePtr log);

}  // namespace qx
