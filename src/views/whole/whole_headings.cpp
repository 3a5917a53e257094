/*
 * Chooses the heading for a numbered sub-item from the exam language and builds the full-score
 * title. Ordinals come from fixed word tables indexed by k - 1, and a number outside its table is
 * written in digits, so a long run still gets headings. The functions keep no state between calls.
 * A heading carries a flag telling the caller whether its text is plain or RTF.
 */
#include "views/whole/whole_headings.h"

#include "base/convert.h"

namespace qx {

const std::array<const char*, 5> cst_ordername = {"Premier paragraphe", "Deuxième paragraphe",
                                                  "Troisième paragraphe", "Quatrième paragraphe",
                                                  "Cinquième paragraphe"};

// The words are code page 1256 bytes: الأول: / الثاني: / الثالث:
const std::array<const char*, 3> cst_ordername_arab = {
    "{\\rtf1\\ansi\\ansicpg1256\\deff0{\\fonttbl{\\f0\\fnil\\fcharset178 Arial;}}"
    "\\pard\\rtlpar\\qr\\rtlch\\f0\\b\\fs30 \\'c7\\'e1\\'c3\\'e6\\'e1:\\par}",
    "{\\rtf1\\ansi\\ansicpg1256\\deff0{\\fonttbl{\\f0\\fnil\\fcharset178 Arial;}}"
    "\\pard\\rtlpar\\qr\\rtlch\\f0\\b\\fs30 \\'c7\\'e1\\'cb\\'c7\\'e4\\'ed:\\par}",
    "{\\rtf1\\ansi\\ansicpg1256\\deff0{\\fonttbl{\\f0\\fnil\\fcharset178 Arial;}}"
    "\\pard\\rtlpar\\qr\\rtlch\\f0\\b\\fs28 \\'c7\\'e1\\'cb\\'c7\\'e1\\'cb:\\par}",
};

namespace {

const std::array<const char*, 20> kEnglish = {"One",     "Two",       "Three",    "Four",     "Five",
                                              "Six",     "Seven",     "Eight",    "Nine",     "Ten",
                                              "Eleven",  "Twelve",    "Thirteen", "Fourteen", "Fifteen",
                                              "Sixteen", "Seventeen", "Eighteen", "Nineteen", "Twenty"};

const std::array<const char*, 20> kChinese = {"一",   "二",   "三",   "四",   "五",   "六",   "七",
                                              "八",   "九",   "十",   "十一", "十二", "十三", "十四",
                                              "十五", "十六", "十七", "十八", "十九", "二十"};

}  // namespace

std::string QX_BuiltInLanguageCString(int languageid) {
    if (languageid >= 0 && languageid <= 5) return "1";
    if (languageid == 6 || languageid == 7) return "0";
    return {};
}

TSubItemHeading QX_GenCompQuestionOrderIDString(int k, int languageid, const std::string& examLevel,
                                                const std::string& languageCString) {
    if (languageid < 0 || languageid > 15) return {};
    // An empty value lets the heading through; "0" gives an empty one. So with language 6 and k =
    // 3, "" yields "Text 3", while the built-in "0" yields nothing.
    if (!languageCString.empty() && languageCString[0] != '1') return {};
    const std::string n = std::to_string(k);
    // Guards the English and Chinese tables, which both hold 20 words; the French and Arabic
    // tables are shorter and have their own range checks.
    const bool inTable = k >= 1 && k <= 20;
    switch (languageid) {
    case 1: return {std::string("Passage ") + (inTable ? kEnglish[k - 1] : n)};
    case 2: return {"文章" + n};
    case 3:
        // At this level k = 3 gives "Troisième paragraphe" and k = 6 gives "Paragraphe 6"; at
        // other levels k = 3 gives "Message 3".
        if (examLevel == "二级") {
            if (k >= 1 && k <= 5) return {cst_ordername[k - 1]};
            return {"Paragraphe " + n};
        }
        return {"Message " + n};
    case 4:
        // The flag must go with these texts, or the RTF codes would be shown as they stand. From k
        // = 4 the heading is plain text, "Passage 4".
        if (k >= 1 && k <= 3) return {cst_ordername_arab[k - 1], true};
        return {"Passage " + n};
    case 5: return {"Отрывок " + n};
    case 6: return {"Text " + n};
    case 7: return {"Diálogo " + n};
    // Reached by ids 0 and 8 to 15: k = 12 gives "（十二）" and k = 21 gives "（21）".
    default: return {"（" + (inTable ? std::string(kChinese[k - 1]) : n) + "）"};
    }
}

std::string QX_WholePaperTitle(double totalScore) { return "(  满分" + FloatToStr(totalScore) + "分)"; }

}  // namespace qx
