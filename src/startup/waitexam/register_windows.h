#pragma once
// The windows of the waiting step, made by kind through the window factory: "waitexam" (result 1:
// the exam has started and the main window is open), "selectpaper" and "selectmodule". They take
// their collaborators from WaitExamEnvironment(); the main window is opened through the same
// factory by the kind "mainform".
namespace qx {

class TWindowFactory;

void QX_RegisterWaitExamWindows(TWindowFactory& factory);

}  // namespace qx
