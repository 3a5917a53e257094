/*
 * Looks up the sample text through the part index of the question, or of its parent for a
 * sub-question, has the session's saver write it to the page path, and posts to the main window
 * only after the saver succeeds. Each early exit has its own result, and a std::exception ends as
 * a message and Failed.
 */
#include "views/example/worked_example.h"

#include <cstdio>
#include <exception>

#include "appcore/window_messages.h"
#include "model/exam/paper.h"
#include "model/exam/question.h"
#include "model/exam/stu_paper.h"
#include "model/services/message_presenter.h"
#include "model/services/session_state.h"

namespace qx {

std::string QX_SamplePagePath(const std::string& folder) {
    if (folder.empty()) return {};
    return folder.back() == '/' ? folder + "sample.html" : folder + "/sample.html";
}

TSampleShow QX_ShowSDGSample(TWorkedExample* example, TSessionState& session, IMessagePresenter& messages,
                             const TQuestion* current, QObject* mainWindow, const ILogServicePtr& log,
                             const TPaper* shown) {
    const std::string source = "TfrmOneQuestShow.QX_ShowSDGSample";
    try {
        if (!current) return TSampleShow::NoQuestion;
        const bool isSub = current->ParentQuestion != nullptr;
        if (!isSub && current->QuestionType != 10) return TSampleShow::NoQuestion;
        const TQuestion* owner = isSub ? current->ParentQuestion : current;
        const auto& stuPaper = session.g_LocalParam.StuPaper();
        const TPaper* paper = shown ? shown : stuPaper ? stuPaper->Paper() : nullptr;
        std::string sample;
        // A part index outside ClassifyList, or no paper at all, leaves sample empty and so ends
        // in NoSample.
        if (paper && owner->QPartID >= 0 && owner->QPartID < static_cast<int>(paper->ClassifyList.size()))
            sample = paper->ClassifyList[static_cast<size_t>(owner->QPartID)]->QuestionGroupSampleDesc;
        // Stored before the empty check, so a part without a sample clears the text kept from an
        // earlier one, while sQuestionSampleFile keeps its old path on that exit.
        if (example) example->sQuestionGroupSampleDesc = sample;
        if (sample.empty()) {
            if (log) log->Debug(source, "out nosample");
            return TSampleShow::NoSample;
        }
        const std::string page =
            QX_SamplePagePath(example && example->sampleFolder ? example->sampleFolder() : std::string());
        if (page.empty() || !example) {
            if (log) log->Error(source, "例题显示出错：没有存放例题的文件夹");
            return TSampleShow::NoFolder;
        }
        example->sQuestionSampleFile = page;
        // Must come before the saver runs, which writes to this same path.
        std::remove(page.c_str());
        if (!session.qx_SDGSaveToFileFunc || !session.qx_SDGSaveToFileFunc(sample, page))
            return TSampleShow::NotSaved;
        QX_PostMessage(mainWindow, WM_QX, 1, 1);
        return TSampleShow::Shown;
    } catch (const std::exception& e) {
        const std::string msg = std::string("例题显示出错：") + e.what();
        messages.ShowDelayMsg(msg, 6, true);
        if (log) log->Error(source, msg);
        return TSampleShow::Failed;
    }
}

}  // namespace qx
