#pragma once
// The input methods of a running Fcitx 5, over the session D-Bus: the current group's input
// methods with their languages, the active one, and switching.
#include "platform/input/input_methods.h"

namespace qx {

class TFcitxInputMethods : public platform::IInputMethods {
public:
    std::vector<platform::InputMethodInfo> List() override;
    std::string Current() override;
    bool Activate(const std::string& id) override;
    std::string LastError() override { return m_lastError; }

private:
    std::string m_lastError;
};

}  // namespace qx
