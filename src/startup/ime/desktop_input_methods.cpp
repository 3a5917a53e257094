#include "startup/ime/desktop_input_methods.h"

#include "startup/ime/fcitx_input_methods.h"
#include "startup/ime/ibus_input_methods.h"

namespace qx {

TDesktopInputMethods::TDesktopInputMethods(std::unique_ptr<platform::IInputMethods> fcitx,
                                           std::unique_ptr<platform::IInputMethods> ibus)
    : m_fcitx(fcitx ? std::move(fcitx) : std::make_unique<TFcitxInputMethods>()),
      m_ibus(ibus ? std::move(ibus) : std::make_unique<TIBusInputMethods>()) {}

TDesktopInputMethods::~TDesktopInputMethods() = default;

std::vector<platform::InputMethodInfo> TDesktopInputMethods::List() {
    m_lastError.clear();
    // Asked again each time: the examinee's desktop may start or change its service meanwhile.
    for (auto [service, name] : {std::pair{m_fcitx.get(), "Fcitx 5"}, std::pair{m_ibus.get(), "IBus"}}) {
        auto list = service->List();
        if (!list.empty()) {
            m_service = service;
            m_serviceName = name;
            return list;
        }
    }
    m_service = nullptr;
    m_serviceName.clear();
    m_lastError = "no input-method service answers: Fcitx 5 (" + m_fcitx->LastError() + "), IBus (" +
                  m_ibus->LastError() + ")";
    return {};
}

platform::IInputMethods* TDesktopInputMethods::chosen() {
    if (!m_service) List();
    return m_service;
}

std::string TDesktopInputMethods::Current() {
    platform::IInputMethods* s = chosen();
    return s ? s->Current() : std::string();
}

bool TDesktopInputMethods::Activate(const std::string& id) {
    platform::IInputMethods* s = chosen();
    if (!s) return false;
    const bool ok = s->Activate(id);
    m_lastError = ok ? std::string() : s->LastError();
    return ok;
}

}  // namespace qx
