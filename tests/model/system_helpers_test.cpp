/*
 * Exercises the helpers around files and the system: picture detection, the choice of a data
 * folder, the session clock, system names and waits. Real files live in a scratch folder, while
 * free space, volume kinds, time and the computer name come from fakes, so limits can be hit
 * exactly. ForceClientPath is tested after the search it falls back on, with a recording presenter
 * to catch its message.
 */
#include "model/helpers/system_helpers.h"

#include "base/clock.h"
#include "model/services/message_presenter.h"
#include "platform/storage/file_system.h"
#include "platform/system/system_info.h"

#include "platform/support/scratch_dir.h"

#include <gtest/gtest.h>

#include <vector>

#include <chrono>
#include <filesystem>

namespace qx {
namespace {

// An empty file counts as a read error, but a single byte is merely not a picture. The literals
// without a length end at their first NUL, so "MM\0*" is written as just "MM"; that is enough, as
// two bytes decide. The SGI row passes a length to keep its last byte.
TEST(ImageType, ByTheFirstTwoBytes) {
    test::ScratchDir d;
    struct Case {
        std::string content;
        TImageType type;
    } cases[] = {
        {"", TImageType::IT_Error},
        {"B", TImageType::IT_None},  // one byte: not a picture, and no read error
        {"BM\x36\x00", TImageType::IT_Bmp},
        {"\xFF\xD8\xFF\xE0", TImageType::IT_JPEG},
        {"GIF89a", TImageType::IT_GIF},
        {std::string("\x0A\x05\x01", 3), TImageType::IT_PCX},
        {"\x89PNG\r\n", TImageType::IT_PNG},
        {"8BPS", TImageType::IT_PSD},
        {"\x59\xA6\x6A\x95", TImageType::IT_RAS},
        {std::string("\x01\xDA\x00", 3), TImageType::IT_SGI},
        {"II*\0", TImageType::IT_TIFF},
        {"MM\0*", TImageType::IT_None},  // big-endian TIFF is not recognised
        {"%PDF", TImageType::IT_None},
    };
    int n = 0;
    for (const Case& c : cases) {
        // n has already moved on when a failure prints it: a message with 3 is about the file f2.
        std::string f = d.write("f" + std::to_string(n++), c.content);
        EXPECT_EQ(CheckImageType(f), c.type) << n;
    }
    EXPECT_EQ(CheckImageType(d / "missing"), TImageType::IT_Error);
    EXPECT_EQ(CheckImageType(d.path()), TImageType::IT_Error);  // a folder cannot be read
}

// The "xx" filler shows that two bytes are enough here too. GIF is recognised as an image type but
// has no graphic class. The icon content starts with a NUL, so it needs an explicit length, and
// the empty e.ico shows that the extension alone does not make an icon.
TEST(ImageType, GraphicClasses) {
    test::ScratchDir d;
    EXPECT_EQ(GetGraphicClassFromFile(d.write("a.dat", "BMxx")), TGraphicClass::Bitmap);
    EXPECT_EQ(GetGraphicClassFromFile(d.write("a.jpg", "\xFF\xD8xx")), TGraphicClass::JPEGImage);
    EXPECT_EQ(GetGraphicClassFromFile(d.write("a.png", "\x89Pxx")), TGraphicClass::PngImage);
    EXPECT_EQ(GetGraphicClassFromFile(d.write("a.tif", "IIxx")), TGraphicClass::WICImage);
    EXPECT_EQ(GetGraphicClassFromFile(d.write("a.ICO", std::string("\0\0\1\0", 4))), TGraphicClass::Icon);
    EXPECT_EQ(GetGraphicClassFromFile(d.write("b.gif", "GIF89a")), TGraphicClass::None);
    EXPECT_EQ(GetGraphicClassFromFile(d.write("e.ico", "")), TGraphicClass::None);
}

// Codes 1 to 4 have names; 0, 5 and -1 stand for the values outside that range and give an empty
// name.
TEST(CompressTypeToName, Codes) {
    const char* names[] = {"", "rar", "zip", "7z", "qxzip", ""};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(CompressTypeToName(i), names[i]);
    EXPECT_EQ(CompressTypeToName(-1), "");
}

// Candidate folders on a fake file-system table.
class DataFolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        a = d / "a";
        b = d / "b";
        std::filesystem::create_directories(a);
        std::filesystem::create_directories(b);
    }
    // Adds a row to the fake table. Tests may edit or clear fs.volumes afterwards to change the
    // conditions between two calls.
    void volume(const std::string& mount, platform::VolumeKind kind, uint64_t free) {
        fs.volumes.push_back({{mount, "ext4", "/dev/x", kind}, free, true});
    }

