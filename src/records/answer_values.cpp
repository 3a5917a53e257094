/*
 * Converts between what the widgets show and the strings kept for an answer: checked options to
 * letters and back, judge captions to "1" or "0", blanks to one "$"-separated string and back. A
 * further step turns shown letters into the bank's letters through the question's option order.
 * The functions share no changing state, so no order of calls is needed.
 */
#include "records/answer_values.h"

#include <cctype>

namespace qx {

const std::array<TJudgeDesc, 4> CST_JudgeDesc{{
    {"对", "错"},
    {"正确", "错误"},
    {"A", "B"},
    {"√", "×"},
}};

std::string OptionLetter(int index) {
    if (index < 0 || index > 5) return {};
    return std::string(1, static_cast<char>('A' + index));
}

std::string SingleChoiceValue(const std::vector<bool>& checked) {
    for (size_t i = 0; i < checked.size(); ++i)
        if (checked[i]) return OptionLetter(static_cast<int>(i));
    return {};
}

std::string MultiChoiceValue(const std::vector<bool>& checked) {
    std::string out;
    for (size_t i = 0; i < checked.size(); ++i)
        if (checked[i]) out += OptionLetter(static_cast<int>(i));
    return out;
}

// Works on neighbours only: "aAB" becomes "AB", while "ABA" and a lone "a" stay. A run always
// leaves one letter behind, so collapsing it cannot bring two other equal letters together, and
// one pass over A..G is enough.
std::string ReplaceAns(std::string sAns) {
    for (char c = 'A'; c <= 'G'; ++c) {
        for (;;) {
            // Case-insensitive search for the doubled letter; repeat until none is left.
            size_t pos = std::string::npos;
            for (size_t i = 0; i + 1 < sAns.size(); ++i) {
                if (std::toupper(static_cast<unsigned char>(sAns[i])) == c &&
                    std::toupper(static_cast<unsigned char>(sAns[i + 1])) == c) {
                    pos = i;
                    break;
                }
            }
            if (pos == std::string::npos) break;
            sAns.replace(pos, 2, 1, c);
        }
    }
    return sAns;
}

// The result points into the argument's text and must not outlive it.
static std::string_view Trim(std::string_view s) {
    const char* ws = " \t\r\n";
    size_t b = s.find_first_not_of(ws);
    if (b == std::string_view::npos) return {};
    size_t e = s.find_last_not_of(ws);
    return s.substr(b, e - b + 1);
}

std::string JudgeValue(std::string_view caption, int judgeQuestDescType) {
    if (judgeQuestDescType < 0 || judgeQuestDescType >= static_cast<int>(CST_JudgeDesc.size()))
        judgeQuestDescType = 0;
    return Trim(caption) == CST_JudgeDesc[static_cast<size_t>(judgeQuestDescType)].right ? "1" : "0";
}

std::vector<bool> RestoredChoice(std::string_view saved, int optionCount, bool multi) {
    std::vector<bool> chosen;
    for (int i = 0; i < optionCount; ++i) {
        const std::string letter = OptionLetter(i);
        // An empty letter must be ruled out first: searching for "" succeeds on any text and would
        // mark each option past the sixth as chosen.
        chosen.push_back(!letter.empty() &&
                         (multi ? saved.find(letter) != std::string_view::npos : saved == letter));
    }
    return chosen;
}

std::string FillCurrentAnswer(const std::vector<std::string>& blanks) {
    std::string s;
    for (const auto& b : blanks) s += "$" + b;
    return s;
}

std::string FillReportedValue(const std::vector<std::string>& blanks) {
    std::string s = FillCurrentAnswer(blanks);
    return s.empty() ? s : s.substr(1);
}

std::vector<std::string> SplitFillAnswer(std::string_view saved) {
    std::vector<std::string> items;
    if (saved.empty()) return items;
    // With the leading "$" added, "a$b" is cut into "", "a" and the rest "b", so item 0 is the
    // empty piece before the first "$". s has to outlive rest, which only views it.
    std::string s = saved.front() == '$' ? std::string(saved) : "$" + std::string(saved);
    std::string_view rest = s;
    for (;;) {
        size_t p = rest.find('$');
        if (p == std::string_view::npos) break;
        items.emplace_back(rest.substr(0, p));
        rest.remove_prefix(p + 1);
    }
    if (!rest.empty()) items.emplace_back(rest);
    return items;
}

std::string FillBlankText(const std::vector<std::string>& items, size_t blankIndex) {
    return blankIndex + 1 < items.size() ? items[blankIndex + 1] : std::string();
}

// Already the item index: offset 3 and blank 1 give item 5. FillBlankText adds 1 itself, so this
// result is not a blankIndex for it.
size_t GroupBlankItem(size_t groupBlankOffset, size_t blankIndex) {
    return groupBlankOffset + blankIndex + 1;
}

std::string JudgeShownLetters(std::string_view value) {
    if (value.empty()) return {};
    return value == "1" ? "A" : "B";
}

std::string PenAnswerValue(const std::string& questionId) { return questionId + ".qtxd"; }

std::string EditorShownLetters(std::string_view value) { return value.empty() ? "" : "A"; }

// With the order "CAB", shown "B" is at position 1 and gives "A"; a letter past last or past the
// end of the order comes back unchanged.
static std::string MapLetter(char shown, std::string_view optionOrders, char last) {
    if (shown >= 'A' && shown <= last) {
        size_t pos = static_cast<size_t>(shown - 'A');
        if (pos < optionOrders.size()) return std::string(1, optionOrders[pos]);
    }
    return std::string(1, shown);
}

std::string SingleChoiceBankLetters(std::string_view shown, std::string_view optionOrders) {
    if (shown.empty()) return {};
    return MapLetter(shown.front(), optionOrders, 'F');
}

// The letters follow the shown order and are not sorted: "AB" with "CAB" gives "CA".
std::string MultiChoiceBankLetters(std::string_view shown, std::string_view optionOrders) {
    std::string out;
    for (char c : shown) out += MapLetter(c, optionOrders, 'G');
    return out;
}

// At 10:15:07, adding "B" to "A=101500" gives "A=101500;B=101507"; an empty value is logged as
// "=101507".
void AppendChoiceLog(std::string& log, std::string_view value, TDateTime now) {
    if (!log.empty()) log += ";";
    log += value;
    log += "=";
    log += FormatDateTime("hhnnss", now);
}

}  // namespace qx
