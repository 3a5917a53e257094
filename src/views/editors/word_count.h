#pragma once
// Word counts of typed answers, shown under the written-answer editor. Lines are counted in the
// system ANSI code page, where a double-byte character is one Chinese character and the lead
// bytes of full-width punctuation, Cyrillic and phonetic letters belong to the word around them.
#include <string>
#include <vector>

namespace qx {

// English words plus Chinese characters; iEnCnt and iCnCnt receive the two counts.
int QX_CalcWordQty(const std::vector<std::string>& lines, int& iEnCnt, int& iCnCnt);
// The same, but every byte of 0x80 or more starts a Chinese character.
int QX_CalcWordQty2(const std::vector<std::string>& lines, int& iEnCnt, int& iCnCnt);

// "已输入%d个单词 " for a total.
std::string WordCountCaption(int total);

}  // namespace qx
