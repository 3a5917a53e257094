#pragma once
// Stopping the guard daemon at start-up. The guard names its command socket in its INI beside the
// program ([config] handle, a socket name in the socket folder); the client asks it to quit over
// that socket and ends it by force only when it does not go within the bounded tries.
#include "appcore/window_messages.h"
#include "link/datamodule/dm_halves.h"
#include "model/services/run_way.h"

#include <QString>

#include <functional>
#include <string>
#include <vector>

namespace qx {

namespace platform {
class IProcesses;
}

struct TDmGuardDeps {
    platform::IProcesses* processes = nullptr;
    std::string appPath;   // the program folder with a trailing "/"
    QString socketFolder;  // the guard's socket folder; empty: the user's private runtime folder
    // Lets the message loop run for the milliseconds; default: events processed until then.
    std::function<void(int ms)> sleep;
    std::function<std::string()> timeText;  // "yyyy-mm-dd hh:nn:ss" for trace lines
    bool testing = false;                   // automatic tests: the guard is left alone
    TRunRules rules;                        // start.log is written only with the room's link
    std::function<bool()> initFirewall;
};

class TDmGuard : public IDmGuard {
public:
    explicit TDmGuard(TDmGuardDeps deps) : m_d(std::move(deps)) {}

    // 1 once the guard is gone, 255 after the last try, 252 on an error.
    int StopGuard();
    bool CheckAndEmptyUpPath() override;
    bool QX_InitFirewall() override { return m_d.initFirewall ? m_d.initFirewall() : true; }

    const std::vector<std::string>& Trace() const { return m_trace; }

    static constexpr int kTries = 21;

private:
    bool guardRuns();
    QString guardSocket();
    void trace(const std::string& source, const std::string& text);
    void sleep(int ms);

    TDmGuardDeps m_d;
    std::vector<std::string> m_trace;
};

}  // namespace qx
