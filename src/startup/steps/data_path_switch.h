#pragma once
// The data folder is never changed behind the examinee's and the invigilator's back: a switch to
// the program's own data folder is told, and the examinee's work goes with it. At each start the
// work is taken from whichever folder holds its newest saved record, the configured one or the
// program's own; work saved in the own folder while the configured one could not be used is
// carried back once it can.
#include <string>

#include "model/services/log_service.h"
#include "startup/steps/newest_work.h"

namespace qx {

class IMessagePresenter;
class TQXConfig;
class TStuExamInfo;

// Logs and shows why the configured data folder is not used (nothing when it is). Told once the
// data module is made: the run's log is written from then on.
void TellDataPathSwitch(const TQXConfig* config, const ILogServicePtr& log, IMessagePresenter* presenter);

// The two data folders of one examinee at one start.
struct TWorkPlaces {
    std::string configured;  // the configured data folder
    std::string own;         // the program's own
    std::string used;        // the one this start uses (the configured one when it is usable)
    std::string cause;       // why the configured one is not used ("" when it is)
    std::string admissionNo, studentNo;
    std::string recordExt;   // the answer records' extension (".qtx")
    std::string spareValue;  // the key the answer records are written with
    std::string stamp;       // names the backup of a folder a carry changes ("yyyymmddhhnnss")
};

struct TSettledWork {
    TNewestWork newest = TNewestWork::None;
    int carried = 0;    // files carried into the folder used
    std::string told;   // the one line the examinee and the log get ("" when there is nothing to tell)
    std::string fault;  // why the start cannot go on ("" when it can)
};

// Completes a carry an earlier start left unfinished, decides where the newest work lies (only
// records whose digest checks count) and carries it into the folder used, whole: built beside the
// folder, flushed, compared and renamed into place, the folder as it was kept as a dated backup
// beside it; the newest record is found there afterwards. Nothing in the other folder is changed,
// and nothing a carry replaces is deleted. Told when the configured folder is not used, something
// was carried, or the folder not used holds other work; a fault when the newest cannot be decided
// or the carry fails, naming both folders.
TSettledWork SettleWork(const TWorkPlaces& places, const ILogServicePtr& log);

// The places of the examinee's work by the configuration as this start loaded it.
TWorkPlaces WorkPlacesOf(const TQXConfig& config, const TStuExamInfo& stu, const std::string& recordExt);

// SettleWork on the configuration's folders before anything reads the examinee's work, its line
// shown to the examinee. "" when the start goes on; otherwise why it cannot.
std::string CarryWorkOver(const TQXConfig* config, const TStuExamInfo* stu, const std::string& recordExt,
                          const std::string& spareValue, const std::string& stamp, const ILogServicePtr& log,
                          IMessagePresenter* presenter);

}  // namespace qx
