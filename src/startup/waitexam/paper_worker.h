#pragma once
// The worker that runs a slow paper build or restore off the GUI thread while the caller keeps
// the event loop going (the one background worker of the client, see appcore/background_work.h).
#include "appcore/background_work.h"
#include "model/exam/paper.h"
#include "model/exam/paper_answer.h"

#include <memory>

namespace qx {

struct TPaperWorkResult {
    std::unique_ptr<TPaper> paper;
    std::unique_ptr<TPaperAnswer> answer;  // restores only
};

using TPaperWorker = TBackgroundWork<TPaperWorkResult>;

}  // namespace qx
