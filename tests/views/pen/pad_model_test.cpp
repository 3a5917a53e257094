/*
 * Runs the pen pad's model without any window: hand-built pen records go into Process, and the
 * tests check the pages in memory, the data file on disk and the journal written beside it. The
 * helpers build records, page changes and whole strokes, which are joined with + into one batch.
 * Each fixture has a directory of its own, a fake clock and a captured log, so no state passes
 * between tests. Later steps of a test build on the pages and files left by earlier ones, so their
 * order matters. Two plain tests at the end cover the image fitting, the replay delay and the byte
 * layout of a journal record.
 */
#include "views/pen/pen_pad_model.h"

#include "base/durable_file.h"

#include <gtest/gtest.h>
#include <filesystem>

namespace {
using namespace qx::pen;
using namespace qx::platform;
namespace fs = std::filesystem;

// Fills a record the way the event queue delivers it: 50 in sp for moves, and "old_pen" as the
// serial of down and up.
t_pen_msg rec(int32_t kind, int x = 0, int y = 0) {
    t_pen_msg m;
    m.msg_tp = kind;
    m.px = x;
    m.py = y;
    m.sp = kind == cst_pm_move ? 50 : 0;
    if (kind == cst_pm_down || kind == cst_pm_up) m.pen_serial = "old_pen";
    return m;
}
t_pen_msg page(const std::string& serial) {
    t_pen_msg m;
    m.msg_tp = cst_pm_newpage;
    m.page_serial = serial;
    return m;
}
// A stroke of n points starting at (x, y) going right and down, so none is reduced away.
std::vector<t_pen_msg> stroke(int n, int x = 100, int y = 100) {
    std::vector<t_pen_msg> out{rec(cst_pm_down)};
    // The y coordinate alternates by 10, giving (100,100), (110,110), (120,100) and so on; on a
    // straight line the middle points could be reduced away. With down and up around them, n
    // points make n + 2 records.
    for (int i = 0; i < n; ++i) out.push_back(rec(cst_pm_move, x + 10 * i, y + (i % 2) * 10));
    out.push_back(rec(cst_pm_up));
    return out;
}
// The left side is taken by value, so chains of page and stroke extend a temporary and leave the
// helpers' vectors alone.
std::vector<t_pen_msg> operator+(std::vector<t_pen_msg> a, const std::vector<t_pen_msg>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

class PenPadModelTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Process id and test name together keep tests that run at the same time out of each
        // other's files.
        dir = fs::temp_directory_path() / ("qx_pen_" + std::to_string(::getpid()) + "_" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // A run that broke off earlier may have left a directory of the same name; an old data
        // file or journal would upset the counts.
        fs::remove_all(dir);
        fs::create_directories(dir);
        model.SetPenDataFile((dir / "Q1.qtxd").string());
        model.SetJournal((dir / "pen_data.msg").string());
    }
    void TearDown() override { fs::remove_all(dir); }
    // Decodes the data file afresh, so a test sees what was really saved and not the model's
    // memory. A failed read or decode is reported but does not stop the test.
    x_write_data onDisk() {
        std::string bytes;
        EXPECT_TRUE(qx::ReadFileBytes(model.PenDataFile(), bytes));
        x_write_data d;
        EXPECT_EQ(DecodeQtxd(bytes, d), QtxdRead::Ok);
        return d;
    }
    fs::path dir;
    qx::FakeClock clock;
    std::vector<std::string> log;
    // Declared last because it refers to clock and log: members are built in order and destroyed
    // in reverse, so both outlive the model.
    TPenPadModel model{clock, [this](const std::string& l) { log.push_back(l); }};
};

TEST_F(PenPadModelTest, StrokesLandOnThePenPageAndEachIsOnDiskAtPenUp) {
    auto b = model.Process(std::vector{page("1.1")} + stroke(3), true);
    EXPECT_EQ(b.strokesFinished, 1);
    EXPECT_EQ(onDisk().pages.at(0).lines.size(), 1u);
    // A page change in the middle of the coordinates: the rest of the stroke goes to the new page.
    auto mixed = std::vector<t_pen_msg>{rec(cst_pm_down),         rec(cst_pm_move, 1, 1),   page("2.2"),
                                        rec(cst_pm_move, 50, 80), rec(cst_pm_move, 90, 10), rec(cst_pm_up)};
    model.Process(mixed, true);
    auto d = onDisk();
    ASSERT_EQ(d.pages.size(), 2u);
    EXPECT_EQ(d.pages[0].page_name, "1.1");
    EXPECT_EQ(d.pages[1].page_name, "2.2");
    ASSERT_EQ(d.pages[1].lines.size(), 1u);
    // Only two moves follow the page record, yet the count is 3, the number of moves in the whole
    // stroke.
    EXPECT_EQ(d.pages[1].lines[0].pcount, 3);
    // Writing again on the first page selects it without creating another.
    model.Process(std::vector{page("1.1")} + stroke(4), true);
    d = onDisk();
    ASSERT_EQ(d.pages.size(), 2u);
    // The first stroke and the one just written; the stroke split by the page change left no line
    // here.
    EXPECT_EQ(d.pages[0].lines.size(), 2u);
    EXPECT_EQ(model.current_page_inx, 0);
    // Every processed record is journaled.
    std::vector<t_pen_msg> journal;
    ASSERT_TRUE(TJournalPenDevice::FromFile((dir / "pen_data.msg").string(), journal));
    // Page 1, stroke(3) 5, the mixed batch 6, page 1 and stroke(4) 6: 19 records, page changes
    // included.
    EXPECT_EQ(journal.size(), 1 + 5 + 6 + 1 + 6u);
}

TEST_F(PenPadModelTest, TapsAreDroppedAndThreePointsKept) {
    model.Process({page("5")}, true);
    // One or two points count as a tap. The strokes come as separate batches, so each is finished
    // and dropped by itself.
    for (int n : {1, 2}) model.Process(stroke(n), true);
    EXPECT_TRUE(model.CurrentPage()->lines.empty());
    // A page without lines and dropped taps cause no save, so the file has not even been created.
    EXPECT_FALSE(fs::exists(model.PenDataFile()));
    model.Process(stroke(3), true);
    ASSERT_EQ(model.CurrentPage()->lines.size(), 1u);
    EXPECT_EQ(model.CurrentPage()->lines[0].points.size(), 3u);
    // Set although all three points were kept, so the flag does not mean that points were removed.
    EXPECT_TRUE(model.CurrentPage()->lines[0].have_reduction);
}

TEST_F(PenPadModelTest, InvalidPageSerialsCreateNoPage) {
    // A letter among the digits and a number of 21 digits are refused just like the blank serials.
    for (std::string bad : {"12a", "123456789012345678901", "   ", ""}) {
        SCOPED_TRACE(bad);
        // Without this the message of an earlier case would satisfy the search for the present
        // one.
        log.clear();
        model.Process({page(bad)}, false);
        EXPECT_TRUE(model.Document().pages.empty());
        EXPECT_NE(std::find(log.begin(), log.end(), "error: pageSerial is failed..."), log.end());
    }
    // Strokes after them, with no page at all, are kept on a page of their own.
    model.Process(stroke(3), false);
    ASSERT_EQ(model.Document().pages.size(), 1u);
    EXPECT_EQ(model.Document().pages[0].page_name, "0");
    // With a page, a bad serial leaves the strokes on it.
    model.Process(std::vector{page("9")} + std::vector{page("x")} + stroke(3), false);
    EXPECT_EQ(model.CurrentPage()->page_name, "9");
    EXPECT_EQ(model.CurrentPage()->lines.size(), 1u);
}

TEST_F(PenPadModelTest, LoadingSelectsTheLastPenPage) {
    // Leaves a file with pages "1" and "2", which the cases below load again and again.
    model.Process(std::vector{page("1")} + stroke(3) + std::vector{page("2")} + stroke(3), false);
    struct Case {
        const char* what;
        std::string pageName;
        // Page "3" is added at index 2 in memory only: the next case loads the same file and finds
        // 2 pages again.
        int pages, current;
    } cases[] = {
        {"known page", "1", 2, 0}, {"unknown page created", "3", 3, 2}, {"no page name: first", "", 2, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(model.load_page(c.pageName), PenLoad::Loaded);
        EXPECT_EQ(static_cast<int>(model.Document().pages.size()), c.pages);
        EXPECT_EQ(model.current_page_inx, c.current);
    }
    // Missing: an empty pad on the last pen page; 107 bytes: empty, no page.
    fs::remove(model.PenDataFile());
    EXPECT_EQ(model.load_page("4"), PenLoad::Missing);
    EXPECT_EQ(model.Document().pages.size(), 1u);
    EXPECT_EQ(model.current_page_inx, 0);
    // One byte less than the 108 of the damaged-file test, which gets as far as the page count.
    // Here the model ends with no page at all, whereas a missing file still gives it page "4".
    ASSERT_TRUE(qx::WriteFileDurable(model.PenDataFile(), std::string(107, '\0')));
    EXPECT_EQ(model.load_page("4"), PenLoad::TooShort);
    EXPECT_TRUE(model.Document().pages.empty());
    EXPECT_EQ(model.current_page_inx, -1);
}

TEST_F(PenPadModelTest, ADamagedFileIsRefusedAndKeptAside) {
    std::string bytes(108, '\0');
    // The count is stored low byte first from offset 100. It promises 127 pages, but only 7 bytes
    // follow it, so it must be refused before pages are read.
    bytes[100] = 0x7F;  // page count 127 in an otherwise empty file
    ASSERT_TRUE(qx::WriteFileDurable(model.PenDataFile(), bytes));
    std::string error;
    EXPECT_EQ(model.load_page("1", &error), PenLoad::Damaged);
    EXPECT_NE(error.find("page count"), std::string::npos);
    EXPECT_TRUE(model.Document().pages.empty());
    // The copy must match byte for byte, so that nothing of the refused content is lost.
    std::string aside;
    ASSERT_TRUE(qx::ReadFileBytes(model.PenDataFile() + ".damaged", aside));
    EXPECT_EQ(aside, bytes);
    // New strokes then go to a fresh file, never over the damaged one.
    model.Process(std::vector{page("1")} + stroke(3), false);
    EXPECT_EQ(onDisk().pages.size(), 1u);
}

TEST_F(PenPadModelTest, ClearingPagesAndBrowsing) {
    model.Process(std::vector{page("1")} + stroke(3) + std::vector{page("2")} + stroke(3) +
                      std::vector{page("3")} + stroke(3),
                  false);
    // The last page written is current, so browsing can only go back.
    EXPECT_TRUE(model.CanPagePrev());
    EXPECT_FALSE(model.CanPageNext());
    EXPECT_TRUE(model.PagePrev());
    EXPECT_EQ(model.CurrentPage()->page_name, "2");
    // The result tells whether the pad is now empty. With "2" gone, its predecessor "1" becomes
    // current, and the file is rewritten at once.
    EXPECT_FALSE(model.ClearCurrentPage());
    EXPECT_EQ(model.CurrentPage()->page_name, "1");
    EXPECT_EQ(onDisk().pages.size(), 2u);
    EXPECT_FALSE(model.CanPagePrev());
    EXPECT_TRUE(model.CanPageNext());
    // Page "1" has no predecessor, so the page after it, "3", is selected.
    EXPECT_FALSE(model.ClearCurrentPage());
    EXPECT_EQ(model.CurrentPage()->page_name, "3");
    // True now that no page is left; the index goes to -1 and the remembered page name is emptied
    // too.
    EXPECT_TRUE(model.ClearCurrentPage());
    EXPECT_EQ(model.current_page_inx, -1);
    EXPECT_TRUE(model.LastPageName().empty());
    EXPECT_TRUE(onDisk().pages.empty());
}

TEST_F(PenPadModelTest, ZoomedWritingKeepsThePointInView) {
    model.SetImageSize(1500, 850);  // draw scale 0.1875, zoomed 0.375
    model.ToggleZoom();
    // The page and the pen down come first so that the moves below belong to an open stroke.
    model.Process({page("1"), rec(cst_pm_down)}, false);
    struct Case {
        int x, y, dx, dy;
    } cases[] = {
        {1000, 1000, 0, 0},                       // 375, 375: inside
        {5000, 1000, 1500 - 100 - 1875, 0},       // x 1875 beyond the right edge: point at 1400
        {100, 1000, 100 - 38, 0},                 // x 37.5 -> 38 plus the offset below 10: point at 100
        {100, 3000, 100 - 38, 850 - 100 - 1125},  // y 1125 beyond the bottom
    };
    // The offset carries over from row to row, so the order counts. After the second row dx is
    // 1500 - 100 - 1875 = -475; the third row's x of 38 then lies at -437, below 10, and dx
    // becomes 62. Starting from offset 0, 38 would be in view and nothing would move. In the last
    // row x stays at 38 + 62 = 100, and only dy changes, to -375.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.x);
        model.Process({rec(cst_pm_move, c.x, c.y)}, false);
        EXPECT_EQ(model.move_dx, c.dx);
        EXPECT_EQ(model.move_dy, c.dy);
    }
    // Leaving the zoom must drop the offset as well, or the whole page would be drawn shifted.
    model.ToggleZoom();
    EXPECT_EQ(model.move_dx, 0);
    EXPECT_EQ(model.draw_scale, 1);
}

TEST_F(PenPadModelTest, JournalReplayRebuildsThePadAndTheJournalIsCapped) {
    model.Process(std::vector{page("1")} + stroke(3) + stroke(5), true);
    // A copy, because new_file empties the model's own document before the replay.
    const auto before = model.Document();
    model.new_file();
    ASSERT_TRUE(model.pm_msg_load_and_proc());
    EXPECT_EQ(model.Document().pages, before.pages);
    const auto size = fs::file_size(dir / "pen_data.msg");
    // 36 bytes for each of 13 records, 468 in all. The size is taken after the replay, so this
    // also shows that replaying does not append the records a second time.
    EXPECT_EQ(size, 36u * (1 + 5 + 7));
    // A cap of 144 bytes. The 5 records of the next stroke take 180 by themselves, so the cap has
    // to hold within a batch, not just between batches.
    model.SetJournal((dir / "pen_data.msg").string(), 36 * 4);
    model.Process(stroke(3), true);
    EXPECT_LE(fs::file_size(dir / "pen_data.msg"), 36u * 4);
    EXPECT_TRUE(fs::exists(dir / "pen_data.msg.old"));
}

TEST(PenPadFit, ImageSizeScaleAndReplayDelay) {
    struct Case {
        // The image keeps the ratio 1500 to 850 and drops fractions. In 1514 x 867 the width
        // decides: 1514 * 850 / 1500 = 857.9, so 857. In 1920 x 800 the height does: 800 * 1500 /
        // 850 = 1411.8, so 1411.
        int w, h, iw, ih;
    } cases[] = {{1514, 867, 1514, 857}, {1920, 800, 1411, 800}, {800, 600, 800, 453}};
    for (const auto& c : cases) {
        auto f = QX_FitImage(c.w, c.h);
        EXPECT_EQ(f.width, c.iw) << c.w;
        EXPECT_EQ(f.height, c.ih) << c.w;
        EXPECT_DOUBLE_EQ(f.drawScale, c.iw * 0.1875 / 1500);
    }
    // The delay shrinks as either argument grows: from 24 to 8 along the first, from 24 to 15
    // along the second.
    EXPECT_DOUBLE_EQ(ReplayDelayMs(0, 1), 24);
    EXPECT_DOUBLE_EQ(ReplayDelayMs(2, 1), 8);
    EXPECT_DOUBLE_EQ(ReplayDelayMs(0, 2), 15);
    EXPECT_DOUBLE_EQ(ReplayDelayMs(1, 2), 10);
}

TEST(PenJournalRecord, LayoutOfEachKind) {
    t_pen_msg m = rec(cst_pm_move, 1234, -5);
    m.pf = 200;
    m.msg_dt = 46000.25;
    auto b = EncodePenMsg(m);
    EXPECT_EQ(b[0], 6);
    // Numbers are stored low byte first: 1234 is 0x04D2, so offset 12 holds 0xD2 and offset 13
    // holds 0x04. A y of -5 begins with 0xFB in two's complement.
    EXPECT_EQ(b[12] | b[13] << 8, 1234);
    EXPECT_EQ(b[16], 0xFB);
    EXPECT_EQ(b[20], 200);
    EXPECT_EQ(b[24], 50);
    EXPECT_EQ(DecodePenMsg(b.data()), m);
    t_pen_msg p = page(std::string(25, '7'));
    b = EncodePenMsg(p);
    // A length byte comes before the text. The 25 digits are cut to 19, which fill offsets 13 to
    // 31.
    EXPECT_EQ(b[12], 19);
    EXPECT_EQ(b[31], '7');
    EXPECT_EQ(b[33], 0);
    EXPECT_EQ(DecodePenMsg(b.data()).page_serial, std::string(19, '7'));
    t_pen_msg c;
    c.msg_tp = cst_pm_connect;
    c.pen_type = 3;
    c.pen_serial = "SN-42";
    b = EncodePenMsg(c);
    // A connect record has the pen type at offset 12, which moves the length of its serial to 16.
    EXPECT_EQ(b[12], 3);
    EXPECT_EQ(b[16], 5);
    EXPECT_EQ(DecodePenMsg(b.data()), c);
    // A short tail of a journal is ignored.
    std::string j(reinterpret_cast<const char*>(b.data()), 36);
    // 75 bytes: two records of 36, and 3 left over that must not become a third.
    EXPECT_EQ(DecodePenJournal(j + j + "abc").size(), 2u);
}

}  // namespace
