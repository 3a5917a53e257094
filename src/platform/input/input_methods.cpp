/*
 * Maps a language tag to a keyboard layout code and holds the pointer through which callers reach
 * the input methods. The lookup tries whole tags first, then the language alone; the accessor
 * falls back to the empty implementation while nothing is installed.
 */
#include "platform/input/input_methods.h"

#include <algorithm>
#include <cctype>
#include <utility>

namespace qx::platform {

uint16_t QX_LanguageLayoutCode(const std::string& languageTag) {
    std::string t = languageTag;
    std::replace(t.begin(), t.end(), '-', '_');
    std::transform(t.begin(), t.end(), t.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    static const std::pair<const char*, uint16_t> exact[] = {
        {"zh_tw", 0x0404}, {"zh_hk", 0x0C04}, {"en_gb", 0x0809}, {"fr_ca", 0x0C0C}, {"ar_sa", 0x0401},
    };
    for (const auto& [tag, code] : exact)
        if (t == tag) return code;
    // "zh-CN" has become "zh_cn", which has no exact entry, so it is cut to "zh" and gives 0x0804.
    // Without an underscore the whole tag is kept.
    const std::string lang = t.substr(0, t.find('_'));
    static const std::pair<const char*, uint16_t> base[] = {
        {"zh", 0x0804}, {"en", 0x0409}, {"ja", 0x0411}, {"fr", 0x040C}, {"ar", 0x0C01},
        {"ru", 0x0419}, {"de", 0x0407}, {"es", 0x0C0A}, {"ko", 0x0412},
    };
    for (const auto& [tag, code] : base)
        if (lang == tag) return code;
    return 0;
}

namespace {
NoInputMethods g_none;
IInputMethods* g_current = nullptr;
}  // namespace

IInputMethods& InputMethods() { return g_current ? *g_current : g_none; }
void SetInputMethods(IInputMethods* methods) { g_current = methods; }

}  // namespace qx::platform
