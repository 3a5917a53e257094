// The pen-message batch: the pen library's thread queues records under the pad's lock while the
// view hands them to the pad in batches. Run under ThreadSanitizer by scripts/tsan.sh.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "views/base/pen_dispatch.h"

namespace {

using namespace qx;

class FakePad : public IPenPad {
public:
    std::recursive_mutex& data_locker() override { return m; }
    size_t QueueLength() override { return types.size(); }
    // The pen library's side: append under the lock.
    void Append(int type) {
        std::lock_guard<std::recursive_mutex> lock(m);
        types.push_back(type);
    }
    size_t& read_pm_inx() override { return inx; }
    int RecordType(size_t i) override { return types[i]; }
    void pm_msg_save(size_t i) override { saved.push_back(i); }
    void pm_proc(int type, size_t) override { handled.push_back(type); }
    std::recursive_mutex m;
    std::vector<int> types;
    size_t inx = 0;
    std::vector<size_t> saved;
    std::vector<int> handled;
};

TEST(PenMessages, EachBatchHandlesTheNewRecordsOnce) {
    FakePad pad;
    pad.types = {pmConnect, pmDown, pmMove};
    EXPECT_EQ(DispatchPenMessages(pad, pmDown), 3u);
    pad.types.push_back(pmUp);
    EXPECT_EQ(DispatchPenMessages(pad, 0), 1u);  // wParam 0: not journalled
    EXPECT_THAT(pad.handled, ::testing::ElementsAre(pmConnect, pmDown, pmMove, pmUp));
    EXPECT_THAT(pad.saved, ::testing::ElementsAre(0u, 1u, 2u));
    EXPECT_EQ(pad.inx, 4u);
}

TEST(PenMessages, BatchesRunBesideTheQueueingThread) {
    FakePad pad;
    std::atomic<bool> done{false};
    std::thread pen([&] {
        for (int i = 0; i < 2000; ++i) pad.Append(pmMove);
        done = true;
    });
    size_t handled = 0;
    while (!done) handled += DispatchPenMessages(pad, 1);
    pen.join();
    handled += DispatchPenMessages(pad, 1);
    EXPECT_EQ(handled, 2000u);
    EXPECT_EQ(pad.handled.size(), 2000u);
    EXPECT_EQ(pad.saved.size(), 2000u);
}

}  // namespace
