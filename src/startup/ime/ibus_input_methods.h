#pragma once
// The input methods of a running IBus daemon (the GNOME desktop's input-method service), over
// IBus's own D-Bus bus: the user's enabled engines with their languages, the global engine, and
// switching it.
#include "platform/input/input_methods.h"

#include <QString>

#include <functional>
#include <string>
#include <vector>

namespace qx {

// IBus's bus address: IBUS_ADDRESS when set, else the address file IBus writes for this display
// ($XDG_CONFIG_HOME/ibus/bus/<machine id>-<host>-<display number>, host "unix" for a local
// display); empty when neither names one.
QString QX_IBusAddress();

class TIBusInputMethods : public platform::IInputMethods {
public:
    std::vector<platform::InputMethodInfo> List() override;
    std::string Current() override;
    bool Activate(const std::string& id) override;
    std::string LastError() override { return m_lastError; }

    // The names of the enabled engines; none: IBus's own settings (QX_IBusPreloadEngines).
    std::function<std::vector<std::string>(std::string* why)> preloadEngines;

private:
    bool connect();
    QString m_address;
    std::string m_lastError;
};

}  // namespace qx
