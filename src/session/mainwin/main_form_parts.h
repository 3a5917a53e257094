#pragma once
// What the exam window's main form (Tfrmmain) is made with.
namespace qx {

class IMessagePresenter;
class TSessionState;
struct TWorkedExample;

// All required, none owned: the session state (its step and its worked-example saver), the message
// boxes, and the run's worked example: the window installs its private folder there and shows the
// page a question view put there last.
struct TMainFormParts {
    TSessionState* session = nullptr;
    IMessagePresenter* messages = nullptr;
    TWorkedExample* workedExample = nullptr;
};

}  // namespace qx
