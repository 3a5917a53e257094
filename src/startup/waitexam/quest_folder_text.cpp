/*
 * Builds the RTF text that names the examinee's folder and puts it into question descriptions. One
 * function makes the escaped folder text from the disk setting, the other swaps it in for the two
 * encoded spellings of the folder word. Both work on strings alone and keep no state, so one
 * folder text can serve every question of a paper.
 */
#include "startup/waitexam/quest_folder_text.h"

#include "base/paths.h"
#include "base/strings.h"

#include <cstdint>

namespace qx {

std::string QX_FitQuestFolderText(const std::string& stuDirectoryDisk, const std::string& virtualDisk,
                                  const std::string& stuRealDir, const std::string& studentNo) {
    const auto escape = [](const std::string& s) {
        // RTF specials; characters beyond ASCII as \uN? (UTF-16 units).
        std::string out;
        for (size_t i = 0; i < s.size();) {
            const unsigned char c = static_cast<unsigned char>(s[i]);
            if (c == '\\' || c == '{' || c == '}') {
                out += '\\';
                out += static_cast<char>(c);
                ++i;
                continue;
            }
            if (c < 0x80) {
                out += static_cast<char>(c);
                ++i;
                continue;
            }
            int len = (c >= 0xF0) ? 4 : (c >= 0xE0) ? 3 : (c >= 0xC0) ? 2 : 1;
            // The mask keeps the payload bits of the lead byte: 0x1F for two bytes, 0x0F for
            // three, 0x07 for four. E8 80 83 gives 8, then 0x200, then 0x8003.
            uint32_t cp = (len == 1) ? c : (c & (0x3F >> (len - 1)));
            for (int k = 1; k < len && i + k < s.size(); ++k)
                cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
            i += len;
            const auto unit = [&out](uint32_t u) {
                out += "\\u" + std::to_string(static_cast<int16_t>(u)) + "?";
            };
            // Beyond 16 bits a surrogate pair is needed: 0x1F600 becomes 0xD83D and 0xDE00.
            if (cp >= 0x10000) {
                cp -= 0x10000;
                unit(0xD800 + (cp >> 10));
                unit(0xDC00 + (cp & 0x3FF));
            } else {
                unit(cp);
            }
        }
        return out;
    };
    if (SameText(stuDirectoryDisk, "virtual")) return escape(virtualDisk) + ":\\\\ ";
    return escape(AddDirSuffix(stuRealDir)) + escape(studentNo) + "/ ";
}

std::string QX_FitQuestDescription(const std::string& rtf, const std::string& folderText) {
    static const char* const kWords[] = {
        R"(\'bf\'bc\'c9\'fa\'ce\'c4\'bc\'fe\'bc\'d0)",
        R"(\'bf\'bc\cf0\'c9\'fa\'ce\'c4\'bc\'fe\'bc\'d0)",
    };
    std::string out = rtf;
    for (const char* w : kWords) out = ReplaceAllText(out, w, " " + folderText);
    return out;
}

}  // namespace qx