    test::ScratchDir d;
    platform::FakeFileSystem fs;
    TRecordingMessagePresenter presenter;
    std::string a, b;
};

// The limit itself is not enough: 204800000 is refused and one byte more is accepted. A refusal
// must not leave a StudentData folder behind, and the accepted path ends in a slash.
TEST_F(DataFolderTest, NeedsMoreThan204800000BytesFree) {
    volume(a, platform::VolumeKind::Fixed, 204800000);
    EXPECT_EQ(GetDyncClentDataPath(fs, {a}), "");
    EXPECT_FALSE(test::exists(a + "/StudentData"));
    fs.volumes[0].freeBytes = 204800001;
    EXPECT_EQ(GetDyncClentDataPath(fs, {a}), a + "/StudentData/");
    EXPECT_TRUE(std::filesystem::is_directory(a + "/StudentData"));
}

TEST_F(DataFolderTest, OnlyFixedFileSystemsWhereTheFolderCanBeMade) {
    for (auto kind : {platform::VolumeKind::Removable, platform::VolumeKind::Network,
                      platform::VolumeKind::Virtual, platform::VolumeKind::Unknown}) {
        fs.volumes.clear();
        // There is ample space, so the volume kind is the only reason for a refusal.
        volume(a, kind, 1ull << 40);
        EXPECT_EQ(GetDyncClentDataPath(fs, {a}), "") << static_cast<int>(kind);
    }
    fs.volumes.clear();
    volume(a, platform::VolumeKind::Fixed, 1ull << 40);
    volume(b, platform::VolumeKind::Fixed, 1ull << 40);
    // Folder a passes the checks on kind and space, but StudentData cannot be made there because a
    // file has that name. The search must go on to b, having passed over the empty candidate as
    // well.
    d.write("a/StudentData", "a file where the folder should go");
    EXPECT_EQ(GetDyncClentDataPath(fs, {"", a, b}), b + "/StudentData/");
}

TEST_F(DataFolderTest, ForceClientPath) {
    // One volume for the whole scratch folder, so the configured paths and both candidates share
    // its free space.
    volume(d.path(), platform::VolumeKind::Fixed, 1ull << 40);
    std::string set;
    auto setter = [&](const std::string& p) { set = p; };
    // When the configured folder can be made, the setter is not called and set stays empty.
    EXPECT_TRUE(ForceClientPath(fs, d / "data/deep", setter, presenter, {a}));  // made where configured
    EXPECT_TRUE(std::filesystem::is_directory(d / "data/deep"));
    EXPECT_EQ(set, "");

    // A regular file in the way makes the configured path impossible, so the fallback folder is
    // used and reported through the setter.
    d.write("blocked", "");
    EXPECT_TRUE(ForceClientPath(fs, d / "blocked/data", setter, presenter, {a}));
    EXPECT_EQ(set, a + "/StudentData/");

    fs.volumes[0].freeBytes = 1000;
    // Drops the path left by the previous call, so that the check below proves the setter was not
    // called again.
    set.clear();
    EXPECT_FALSE(ForceClientPath(fs, "", setter, presenter, {b}));
    EXPECT_EQ(set, "");
    // Exactly one call in total also proves that the two successful runs above showed no message.
    ASSERT_EQ(presenter.calls.size(), 1u);
    EXPECT_EQ(presenter.calls[0].text, "磁盘剩余空间不足200M, 系统启动失败!");
    EXPECT_EQ(presenter.calls[0].caption, "请检查电脑硬盘空间");
    EXPECT_EQ(presenter.calls[0].icon, TMsgIcon::Error);
}

