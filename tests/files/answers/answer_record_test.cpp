// The answer-record file: byte layout, round trips, rejections, the save retries and the
// process-wide answer log.
#include "base/codepage.h"
#include "base/hex.h"
#include "base/paths.h"
#include "base/strings.h"
#include "files/answers/answer_result.h"
#include "files/crypto/cipher_md5.h"
#include "files/support/answer_fixture.h"
#include "model/exam/paper_answer.h"

#include <gmock/gmock.h>

#include <bit>
#include <cstring>

namespace qx {
namespace {

using test::AnswerFilesTest;

// --- an encoder written from the layout table, independent of the one under test ---

void put8(std::string& b, size_t off, uint8_t v) { b[off] = static_cast<char>(v); }
// Low byte first. The write goes through operator[], so it never grows the string, and the caller
// must already have room for off + 2 bytes. For 321 (0x0141) at offset 12, byte 12 becomes 0x41
// and byte 13 becomes 0x01.
void put16(std::string& b, size_t off, uint16_t v) {
    put8(b, off, static_cast<uint8_t>(v));
    put8(b, off + 1, static_cast<uint8_t>(v >> 8));
}
void put32(std::string& b, size_t off, uint32_t v) {
    put16(b, off, static_cast<uint16_t>(v));
    put16(b, off + 2, static_cast<uint16_t>(v >> 16));
}
void put64(std::string& b, size_t off, uint64_t v) {
    put32(b, off, static_cast<uint32_t>(v));
    put32(b, off + 4, static_cast<uint32_t>(v >> 32));
}
std::string le16(uint16_t v) {
    std::string s(2, '\0');
    put16(s, 0, v);
    return s;
}
std::string le32(uint32_t v) {
    std::string s(4, '\0');
    put32(s, 0, v);
    return s;
}
std::string le64(uint64_t v) {
    std::string s(8, '\0');
    put64(s, 0, v);
    return s;
}
// Each char passes through uint8_t first because plain char may be signed. Without the cast, a low
// byte of 0xFF would widen to -1 and overwrite the high byte in the OR.
uint16_t get16(const std::string& b, size_t off) {
    return static_cast<uint16_t>(static_cast<uint8_t>(b[off]) | static_cast<uint8_t>(b[off + 1]) << 8);
}
uint32_t get32(const std::string& b, size_t off) {
    return get16(b, off) | static_cast<uint32_t>(get16(b, off + 2)) << 16;
}

// Two MD5 passes. The second hashes the hex text of the first, followed by the fixed key and the
// factor, so the letter case toHex produces is part of the format. The same data under another
// factor gives another digest, which the "other factor" case relies on.
std::string keyedDigest(const std::string& data, const std::string& factor) {
    std::string d1 = toHex(std::string(reinterpret_cast<const char*>(MD5StringA(data).data()), 16));
    std::string d2src = d1 + CN_AnswerDigestKeyDefault + factor;
    return toHex(std::string(reinterpret_cast<const char*>(MD5StringA(d2src).data()), 16));
}

// Appends digest and trailer and applies the exclusive-or.
std::string seal(std::string data, const std::string& factor, int digestLen = 32) {
    // A digestLen of 0 leaves the digest out and records 0 in the last byte, which is how the
    // "digest length 0" case is made.
    std::string digest = keyedDigest(data, factor).substr(0, static_cast<size_t>(digestLen));
    // Taken before anything is appended, so the trailer counts the data bytes only, not the digest
    // or itself.
    uint32_t size = static_cast<uint32_t>(data.size());
    // The order is data, digest, four size bytes, one digest-length byte. A reader therefore
    // starts from the end: the size sits five bytes before it, and the digest begins at offset
    // size.
    data += digest + le32(size) + std::string(1, static_cast<char>(digestLen));
    for (char& c : data) c = static_cast<char>(c ^ 0xA7);
    return data;
}

// The exclusive-or is its own inverse, so this is the same loop as in seal. Digest and trailer
// stay attached, which lets the tests read the data size at b.size() - 5.
std::string unseal(std::string file) {
    for (char& c : file) c = static_cast<char>(c ^ 0xA7);
    return file;
}

struct HandRecord {
    std::string header = std::string(60, '\0');
    std::string body;
};

// Nine answers, two parts with scores, texts and a log block of two entries (question IDs of
// three bytes).
std::string handBuiltData() {
    const std::string permit = "KS001", qid = "Q07", gid = "G2", allg = "G1#G2", remark = "#a.mp3",
                      loglist = "62,1.5,x";
    std::string log;
    // An entry takes 24 bytes here (4 + 4 + 8 + 3 + 1 + 2 + 2) plus its text, so the block is 24 +
    // 26 = 50 bytes long. The first entry has no text, the second has "ab", which covers both
    // shapes of the variable tail.
    for (uint32_t i = 1; i <= 2; ++i) {
        std::string ll = i == 1 ? "" : "ab";
        log += le32(i) + le32(30 * i) + le64(std::bit_cast<uint64_t>(46000.5 + i)) +
               (i == 1 ? "Q01" : "Q02") + std::string(1, static_cast<char>(i == 1 ? 0x01 : 0x06)) + le16(60) +
               le16(static_cast<uint16_t>(ll.size())) + ll;
    }
    // The header is a fixed 60 bytes with unaligned fields, such as the double at 23 and the
    // counter at 55. That is why it is filled by offset rather than through a struct.
    std::string h(60, '\0');
    put8(h, 0, static_cast<uint8_t>(gid.size()));
    put8(h, 1, static_cast<uint8_t>(qid.size()));
    put16(h, 2, static_cast<uint16_t>(allg.size()));
    put8(h, 4, static_cast<uint8_t>(permit.size()));
    put16(h, 5, static_cast<uint16_t>(remark.size()));
    put16(h, 7, static_cast<uint16_t>(loglist.size()));
    put16(h, 9, 9);      // answers
    put8(h, 11, 2);      // parts
    put16(h, 12, 321);   // file index
    put16(h, 14, 5400);  // whole time left
    put8(h, 16, 12);     // exam time
    put16(h, 17, 0);     // command type
    put16(h, 19, 60);    // operation
    put8(h, 21, 0x05);   // AC
    put8(h, 22, 0x0A);   // BD
    put64(h, 23, std::bit_cast<uint64_t>(46023.375));
    // The address field runs from 31 to 50, twenty bytes. The text fills twelve and the remainder
    // stays zero from the constructor.
    std::memcpy(h.data() + 31, "192.168.1.20", 12);
    put8(h, 51, 1);   // scores present
    put8(h, 52, 3);   // order
    put16(h, 53, 2);  // log entries
    put32(h, 55, static_cast<uint32_t>(log.size()));
    put8(h, 59, 3);  // log question-ID width
    std::string body;
    // One byte per question, with bit 0 for A up to bit 7 for H: 0x06 reads as BC, 0x80 as H, 0xFF
    // as all eight letters. Five bytes are non-zero, which gives the answered count of 5 further
    // down.
    const uint8_t answers[9] = {0x01, 0x06, 0x00, 0x80, 0x03, 0, 0, 0, 0xFF};
    body.append(reinterpret_cast<const char*>(answers), 9);
    body += le16(600) + le16(0);         // part times
    body += le16(30) + le16(45);         // sample times
    body += std::string(1, '\x02');      // second part locked
    body += std::string("\x05\x01", 2);  // marks 0, 2, 8
    // Scores are signed 64-bit counts of 1/10000, so 25000 is 2.5 and -5000 is -0.5. The cast to
    // unsigned keeps the two's complement bits of the negative one.
    for (int i = 0; i < 9; ++i) body += le64(static_cast<uint64_t>(i == 1 ? 25000 : i == 8 ? -5000 : 0));
    // The texts have no separators and can be split only with the header lengths. Their order here
    // also differs from the order of those lengths, where the part ID comes first.
    body += permit + qid + gid + allg + remark + loglist + log;
    return h + body;
}

// Expectations are literals matched against bytes from the hand-written encoder, so a mistake made
// equally in the class's save and load cannot cancel out here as it could in a round trip.
TEST_F(AnswerFilesTest, HandBuiltRecordLoadsFieldByField) {
    std::string file = write("rec.qtx", seal(handBuiltData(), factor));
    TAnswerResult r(state, factor);
    ASSERT_TRUE(r.LoadFromFile(file)) << r.QX_LastErrMsg;
    EXPECT_EQ(r.FCurGroupId, "G2");
    EXPECT_EQ(r.FCurQuestionId, "Q07");
    EXPECT_EQ(r.FAllGroupId, "G1#G2");
    EXPECT_EQ(r.FPermitcardId, "KS001");
    EXPECT_EQ(r.FRemark, "#a.mp3");
    EXPECT_EQ(r.FLogList, "62,1.5,x");
    EXPECT_EQ(r.GetAnswertStr(), "A#BC##H#AB####ABCDEFGH");
    EXPECT_EQ(r.GetGroupLeftTimeStr(), "600#0");
    EXPECT_EQ(r.GetGroupSampleLeftTimeStr(), "30#45");
    EXPECT_EQ(r.FGroupLock, "0#1");
    EXPECT_EQ(r.FQuestionMark, "1#0#1#0#0#0#0#0#1");
    EXPECT_EQ(r.FScoreList, "0#2.5#0#0#0#0#0#0#-0.5");
    EXPECT_DOUBLE_EQ(r.TotalScore(), 2.0);
    EXPECT_EQ(r.FFileIndex, 321);
    EXPECT_EQ(r.FWholeTimeLeft, 5400);
    EXPECT_EQ(r.FExamTime, 12);
    EXPECT_EQ(r.FOperation, 60);
    EXPECT_EQ(r.FCurQuestionAnswer, "AC");
    EXPECT_EQ(r.FCurRandomAnswer, "BD");
    EXPECT_DOUBLE_EQ(r.FCurAnswerTime, 46023.375);
    EXPECT_EQ(r.FLocalIp, "192.168.1.20");
    EXPECT_EQ(r.FFlags, 1);
    EXPECT_EQ(r.FOrderID, 3);
    ASSERT_EQ(r.LogList2().size(), 2u);
    EXPECT_EQ(r.LogList2()[1].LogQuestionID, "Q02");
    EXPECT_EQ(r.LogList2()[1].LogTime, 60u);
    // Entries are joined by '#', fields by ':'. The number before the text is its length, so the
    // first entry ends in "0:" with nothing after it.
    EXPECT_EQ(r.GetLogList2string(),
              "1:30:46001.5000000000:Q01:A:60:0:#2:60:46002.5000000000:Q02:BC:60:2:ab");
    EXPECT_EQ(r.AnsweredCount(), 5);
    EXPECT_EQ(r.AnswerProgress(), 55);  // 5 * 100 div 9
}

// The opposite direction to the hand-built record: the class writes and the test reads raw
// offsets, so the layout is checked without LoadFromFile.
TEST_F(AnswerFilesTest, SavedRecordFollowsTheLayout) {
    // An indexed save raises the counter before using it, so 11 leads to 12 in both the file name
    // and header offset 12.
    state.G_CurrentFileIndex = 11;
    state.qx_QuestionIdLen2 = 3;
    TAnswerResult r(state, factor);
    r.FPermitcardId = "KS001";
    r.FCurQuestionId = "Q07";
    r.FCurGroupId = "G2";
    r.FAllGroupId = "G1#G2";
    // Lower case counts as upper case, and the trailing '#' opens a third, empty answer. The
    // stored bytes are 3, 4 and 0.
    r.SetAnswert("ab#C#");
    // 70000 does not fit 16 bits. It must be held at 65535, since plain truncation would store
    // 4464.
    r.SetGroupLeftTime("600#70000");
    r.SetGroupSampleLeftTime("30");
    r.FGroupLock = "0#1";
    r.FQuestionMark = "1#0#1";
    r.FFlags = 1;
    r.FScoreList = "2.5#x#1";
    r.FLocalIp = "10.1.2.3";
    r.FWholeTimeLeft = 999;
    r.FCmdType = 511;
    r.FOperation = 55;
    r.FCurQuestionAnswer = "ac";
    r.FCurAnswerTime = 46000.25;
    std::filesystem::create_directories(path("sub"));
    ASSERT_TRUE(r.SaveToFile(path("sub/x.qtx"), true)) << r.QX_LastErrMsg;
    // The five-digit prefix goes in front of the file name, not the directory, so callers have to
    // ask FinallySaveName for the real path.
    EXPECT_EQ(r.FinallySaveName(), path("sub/00012x.qtx"));

    std::string b = unseal(read(r.FinallySaveName()));
    // The size field is the anchor for the checks below: total length, digest position and end of
    // the texts all derive from it.
    const uint32_t dataSize = get32(b, b.size() - 5);
    EXPECT_EQ(static_cast<uint8_t>(b.back()), 32);
    EXPECT_EQ(b.size(), dataSize + 32 + 5);
    EXPECT_EQ(b.substr(dataSize, 32), keyedDigest(b.substr(0, dataSize), factor));
    EXPECT_EQ(b[0], 2);           // part ID length
    EXPECT_EQ(b[1], 3);           // question ID length
    EXPECT_EQ(get16(b, 2), 5);    // all parts
    EXPECT_EQ(b[4], 5);           // admission number
    EXPECT_EQ(get16(b, 9), 3);    // answers
    EXPECT_EQ(b[11], 2);          // parts
    EXPECT_EQ(get16(b, 12), 12);  // file index
    EXPECT_EQ(get16(b, 14), 999);
    EXPECT_EQ(get16(b, 17), 511);
    EXPECT_EQ(get16(b, 19), 55);
    EXPECT_EQ(b[21], 0x05);
    EXPECT_EQ(b.substr(31, 20), std::string("10.1.2.3") + std::string(12, '\0'));
    EXPECT_EQ(b[51], 1);
    EXPECT_EQ(get16(b, 53), 0);  // operation 55 adds no entry and the log is empty
    EXPECT_EQ(b[59], 3);
    // Body: answers 3, 4, 0; times (70000 held at 65535); the sample list was short; lock 0x02;
    // marks 0x05; scores 25000, 0 (not a number), 10000.
    EXPECT_EQ(b.substr(60, 3), std::string("\x03\x04\x00", 3));
    // With three answers and two parts the body offsets are: answers 60, left times 63, sample
    // times 67, lock bits 71, mark bits 72, scores 73, texts 97. Changing either count above moves
    // everything after it.
    EXPECT_EQ(get16(b, 63), 600);
    EXPECT_EQ(get16(b, 65), 65535);
    EXPECT_EQ(get16(b, 67), 30);
    EXPECT_EQ(get16(b, 69), 0);
    EXPECT_EQ(b[71], 0x02);
    EXPECT_EQ(b[72], 0x05);
    EXPECT_EQ(b.substr(73, 24), le64(25000) + le64(0) + le64(10000));
    // Remark and log text were left empty and take no bytes, so the data ends after these 15, at
    // 112.
    EXPECT_EQ(b.substr(97, 5 + 3 + 2 + 5), "KS001Q07G2G1#G2");
    EXPECT_EQ(dataSize, 97u + 15u);
}

// The expect fields differ from the inputs where saving normalises: letters are upper-cased and
// filtered, marks padded with "0" up to the number of answers, and scores kept only when the flag
// is set and the counts agree.
struct RoundTripCase {
    const char* name;
    std::string answers, times, marks, locks, scores;
    uint8_t flags;
    std::string expectAnswers, expectMarks, expectScores;
};

TEST_F(AnswerFilesTest, RoundTrips) {
    // In the free-text case "hello" keeps only h and e and returns as "EH", because a bit mask
    // holds neither order nor repeats. In the last case one score for two answers makes the whole
    // list zero rather than padding it. 0.0001 is the smallest score step, one unit.
    const RoundTripCase cases[] = {
        {"letters", "ab#C#", "", "1#0#1", "", "", 0, "AB#C#", "1#0#1", "0#0#0"},
        {"free text keeps letters A-H only", "hello#xyz#", "", "", "", "", 0, "EH##", "0#0#0", "0#0#0"},
        {"no parts", "A", "", "1", "", "", 0, "A", "1", "0"},
        {"nine answers", "A#B#C#D#E#F#G#H#A", "10#20", "0#0#0#0#0#0#0#0#1", "1#1", "", 0, "A#B#C#D#E#F#G#H#A",
         "0#0#0#0#0#0#0#0#1", "0#0#0#0#0#0#0#0#0"},
        {"scores", "A#B", "5", "", "", "2.5#0.0001", 1, "A#B", "0#0", "2.5#0.0001"},
        {"score count differs", "A#B", "5", "", "", "2.5", 1, "A#B", "0#0", "0#0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TAnswerResult w(state, factor);
        w.SetAnswert(c.answers);
        w.SetGroupLeftTime(c.times);
        w.FQuestionMark = c.marks;
        w.FGroupLock = c.locks;
        w.FScoreList = c.scores;
        w.FFlags = c.flags;
        // Chinese text is used because the file stores code-page bytes, not the in-memory string.
        // The size check below therefore measures the toAnsi form.
        w.FRemark = "备注#录音_1.mp3";
        w.FCurQuestionId = "试题1";
        ASSERT_TRUE(w.SaveToFile(path("rt.qtx"), false)) << w.QX_LastErrMsg;
        TAnswerResult r(state, factor);
        ASSERT_TRUE(r.LoadFromFile(path("rt.qtx"))) << r.QX_LastErrMsg;
        EXPECT_EQ(r.GetAnswertStr(), c.expectAnswers);
        EXPECT_EQ(r.FQuestionMark, c.expectMarks);
        EXPECT_EQ(r.FScoreList, c.expectScores);
        EXPECT_EQ(r.GetGroupLeftTimeStr(), c.times);
        EXPECT_EQ(r.FRemark, "备注#录音_1.mp3");
        EXPECT_EQ(r.FCurQuestionId, "试题1");
        std::string b = unseal(read(path("rt.qtx")));
        size_t groups = SplitStrict(c.times, '#').size(), n = SplitStrict(c.answers, '#').size();
        if (c.answers.empty()) n = 1;
        size_t scoreBytes = c.flags ? 8 * n : 0;
        // Each part costs four bytes, two for its left time and two for its sample time, and the
        // lock and mark bits round up to whole bytes. Nine answers in two parts give 60 + 9 + 8 +
        // 1 + 2 = 80 before the texts.
        EXPECT_EQ(get32(b, b.size() - 5), 60 + n + 4 * groups + (groups + 7) / 8 + (n + 7) / 8 + scoreBytes +
                                              toAnsi(w.FCurQuestionId).size() + toAnsi(w.FRemark).size());
    }
}

TEST_F(AnswerFilesTest, LoadAppendsToLists) {
    saveRecord(path("a.qtx"), 70, 0, "A#B");
    TAnswerResult r(state, factor);
    // Loading adds to the answers already held instead of replacing them, so a reused object mixes
    // two records. Use a fresh one for each file.
    r.AddAnswer("X");
    ASSERT_TRUE(r.LoadFromFile(path("a.qtx")));
    EXPECT_EQ(r.GetAnswertStr(), "X#A#B");
}

TEST_F(AnswerFilesTest, DamagedFilesAreRejectedAndLeaveTheRecordAlone) {
    const std::string good = seal(handBuiltData(), factor);
    // A header that claims more than the file holds, under a valid digest.
    std::string lying = handBuiltData();
    // The change is made before sealing, so the digest matches and the record gets past the
    // self-check. Only the bounds checks during field reading can stop it.
    put16(lying, 9, 60000);
    // A text length past the end.
    std::string lyingText = handBuiltData();
    put16(lyingText, 5, 0xFFFF);
    // The two messages tell the stages apart: one for a failed size or digest check, the other for
    // a record that passes both but runs out of bytes while its fields are read. "header only" is
    // of the second kind, with 59 bytes where the header needs 60.
    struct Case {
        const char* name;
        std::string bytes;
        std::string error;
    } cases[] = {
        {"empty", "", "加载失败原因：自校验失败"},
        {"64 bytes", good.substr(0, 64), "加载失败原因：自校验失败"},
        {"truncated", good.substr(0, good.size() - 1), "加载失败原因：自校验失败"},
        {"one byte more", good + "x", "加载失败原因：自校验失败"},
        {"body byte changed",
         [&] {
             std::string t = good;
             // Byte 70 lies in the part times (answers fill 60 to 68). A bit flipped under the
             // exclusive-or is the same bit flipped in the data, so the sizes still agree and only
             // the digest differs.
             t[70] ^= 1;
             return t;
         }(),
         "加载失败原因：自校验失败"},
        {"digest changed",
         [&] {
             std::string t = good;
             // The trailer is the last five bytes and the digest the 32 before it, so ten from the
             // end falls inside the digest and leaves the sizes intact.
             t[t.size() - 10] ^= 1;
             return t;
         }(),
         "加载失败原因：自校验失败"},
        {"other factor", seal(handBuiltData(), "OTHER"), "加载失败原因：自校验失败"},
        {"digest length 0", seal(handBuiltData(), factor, 0), "加载失败原因：自校验失败"},
        {"not transformed", unseal(good), "加载失败原因：自校验失败"},
        {"counts past the end", seal(lying, factor), "加载失败原因：Stream read error"},
        {"text past the end", seal(lyingText, factor), "加载失败原因：Stream read error"},
        {"header only", seal(std::string(59, '\0'), factor), "加载失败原因：Stream read error"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TAnswerResult r(state, factor);
        // These values must survive each rejection, including the ones that fail halfway through
        // the fields. A loader that filled the members while still reading would break this.
        r.FPermitcardId = "kept";
        r.AddAnswer("K");
        EXPECT_FALSE(r.LoadFromBytes(c.bytes));
        EXPECT_EQ(r.QX_LastErrMsg, c.error);
        EXPECT_EQ(r.FPermitcardId, "kept");
        EXPECT_EQ(r.GetAnswertStr(), "K");
    }
    TAnswerResult r(state, factor);
    EXPECT_FALSE(r.LoadFromFile(path("missing.qtx")));
    EXPECT_THAT(r.QX_LastErrMsg, ::testing::StartsWith("加载失败原因："));
    EXPECT_FALSE(r.CheckFileMd5(path("missing.qtx")));
}

TEST_F(AnswerFilesTest, DigestSwitchOffChecksOnlyTheSizes) {
    // With the switch off a foreign factor is accepted, but one extra byte still fails because the
    // trailer no longer agrees with the file length.
    state.G_CheckBBYZ = false;
    TAnswerResult r(state, factor);
    EXPECT_TRUE(r.LoadFromBytes(seal(handBuiltData(), "OTHER")));
    EXPECT_FALSE(r.LoadFromBytes(seal(handBuiltData(), "OTHER") + "x"));
}

TEST_F(AnswerFilesTest, UnreadableLogBlockLoadsWithoutTheLog) {
    // One entry in the shared log as a marker. The load below asks for a restore with the matching
    // order number 3, so a size still at 1 shows that an unreadable block leaves the shared log
    // alone.
    state.qx_AnswerLogList.push_back({});
    for (int variant = 0; variant < 2; ++variant) {
        std::string d = handBuiltData();
        // Variant 0 claims 51 bytes where 50 follow. Variant 1 reads the IDs one byte too wide, so
        // the first entry's text length comes out as 0x0200, or 512, far past the block. The
        // digest is valid in both, and the other fields must still load.
        if (variant == 0) put32(d, 55, get32(d, 55) + 1);  // block length disagrees with the bytes left
        else put8(d, 59, 4);                               // entries no longer fill the block
        TAnswerResult r(state, factor);
        ASSERT_TRUE(r.LoadFromBytes(seal(d, factor), true, 3)) << variant;
        EXPECT_TRUE(r.LogList2().empty());
        EXPECT_EQ(r.FPermitcardId, "KS001");
        EXPECT_EQ(state.qx_AnswerLogList.size(), 1u);
    }
}

TEST_F(AnswerFilesTest, RestoringTheLogNeedsTheSameOrderNumber) {
    const std::string file = write("r.qtx", seal(handBuiltData(), factor));  // order number 3
    state.qx_AnswerLogList.resize(5);
    TAnswerResult other(state, factor);
    // A different order number does more than skip the restore: it empties the shared log, so five
    // old entries become none.
    ASSERT_TRUE(other.LoadFromFile(file, true, 1));
    EXPECT_TRUE(state.qx_AnswerLogList.empty());
    TAnswerResult same(state, factor);
    // With the matching number the log is replaced by the two entries from the file.
    ASSERT_TRUE(same.LoadFromFile(file, true, 3));
    ASSERT_EQ(state.qx_AnswerLogList.size(), 2u);
    EXPECT_EQ(state.qx_AnswerLogList[0].LogQuestionID, "Q01");
    TAnswerResult noRestore(state, factor);
    state.qx_AnswerLogList.clear();
    ASSERT_TRUE(noRestore.LoadFromFile(file, false, 3));
    EXPECT_TRUE(state.qx_AnswerLogList.empty());
}

TEST_F(AnswerFilesTest, LongValuesAreHeldToTheLayout) {
    TAnswerResult r(state, factor);
    // The length of this field is a single header byte, so 255 is the limit. An identifier is
    // refused rather than shortened, and no file may appear.
    r.FPermitcardId = std::string(256, '1');
    EXPECT_FALSE(r.SaveToFile(path("long.qtx"), false));
    EXPECT_THAT(r.QX_LastErrMsg, ::testing::HasSubstr("准考证号"));
    EXPECT_FALSE(std::filesystem::exists(path("long.qtx")));

    TAnswerResult ok(state, factor);
    // Unlike the admission number, these two are cut silently: the remark to the 65535 its 16-bit
    // length can express, the address to 19 characters of its 20-byte field.
    ok.FRemark = std::string(70000, 'r');
    ok.FLocalIp = "1234567890123456789012";
    ASSERT_TRUE(ok.SaveToFile(path("cut.qtx"), false));
    TAnswerResult back(state, factor);
    ASSERT_TRUE(back.LoadFromFile(path("cut.qtx")));
    EXPECT_EQ(back.FRemark.size(), 65535u);
    EXPECT_EQ(back.FLocalIp, "1234567890123456789");
}

// --- saving: names, retries ---

TEST_F(AnswerFilesTest, IndexedNamesUseTheLow16BitsOfTheCounter) {
    // The counter itself is 32 bits wide, but name and header use its low 16 after the increment:
    // 65535 + 1 gives 0, and 99999 - 65536 gives 34463.
    struct Case {
        uint32_t before;
        const char* prefix;
        uint16_t fileIndex;
    } cases[] = {{11, "00012", 12}, {65535, "00000", 0}, {99998, "34463", 34463}};
    std::filesystem::create_directories(path("q"));
    for (const auto& c : cases) {
        state.G_CurrentFileIndex = c.before;
        TAnswerResult r(state, factor);
        ASSERT_TRUE(r.SaveToFile(path("q/rec.qtx"), true));
        EXPECT_EQ(r.FinallySaveName(), path(std::string("q/") + c.prefix + "rec.qtx"));
        TAnswerResult back(state, factor);
        ASSERT_TRUE(back.LoadFromFile(r.FinallySaveName()));
        EXPECT_EQ(back.FFileIndex, c.fileIndex);
    }
    // Without the index the counter stays and still goes into the header.
    state.G_CurrentFileIndex = 7;
    TAnswerResult r(state, factor);
    ASSERT_TRUE(r.SaveToFile(path("plain.qtx"), false));
    EXPECT_EQ(r.FinallySaveName(), path("plain.qtx"));
    EXPECT_EQ(state.G_CurrentFileIndex, 7u);
    TAnswerResult back(state, factor);
    ASSERT_TRUE(back.LoadFromFile(path("plain.qtx")));
    EXPECT_EQ(back.FFileIndex, 7);
}

TEST_F(AnswerFilesTest, FailedChecksAreRewrittenAtMostThreeTimes) {
    // One write plus at most three rewrites. Three bad writes still succeed on the fourth attempt,
    // while four bad ones exhaust the attempts; 3 and 4 are the two sides of that limit.
    for (int badWrites : {0, 1, 3, 4}) {
        SCOPED_TRACE(badWrites);
        pauses.clear();
        int writes = 0;
        TAnswerSaveIo io;
        io.pause = [this](int ms) { pauses.push_back(ms); };
        io.write = [&](const std::string& p, std::string_view bytes, std::string* err) {
            std::string b(bytes);
            // The damaged copy is written durably and reported as a success, so only reading the
            // file back can reveal it.
            if (writes++ < badWrites) b[b.size() / 2] ^= 0x10;  // a bad sector
            return WriteFileDurable(p, b, err);
        };
        TAnswerResult::SetSaveIo(io);
        TAnswerResult r(state, factor);
        r.SetAnswert("A");
        bool ok = r.SaveToFile(path("retry.qtx"), false);
        EXPECT_EQ(ok, badWrites <= 3);
        EXPECT_EQ(writes, std::min(badWrites + 1, 4));
        // A pause of 200 ms comes before each rewrite and none follows the last failure, so both 3
        // and 4 bad writes give three pauses.
        EXPECT_EQ(pauses, std::vector<int>(static_cast<size_t>(std::min(badWrites, 3)), 200));
        if (!ok) {
            EXPECT_EQ(r.QX_LastErrMsg, "保存失败原因：写入后自校验失败");
        }
    }
}

TEST_F(AnswerFilesTest, AFailedWriteNeverPassesOnAnOlderFile) {
    // A valid record already sits at the target path. If the check after a failed write simply
    // read that path, it would find this older file and report success.
    saveRecord(path("old.qtx"), 60, 0);
    TAnswerSaveIo io;
    io.pause = [this](int ms) { pauses.push_back(ms); };
    io.write = [](const std::string&, std::string_view, std::string* err) {
        *err = "disk full";
        return false;
    };
    TAnswerResult::SetSaveIo(io);
    TAnswerResult r(state, factor);
    EXPECT_FALSE(r.SaveToFile(path("old.qtx"), false));
    EXPECT_EQ(r.QX_LastErrMsg, "保存失败原因：disk full");
    // Write errors go through the same three retries as failed read-back checks.
    EXPECT_EQ(pauses.size(), 3u);
}

TEST_F(AnswerFilesTest, AFailedSaveLeavesIndexAndLogAsTheyWere) {
    state.qx_QuestionIdLen2 = 2;
    saveRecord(path("first.qtx"), 60, 0);
    // Taken after a good save, so the comparison below covers changes made by the failing save
    // alone.
    const uint32_t index = state.G_CurrentFileIndex;
    const size_t logSize = state.qx_AnswerLogList.size();
    TAnswerSaveIo io;
    io.pause = [](int) {};
    io.write = [](const std::string&, std::string_view, std::string* err) {
        *err = "disk full";
        return false;
    };
    TAnswerResult::SetSaveIo(io);
    TAnswerResult r(state, factor);
    r.FCurQuestionId = "Q1";
    // Operation 60 counts as an answer save and would add a log entry; without it the log size
    // would prove nothing.
    r.FOperation = 60;
    EXPECT_FALSE(r.SaveToFile(path("next.qtx"), true));
    EXPECT_EQ(state.G_CurrentFileIndex, index);
    EXPECT_EQ(state.qx_AnswerLogList.size(), logSize);

    // An empty set of hooks brings back the normal file access. The same object is then saved
    // again: index and log must each move by exactly one, not two, which shows the failed attempt
    // left nothing behind.
    TAnswerResult::SetSaveIo({});
    ASSERT_TRUE(r.SaveToFile(path("next.qtx"), true)) << r.QX_LastErrMsg;
    EXPECT_EQ(state.G_CurrentFileIndex, index + 1);
    EXPECT_EQ(state.qx_AnswerLogList.size(), logSize + 1);
}

// --- the answer log ---

TEST_F(AnswerFilesTest, AnswerLogCarrierAndDeliveryHandshake) {
    // Must match the two-character IDs "Q0" to "Q9" that the lambda below produces, since each log
    // entry stores its ID in this fixed width.
    state.qx_QuestionIdLen2 = 2;
    // Log times are seconds since this moment: answering at 9:01:30 gives the 90 expected below.
    state.qx_serverstarttime = EncodeDateTime(2026, 1, 2, 9, 0, 0);
    auto save = [&](int i, uint16_t op = 60) {
        TAnswerResult r(state, factor);
        r.FCurQuestionId = "Q" + std::to_string(i % 10);
        r.FCurQuestionAnswer = "B";
        r.FOperation = op;
        r.FCurAnswerTime = EncodeDateTime(2026, 1, 2, 9, 1, 30);
        EXPECT_TRUE(r.SaveToFile(path("Q/" + std::to_string(i) + ".qtx"), true));
        return r.FinallySaveName();
    };
    std::filesystem::create_directories(path("Q"));
    state.qx_FLogRecList.push_back({62, 46024.5, "enter"});
    for (int i = 1; i <= 50; ++i) save(i);
    EXPECT_EQ(state.qx_AnswerLogList.size(), 50u);
    EXPECT_EQ(state.qx_AnswerLogFileName, "");
    EXPECT_EQ(state.qx_AnswerLogList[0].LogLogList, "62,46024.500000,enter");
    EXPECT_EQ(state.qx_AnswerLogList[0].LogTime, 90u);
    EXPECT_EQ(state.qx_AnswerLogList[0].LogAnswer, 0x02);

    // Fifty entries choose no carrier; the save that brings the log to 51 does. The folder part of
    // the stored name comes from the question ID (51 % 10 gives "Q1"), not from the directory "Q"
    // the file is saved in.
    std::string carrier = save(51);
    EXPECT_EQ(state.qx_AnswerLogFileName, "Q1\\" + ExtractFileName(carrier));
    TAnswerResult loaded(state, factor);
    ASSERT_TRUE(loaded.LoadFromFile(carrier));
    ASSERT_EQ(loaded.LogList2().size(), 51u);  // every record carries the whole log
    EXPECT_EQ(loaded.LogList2()[50].LogID, 51u);
    EXPECT_EQ(loaded.LogList2()[50].LogQuestionID, "Q1");

    save(52);  // the carrier stays chosen until the session reports it
    EXPECT_EQ(state.qx_AnswerLogFileName, "Q1\\" + ExtractFileName(carrier));

    // "-1" reports the carrier as delivered. The next save adds its own entry, drops the first
    // fifty, clears the session log list and resets the name, leaving entries 51 to 53. IDs are
    // not renumbered.
    state.qx_AnswerLogFileName = "-1";
    save(53);
    EXPECT_EQ(state.qx_AnswerLogList.size(), 3u);  // 53 - 50
    EXPECT_EQ(state.qx_AnswerLogList.front().LogID, 51u);
    EXPECT_TRUE(state.qx_FLogRecList.empty());
    EXPECT_EQ(state.qx_AnswerLogFileName, "");

    // Records that are not answer saves add no entry.
    save(54, 55);
    EXPECT_EQ(state.qx_AnswerLogList.size(), 3u);
}

TEST_F(AnswerFilesTest, IndexFileRecordsCarryNoLog) {
    // Entries waiting in the shared log, which an index save must neither write into its file nor
    // remove.
    state.qx_AnswerLogList.resize(3);
    TAnswerResult r(state, factor);
    r.FOperation = CN_Oper_AnswerIndex;
    r.FCmdType = CN_Cmd_AnswerIndex;
    r.FLogList = "should go";
    r.FRemark = "#Q1_0001_20260102090000000_12345678.mp3";
    ASSERT_TRUE(r.SaveToFile(path("Q1.qtxi"), false));
    // The save clears the text on the object itself, not just in the file.
    EXPECT_TRUE(r.FLogList.empty());
    std::string b = unseal(read(path("Q1.qtxi")));
    EXPECT_EQ(get16(b, 7), 0);   // log text
    EXPECT_EQ(get16(b, 53), 0);  // entries
    EXPECT_EQ(get32(b, 55), 0u);
    EXPECT_EQ(state.qx_AnswerLogList.size(), 3u);

    TQuestionAnswer answer("1-Q1");
    // Reads the index file back and hands its remark to the answer object as the recording name.
    // The factor has to be the one used for saving; with another, the digest check fails and a
    // fixed message is returned.
    EXPECT_TRUE(TAnswerResult::QX_StuAnswerIndexFile(factor, path("Q1.qtxi"), &answer));
    EXPECT_EQ(answer.StuAnswerFile, r.FRemark);
    std::string error;
    EXPECT_FALSE(TAnswerResult::QX_StuAnswerIndexFile("other", path("Q1.qtxi"), &answer, &error));
    EXPECT_EQ(error, "恢复索引文件出错：读取失败");
}

TEST_F(AnswerFilesTest, SampleTimesAreRememberedForRecordsWithout) {
    TAnswerResult first(state, factor);
    first.SetGroupLeftTime("100#200");
    first.SetGroupSampleLeftTime("7#8");
    ASSERT_TRUE(first.SaveToFile(path("s1.qtx"), false));
    // The save leaves its sample times in the shared state, and a later record that sets none is
    // written with them. Save order therefore matters: the second file gets 7#8 only because the
    // first was saved before it.
    EXPECT_EQ(state.qx_GroupSampleTimeLis, "7#8");
    TAnswerResult second(state, factor);
    second.SetGroupLeftTime("90#200");
    ASSERT_TRUE(second.SaveToFile(path("s2.qtx"), false));
    TAnswerResult back(state, factor);
    ASSERT_TRUE(back.LoadFromFile(path("s2.qtx")));
    EXPECT_EQ(back.GetGroupSampleLeftTimeStr(), "7#8");
}

// --- small operations ---

TEST_F(AnswerFilesTest, ListAccessorsAndClone) {
    TAnswerResult r(state, factor);
    // An empty string still counts as one unanswered question, whereas an empty time list further
    // down has no parts at all.
    r.SetAnswert("");
    EXPECT_EQ(r.AnswerCount(), 1);
    EXPECT_EQ(r.AnswerProgress(), 0);
    r.SetAnswert("A##C#");
    EXPECT_EQ(r.AnswerCount(), 4);
    EXPECT_EQ(r.AnswerProgress(), 50);
    EXPECT_EQ(r.GetAnswer(2), "C");
    // Indexes outside the list yield a neutral value instead of an error: "" for answers, "0" for
    // times, false for marks.
    EXPECT_EQ(r.GetAnswer(4), "");
    EXPECT_EQ(r.GetAnswer(-1), "");
    r.SetGroupLeftTime("");
    EXPECT_EQ(r.GroupLeftTimeCount(), 0);
    EXPECT_EQ(r.GetGroupLeftTime(0), "0");
    r.FQuestionMark = "1#0#1";
    EXPECT_TRUE(r.GetQuestionMark(2));
    EXPECT_FALSE(r.GetQuestionMark(1));
    EXPECT_FALSE(r.GetQuestionMark(3));
    EXPECT_FALSE(r.GetQuestionMark(-1));
    r.FScoreList = "1.5#abc#2";
    // The entry that is not a number counts as 0, leaving 1.5 + 2.
    EXPECT_DOUBLE_EQ(r.TotalScore(), 3.5);
    // Crafted scores past the currency range saturate rather than wrap round.
    r.FScoreList = "9e14#9e14#";
    // In units of 1/10000 each score is 9e18, just inside a signed 64-bit value, but their sum is
    // not. A wrapped sum would turn negative here and positive in the next check.
    EXPECT_GT(r.TotalScore(), 9e14);
    r.FScoreList = "-9e14#-9e14#";
    EXPECT_LT(r.TotalScore(), -9e14);
    auto c = r.QX_Clone();
    EXPECT_EQ(c->GetAnswertStr(), r.GetAnswertStr());
    EXPECT_EQ(c->EnCodeStr(), std::string(CN_AnswerDigestKeyDefault) + factor);
    // 0xA5 has bits 0, 2, 5 and 7 set, hence A, C, F and H.
    EXPECT_EQ(TAnswerResult::QX_GenAnswerStr(0xA5), "ACFH");
}

TEST_F(AnswerFilesTest, LastErrorMessageNumbersTheFindings) {
    // Findings arrive with a '#' in front of each, so the empty piece before the first one must
    // not receive a number.
    EXPECT_EQ(TAnswerResult::QX_LastErrorMessage("#考务参数无效"), "1.考务参数无效");
    EXPECT_EQ(TAnswerResult::QX_LastErrorMessage("#a#b"), "1.a\r\n2.b");
    EXPECT_EQ(TAnswerResult::QX_LastErrorMessage("#缺少文件：x.mp3"), "1.缺少文件：x.mp3");
    EXPECT_EQ(TAnswerResult::QX_LastErrorMessage(""), "");
}

TEST_F(AnswerFilesTest, EnumFileListFiltersByPrefixAndExtension) {
    // The upper-case extension checks that matching ignores case, and the file under "sub" may
    // appear only when subdirectories are requested.
    write("e/a1.QTX", "");
    write("e/a2.qtx", "");
    write("e/b1.qtx", "");
    write("e/a3.txt", "");
    write("e/sub/a4.qtx", "");
    std::vector<std::string> list;
    TAnswerResult::EnumFileList(path("e"), ".qtx", list, "a", false);
    EXPECT_EQ(list, (std::vector<std::string>{path("e/a1.QTX"), path("e/a2.qtx")}));
    list.clear();
    // The trailing slash must not lead to a doubled separator in the results. The comparison is
    // also sensitive to order: a directory's own files come before those of its subdirectory.
    TAnswerResult::EnumFileList(path("e/"), ".qtx", list, "", true);
    EXPECT_EQ(list, (std::vector<std::string>{path("e/a1.QTX"), path("e/a2.qtx"), path("e/b1.qtx"),
                                              path("e/sub/a4.qtx")}));
    list.clear();
    // An empty extension accepts every file type, leaving the prefix as the only filter.
    TAnswerResult::EnumFileList(path("e"), "", list, "a3", false);
    EXPECT_EQ(list, (std::vector<std::string>{path("e/a3.txt")}));
}

}  // namespace
}  // namespace qx
