#include "startup/ime/qx_ime.h"

#include "base/codepage.h"
#include "base/strings.h"
#include "model/config/ini_reader_writer.h"

#include <cstdio>
#include <filesystem>

namespace qx {

TQXImeTable QX_DefaultImeTable() {
    TQXImeTable t{};
    t[0] = {"0804", "汉语", "000", "1"};
    t[1] = {"0409", "US     英语", "015,029,057,002,044,071,043,001", "1"};
    t[2] = {"0411", "Japanese 日语", "017,059,031,004,046,072,045,003", "1"};
    t[3] = {"040C,0C0C", "French  法语", "023,065,037,010,052,073,009,051", "1"};
    t[4] = {"0C01", "Arabic (101) 阿拉伯语", "027,069,041,014,056,074,013,055", "1"};
    t[5] = {"0419", "Russian  俄语", "019,061,006,048,079,005,047", "1"};
    t[6] = {"0407", "German 德语", "021,063,008,050,080,049,007", "0"};
    t[7] = {"0C0A", "Spanish 西班牙语", "025,067,012,054,081,011,053", "0"};
    return t;
}

TQXImeTable QX_ReadImeTable(const std::string& iniFile) {
    TQXImeTable t{};
    TMemIniFile ini(iniFile);
    for (int i = 0; i < 16; ++i) {
        const std::string n = std::to_string(i);
        t[i].code = ini.ReadString("keyBoardList", n, "");
        t[i].name = ini.ReadString("keyBoardList", "N" + n, "");
        t[i].modules = ini.ReadString("keyBoardList", "M" + n, "");
        t[i].cstring = ini.ReadString("keyBoardList", "C" + n, "");
    }
    return t;
}

bool QX_ModuleListContains(const std::string& modules, const std::string& moduleId) {
    const std::string id = Trim(moduleId);
    if (id.empty()) return false;
    for (const std::string& item : SplitStrict(modules, ','))
        if (Trim(item) == id) return true;
    return false;
}

std::string QX_HandleText(uint32_t handle) {
    char buf[9];
    std::snprintf(buf, sizeof buf, "%08X", handle);
    return buf;
}

TQXIme::TQXIme(platform::IInputMethods& methods) : m_methods(methods) {}

std::string TQXIme::LastError() const { return ims().LastError(); }

void TQXIme::log(const std::string& text) const {
    if (LOGFunc) LOGFunc(text);
}

const std::vector<TImeEntry>& TQXIme::QX_GetImeList(bool /*bCheck*/) {
    FImes2.clear();
    try {
        const auto list = ims().List();
        if (list.empty()) log("QX_GetImeList: " + ims().LastError());
        for (size_t j = 0; j < list.size() && j < 64; ++j) {
            const auto& m = list[j];
            const uint16_t code = platform::QX_LanguageLayoutCode(m.language);
            // A plain keyboard layout carries its language twice, an input-method engine an
            // engine number of its own in the high word.
            const uint32_t hi = StartsText("keyboard-", m.id) || StartsText("xkb:", m.id)
                                    ? code
                                    : static_cast<uint32_t>(0xE000 + j);
            FImes2.push_back({m.name.empty() ? m.id : m.name, (hi << 16) | code, m.id});
        }
    } catch (const std::exception& e) {
        // Reported to the log only: a code number in front of the examinee helps nobody.
        log(std::string("QX_GetImeList ERROR: ") + e.what());
    }
    return FImes2;
}

uint32_t TQXIme::ActiveHandle() {
    const std::string cur = ims().Current();
    if (cur.empty()) return 0;
    for (const auto& e : FImes2)
        if (e.id == cur) return e.handle;
    return 0;
}

std::string TQXIme::QX_CurrentInputName() {
    if (FImes2.empty()) QX_GetImeList(false);
    const std::string cur = ims().Current();
    for (auto it = FImes2.rbegin(); it != FImes2.rend(); ++it)
        if (it->id == cur) {
            sCurrentImeName = it->name;
            return it->name;
        }
    return sCurrentImeName;
}

bool TQXIme::QX_Ime_Switch2(uint32_t handle) {
    for (const auto& e : FImes2)
        if (e.handle == handle) {
            if (ims().Activate(e.id)) return true;
            log("QX_Ime_Switch2 ERR " + QX_HandleText(handle) + " " + ims().LastError());
            return false;
        }
    return false;
}

bool TQXIme::QX_Ime_Switch(int index) {
    if (index < 0 || index >= static_cast<int>(FImes2.size()) || FImes2[index].name.empty()) return false;
    if (!ims().Activate(FImes2[index].id)) {
        log("QX_Ime_Switch ERR " + FImes2[index].id + " " + ims().LastError());
        return false;
    }
    sCurrentImeName = FImes2[index].name;
    return true;
}

bool TQXIme::QX_Ime_Switch(const std::string& name) {
    for (size_t i = 0; i < FImes2.size(); ++i)
        if (FImes2[i].name == name) return QX_Ime_Switch(static_cast<int>(i));
    return false;
}

TImeMenu QX_BuildImeMenu(TQXIme& ime, const TQXImeTable& table, const std::string& moduleId,
                         int moduleIDLanguageID) {
    TImeMenu menu;
    menu.moduleIDLanguageID = moduleIDLanguageID;
    const auto& list = ime.QX_GetImeList(false);
    if (list.empty()) return menu;
    const uint32_t active = ime.ActiveHandle();
    ime.sCurrentImeName.clear();
    for (int i = 0; i < static_cast<int>(table.size()); ++i) {
        const TQXIME_Record& row = table[i];
        // Whole items only: "05" is no module of "050,051".
        if (!row.modules.empty() && QX_ModuleListContains(row.modules, moduleId)) menu.moduleIDLanguageID = i;
        if (i != 0 && i != menu.moduleIDLanguageID) continue;
        for (const std::string& rawCode : SplitStrict(row.code, ',')) {
            const std::string code = UpperCase(Trim(rawCode));
            if (code.empty() && row.name.empty()) continue;
            for (size_t j = 0; j < list.size(); ++j) {
                const std::string hex = QX_HandleText(list[j].handle);
                if (code.empty() || hex.substr(4) != code) continue;
                TImeMenuItem item;
                item.caption = list[j].name;
                item.objectName = "mi_ime_" + std::to_string(j) + "_" + hex;
                item.tag = static_cast<int>(j);
                item.checked = active != 0 && list[j].handle == active;
                if (item.checked) ime.sCurrentImeName = item.caption;
                menu.items.push_back(item);
            }
        }
    }
    menu.currentName = ime.sCurrentImeName;
    return menu;
}

}  // namespace qx
