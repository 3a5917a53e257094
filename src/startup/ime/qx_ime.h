#pragma once
// The input-method manager: the language table, the input methods the desktop offers with their
// layout handles, the menu of those that belong to Chinese and to the exam module's language,
// switching, the active name, and the word count of typed text.
#include "platform/input/input_methods.h"

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace qx {

struct TQXIME_Record {
    std::string code;     // layout codes, four hexadecimal digits each, joined by ","
    std::string name;     // display name
    std::string modules;  // three-digit module ids joined by ","
    std::string cstring;  // "1": sub-items numbered in the language's style
};
using TQXImeTable = std::array<TQXIME_Record, 16>;

// Rows 0-7 filled, 8-15 empty.
TQXImeTable QX_DefaultImeTable();
// Section [keyBoardList] of a test configuration: key i (codes), "N"i, "M"i, "C"i for i = 0..15.
TQXImeTable QX_ReadImeTable(const std::string& iniFile);
// True when moduleId is one whole item of the comma-separated list (blanks around items ignored).
bool QX_ModuleListContains(const std::string& modules, const std::string& moduleId);

// One usable input method: its name and its layout handle (the language identifier in the low
// word), with the framework's id to switch to it.
struct TImeEntry {
    std::string name;
    uint32_t handle = 0;
    std::string id;
};
// Eight upper-case hexadecimal digits.
std::string QX_HandleText(uint32_t handle);

class TQXIme {
public:
    // The desktop's input methods this manager lists and switches (not owned).
    explicit TQXIme(platform::IInputMethods& methods);

    // Re-reads the list from the desktop (FImes2). Errors go to LOGFunc, never to the examinee.
    const std::vector<TImeEntry>& QX_GetImeList(bool bCheck);
    // The name of the active input method ("" when none is known).
    std::string QX_CurrentInputName();
    // Handle of the active input method; 0 when none.
    uint32_t ActiveHandle();
    bool QX_Ime_Switch2(uint32_t handle);
    bool QX_Ime_Switch(int index);
    bool QX_Ime_Switch(const std::string& name);

    std::vector<TImeEntry> FImes2;
    std::string sCurrentImeName;
    bool qx_bCTFInitOK = false;
    std::function<void(const std::string&)> LOGFunc;
    // Why the last list was empty (the services asked and their answers).
    std::string LastError() const;

private:
    void log(const std::string& text) const;
    platform::IInputMethods& ims() const { return m_methods; }
    platform::IInputMethods& m_methods;
};

// One item of the input-method menu.
struct TImeMenuItem {
    std::string caption;
    std::string objectName;  // "mi_ime_" + index + "_" + handle
    int tag = 0;             // index into FImes2
    bool checked = false;
};
struct TImeMenu {
    std::vector<TImeMenuItem> items;
    int moduleIDLanguageID = 0;  // the row of the module's language (unchanged when no row lists it)
    std::string currentName;     // the checked item's name, "" when none is active
};
// The menu for an examinee of moduleId: Chinese (row 0) and the module's language row.
TImeMenu QX_BuildImeMenu(TQXIme& ime, const TQXImeTable& table, const std::string& moduleId,
                         int moduleIDLanguageID);

}  // namespace qx
