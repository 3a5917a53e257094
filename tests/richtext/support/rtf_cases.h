/*
 * Offers a fixed list of named RTF texts through a single accessor, so that different tests can
 * run over the same inputs. A test loops over the list, feeds each text to the code it examines
 * and can use the name to say which case it is on. The entries carry no expected result: those are
 * kept elsewhere, so editing a text here also makes its recorded output out of date. Some entries
 * are well-formed and others deliberately are not, for example with groups left open at the end.
 */
#pragma once
// A range of RTF texts for tests that compare what the reader and the document builder make of
// them with outputs recorded earlier: bank texts, font and colour tables, code pages, Unicode
// escapes, formats, paragraphs, tables, pictures, destinations and broken input.
#include <string>
#include <vector>

namespace qxtest {

// One input with its label. Entries are filled by position, so the order of the two members has to
// match the braces in the list below.
struct RtfCase {
    // Points to a string literal, which lives as long as the program, so copying a case copies
    // only the pointer and needs no clean-up.
    const char* name;
    // Holds bytes, not characters: some cases contain raw GBK or control bytes that are not valid
    // UTF-8. The string is built from a plain literal and therefore ends at the first zero byte; a
    // case that needs one inside must pass a length as well.
    std::string rtf;
};

// The list is built on the first call and shared by all later ones. Since the function is inline,
// every source file that includes it sees the same object, and initialisation of the local static
// is thread-safe.
inline const std::vector<RtfCase>& RtfCases() {
    // A doubled backslash is one backslash in the RTF, so "\\'d6" is a four-character RTF escape,
    // while "\xd6" is a single raw byte. Adjacent literals are joined without a separator, and
    // some splits matter: a C++ hex escape swallows all hex digits that follow, so without the
    // break after "\x04" the "a" of "after" would become part of the number. That break also
    // leaves exactly the four raw bytes announced by \bin4. Keep such splits when rewrapping the
    // lines.
    static const std::vector<RtfCase> cases = {
        {"bank stem",
         "{\\rtf1\\ansi\\ansicpg936\\deff0\\deflang1033\\deflangfe2052{\\fonttbl{\\f0\\fnil\\fcharset134 "
         "\\'cb\\'ce\\'cc\\'e5;}}\r\n\\viewkind4\\uc1\\pard\\lang2052\\f0\\fs21 "
         "\\'b5\\'da1\\'cc\\'e2\\'a3\\'a8"
         "Windows\\'a3\\'a9\\tab \\{x\\}\\\\ \\u-10179?\\u-8704?\\par\r\nline two\\par\r\n}\r\n"},
        {"empty option",
         "{\\rtf1\\ansi\\ansicpg936\\deff0\\deflangcl1033\\deflangfe2052{\\fonttbl{"
         "\\f0\\froman\\fprq2\\fcharset0 "
         "Times New Roman;}{\\f1\\fnil\\fcharset134 \\'cb\\'ce\\'cc\\'e5;}}{\\*\\generator Msftedit "
         "5.41.21.2510;}\\viewkind4\\uc1\\pard\\kerning2\\f0\\fs21 \\lang2052\\kerning0\\f1\\par}"},
        {"paragraphs, right to left and a table",
         "{\\rtf1\\ansi\\ansicpg936\\deff0{\\fonttbl{\\f0\\fnil\\fcharset134 "
         "\\'cb\\'ce\\'cc\\'e5;}{\\f1\\fnil\\fcharset178 "
         "Arial;}}{\\colortbl ;\\red255\\green0\\blue0;}\\pard\\qc\\li300\\sb150\\f0\\fs28 "
         "\\'d6\\'d0{\\b\\cf1 "
         "\\'ce\\'c4}\\line x\\par\\pard\\rtlpar\\qr\\f1 \\'e3\\'d1\\'cd\\'c8\\'c7\\par"
         "\\trowd\\cellx1500\\cellx4500\\pard\\intbl\\f0 a\\cell\\pard\\intbl b\\cell\\row"
         "\\trowd\\cellx1500\\cellx4500\\pard\\intbl c\\cell\\pard\\intbl d\\cell\\row"
         "\\pard\\sl360\\slmult1 end\\par}"},
        {"character formats",
         "{\\rtf1\\ansi\\ansicpg936\\deff0{\\fonttbl{\\f0\\fnil\\fcharset134 "
         "\\'cb\\'ce\\'cc\\'e5;}{\\f1\\fswiss\\fcharset0 "
         "Arial;}}{\\colortbl ;\\red255\\green0\\blue0;\\red0\\green0\\blue255;}plain {\\b "
         "bold}{\\i\\f1\\fs32 italic}"
         "{\\ul under}{\\ulw w}{\\uldb d\\ulnone n}{\\strike gone\\strike0 back}{\\striked1 s}{\\cf1 "
         "red}{\\cb2 back}"
         "{\\highlight9 h}{\\chcbpat1 c}x{\\super 2\\nosupersub 3}{\\sub i}\\b on\\b0 off\\i\\ul\\plain "
         "plain\\fs7 "
         "small\\fs1 tiny\\f9 nofont}"},
        {"code pages of fonts and of the document",
         "{\\rtf1\\ansi\\ansicpg936{\\fonttbl{\\f0\\fnil\\fcharset134 "
         "\\'cb\\'ce\\'cc\\'e5;}{\\f1\\fnil\\fcharset204 Arial "
         "Cyr;}{\\f2\\fnil\\fcharset136 \\'b7\\'73\\'b2\\'d3\\'a9\\'fa\\'c5\\'e9;}{\\f3\\fnil\\fcharset128 "
         "MS Gothic;}"
         "{\\f4\\fnil\\fcharset0\\cpg1253 Greek;}{\\f5\\fnil\\fcharset2 Symbol;}{\\f6\\fnil\\fcharset0 "
         "Plain;}}"
         "\\f0 \\'d6\\'d0\\f1 \\'cf\\'f0\\f2 \\'a4\\'a4\\f3 \\'82\\'a0\\f4 \\'e1\\f5 \\'e1\\f6 \\'d6\\'d0"
         "\\ansicpg1252 \\'e9\\mac \\'8e\\pc \\'82\\pca \\'82\\ansicpg65001 \\'e4\\'b8\\'ad\\ansicpg0 z}"},
        {"Unicode escapes",
         "{\\rtf1\\uc1 \\u20013?\\u25991? {\\uc2 \\u20013\\'d6\\'d0x}{\\uc0 \\u25991\\u20013 "
         "y}\\u-10179?\\u-8704?"
         "\\u-10179? lone\\u20013{z}\\u20013\\b bold\\u65? \\u2?c}"},
        {"font names",
         "{\\rtf1{\\fonttbl{\\f0\\fnil\\fcharset134{\\*\\panose "
         "02010600030101010101}\\'cb\\'ce\\'cc\\'e5{\\*\\falt "
         "SimSun};}{\\f1 \\u23435?\\u20307? Uni;}{\\f2 Br\\{ace\\};}{\\f3\\fnil   Padded  ;}{\\f4 "
         "\\'01ctl\\tab x;}"
         "{\\f5 NoSemicolon}{\\f6\\fcharset134 \\'cb}}\\f0 a\\f1 b\\f2 c\\f3 d\\f4 e\\f5 f\\f6 g}"},
        {"destinations, fields and hidden text",
         "{\\rtf1{\\*\\generator W;}{\\info{\\title T}}{\\stylesheet{\\s0 Normal;}}{\\*\\unknown "
         "zz}{\\header head}"
         "see {\\field{\\*\\fldinst HYPERLINK \"http://x\"}{\\fldrslt here}} now a{\\v hidden}b\\v c\\v0 d"
         "{\\*\\bkmkstart m}{\\pn x}{\\*\\pntxta .}{\\*\\shppict kept}{\\nonshppict not}e}"},
        {"broken input",
         "{\\rtf1 \\'zz\\'4 a\\'01\\u2?b\\'0d\\'0a c\\bin4 \x01\x02\x03\x04"
         "after \\verylongcontrolwordthatgoesonandonandon1 "
         "x\\fs-5 y\\fs99999999999 z\\li-99999999999 w\\-\\:\\~\\_\\|q{\\b unclosed {\\i groups"},
        {"text after the document and line ends",
         "{\\rtf1 in\\\r\nnext\\\npar\r\n\r\nx\\line y\\tab z\\sect s\\page p}out"},
        {"raw bytes",
         "{\\rtf1\\ansi\\ansicpg936\\deff0{\\fonttbl{\\f0\\fnil\\fcharset134 Song;}}\\f0 \xd6\xd0\xce\xc4 "
         "\t\x01 a\xff "
         "\x81\x30\\'81\\par}"},
        {"special characters",
         "{\\rtf1 \\ldblquote a\\rdblquote\\emdash "
         "b\\endash\\bullet\\lquote\\rquote\\emspace\\enspace\\qmspace"
         "{\\v\\emdash\\line\\tab}end}"},
        {"paragraph properties",
         "{\\rtf1\\pard\\qr\\li100\\ri200\\fi-50\\sb10\\sa20\\sl-300 one\\par\\qj two\\par\\qd\\rtlpar "
         "three\\par"
         "\\pard\\ltrpar\\ql\\lin40\\rin30\\sl240\\slmult1 four\\par\\slmult0 five{\\pard\\qc "
         "inner\\par}six}"},
        {"tables",
         "{\\rtf1 before\\par\\trowd\\cellx1000\\cellx3000\\pard\\intbl a1\\cell\\pard\\intbl b1\\par "
         "second\\cell\\row"
         "\\trowd\\cellx1000\\cellx3000\\pard\\intbl a2\\cell\\pard\\intbl\\cell\\row"
         "\\trowd\\cellx500\\pard\\intbl n\\nestcell x\\cell\\row\\pard after\\par"
         "\\intbl orphan\\cell\\pard loose\\par\\trowd\\cellx99\\intbl last\\cell}"},
        {"a row that is never ended", "{\\rtf1\\trowd\\cellx100\\intbl a\\cell b\\cell c}"},
        {"pictures",
         "{\\rtf1 a{\\pict{\\*\\blipuid 0011}\\pngblip\\picw2\\pich1\\picwgoal600\\pichgoal300 "
         "89504e47\r\n0d0a1a0a}b"
         "{\\*\\shppict{\\pict\\jpegblip\\picw10\\pich10\\picscalex50\\picscaley200 "
         "ffd8}}{\\nonshppict{\\pict\\wmetafile8 "
         "0100}}{\\pict\\wmetafile8\\picw2540\\pich1270 010009}{\\pict\\pngblip\\bin4 \x89PNG}"
         "{\\pict\\emfblip 0 1 x 2}{\\pict\\macpict ab}{\\v{\\pict\\pngblip 00}}{\\b{\\pict\\pngblip{\\pict "
         "inner}11}}"
         "{\\pict\\wbitmap0\\picw2\\pich2\\wbmbitspixel1\\wbmplanes1\\wbmwidthbytes2 c0004000}"
         "{\\pict\\dibitmap0 28000000020000000100000001001800000000000800000000000000000000000000000000000000"
         "0000ff00ff000000}c}"},
        {"colour tables",
         "{\\rtf1{\\colortbl;\\red10\\green20\\blue30;\\red300;;\\blue5\\green-3;}{\\cf1 a}{\\cf2 b}{\\cf3 "
         "c}{\\cf4 d}"
         "{\\cf5 e}{\\cf99 f}{\\cb-1 g}}"},
        {"default font and plain",
         "{\\rtf1\\deff1{\\fonttbl{\\f0 Zero;}{\\f1 One;}}a{\\f0 b\\plain c}\\plain\\deff0 d}"},
        {"skipped characters after a Unicode escape",
         "{\\rtf1\\uc3 \\u20013\\'d6\\par x\\u20013 {y}\\u20013\\b\\i\\ul\\strike z{\\fonttbl{\\f0 "
         "\\u23435\\b\\i\\ul Fa;}}"
         "\\f0 q}"},
    };
    // The reference stays valid until the program ends, so callers can keep it or pointers to its
    // entries; being const, the list cannot be altered by one test and upset another.
    return cases;
}

}  // namespace qxtest
