#pragma once
// The data folder is never changed behind the examinee's and the invigilator's back: a switch to
// the program's own data folder is told, and the examinee's work left in the configured folder
// goes with them.
#include <string>

#include "model/services/log_service.h"

namespace qx {

class IMessagePresenter;
class TQXConfig;
class TStuExamInfo;

// Logs and shows why the configured data folder is not used (nothing when it is). Told once the
// data module is made: the run's log is written from then on.
void TellDataPathSwitch(const TQXConfig* config, const ILogServicePtr& log, IMessagePresenter* presenter);

// After a switch, the examinee's work found in the configured folder (a resume) is copied into the
// folder in use and compared before anything there reads it. "" when nothing had to move or it
// moved; otherwise why the start cannot go on.
std::string CarryWorkOver(const TQXConfig* config, const TStuExamInfo* stu, const ILogServicePtr& log);

}  // namespace qx
