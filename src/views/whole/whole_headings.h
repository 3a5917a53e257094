#pragma once
// The texts the whole-paper view writes around the questions: the sub-item headings of a run of
// composite questions by exam language, and the full-score title. Plain functions, no widgets.
#include <array>
#include <string>

namespace qx {

// A sub-item heading: plain text, or (Arabic ordinals) a small RTF document to load as RTF.
struct TSubItemHeading {
    std::string text;
    bool rtf = false;
    bool operator==(const TSubItemHeading&) const = default;
};

// The French ordinals used for exam level "二级".
extern const std::array<const char*, 5> cst_ordername;
// The Arabic ordinals "first:", "second:", "third:" as right-to-left RTF documents (code page
// 1256, bold Arial, right-aligned).
extern const std::array<const char*, 3> cst_ordername_arab;

// The built-in "cstring" column of the input-method manager's language table: "1" where
// sub-items are numbered in the language's style (rows 0-5), "0" for German and Spanish (rows 6
// and 7), empty for the unused rows 8-15 and any other id.
std::string QX_BuiltInLanguageCString(int languageid);

// The heading of running number k (from 1) of a composite run, by exam language id.
// languageCString: the language's "cstring" in the language table; a non-empty value that does
// not begin with "1" switches headings off. examLevel: the question bank's exam level.
TSubItemHeading QX_GenCompQuestionOrderIDString(int k, int languageid, const std::string& examLevel,
                                                const std::string& languageCString);

// "(  满分" + total score + "分)".
std::string QX_WholePaperTitle(double totalScore);

}  // namespace qx
