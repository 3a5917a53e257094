#pragma once
// The desktop's input-method service, whichever runs: Fcitx 5 when it answers with input methods,
// else IBus. With neither, the list is empty and LastError names both services and why each gave
// nothing, which the input-method test shows.
#include "platform/input/input_methods.h"

#include <memory>

namespace qx {

class TDesktopInputMethods : public platform::IInputMethods {
public:
    // The two services (the real ones by default; tests hand in others).
    TDesktopInputMethods(std::unique_ptr<platform::IInputMethods> fcitx = nullptr,
                         std::unique_ptr<platform::IInputMethods> ibus = nullptr);
    ~TDesktopInputMethods() override;

    std::vector<platform::InputMethodInfo> List() override;
    std::string Current() override;
    bool Activate(const std::string& id) override;
    std::string LastError() override { return m_lastError; }
    // The service that gave the last list: "Fcitx 5", "IBus" or "".
    const std::string& Service() const { return m_serviceName; }

private:
    platform::IInputMethods* chosen();
    std::unique_ptr<platform::IInputMethods> m_fcitx, m_ibus;
    platform::IInputMethods* m_service = nullptr;
    std::string m_serviceName, m_lastError;
};

}  // namespace qx
