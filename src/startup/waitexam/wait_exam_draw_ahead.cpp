#include "startup/waitexam/wait_exam_ctrl.h"
// The paper the choice window offers first, built on a worker while the window is up.

#include "model/contracts/builder_interfaces.h"
#include "model/exam/paper.h"

namespace qx {

namespace {
constexpr const char* kSrc = "TWaitExamCtrl";
}  // namespace

void TWaitExamCtrl::buildAhead(IBuilderPaper& builder, const std::string& paperId) {
    takeBuiltAhead({});  // one build on the builder at a time
    if (paperId.empty()) return;
    // Nothing on the GUI thread touches the builder or its bank while the choice window is up.
    m_ahead = std::make_unique<TPaperWorker>();
    m_aheadPaperId = paperId;
    IBuilderPaper* b = &builder;
    m_ahead->Start([b, paperId](const TProgressFunc&) {
        TPaperWorkResult r;
        r.paper = b->GetPaperByPaperID(paperId, [](const std::string&, int, int, bool&) {});
        return r;
    });
}

std::unique_ptr<TPaper> TWaitExamCtrl::takeBuiltAhead(const std::string& paperId) {
    if (!m_ahead) return nullptr;
    // A short job reporting nothing: waited for without running the window's timers inside.
    m_ahead->WaitBlocking();
    std::unique_ptr<TPaper> paper;
    try {
        paper = m_ahead->TakeResult().paper;
    } catch (const std::exception& e) {
        WriteLog(m_env.log, lt_Error, kSrc, std::string("试卷预先生成失败：") + e.what());
    }
    const bool chosen = !paperId.empty() && paperId == m_aheadPaperId;
    m_ahead.reset();
    m_aheadPaperId.clear();
    // A paper other than the one chosen, or one that failed, is built again on the spot (with the
    // builder's own error).
    return chosen ? std::move(paper) : nullptr;
}

}  // namespace qx
