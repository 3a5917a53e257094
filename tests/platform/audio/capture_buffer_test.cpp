/*
 * Checks the capture buffer against a byte pattern that depends only on position, so any reader
 * can work out what it should have got from an offset and a length. The first tests use tiny
 * chunks to cover edges in one thread. The last runs a writer beside readers and a header
 * rewriter, counts mismatches in a shared atomic, and checks the whole content after the joins.
 */
#include "platform/audio/capture_buffer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

using qx::platform::CaptureBuffer;

// Byte i of the stream the writer produces.
char patternAt(size_t i) { return static_cast<char>((i * 31 + i / 251) & 0xff); }

// The i / 251 term keeps the pattern from repeating every 256 bytes: byte 0 is 0 but byte 256 is
// 1, so data shifted by 256 is noticed.
std::string pattern(size_t from, size_t n) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) s[i] = patternAt(from + i);
    return s;
}

TEST(CaptureBuffer, ReadsAcrossChunkBoundariesAndClampsAtTheEnd) {
    CaptureBuffer b(7);  // tiny chunks so every read crosses some
    b.Append(pattern(0, 20));
    b.Append(pattern(20, 3));
    EXPECT_EQ(b.Size(), 23u);
    EXPECT_EQ(b.Snapshot(), pattern(0, 23));
    // With chunks of 7, the read at 5 for 10 bytes touches three of them. With 23 bytes held,
    // 20+100 is cut to 3, and a start at or past the end gives an empty string.
    struct Case {
        size_t offset, bytes;
        std::string want;
    } cases[] = {
        {0, 7, pattern(0, 7)}, {5, 10, pattern(5, 10)}, {20, 100, pattern(20, 3)}, {23, 5, ""}, {99, 1, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(b.Read(c.offset, c.bytes), c.want) << c.offset << "+" << c.bytes;
}

TEST(CaptureBuffer, OverwriteStaysInsideWhatIsHeld) {
    CaptureBuffer b(4);
    b.Append(std::string(10, 'a'));
    // Bytes 3 to 6 span the chunk boundary at 4.
    EXPECT_TRUE(b.Overwrite(3, "XYZW", 4));
    EXPECT_EQ(b.Snapshot(), "aaaXYZWaaa");
    // 8 + 3 passes the 10 bytes held, so the write is refused whole and not cut short.
    EXPECT_FALSE(b.Overwrite(8, "123", 3));
    EXPECT_EQ(b.Snapshot(), "aaaXYZWaaa");
    b.Assign("hello");
    EXPECT_EQ(b.Snapshot(), "hello");
    b.Clear();
    EXPECT_TRUE(b.Empty());
}

// One writer appends in odd-sized blocks (as an audio thread does) while a drawer reads new
// bytes, a saver copies fixed segments and a third thread keeps rewriting the header. Every
// copy must hold exactly the bytes written. Run under ThreadSanitizer in the tsan build.
TEST(CaptureBuffer, ConcurrentAppendsAndSnapshotReadsSeeWhatWasWritten) {
    CaptureBuffer b(4096);
    const std::string header(44, 'H');
    b.Append(header);
    const size_t total = 3'000'000;
    std::atomic<bool> done{false};
    std::atomic<int> bad{0};

    std::thread writer([&] {
        size_t at = 0;
        size_t block = 1;
        while (at < total) {
            const size_t n = std::min(block, total - at);
            b.Append(pattern(at, n));
            at += n;
            // Block sizes run 1, 8, 57, 400, 2801, 9635 and so on, some below and some above the
            // 4096-byte chunk.
            block = block * 7 % 9973 + 1;
        }
        done = true;
    });
    std::thread drawer([&] {
        size_t seen = 0;
        while (!done || seen < total) {
            // The header was appended before the threads began, so this unsigned subtraction
            // cannot wrap.
            const size_t size = b.Size() - header.size();
            if (size > seen) {
                const std::string got = b.Read(header.size() + seen, size - seen);
                if (got != pattern(seen, got.size())) ++bad;
                seen += got.size();
            }
        }
    });
    std::thread saver([&] {
        const size_t seg = 44100;
        size_t start = 0;
        while (!done || start < total) {
            // Full segments are copied while the writer runs. The total is 68 segments plus 1200
            // bytes, and that short tail is read only once done is set, which follows the last
            // append.
            if (b.Size() - header.size() >= start + seg || (done && start < total)) {
                const std::string got = b.Read(header.size() + start, seg);
                if (got != pattern(start, got.size())) ++bad;
                start += got.size();
            }
        }
    });
    std::thread headerWriter([&] {
        uint32_t n = 0;
        while (!done) {
            char size[4] = {static_cast<char>(n), static_cast<char>(n >> 8), 0, 0};
            // Bytes 4 to 7 lie inside the 44-byte header, so the readers' pattern is untouched.
            b.Overwrite(4, size, 4);
            ++n;
            if (b.Snapshot().size() < header.size()) ++bad;
        }
    });
    writer.join();
    drawer.join();
    saver.join();
    headerWriter.join();
    EXPECT_EQ(bad.load(), 0);
    EXPECT_EQ(b.Size(), header.size() + total);
    EXPECT_EQ(b.Read(header.size(), total), pattern(0, total));
}

}  // namespace