TEST(SetSystemtime, SetsTheInternalClockOnly) {
    // 5000 is the fake's starting tick count, which QX_DT1 has to record along with the server
    // time.
    FakeClock clock(EncodeDateTime(2026, 3, 1, 9, 0, 0), 5000);
    TSessionState s;
    TDateTime server = EncodeDateTime(2026, 3, 1, 9, 30, 0);
    EXPECT_TRUE(SetSystemtime(s, clock, false, server));
    EXPECT_EQ(s.QX_Now0, server);
    EXPECT_EQ(s.QX_Now, server);
    EXPECT_EQ(s.QX_DT1, 5000u);
    EXPECT_EQ(clock.Now(), server);

    clock.Advance(1000);
    TDateTime later = EncodeDateTime(2026, 3, 1, 9, 31, 0);
    // Without the force flag the clock still moves to 9:31, while the session keeps its first
    // reference pair.
    SetSystemtime(s, clock, false, later);  // already synchronised: the first values stay
    EXPECT_EQ(s.QX_Now0, server);
    EXPECT_EQ(s.QX_DT1, 5000u);
    EXPECT_EQ(clock.Now(), later);
    // Forcing replaces both halves of the pair; the tick is now 5000 + 1000 = 6000.
    SetSystemtime(s, clock, true, later);
    EXPECT_EQ(s.QX_Now0, later);
    EXPECT_EQ(s.QX_DT1, 6000u);
}

TEST(SystemNames, ComputerAndOperatingSystem) {
    platform::FakeSystemInfo info;
    info.computerName = "EXAM PC\r\n01";
    EXPECT_EQ(GetSysComputerName(info), "EXAMPC01");
    // The name is cut to 31 characters.
    info.computerName = std::string(40, 'x');
    EXPECT_EQ(GetSysComputerName(info), std::string(31, 'x'));
    EXPECT_EQ(getOsVersionEx(info), "Linux");
    EXPECT_EQ(GetOsVersion(), "");
    EXPECT_EQ(DeleteChar(" a b\r\nc "), "abc");
}

TEST(Unsupported, ReportedNeverFaked) {
    EXPECT_FALSE(SetOutLookInfo("/tmp/mail"));
    EXPECT_FALSE(DeleteIECache());
    EXPECT_FALSE(SubstRemove('X'));
    EXPECT_EQ(SubstQuery('X'), "");
}

TEST(Waits, DelayGoesThroughTheInstalledWaitAndDelay10000WaitsOnTheFineClock) {
    std::vector<uint32_t> waits;
    SetDelayWaiter([&](uint32_t ms) { waits.push_back(ms); });
    Delay(20);
    EXPECT_EQ(waits, std::vector<uint32_t>{20});
    // The waiter refers to the local vector, so it must be removed before the test ends; this also
    // restores the sleeping path checked next.
    SetDelayWaiter(nullptr);
    auto t0 = std::chrono::steady_clock::now();
    Delay(20);  // no waiter: it sleeps
    // Only a lower bound is checked, since a sleep may run over on a busy machine.
    EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(20));

    EXPECT_DOUBLE_EQ(fs_1000, fs_1000000 * 1000);
    t0 = std::chrono::steady_clock::now();
    // One unit is 100 microseconds, so 5 units make 500.
    delay_10000(5);  // 500 microseconds
    EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::microseconds(500));
}

}  // namespace
}  // namespace qx
