#pragma once
// The windows of the waiting step, made by kind through the window factory: "waitexam" (result 1:
// the exam has started and the main window is open), "selectpaper" and "selectmodule". They take
// their collaborators from the environment the caller gives, read when each window is made; the
// main window is opened through the same factory by the kind "mainform" (QX_OpenMainWindow).
#include <functional>

namespace qx {

class TWindowFactory;
class TfrmWaitExam;
struct TWaitExamEnv;

// made: told of each waiting window made, for its owner to reach it while it lives (the upload
// messages go there).
void QX_RegisterWaitExamWindows(TWindowFactory& factory, std::function<TWaitExamEnv&()> environment,
                                std::function<void(TfrmWaitExam&)> made = {});

}  // namespace qx
