#pragma once
// What one run of the client holds beyond the session state: made and owned by the run
// (TClientRun), handed by reference to whoever keeps or reads one of its records. Nothing here is
// process-wide; beside each record stands its writer.
#include "startup/epaper.h"
#include "startup/steps/step_ctrl.h"
#include "startup/waitexam/exam_start_gate.h"

namespace qx {

struct TRunState {
    // The command line's settings. Written by the check of the command line (checkparam) and, on
    // the offline pack, by the pack's login and by the step to the pack's next subject (its paper
    // file); read by the login window and the run.
    TEPAPER settings;
    // The offline pack's subjects. Written by the pack's login and by a move of the pack (the
    // waiting step); the step to the next subject moves on to its next entry.
    TExamPackSubjects examPackSubjects;
    // What lasts across the waiting windows (the start request, the reminder, the heartbeat).
    TWaitExamRun waitExam;
};

}  // namespace qx
