// What the reader makes of a range of RTF texts, compared whole (text, formats, paragraphs,
// tables, pictures) with the documents recorded when these texts were first read: a faster reader
// must give the same documents.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "richtext/core/rtf_reader.h"
#include "richtext/support/rtf_cases.h"
#include "richtext/support/rtf_dump.h"

namespace {

// Guards the RTF reader against changed results by comparing its documents, dumped as text, with
// recorded dumps. The inputs come from a shared list of cases and the expected dumps from the
// table here; the two are matched by position, with the names as a cross-check. One test reads
// each case once and compares the dumps, the other repeats the reading on four threads at once. A
// new case therefore needs its record at the same place in the table.
struct Recorded {
    // Must equal the name of the input at the same index; it ties a record to its case and takes
    // no part in the dump.
    const char* name;
    // The whole expected text, compared character by character, so spaces, indentation and the
    // final line end count too.
    const char* dump;
};

// P opens a paragraph with its properties, and the indented lines below it are its runs; a change
// of format starts a new one, as between "plain " and "bold". T, R and C nest table, row and cell,
// and the numbers after R are the cells' right edges. hp counts half-points, so hp21 is 10.5 pt.
// These are raw strings: \x09 stands as four visible characters, not as a tab, and a dump
// containing a closing parenthesis directly followed by a quote would need another delimiter.
const Recorded kRecorded[] = {
    {"bank stem", R"(P align0 li0 ri0 fi0 sb0 sa0 sl0
  "第1题（Windows）\x09{x}\x5c 😀" | "宋体" cs134 hp21
P align0 li0 ri0 fi0 sb0 sa0 sl0
  "line two" | "宋体" cs134 hp21
)"},
    {"empty option", R"(P align0 li0 ri0 fi0 sb0 sa0 sl0
)"},
    {"paragraphs, right to left and a table", R"(P align1 li300 ri0 fi0 sb150 sa0 sl0
  "中" | "宋体" cs134 hp28
  "文" | "宋体" cs134 hp28 b fg#ff0000
  "\x0ax" | "宋体" cs134 hp28
P align2 rtl li0 ri0 fi0 sb0 sa0 sl0
  "مرحبا" | "Arial" cs178 hp28
T
  R 1500 4500
    C
      P align0 li0 ri0 fi0 sb0 sa0 sl0
        "a" | "宋体" cs134 hp28
    C
      P align0 li0 ri0 fi0 sb0 sa0 sl0
        "b" | "宋体" cs134 hp28
  R 1500 4500
    C
      P align0 li0 ri0 fi0 sb0 sa0 sl0
        "c" | "宋体" cs134 hp28
    C
      P align0 li0 ri0 fi0 sb0 sa0 sl0
        "d" | "宋体" cs134 hp28
P align0 li0 ri0 fi0 sb0 sa0 sl360 mult
  "end" | "宋体" cs134 hp28
)"},
    {"character formats", R"(P align0 li0 ri0 fi0 sb0 sa0 sl0
  "plain " | "宋体" cs134 hp24
  "bold" | "宋体" cs134 hp24 b
  "italic" | "Arial" cs0 hp32 i
  "underwd" | "宋体" cs134 hp24 u
  "n" | "宋体" cs134 hp24
  "gone" | "宋体" cs134 hp24 s
  "back" | "宋体" cs134 hp24
  "s" | "宋体" cs134 hp24 s
  "red" | "宋体" cs134 hp24 fg#ff0000
  "back" | "宋体" cs134 hp24 bg#0000ff
  "h" | "宋体" cs134 hp24
  "c" | "宋体" cs134 hp24 bg#ff0000
  "x" | "宋体" cs134 hp24
  "2" | "宋体" cs134 hp24 sup
  "3" | "宋体" cs134 hp24
  "i" | "宋体" cs134 hp24 sub
  "on" | "宋体" cs134 hp24 b
  "offplain" | "宋体" cs134 hp24
  "small" | "宋体" cs134 hp7
  "tiny" | "宋体" cs134 hp2
  "nofont" | "" cs0 hp2
)"},
    {"code pages of fonts and of the document", R"(P align0 li0 ri0 fi0 sb0 sa0 sl0
  "中" | "宋体" cs134 hp24
  "Пр" | "Arial Cyr" cs204 hp24
  "中" | "新細明體" cs136 hp24
  "あ" | "MS Gothic" cs128 hp24
  "α" | "Greek" cs0 hp24
  "á" | "Symbol" cs2 hp24
  "中éééé中z" | "Plain" cs0 hp24
)"},
    {"Unicode escapes", R"(P align0 li0 ri0 fi0 sb0 sa0 sl0
  "中文 中x文中y😀� lone中z中boldA c" | "" cs0 hp24
)"},
    {"font names", R"(P align0 li0 ri0 fi0 sb0 sa0 sl0
  "a" | "宋体" cs134 hp24
  "b" | "宋体 Uni" cs0 hp24
  "c" | "Br{ace}" cs0 hp24
  "d" | "Padded" cs0 hp24
  "e" | "ctlx" cs0 hp24
  "f" | "NoSemicolon" cs0 hp24
  "g" | "�" cs134 hp24
)"},
    {"destinations, fields and hidden text", R"(P align0 li0 ri0 fi0 sb0 sa0 sl0
  "see here now abdkepte" | "" cs0 hp24
)"},
    {"broken input", R"(P align0 li-200000 ri0 fi0 sb0 sa0 sl0
  "zz4 ab cafter x" | "" cs0 hp24
  "y" | "" cs0 hp2
  "zw -q" | "" cs0 hp3276
  "unclosed " | "" cs0 hp3276 b
  "groups" | "" cs0 hp3276 b i
)"},
    {"text after the document and line ends", R"(P align0 li0 ri0 fi0 sb0 sa0 sl0
  "in" | "" cs0 hp24
P align0 li0 ri0 fi0 sb0 sa0 sl0
  "next" | "" cs0 hp24
P align0 li0 ri0 fi0 sb0 sa0 sl0
  "parx\x0ay\x09z" | "" cs0 hp24
P align0 li0 ri0 fi0 sb0 sa0 sl0
  "s" | "" cs0 hp24
P align0 li0 ri0 fi0 sb0 sa0 sl0
  "p" | "" cs0 hp24
)"},
    {"raw bytes", R"(P align0 li0 ri0 fi0 sb0 sa0 sl0
  "中文 \x09 a� �0�" | "Song" cs134 hp24
)"},
    {"special characters", R"(P align0 li0 ri0 fi0 sb0 sa0 sl0
  "“a”—b–•‘’   end" | "" cs0 hp24
)"},
    {"paragraph properties", R"(P align2 li100 ri200 fi-50 sb10 sa20 sl-300
  "one" | "" cs0 hp24
P align3 li100 ri200 fi-50 sb10 sa20 sl-300
  "two" | "" cs0 hp24
P align3 rtl li100 ri200 fi-50 sb10 sa20 sl-300
  "three" | "" cs0 hp24
P align0 li40 ri30 fi0 sb0 sa0 sl240 mult
  "four" | "" cs0 hp24
P align1 li0 ri0 fi0 sb0 sa0 sl0
  "fiveinner" | "" cs0 hp24
P align0 li40 ri30 fi0 sb0 sa0 sl240
  "six" | "" cs0 hp24
)"},
    {"tables", R"(P align0 li0 ri0 fi0 sb0 sa0 sl0
  "before" | "" cs0 hp24
T
  R 1000 3000
    C
      P align0 li0 ri0 fi0 sb0 sa0 sl0
        "a1" | "" cs0 hp24
    C
      P align0 li0 ri0 fi0 sb0 sa0 sl0
        "b1" | "" cs0 hp24
      P align0 li0 ri0 fi0 sb0 sa0 sl0
        "second" | "" cs0 hp24
  R 1000 3000
    C
      P align0 li0 ri0 fi0 sb0 sa0 sl0
        "a2" | "" cs0 hp24
    C
      P align0 li0 ri0 fi0 sb0 sa0 sl0
  R 500
    C
      P align0 li0 ri0 fi0 sb0 sa0 sl0
        "n" | "" cs0 hp24
      P align0 li0 ri0 fi0 sb0 sa0 sl0
        "x" | "" cs0 hp24
P align0 li0 ri0 fi0 sb0 sa0 sl0
  "after" | "" cs0 hp24
P align0 li0 ri0 fi0 sb0 sa0 sl0
  "orphan" | "" cs0 hp24
P align0 li0 ri0 fi0 sb0 sa0 sl0
  "loose" | "" cs0 hp24
T
  R 99
    C
      P align0 li0 ri0 fi0 sb0 sa0 sl0
        "last" | "" cs0 hp24
)"},
    {"a row that is never ended", R"(T
  R 100
    C
      P align0 li0 ri0 fi0 sb0 sa0 sl0
        "a" | "" cs0 hp24
    C
      P align0 li0 ri0 fi0 sb0 sa0 sl0
        "b" | "" cs0 hp24
    C
      P align0 li0 ri0 fi0 sb0 sa0 sl0
        "c" | "" cs0 hp24
      P align0 li0 ri0 fi0 sb0 sa0 sl0
)"},
    {"pictures", R"(P align0 li0 ri0 fi0 sb0 sa0 sl0
  "a" | "" cs0 hp24
  pict kind0 2x1 goal 600x300 scale 100x100 wbm 1 1 0 data 8:255c756c | "" cs0 hp24
  "b" | "" cs0 hp24
  pict kind1 10x10 goal 0x0 scale 50x200 wbm 1 1 0 data 2:b61e9222 | "" cs0 hp24
  pict kind4 2540x1270 goal 0x0 scale 100x100 wbm 1 1 0 data 3:14ca5297 | "" cs0 hp24
  pict kind0 0x0 goal 0x0 scale 100x100 wbm 1 1 0 data 4:4e4a5c83 | "" cs0 hp24
  pict kind5 0x0 goal 0x0 scale 100x100 wbm 1 1 0 data 1:040c5b8c | "" cs0 hp24
  pict kind6 0x0 goal 0x0 scale 100x100 wbm 1 1 0 data 1:ae0bd42a | "" cs0 hp24
  pict kind0 0x0 goal 0x0 scale 100x100 wbm 1 1 0 data 1:640b5fac | "" cs0 hp24 b
  pict kind3 2x2 goal 0x0 scale 100x100 wbm 1 1 2 data 4:ab054295 | "" cs0 hp24
  pict kind2 2x1 goal 0x0 scale 100x100 wbm 1 1 0 data 48:14aba747 | "" cs0 hp24
  "c" | "" cs0 hp24
)"},
    {"colour tables", R"(P align0 li0 ri0 fi0 sb0 sa0 sl0
  "a" | "" cs0 hp24 fg#0a141e
  "b" | "" cs0 hp24 fg#ff0000
  "c" | "" cs0 hp24
  "d" | "" cs0 hp24 fg#000005
  "efg" | "" cs0 hp24
)"},
    {"default font and plain", R"(P align0 li0 ri0 fi0 sb0 sa0 sl0
  "a" | "One" cs0 hp24
  "b" | "Zero" cs0 hp24
  "cd" | "One" cs0 hp24
)"},
    {"skipped characters after a Unicode escape", R"(P align0 li0 ri0 fi0 sb0 sa0 sl0
  "中中y中" | "" cs0 hp24
  "z" | "" cs0 hp24 s
  "q" | "宋" cs0 hp24 s
)"},
};

TEST(RtfReaderRecorded, SameDocumentsAsRecorded) {
    const auto& cases = qxtest::RtfCases();
    // Comes before the loop because one index serves both lists: without it a missing record would
    // be read past the end, and a surplus record would go unnoticed.
    ASSERT_EQ(cases.size(), std::size(kRecorded));
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        // Ends the test at the first name out of step, since after a shift each following
        // comparison would only report the wrong pair.
        ASSERT_STREQ(cases[i].name, kRecorded[i].name);
        const qx::rtf::TRtfReadResult r = qx::rtf::ReadRtf(cases[i].rtf);
        // Damaged cases such as "broken input" must succeed as well: the reader recovers inside a
        // document instead of refusing it.
        EXPECT_TRUE(r.ok);
        // Not fatal, so one run reports each case that differs; the trace above adds its name.
        EXPECT_EQ(qxtest::Dump(r.document), kRecorded[i].dump);
    }
}

