/*
 * Fills the data module's dependency record by storing the addresses of the objects a test owns,
 * which must therefore outlive the record, and by binding stubs for the rest.
 */
#include "link/datamodule/support/dm_required_parts.h"

#include "model/config/table_info.h"
#include "model/services/session_state.h"

namespace qxtest {

qx::TdmMainDeps RequiredDmDeps(const DmRequired& given) {
    qx::TdmMainDeps d;
    d.appPath = given.appPath;
    d.session = &given.session;
    // The way the test's session reads (the exam room while it is not settled).
    d.way.Settle(given.session.Run().Way(), given.session.Run().StartedByLauncher());
    d.clock = &given.clock;
    d.hotKeys = &given.hotKeys;
    d.lockDown = &given.lockDown;
    d.processes = &given.processes;
    d.answerLog = &given.answerLog;
    d.presenter = &given.presenter;
    d.config = &given.config;
    d.encrypt = &given.encrypt;
    // The map is made once, when the lambda is created, so repeated calls, and calls through
    // copies of it, hand out the same shared map.
    d.tableNames = [map = std::make_shared<qx::TDB_TableInfo>()] { return map; };
    d.scanHotKeys = [] {};
    d.keyboardHooks = [](bool) {};
    d.makeTransport = [] { return nullptr; };
    d.makeProtocol = [] { return nullptr; };
    d.kwBal = [] { return nullptr; };
    d.kwPhotoBal = [] { return nullptr; };
    d.tkBal = [] { return nullptr; };
    d.createDBAccess = [](int) { return nullptr; };
    return d;
}

}  // namespace qxtest
