#pragma once
// What one run of the client holds beyond the session state: made and owned by the run
// (TClientRun), handed by reference to whoever keeps or reads one of its records. Nothing here is
// process-wide; beside each record stands its writer.
#include "files/answers/answer_log.h"
#include "files/results/integrity_factor.h"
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
    // The answer log every answer record of the run carries. Its calls hold its lock: the views
    // set the paper's values, the record writers advance it, the data module adds operations,
    // the session names and clears the carrier, the resume and the waiting step restore or
    // restart it.
    TAnswerLogState answerLog;
    // The integrity factor the run's answer records and verification codes are keyed with.
    // Written only by the run (TClientRun::SettleIntegrityFactor), from the step that learns it:
    // the pack's login, the paper's draw in the waiting step, the resume.
    TIntegrityFactor integrityFactor;
};

}  // namespace qx
