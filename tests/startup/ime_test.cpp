// The input-method manager over a fake desktop list: the menu rows by module, whole-item module
// matching, switching, and the word count.
#include "startup/ime/qx_ime.h"
#include "views/editors/word_count.h"

#include <gmock/gmock.h>

namespace {

using ::testing::ElementsAreArray;

// Runs the input-method manager against an in-memory list of eight input methods instead of a real
// desktop. The fixture refills the fake before each test with pinyin active; the menu tests build
// their rows from it through the default table, and the switching test reads back from the fake
// what the manager activated. The module matching, the language codes and the word count are plain
// functions and need no fixture.
struct Ime : ::testing::Test {
    void SetUp() override {
        // The order is part of the test: index 2 must stay the German keyboard for
        // QX_Ime_Switch(2).
        fake.methods = {
            {"pinyin", "拼音", "zh_CN"},
            {"keyboard-us", "英语(美国)", "en"},
            {"keyboard-de", "德语", "de"},
            {"keyboard-fr", "法语", "fr"},
            {"keyboard-ca", "法语(加拿大)", "fr_CA"},
            {"wbx", "五笔字型", "zh_CN"},
            {"mozc", "Mozc", "ja"},
            {"keyboard-ru", "俄语", "ru"},
        };
        fake.current = "pinyin";
    }
    std::vector<std::string> captions(const qx::TImeMenu& m) {
        std::vector<std::string> out;
        for (const auto& i : m.items) out.push_back(i.caption);
        return out;
    }
    qx::platform::FakeInputMethods fake;
    // Declared after fake because members are constructed in order of declaration. SetUp fills the
    // list only after ime exists, so the manager has to read it on request.
    qx::TQXIme ime{fake};
};

TEST_F(Ime, MenuOffersChineseAndTheModulesLanguage) {
    struct Case {
        std::string module;
        int languageRow;
        std::vector<std::string> items;
    } cases[] = {
        {"050", 6, {"拼音", "五笔字型", "德语"}},                  // German module
        {"023", 3, {"拼音", "五笔字型", "法语", "法语(加拿大)"}},  // both French layouts
        {"015", 1, {"拼音", "五笔字型", "英语(美国)"}},
        {"000", 0, {"拼音", "五笔字型"}},
        {"999", 0, {"拼音", "五笔字型"}},  // in no row: Chinese only
        {"05", 0, {"拼音", "五笔字型"}},   // a part of "050" is no module id
    };
    for (const auto& c : cases) {
        const qx::TImeMenu m = qx::QX_BuildImeMenu(ime, qx::QX_DefaultImeTable(), c.module, 0);
        EXPECT_EQ(m.moduleIDLanguageID, c.languageRow) << c.module;
        EXPECT_THAT(captions(m), ElementsAreArray(c.items)) << c.module;
    }
}

TEST_F(Ime, MenuItemsCarryTheirIndexAndHandleAndTheActiveOneIsChecked) {
    const qx::TImeMenu m = qx::QX_BuildImeMenu(ime, qx::QX_DefaultImeTable(), "050", 0);
    ASSERT_EQ(m.items.size(), 3u);
    // The name joins the item's index and its eight-digit handle. The handle's last four digits
    // are the language code: 0804 for zh_CN, 0407 for de.
    EXPECT_EQ(m.items[0].objectName, "mi_ime_0_E0000804");
    EXPECT_TRUE(m.items[0].checked);
    EXPECT_EQ(m.items[2].objectName, "mi_ime_2_04070407");
    EXPECT_EQ(m.items[2].tag, 2);
    EXPECT_FALSE(m.items[2].checked);
    EXPECT_EQ(m.currentName, "拼音");
}

TEST_F(Ime, ModuleFoundInNoRowKeepsTheCallersLanguageRow) {
    EXPECT_EQ(qx::QX_BuildImeMenu(ime, qx::QX_DefaultImeTable(), "999", 6).moduleIDLanguageID, 6);
}

TEST_F(Ime, NoFrameworkGivesAnEmptyMenuAndALogLine) {
    qx::platform::NoInputMethods none;
    qx::TQXIme empty{none};
    std::vector<std::string> lines;
    empty.LOGFunc = [&](const std::string& l) { lines.push_back(l); };
    const qx::TImeMenu m = qx::QX_BuildImeMenu(empty, qx::QX_DefaultImeTable(), "050", 0);
    EXPECT_TRUE(m.items.empty());
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_THAT(lines[0], ::testing::HasSubstr("no input-method framework"));
}

TEST_F(Ime, SwitchingActivatesAndAFailureKeepsTheName) {
    ime.QX_GetImeList(false);
    EXPECT_TRUE(ime.QX_Ime_Switch(2));
    EXPECT_EQ(fake.current, "keyboard-de");
    EXPECT_EQ(ime.sCurrentImeName, "德语");
    EXPECT_EQ(ime.QX_CurrentInputName(), "德语");
    EXPECT_FALSE(ime.QX_Ime_Switch("没有这个输入法"));
    EXPECT_EQ(ime.sCurrentImeName, "德语");
    // Index 0 exists, so this failure comes from the activation itself; the unknown caption above
    // and index 99 below fail because there is no such entry.
    fake.refuseActivate = true;
    EXPECT_FALSE(ime.QX_Ime_Switch(0));
    EXPECT_EQ(ime.sCurrentImeName, "德语");
    EXPECT_FALSE(ime.QX_Ime_Switch(99));
}

TEST(ImeTable, ModuleListsMatchWholeItems) {
    EXPECT_TRUE(qx::QX_ModuleListContains("021,063,008,050,080", "050"));
    // Blanks around an item are ignored.
    EXPECT_TRUE(qx::QX_ModuleListContains("021, 050 ,080", "050"));
    EXPECT_FALSE(qx::QX_ModuleListContains("021,063,008,050,080", "05"));
    EXPECT_FALSE(qx::QX_ModuleListContains("021,063", ""));
}

TEST(ImeTable, LanguageCodesOfTheDesktopsTags) {
    EXPECT_EQ(qx::platform::QX_LanguageLayoutCode("zh_CN"), 0x0804);
    EXPECT_EQ(qx::platform::QX_LanguageLayoutCode("de-DE"), 0x0407);
    // The low ten bits hold the language, 0x0C for French, and the region sits above them: 3
    // shifted left by ten is 0xC00, together 0x0C0C.
    EXPECT_EQ(qx::platform::QX_LanguageLayoutCode("fr_CA"), 0x0C0C);
    EXPECT_EQ(qx::platform::QX_LanguageLayoutCode("ar"), 0x0C01);
    EXPECT_EQ(qx::platform::QX_LanguageLayoutCode("tlh"), 0);
}

TEST(WordCount, WordsAndChineseCharacters) {
    struct Case {
        std::vector<std::string> lines;
        int en, cn;
    } cases[] = {
        {{"abc 中文 de,f"}, 2, 2},
        {{"a。b"}, 1, 0},              // full-width punctuation (lead byte 0xA1) joins the letters
        {{"one two", "three"}, 3, 0},  // a word ends with its line
        {{"", "   "}, 0, 0},
        {{"x中y"}, 2, 1},
    };
    for (const auto& c : cases) {
        // Starting at -1 shows that both counts are written even when they are 0, as for the blank
        // lines. In "x中y" the Chinese character splits the letters: two words and one character,
        // so the call returns 3.
        int en = -1, cn = -1;
        EXPECT_EQ(qx::QX_CalcWordQty(c.lines, en, cn), c.en + c.cn) << c.lines[0];
        EXPECT_EQ(en, c.en) << c.lines[0];
        EXPECT_EQ(cn, c.cn) << c.lines[0];
    }
}

}  // namespace
