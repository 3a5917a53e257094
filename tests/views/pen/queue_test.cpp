/*
 * Checks the queue between a pen device's thread and the pad: device callbacks become records, and
 * the pad fetches them in batches after a notification. The queue remembers the current page and
 * puts a page record into the stream when a different one appears. The first test calls it
 * directly, the others let a journal device feed it from its own thread. TakeBatch empties the
 * queue, so each check sees only what came since the last call.
 */
#include "views/pen/pen_queue.h"

#include <gtest/gtest.h>
#include <atomic>
#include <thread>

namespace {
using namespace qx::pen;
using namespace qx::platform;

std::vector<int32_t> kinds(const std::vector<t_pen_msg>& v) {
    std::vector<int32_t> k;
    for (const auto& m : v) k.push_back(m.msg_tp);
    return k;
}

TEST(PenEventQueue, APageChangeQueuesTheNewPageBeforeTheMove) {
    qx::FakeClock clock;
    int notified = 0;
    TPenEventQueue q(clock, [&] { ++notified; });
    // The expected kinds are 1 connect, 4 down, 3 new page, 6 move and 5 up. The page record
    // follows the down because the page is first known with a coordinate.
    q.OnConnect("SERIAL-0123456789-ABCDEF", 2);
    q.OnDown("SERIAL", 2);
    q.OnCoordinate("SERIAL", 2, "1.2.3", 10, 20, 99);
    q.OnCoordinate("SERIAL", 2, "1.2.3", 11, 21, 98);
    q.OnNewPage("SERIAL", 2, "1.2.3");  // the same page: nothing
    q.OnNewPage("SERIAL", 2, "4.5.6");
    q.OnUp("SERIAL", 2);
    // Taking the batch arms the notification again: the next record, further down, brings the
    // count to 2.
    EXPECT_EQ(notified, 1);  // one post for the whole batch
    auto batch = q.TakeBatch();
    EXPECT_EQ(kinds(batch), (std::vector<int32_t>{1, 4, 3, 6, 6, 3, 5}));
    EXPECT_EQ(batch[0].pen_serial, "SERIAL-0123456789-A");  // cut to 19
    EXPECT_EQ(batch[1].pen_serial, "old_pen");
    EXPECT_EQ(batch[2].page_serial, "1.2.3");
    EXPECT_EQ(batch[3].px, 10);
    EXPECT_EQ(batch[3].pf, 99);
    EXPECT_EQ(batch[3].sp, 50);
    EXPECT_EQ(batch[5].page_serial, "4.5.6");
    EXPECT_EQ(batch[0].msg_dt, clock.Now());
    // Only the change through OnNewPage is logged; the page opened by a coordinate leaves no line.
    EXPECT_EQ(q.TakeLog(), (std::vector<std::string>{"current_page_name 2:= 4.5.6"}));
    EXPECT_TRUE(q.TakeBatch().empty());
    // After the pad forgot the page, the pen's next point opens it again.
    q.ForgetPage();
    // The same page as before. Without ForgetPage this would yield the move alone, and a pad
    // without a page would have nothing to put it on.
    q.OnCoordinate("SERIAL", 2, "4.5.6", 1, 1, 0);
    EXPECT_EQ(notified, 2);
    EXPECT_EQ(kinds(q.TakeBatch()), (std::vector<int32_t>{3, 6}));
}

// The device's thread appends while this thread takes batches: every record arrives once, in order.
TEST(PenEventQueue, RecordsFromTheDeviceThreadArriveWholeAndInOrder) {
    std::vector<t_pen_msg> journal;
    for (int p = 0; p < 4; ++p) {
        t_pen_msg np;
        np.msg_tp = cst_pm_newpage;
        np.page_serial = std::to_string(p);
        journal.push_back(np);
        for (int s = 0; s < 50; ++s) {
            t_pen_msg d;
            d.msg_tp = cst_pm_down;
            journal.push_back(d);
            for (int i = 0; i < 20; ++i) {
                t_pen_msg m;
                m.msg_tp = cst_pm_move;
                // Page, stroke and point make each px unique, so a lost, doubled or swapped move
                // shows up in the comparison.
                m.px = p * 100000 + s * 100 + i;
                journal.push_back(m);
            }
            t_pen_msg u;
            u.msg_tp = cst_pm_up;
            journal.push_back(u);
        }
    }
    qx::FakeClock clock;
    // Atomic because the notification is raised on the device's thread while this one goes on
    // working.
    std::atomic<int> posts{0};
    TPenEventQueue q(clock, [&] { posts.fetch_add(1); });
    TJournalPenDevice device(journal);
    ASSERT_TRUE(device.Start(&q));
    std::vector<t_pen_msg> got;
    int batches = 0;
    while (true) {
        // Must be read before the batch is taken. Read afterwards, it could turn true just after
        // records were queued behind an empty batch, and the loop would leave them there.
        bool done = device.Finished();
        auto b = q.TakeBatch();
        if (!b.empty()) ++batches;
        got.insert(got.end(), b.begin(), b.end());
        if (done && b.empty()) break;
        std::this_thread::yield();
    }
    device.Stop();
    ASSERT_EQ(got.size(), journal.size());
    for (size_t i = 0; i < got.size(); ++i) {
        ASSERT_EQ(got[i].msg_tp, journal[i].msg_tp) << i;
        ASSERT_EQ(got[i].px, journal[i].px) << i;
        ASSERT_EQ(got[i].page_serial, journal[i].page_serial) << i;
    }
    // Each non-empty batch needs a notification of its own, or the pad would not know to fetch it.
    EXPECT_GE(posts.load(), batches);
}

TEST(PenEventQueue, StoppingTheDeviceEndsDelivery) {
    std::vector<t_pen_msg> journal(1000);
    for (auto& m : journal) m.msg_tp = cst_pm_move;
    qx::FakeClock clock;
    // A queue without a notification callback must work too.
    TPenEventQueue q(clock, nullptr);
    TJournalPenDevice device(journal, 1);
    device.Start(&q);
    device.Stop();
    // Empties the queue of what came before Stop, so a record found after the sleep could only
    // come from a thread still delivering.
    const size_t n = q.TakeBatch().size();
    EXPECT_LT(n, journal.size());
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_TRUE(q.TakeBatch().empty());
}

}  // namespace
