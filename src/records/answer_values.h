#pragma once
// Answer value strings of the question kinds, as reported to the session and kept in the answer
// list and the answer records. Pure functions so the widgets only read and set their state.
#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "base/datetime.h"

namespace qx {

// Option letter of option index 0..5 ("A".."F"); options beyond the sixth have none.
std::string OptionLetter(int index);

// Single choice: the letter of the checked option, "" when none is checked (also when the
// examinee cleared the choice) or when only an option without a letter is checked.
std::string SingleChoiceValue(const std::vector<bool>& checked);

// Multiple choice: the letters of the checked options in option order, each once.
std::string MultiChoiceValue(const std::vector<bool>& checked);

// The options a saved choice answer shows chosen when a view restores it: single choice the
// option whose letter is the answer, multiple choice every option whose letter the answer
// holds; an option without a letter never. saved: the stored answer trimmed, as views read it.
std::vector<bool> RestoredChoice(std::string_view saved, int optionCount, bool multi);

// Collapses every doubled letter A..G (either case) to the single letter.
std::string ReplaceAns(std::string sAns);

// Judge option texts indexed by JudgeQuestDescType; the first text of a pair means "right".
struct TJudgeDesc {
    const char* right;
    const char* wrong;
};
extern const std::array<TJudgeDesc, 4> CST_JudgeDesc;

// "1" when the trimmed caption equals the "right" text of the pair (exact, case-sensitive),
// else "0". A type outside 0..3 uses pair 0.
std::string JudgeValue(std::string_view caption, int judgeQuestDescType);

// Fill-in: the view's current answer, "$" + text1 + "$" + text2 ...
std::string FillCurrentAnswer(const std::vector<std::string>& blanks);
// Fill-in: the reported value, the blank texts joined by "$" without a leading "$".
std::string FillReportedValue(const std::vector<std::string>& blanks);
// Answer list of a saved fill-in value: "$a$b" and "a$b" both give {"", "a", "b"}; blank i of
// a question takes item i + 1. An empty value gives an empty list.
std::vector<std::string> SplitFillAnswer(std::string_view saved);
// Text of blank i from the answer list; "" when the list is shorter.
std::string FillBlankText(const std::vector<std::string>& items, size_t blankIndex);
// Item of blank i of a kind-10 sub-question, whose first blank is blank number
// groupBlankOffset of the whole group (the blanks of the group's earlier sub-questions).
size_t GroupBlankItem(size_t groupBlankOffset, size_t blankIndex);

// Written answer on the pen pad while its stroke file holds a stroke: the stroke file's name.
std::string PenAnswerValue(const std::string& questionId);

// Shown letters written to the answer record.
std::string JudgeShownLetters(std::string_view value);   // "" / "A" for "1" / "B"
std::string EditorShownLetters(std::string_view value);  // "A" when not empty, else ""

// Answer letters in the question bank's option order: shown letter A.. at position p maps to
// optionOrders[p]. Single choice maps the first letter (A..F), multiple choice every letter
// (A..G). A letter without a position in optionOrders is kept as shown.
std::string SingleChoiceBankLetters(std::string_view shown, std::string_view optionOrders);
std::string MultiChoiceBankLetters(std::string_view shown, std::string_view optionOrders);

// Appends value + "=" + HHMMSS of now to the answer log, ";"-separated.
void AppendChoiceLog(std::string& log, std::string_view value, TDateTime now);

}  // namespace qx
