/*
 * Walks the ANSI bytes of each line with a small in-word state, where a space, a double-byte
 * character or the end of the line closes a word. Both public counters share this walk and differ
 * only in whether the lead bytes A1, A7 and A8 join the word around them.
 */
#include "views/editors/word_count.h"

#include "base/codepage.h"

namespace qx {

namespace {

int CountWords(const std::vector<std::string>& lines, int& iEnCnt, int& iCnCnt, bool joinPunctuation) {
    iEnCnt = 0;
    iCnCnt = 0;
    for (const std::string& line : lines) {
        const std::string b = toAnsi(line);
        bool inWord = false;
        for (size_t i = 0; i < b.size(); ++i) {
            const auto c = static_cast<unsigned char>(b[i]);
            const bool joins = joinPunctuation && (c == 0xA1 || c == 0xA7 || c == 0xA8);
            if (c >= 0x80 && !joins) {
                ++iCnCnt;
                ++i;  // the trail byte
                // The character also ends the word before it: "ab中cd" gives two words and one
                // character, total 3.
                if (inWord) ++iEnCnt;
                inWord = false;
            } else if (joins) {
                inWord = true;
                if (i + 1 < b.size()) ++i;
            } else if (c == ' ') {
                // Only a space separates words; a tab counts as part of one.
                if (inWord) ++iEnCnt;
                inWord = false;
            } else {
                inWord = true;
            }
        }
        if (inWord) ++iEnCnt;
    }
    return iEnCnt + iCnCnt;
}

}  // namespace

int QX_CalcWordQty(const std::vector<std::string>& lines, int& iEnCnt, int& iCnCnt) {
    return CountWords(lines, iEnCnt, iCnCnt, true);
}

int QX_CalcWordQty2(const std::vector<std::string>& lines, int& iEnCnt, int& iCnCnt) {
    return CountWords(lines, iEnCnt, iCnCnt, false);
}

std::string WordCountCaption(int total) { return "已输入" + std::to_string(total) + "个单词 "; }

}  // namespace qx
