// Answer value strings and save decisions of the question kinds.
#include <gtest/gtest.h>

#include "model/services/run_way.h"
#include "records/answer_values.h"
#include "records/save_decisions.h"

namespace qx {
namespace {

// The index in checked picks the letter: index 0 is A and index 5 is F. The single value is the
// letter of the first checked option, while the multi value joins the letters in option order, so
// options 0, 2 and 3 give "A" and "ACD".
TEST(ChoiceValues, LettersFollowOptionOrderEachOnce) {
    struct Case {
        std::vector<bool> checked;
        const char* single;
        const char* multi;
    };
    const Case cases[] = {
        {{}, "", ""},
        {{false, false, false, false}, "", ""},  // nothing chosen / choice cleared
        {{false, true, false, false}, "B", "B"},
        {{true, false, true, true}, "A", "ACD"},
        {{false, false, false, false, false, true}, "F", "F"},
        {{false, false, false, false, false, false, true}, "", ""},  // seventh option has no letter
        {{true, false, false, false, false, false, true}, "A", "A"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SingleChoiceValue(c.checked), c.single);
        EXPECT_EQ(MultiChoiceValue(c.checked), c.multi);
    }
}

// A run of the same letter shrinks to one upper-case letter. Matching ignores case, so "aA" counts
// as a double, and the shrinking goes on until no double is left, which is why "AAAA" ends as "A"
// and not "AA".
TEST(ChoiceValues, ReplaceAnsCollapsesDoubledLetters) {
    EXPECT_EQ(ReplaceAns("AAC"), "AC");
    EXPECT_EQ(ReplaceAns("aAC"), "AC");
    EXPECT_EQ(ReplaceAns("AAAA"), "A");
    EXPECT_EQ(ReplaceAns("GG"), "G");
    // H is outside the letters that collapse, while G just above still collapses.
    EXPECT_EQ(ReplaceAns("HH"), "HH");
    // Only neighbouring repeats are removed; a letter that returns after another one stays.
    EXPECT_EQ(ReplaceAns("ABA"), "ABA");
}

// A shown letter is a position in the order string, and the character found there is the bank
// letter. With "CABD", A is position 0 and gives C, C is position 2 and gives B, and D is position
// 3 and gives D, so "ACD" becomes "CBD". The result keeps the order of the shown letters and is
// not sorted.
TEST(ChoiceValues, BankLettersMapThroughOptionOrders) {
    EXPECT_EQ(SingleChoiceBankLetters("A", "CABD"), "C");
    EXPECT_EQ(SingleChoiceBankLetters("BD", "CABD"), "A");  // first letter only
    EXPECT_EQ(SingleChoiceBankLetters("", "CABD"), "");
    EXPECT_EQ(SingleChoiceBankLetters("E", "CABD"), "E");  // no position: kept
    EXPECT_EQ(MultiChoiceBankLetters("ACD", "CABD"), "CBD");
    EXPECT_EQ(MultiChoiceBankLetters("G", "ABCDEFG"), "G");
    // An empty order string has no positions, so the letters pass through unchanged.
    EXPECT_EQ(MultiChoiceBankLetters("AB", ""), "AB");
}

// Entries are appended in place as value=hhnnss with ";" only between them, so an empty log gets
// no leading separator. The date is not kept.
TEST(ChoiceValues, AnswerLogJoinsValueAndTime) {
    std::string log;
    AppendChoiceLog(log, "A", EncodeDateTime(2026, 1, 2, 9, 30, 15));
    AppendChoiceLog(log, "AC", EncodeDateTime(2026, 1, 2, 9, 30, 21));
    EXPECT_EQ(log, "A=093015;AC=093021");
}

// The type selects a pair of captions, and only the trimmed, exact "true" caption of that pair
// gives "1". Everything else gives "0", including an empty caption and the text of another pair,
// so "0" alone does not prove that the "false" caption was chosen.
TEST(JudgeValues, TrimmedCaptionAgainstConfiguredPair) {
    struct Case {
        const char* caption;
        int type;
        const char* value;
    };
    const Case cases[] = {
        {"对", 0, "1"},   {" 对 ", 0, "1"}, {"错", 0, "0"},  {"正确", 0, "0"},  // other pair's text
        {"正确", 1, "1"}, {"错误", 1, "0"}, {"A", 2, "1"},   {"a", 2, "0"},     // case-sensitive
        {"√", 3, "1"},    {"×", 3, "0"},    {" 1 ", 2, "0"}, {"", 0, "0"},
        {"对", 7, "1"},   {"对", -1, "1"},  // type out of range uses the first pair
    };
    for (const auto& c : cases)
        EXPECT_EQ(JudgeValue(c.caption, c.type), c.value) << c.caption << " " << c.type;
}

// Unlike JudgeValue, nothing is trimmed here: only the exact string "1" shows A, and other
// non-empty text shows B, so " 1 " becomes B. Empty stays empty, which keeps an unanswered
// question apart from a "0" answer.
TEST(JudgeValues, ShownLetters) {
    EXPECT_EQ(JudgeShownLetters(""), "");
    EXPECT_EQ(JudgeShownLetters("1"), "A");
    EXPECT_EQ(JudgeShownLetters("0"), "B");
    EXPECT_EQ(JudgeShownLetters(" 1 "), "B");
    EXPECT_EQ(EditorShownLetters(""), "");
    EXPECT_EQ(EditorShownLetters("x"), "A");
}

// The two join forms differ only in the leading "$": the current answer puts one before every
// blank, the reported value only between blanks. A single empty blank is therefore reported as "",
// the same as no blanks at all.
TEST(FillValues, JoinAndSplitRoundTrip) {
    EXPECT_EQ(FillCurrentAnswer({"a", "", "c"}), "$a$$c");
    EXPECT_EQ(FillReportedValue({"a", "", "c"}), "a$$c");
    EXPECT_EQ(FillReportedValue({}), "");
    EXPECT_EQ(FillReportedValue({""}), "");

    struct Case {
        const char* saved;
        std::vector<std::string> items;
    };
    // A non-empty saved string yields an empty item 0 whether or not it starts with "$", so blank
    // i is found at item i + 1. An empty last piece is dropped: "a$" gives two items, not three.
    const Case cases[] = {
        {"", {}},
        {"$a$b", {"", "a", "b"}},
        {"a$b", {"", "a", "b"}},
        {"a$$c", {"", "a", "", "c"}},
        {"x", {"", "x"}},
        {"$", {""}},
        {"a$", {"", "a"}},
    };
    for (const auto& c : cases) EXPECT_EQ(SplitFillAnswer(c.saved), c.items) << c.saved;

    // Every blank comes back where it was typed, empty blanks included.
    const std::vector<std::string> blanks{"a", "", "c", ""};
    // The joined value is "a$$c$", which splits into "", "a", "", "c". The fourth blank has no
    // item of its own and comes back empty because FillBlankText returns "" past the end.
    const auto items = SplitFillAnswer(FillReportedValue(blanks));
    for (size_t i = 0; i < blanks.size(); ++i) EXPECT_EQ(FillBlankText(items, i), blanks[i]) << i;
    EXPECT_EQ(FillBlankText(items, 9), "");
}

TEST(FillValues, GroupBlanksRestoreFromTheirOwnItems) {
    // A kind-10 group whose two sub-questions have two blanks each; the group's value holds all
    // four blanks in order, and each sub-question finds its own two.
    const auto items = SplitFillAnswer(FillReportedValue({"w1", "r1", "w2", "r2"}));
    // The first argument counts the blanks before the sub-question, and one more is added for the
    // empty item 0. The second sub-question's second blank is thus 2 + 1 + 1 = item 4, "r2".
    EXPECT_EQ(items[GroupBlankItem(0, 0)], "w1");
    EXPECT_EQ(items[GroupBlankItem(0, 1)], "r1");
    EXPECT_EQ(items[GroupBlankItem(2, 0)], "w2");
    EXPECT_EQ(items[GroupBlankItem(2, 1)], "r2");
}

// The calls on Q1 share one dictionary and depend on their order: each save that is written leaves
// the letters against which the next call is compared.
TEST(SaveDecisions, FullDictionaryTest) {
    TAnswerLetterMap dic, session{{"Q2", "B"}};
    // First save of a question without a request writes 60.
    EXPECT_EQ(FullDictionaryTest(dic, session, "Q1", "A", false).operation, kOpAnswerSaved);
    // The same answer again without a request writes nothing.
    EXPECT_FALSE(FullDictionaryTest(dic, session, "Q1", "A", false).write);
    // With the main window's request the unchanged answer is written as 69.
    auto d = FullDictionaryTest(dic, session, "Q1", "A", true);
    EXPECT_TRUE(d.write);
    EXPECT_EQ(d.operation, kOpUnchangedOrLog);
    // A changed answer under a request is 60 and is remembered.
    EXPECT_EQ(FullDictionaryTest(dic, session, "Q1", "C", true).operation, kOpAnswerSaved);
    // The new letters must be stored, or the next call would compare against the old "A".
    EXPECT_EQ(dic["Q1"], "C");

    struct Case {
        const char* id;
        const char* letters;
        int operation;
    };
    // Requested save of a question this view has not saved yet: compared with the resume answer,
    // or with "nothing" when none was restored.
    const Case firstUnderRequest[] = {
        {"Q2", "B", kOpUnchangedOrLog},
        {"Q3", "B", kOpAnswerSaved},
        {"Q4", "", kOpUnchangedOrLog},
        {"Q5", "A", kOpAnswerSaved},
    };
    // Q2 matches its restored answer and Q3 differs from it. Q4 and Q5 have no entry, so they are
    // compared with empty letters: "" counts as unchanged and "A" as a new answer.
    TAnswerLetterMap session2{{"Q2", "B"}, {"Q3", "A"}};
    for (const auto& c : firstUnderRequest) {
        // A fresh dictionary per case keeps the comparison on the session map; an earlier save in
        // this view would otherwise decide the result.
        TAnswerLetterMap fresh;
        auto r = FullDictionaryTest(fresh, session2, c.id, c.letters, true);
        EXPECT_TRUE(r.write);
        EXPECT_EQ(r.operation, c.operation) << c.id;
    }
}

// With the last flag false, layout 1 writes a record but leaves the dictionary empty, so the blank
// is not remembered as an answer. Layout 2 saves "A" normally under the same flag, and the final
// call then writes nothing because "A" is already stored.
TEST(SaveDecisions, SingleChoiceUncheckedButtonOutsideLayout2) {
    TAnswerLetterMap dic, session;
    auto d = SingleChoiceTest(dic, session, "Q1", "", false, false, 1);
    EXPECT_TRUE(d.write);
    EXPECT_EQ(d.operation, kOpUnchangedOrLog);
    EXPECT_TRUE(dic.empty());
    EXPECT_EQ(SingleChoiceTest(dic, session, "Q1", "A", false, false, 2).operation, kOpAnswerSaved);
    EXPECT_FALSE(SingleChoiceTest(dic, session, "Q1", "A", false, true, 1).write);
}

// This variant takes no session map, so only answers saved through the same dictionary count as
// known. A request forces a write even when the letters are the same.
TEST(SaveDecisions, ShortDictionaryTest) {
    TAnswerLetterMap dic;
    EXPECT_TRUE(ShortDictionaryTest(dic, "J", "A", false).write);
    EXPECT_FALSE(ShortDictionaryTest(dic, "J", "A", false).write);
    EXPECT_TRUE(ShortDictionaryTest(dic, "J", "A", true).write);
    auto d = ShortDictionaryTest(dic, "J", "B", false);
    EXPECT_TRUE(d.write);
    EXPECT_EQ(d.operation, kOpAnswerSaved);
}

TEST(SaveDecisions, ModelTestOfEditorAnswers) {
    // The values are positional, so reordering the fields of TModelTestInput would silently change
    // what these cases test. As it stands, base passes the checks on kind and question, and each
    // case below alters at most one field.
    const TModelTestInput base{9, 9, 4, 9, 4, 0, "enc"};
    struct Case {
        const char* name;
        TModelTestInput in;
        std::string stored;
        bool write;
    };
    auto with = [&](auto f) {
        TModelTestInput in = base;
        f(in);
        return in;
    };
    const Case cases[] = {
        {"changed", base, "old", true},
        {"unchanged", base, "enc", false},
        {"cleared answer is saved as empty", with([](auto& i) { i.currentAnswer = ""; }), "enc", true},
        {"never answered and empty", with([](auto& i) { i.currentAnswer = ""; }), "", false},
        {"last answer of another kind", with([](auto& i) { i.currentQuesType = 4; }), "old", false},
        {"question of another kind", with([](auto& i) { i.questionKind = 4; }), "old", false},
        {"last answer of another question", with([](auto& i) { i.currentQuesId = 5; }), "old", false},
        {"auto-save names this question", with([](auto& i) { i.autoSaveQuestion = 4; }), "old", true},
        {"auto-save names another", with([](auto& i) { i.autoSaveQuestion = 6; }), "old", false},
    };
    for (const auto& c : cases) {
        // ModelTest updates its second argument, so it gets a copy and c.stored stays available
        // for the comparison below.
        std::string stored = c.stored;
        EXPECT_EQ(ModelTest(c.in, stored).write, c.write) << c.name;
        // The stored text must move to the current answer exactly when a write is decided.
        // Updating it on a refusal would make a later, real save look unchanged.
        EXPECT_EQ(stored, c.write ? c.in.currentAnswer : c.stored) << c.name;
    }
}

// The arguments are auto-save running, the rich-edit setting, and whether the current answer is a
// rich edit. Only one combination refuses: auto-save running with the setting on and an answer
// that is not a rich edit.
TEST(SaveDecisions, AutoSaveTakesOnlyEditorAnswersWithRichEdit) {
    EXPECT_TRUE(AutoSaveTakesAnswer(false, true, false));
    EXPECT_FALSE(AutoSaveTakesAnswer(true, true, false));
    EXPECT_TRUE(AutoSaveTakesAnswer(true, true, true));
    EXPECT_TRUE(AutoSaveTakesAnswer(true, false, false));
}

// The plan names the object to save, whether to dispatch to it, and whether the current answer
// stays pending. Only the auto-save refusal sets keep: the object is still Current, but nothing is
// dispatched, so the answer is left for a later save.
TEST(SaveDecisions, PlanDoSaveAns) {
    using O = TSaveObject;
    struct Case {
        const char* name;
        TDoSaveAnsInput in;
        O object;
        bool dispatch, keep;
    };
    // Cases start from the default input, in which the current object counts as a control and the
    // rich-edit setting is on; that is why two cases below switch these off explicitly.
    auto in = [](auto f) {
        TDoSaveAnsInput i;
        f(i);
        return i;
    };
    const Case cases[] = {
        {"nothing current, no request", {}, O::None, false, false},
        {"nothing current, request, no widget", in([](auto& i) { i.saveRequested = true; }), O::None, false,
         false},
        {"nothing current, request", in([](auto& i) { i.saveRequested = i.hasFirstWidget = true; }),
         O::FirstWidget, true, false},
        {"current answer", in([](auto& i) { i.hasCurrent = true; }), O::Current, true, false},
        {"current widget gone", in([](auto& i) {
             // A lost current widget falls back to the first widget without a save request,
             // whereas with nothing current the fallback needs one.
             i.hasCurrent = i.hasFirstWidget = true;
             i.currentIsControl = false;
         }),
         O::FirstWidget, true, false},
        {"current widget gone, no widget", in([](auto& i) {
             i.hasCurrent = true;
             i.currentIsControl = false;
         }),
         O::None, false, false},
        {"auto-save keeps a choice answer", in([](auto& i) { i.hasCurrent = i.autoSaveRunning = true; }),
         O::Current, false, true},
        {"auto-save takes an editor answer",
         in([](auto& i) { i.hasCurrent = i.autoSaveRunning = i.currentIsRichEdit = true; }), O::Current, true,
         false},
        {"auto-save without the rich-edit setting", in([](auto& i) {
             i.hasCurrent = i.autoSaveRunning = true;
             i.richEditSetting = false;
         }),
         O::Current, true, false},
    };
    for (const auto& c : cases) {
        auto p = PlanDoSaveAns(c.in);
        EXPECT_EQ(p.object, c.object) << c.name;
        EXPECT_EQ(p.dispatch, c.dispatch) << c.name;
        EXPECT_EQ(p.keepCurrent, c.keep) << c.name;
    }
}

// Items are separated by "@" and their fields by ",", with the code first. Code 62 marks an entry
// and 64 an exit. Codes are compared whole, so 162 and 1162 do not count as 62. The log goes
// either with the record or into a snapshot, never both, in these cases.
TEST(SaveDecisions, EventLogRouting) {
    struct Case {
        const char* list;
        bool unchanged;
        bool entry, exit, recordCarries, snapshot, snapshotFirst;
    };
    const Case cases[] = {
        {"", false, false, false, true, false, false},
        {"61,46000.5,x", false, false, false, true, false, false},
        {"62,46000.5,x", false, true, false, false, true, false},  // first item is an entry
        {"62,46000.5,x", true, true, false, false, true, true},    // unchanged save: snapshot first
        {"61,1,a@64,2,b", true, false, true, false, true, false},  // exit: snapshot after
        {"162,1,a@1162,2,b", false, false, false, true, false, false},
        {"61,1,a@62,2,b", true, true, false, false, true, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PartEntryPending(c.list), c.entry) << c.list;
        EXPECT_EQ(PartExitPending(c.list), c.exit) << c.list;
        // The snapshot comes first only when an entry is pending and the save is unchanged; an
        // unchanged save with just an exit keeps it after the record.
        auto r = RouteEventLog(c.list, c.unchanged);
        EXPECT_EQ(r.recordCarriesLog, c.recordCarries) << c.list;
        EXPECT_EQ(r.snapshot, c.snapshot) << c.list;
        EXPECT_EQ(r.snapshotFirst, c.snapshotFirst) << c.list;
    }
}

TEST(SaveDecisions, RecordsOnlyOutsideThePracticePath) {
    // Settle has to run before WritesRecords is asked, and each call uses new rules so that one
    // way cannot affect the next.
    auto writes = [](TRunWay way) {
        TRunRules r;
        r.Settle(way, false);
        return r.WritesRecords();
    };
    EXPECT_TRUE(writes(TRunWay::ExamRoom));
    EXPECT_FALSE(writes(TRunWay::Practice));
    EXPECT_TRUE(writes(TRunWay::OfflinePack));
}

// Moving to another question restarts the timer in both view modes. Choice and written answers do
// so only in the one-question view, and judge and fill answers in neither.
TEST(SaveDecisions, AutoSaveTimerRestarts) {
    using E = TAnswerEventKind;
    for (E e : {E::Choice, E::Written, E::Move})
        EXPECT_TRUE(RestartsAutoSaveTimer(TViewMode::OneQuestion, e));
    for (E e : {E::Judge, E::Fill}) EXPECT_FALSE(RestartsAutoSaveTimer(TViewMode::OneQuestion, e));
    for (E e : {E::Choice, E::Written, E::Judge, E::Fill})
        EXPECT_FALSE(RestartsAutoSaveTimer(TViewMode::WholePaper, e));
    EXPECT_TRUE(RestartsAutoSaveTimer(TViewMode::WholePaper, E::Move));
}

// A 14-digit text gives the time directly. An empty text falls back to a fixed date, or, when the
// flag is set, to now with its milliseconds cut: 890 becomes 000.
TEST(SaveDecisions, ServerStartTime) {
    const TDateTime now = EncodeDateTime(2026, 3, 4, 5, 6, 7, 890);
    EXPECT_EQ(ServerStartTime("20260304080910", false, now), EncodeDateTime(2026, 3, 4, 8, 9, 10));
    EXPECT_EQ(ServerStartTime("", false, now), EncodeDateTime(2015, 2, 11, 9, 0, 0));
    EXPECT_EQ(DateTimeToStdText(*ServerStartTime("", true, now)), "2026-03-04 05:06:07");
    EXPECT_EQ(FormatDateTime("zzz", *ServerStartTime("", true, now)), "000");
    // Malformed text yields no value instead of one of the fallbacks used for empty text. The
    // cases are 13 digits, month 13, a letter in the last place, and 15 digits.
    for (const char* bad : {"2026030408091", "20261304080910", "2026030408091x", "202603040809100"})
        EXPECT_FALSE(ServerStartTime(bad, false, now)) << bad;
}

}  // namespace
}  // namespace qx
