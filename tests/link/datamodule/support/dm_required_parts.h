#pragma once
// The parts the data module refuses to start without, bound in one place for every test folder
// that makes one: a test adds what it looks at and leaves the rest as given here.
#include "link/datamodule/dm_main.h"
#include "model/config/qx_config.h"
#include "model/services/message_presenter.h"

#include <string>

namespace qx {
class IEncryptFactory;
class TAnswerLogState;
namespace platform {
class IHotKeys;
class ILockDown;
class IProcesses;
}  // namespace platform
}  // namespace qx

namespace qxtest {

// What a test hands the data module: its own session, clock, platform fakes, answer log, message
// presenter, configuration and cipher service. The rest is bound here: the way the session reads
// when the parts are bound (settle the session first), no transport, protocol client or
// database access objects (a test that needs them binds its own, or gives its own link and databases), a
// table-name map of its own (the program folder's), no scan of other programs' hot keys and no keyboard
// hooks.
struct DmRequired {
    std::string appPath;
    qx::TSessionState& session;
    qx::IClock& clock;
    qx::platform::IHotKeys& hotKeys;
    qx::platform::ILockDown& lockDown;
    qx::platform::IProcesses& processes;
    qx::TAnswerLogState& answerLog;
    qx::IMessagePresenter& presenter;
    qx::TQXConfig& config;
    qx::IEncryptFactory& encrypt;
};

// For a test that does not look at them: a presenter that records and a configuration read from
// no file.
struct DmServices {
    qx::TRecordingMessagePresenter presenter;
    qx::TQXConfig config;
};

qx::TdmMainDeps RequiredDmDeps(const DmRequired& given);

}  // namespace qxtest
