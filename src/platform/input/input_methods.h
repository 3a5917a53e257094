#pragma once
// The input methods the desktop offers (keyboard layouts and input-method engines), the active
// one, and switching between them. The desktop's input-method framework answers through an
// implementation installed by the GUI layer; without one the list is empty.
#include <cstdint>
#include <string>
#include <vector>

namespace qx::platform {

struct InputMethodInfo {
    std::string id;        // the framework's own name ("pinyin", "keyboard-de")
    std::string name;      // what the examinee reads
    std::string language;  // language tag ("zh_CN", "de"); "" when the framework gives none
};

class IInputMethods {
public:
    virtual ~IInputMethods() = default;
    // The input methods enabled for this user, in the framework's order; empty when no framework
    // answers (the reason in LastError).
    virtual std::vector<InputMethodInfo> List() = 0;
    // The id of the active input method; "" when unknown.
    virtual std::string Current() = 0;
    virtual bool Activate(const std::string& id) = 0;
    virtual std::string LastError() = 0;
};

// No framework: an empty list, nothing active, every switch refused.
class NoInputMethods : public IInputMethods {
public:
    std::vector<InputMethodInfo> List() override { return {}; }
    std::string Current() override { return {}; }
    bool Activate(const std::string&) override { return false; }
    std::string LastError() override { return "no input-method framework"; }
};

// For tests: a fixed list; Activate records the id and makes it current unless refused.
class FakeInputMethods : public IInputMethods {
public:
    std::vector<InputMethodInfo> List() override { return methods; }
    std::string Current() override { return current; }
    bool Activate(const std::string& id) override {
        activations.push_back(id);
        if (refuseActivate) return false;
        current = id;
        return true;
    }
    std::string LastError() override { return lastError; }

    std::vector<InputMethodInfo> methods;
    std::string current;
    std::vector<std::string> activations;
    bool refuseActivate = false;
    std::string lastError;
};

// The four-digit language identifier of a keyboard layout for a language tag ("zh_CN" → 0x0804,
// "de" → 0x0407); 0 for a language without one here.
uint16_t QX_LanguageLayoutCode(const std::string& languageTag);

// The process-wide input methods (NoInputMethods unless one is installed; not owned).
IInputMethods& InputMethods();
void SetInputMethods(IInputMethods* methods);

}  // namespace qx::platform
