#pragma once
// What one run of the client holds beyond the session state: made and owned by the run
// (TClientRun), handed by reference to whoever keeps or reads one of its records. Nothing here is
// process-wide; beside each record stands its writer.
#include "files/answers/answer_log.h"
#include "files/crypto/encrypt_factory.h"
#include "files/results/integrity_factor.h"
#include "files/results/stu_rlt_file_verify.h"
#include "model/material/material_compressors.h"
#include "model/services/exam_pack_record.h"
#include "startup/epaper.h"
#include "startup/steps/step_ctrl.h"
#include "startup/waitexam/exam_start_gate.h"
#include "views/example/worked_example.h"

#include <utility>

namespace qx {

struct TRunState {
    // tempFiles: where the result checker's private copies go (outlives the state); answerFiles:
    // the configured extensions of the answer and result files and the run's log, which the
    // checker lists, names and logs with.
    TRunState(platform::ITempFiles& tempFiles, TAnswerFileSettings answerFiles)
        : resultChecker(resultCipher, tempFiles, std::move(answerFiles)) {}

    // The command line's settings. Written by the check of the command line (checkparam) and, on
    // the offline pack, by the pack's login and by the step to the pack's next subject (its paper
    // file); read by the login window and the run.
    TEPAPER settings;
    // The offline pack's record (its writers stand beside its fields).
    TExamPackRecord examPack;
    // The offline pack's subjects. Written by the pack's login and by a move of the pack (the
    // waiting step); the step to the next subject moves on to its next entry.
    TExamPackSubjects examPackSubjects;
    // What lasts across the waiting windows (the start request, the reminder, the heartbeat).
    TWaitExamRun waitExam;
    // The run's session code: made once by the step controller on the first start path; read by
    // the splash.
    std::string sessionCode;
    // The worked example's page and folder: the exam's main window installs the folder, the
    // question views write the page they unpacked there, the main window shows it.
    TWorkedExample workedExample;
    // The archivers of the paper's packages: written by the unpacking chain (the splash's), read
    // by the material operations.
    TMaterialCompressors materialCompressors;
    // The answer log every answer record of the run carries. Its calls hold its lock: the views
    // set the paper's values, the record writers advance it, the data module adds operations,
    // the session names and clears the carrier, the resume and the waiting step restore or
    // restart it.
    TAnswerLogState answerLog;
    // The integrity factor the run's answer records and verification codes are keyed with.
    // Written only by the run (TClientRun::SettleIntegrityFactor), from the step that learns it:
    // the pack's login, the paper's draw in the waiting step, the resume.
    TIntegrityFactor integrityFactor;
    // The result checker: reads and enciphers the paper structure file, the notepad and the
    // answer INI files through private copies. Made with the run and never changed; the waiting
    // step (its paper check, restore and answer folders), the offline pack's files, the exam
    // window's session controller and the interpretation view use this one; the restore and the
    // hand-in's recording check take the extensions from it. Its cipher is a
    // cipher-and-digest service of its own: the run's services are installed only when it runs.
    TEncryptFactory resultCipher;
    const TStuRltFileVerifyExt resultChecker;
};

}  // namespace qx
