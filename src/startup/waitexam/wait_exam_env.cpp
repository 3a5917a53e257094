#include "startup/waitexam/wait_exam_env.h"

#include <stdexcept>

namespace qx {

namespace {
template <class T>
T& required(T* part, const char* what) {
    if (!part) throw std::logic_error(std::string("waiting window: no ") + what + " was handed down");
    return *part;
}
}  // namespace

TSessionState& TWaitExamEnv::S() const { return required(session, "session state"); }
IWaitExamLink& TWaitExamEnv::Link() const { return required(link, "data module link"); }
IWaitPaperBank& TWaitExamEnv::Bank() const { return required(bank, "question bank"); }
IWaitExamWindows& TWaitExamEnv::Windows() const { return required(windows, "run's windows"); }
IClock& TWaitExamEnv::C() const { return required(clock, "clock"); }
platform::IFileSystem& TWaitExamEnv::F() const { return required(fileSystem, "file system"); }
platform::ITempFiles& TWaitExamEnv::T() const { return required(tempFiles, "temporary files"); }
IMessagePresenter& TWaitExamEnv::P() const { return required(presenter, "message presenter"); }
const TStuRltFileVerifyExt& TWaitExamEnv::ResultChecker() const {
    return required(resultChecker, "result checker");
}

void TWaitExamEnv::Require() const {
    (void)S();
    (void)C();
    (void)F();
    (void)T();
    (void)P();
    (void)Link();
    (void)Bank();
    (void)Windows();
    (void)ResultChecker();
    if (!way.Settled()) throw std::logic_error("waiting window: the run's way was not handed down");
    (void)required(log.get(), "log");
}

}  // namespace qx