// The reader keeps per-thread tables (code page answers); readers on several threads at once
// each give the recorded documents.
TEST(RtfReaderRecorded, SameDocumentsOnSeveralThreadsAtOnce) {
    // Fetched once before the threads start; they only read it, so it needs no lock.
    const auto& cases = qxtest::RtfCases();
    // One counter per thread. Each thread writes only its own element, so the counters need
    // neither a lock nor atomics.
    std::vector<int> wrong(4, 0);
    std::vector<std::thread> threads;
    // The thread number is captured by value because the loop variable changes while the threads
    // run. The rest is captured by reference and stays alive until the joins below.
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            // Thread t starts t cases further on, so the threads tend to read different cases at
            // the same moment: at i = 0 they take cases 0, 1, 2 and 3. The later rounds repeat the
            // reading with whatever each thread has kept from the earlier ones.
            for (int round = 0; round < 20; ++round)
                for (size_t i = 0; i < cases.size(); ++i)
                    if (qxtest::Dump(qx::rtf::ReadRtf(cases[(i + t) % cases.size()].rtf).document) !=
                        kRecorded[(i + t) % cases.size()].dump)
                        ++wrong[t];
        });
    // Needed before the counters are read, and before the vectors go out of scope while threads
    // still use them; destroying a thread that was not joined would also end the program.
    for (auto& th : threads) th.join();
    // Compares all four counters at once, so a failure shows which thread went wrong and how
    // often.
    EXPECT_EQ(wrong, std::vector<int>(4, 0));
}

}  // namespace
