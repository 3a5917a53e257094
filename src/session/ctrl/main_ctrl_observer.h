#pragma once
// What the main window and the answer board draw from the session controller. Every operation
// has an empty default, so an observer overrides only what it shows. Messages to the examinee go
// through the message presenter the controller is given. Main thread only.
#include <string>

namespace qx {

class IMainCtrlObserver {
public:
    virtual ~IMainCtrlObserver() = default;
    // The question on screen changed (flow number, -1 none).
    virtual void CurrentQuestionChanged(int /*flowId*/) {}
    // A part became the current one.
    virtual void GroupEntered(int /*groupIndex*/) {}
    // A part was locked (left, or its time ran out) or unlocked.
    virtual void GroupLockChanged(int /*groupIndex*/, bool /*locked*/) {}
    // A part panel opened or closed; its new requested height.
    virtual void GroupExpandChanged(int /*groupIndex*/, bool /*expanded*/, int /*viewHeight*/) {}
    // The answered state or the review mark of a question changed.
    virtual void AnswerStateChanged(int /*flowId*/, bool /*answered*/) {}
    virtual void MarkChanged(int /*flowId*/, bool /*marked*/) {}
    // The board was built or cleared (read the groups again).
    virtual void BoardChanged() {}
    // The description pane: shown or not, and its RTF.
    virtual void GroupDescriptionChanged(bool /*visible*/, const std::string& /*rtf*/) {}
    // The question-type line of the question on screen.
    virtual void QuestionTypeChanged(const std::string& /*typeId*/, const std::string& /*typeDesc*/) {}
    // Left-time texts of the clock labels; an empty text leaves its label as it is.
    virtual void LeftTimeTextsChanged(const std::string& /*lblLeftTime*/, const std::string& /*lbltimeleftA*/,
                                      const std::string& /*lblLeftTime2*/,
                                      const std::string& /*lblQuestFinishInfo*/) {}
    // The main window's client page: the question page (true), or the parts page with the worked
    // example of groupIndex (false; -1: the part choice).
    virtual void ShowClientRequested(bool /*questionPage*/, int /*groupIndex*/) {}
    // The board column shown (true) or hidden so that the view is widened.
    virtual void GroupListVisibleChanged(bool /*visible*/) {}
    // The board is to open the part of the question on screen in 200 ms (then OnExpandTimer).
    virtual void ExpandRequested() {}
    // The hand-in view is to be shown over the client area.
    virtual void HandPaperViewRequested() {}
};

}  // namespace qx
