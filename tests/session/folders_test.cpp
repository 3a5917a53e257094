#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "files/answers/answer_file_rw.h"
#include "files/archive/compress_factory.h"
#include "files/crypto/encrypt_factory.h"
#include "model/config/ini_reader_writer.h"
#include "model/exam/paper.h"
#include "model/exam/paper_answer.h"
#include "model/exam/stu_exam_info.h"
#include "model/services/session_state.h"
#include "model/support/paper_fixture.h"
#include "model/support/recording_log.h"
#include "platform/storage/temp_files.h"
#include "session/folders/answer_folder_packer.h"
#include "session/folders/folder_utils.h"
#include "session/folders/guarded_empty.h"

using namespace qx;
namespace fs = std::filesystem;

namespace {

void Put(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
}

struct FolderFixture : ::testing::Test {
    fs::path root;
    void SetUp() override {
        root = fs::temp_directory_path() / ("qx_folders_" + std::to_string(::getpid()) + "_" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root);
        fs::create_directories(root);
    }
    void TearDown() override { fs::remove_all(root); }
    std::string P(const std::string& rel) const { return (root / rel).string(); }
};

}  // namespace

TEST(FoldersNames, SafeComponentsAndCheckCodeNames) {
    for (const char* ok : {"2601", "S-01", "a.b", "考生1"}) EXPECT_TRUE(IsPlainName(ok)) << ok;
    for (const char* bad : {"", ".", "..", "a/b", "a\\b", "/abs"}) EXPECT_FALSE(IsPlainName(bad)) << bad;
    EXPECT_FALSE(IsPlainName(std::string("a\0b", 3)));

    struct Case {
        const char* name;
        int id;
    };
    for (const Case& c : {Case{"crc16", 0}, Case{"CRC16", 0}, Case{"CRC32", 1}, Case{"crc32", 1},
                          Case{"MD5", 2}, Case{"", 2}, Case{"sha1", 2}})
        EXPECT_EQ(ValidateNameToTypeID(c.name), c.id) << c.name;

    platform::ITempFiles& temp = platform::TempFiles();
    EXPECT_EQ(GetFavoritesPath(temp, "/srv/fav"), "/srv/fav/");
    EXPECT_EQ(GetFavoritesPath(temp, "/srv/fav/"), "/srv/fav/");
    EXPECT_EQ(GetFavoritesPath(temp, "").substr(GetFavoritesPath(temp, "").size() - 10), "Favorites/");

    TSessionState s;
    QX_GetLocalIP(s, s.Run(), nullptr);
    EXPECT_FALSE(s.G_LocalIP.empty());
}

TEST_F(FolderFixture, CodeListIsSortedRelativeAndEmptyForAnEmptyFolder) {
    fs::create_directories(root / "empty");
    EXPECT_EQ(GetCodeList(P("empty")), "");
    EXPECT_EQ(GetCodeList(P("missing")), "");
    Put(root / "t" / "b.txt", "abc");
    Put(root / "t" / "a" / "c.txt", "");
    EXPECT_EQ(GetCodeList(P("t")),
              "a/c.txt=D41D8CD98F00B204E9800998ECF8427E\r\nb.txt=900150983CD24FB0D6963F7D28E17F72\r\n");
    std::vector<std::string> list;
    EXPECT_EQ(ListDir(P("t"), list), 2);
}

TEST_F(FolderFixture, TreesAreDeletedCopiedAndPrepared) {
    Put(root / "src" / "a.txt", "1");
    Put(root / "src" / ".hidden", "2");
    Put(root / "src" / ".git" / "x", "3");
    Put(root / "src" / "sub" / "b.txt", "4");
    ASSERT_TRUE(CopyDirectoryFiles(P("src"), P("dst")));
    EXPECT_TRUE(fs::exists(root / "dst" / "a.txt"));
    EXPECT_TRUE(fs::exists(root / "dst" / "sub" / "b.txt"));
    EXPECT_FALSE(fs::exists(root / "dst" / ".hidden"));
    EXPECT_FALSE(fs::exists(root / "dst" / ".git"));

    // Only empty folders: files stay, their folders with them.
    Put(root / "dst" / "empty" / "deeper" / ".keep_dir_only", "");
    fs::remove(root / "dst" / "empty" / "deeper" / ".keep_dir_only");
    EXPECT_FALSE(RemoveTree(P("dst"), false, true));  // the folder that holds a file cannot go
    EXPECT_TRUE(fs::exists(root / "dst" / "a.txt"));
    EXPECT_FALSE(fs::exists(root / "dst" / "empty"));
    EXPECT_TRUE(RemoveTree(P("dst"), true));
    EXPECT_FALSE(fs::exists(root / "dst"));
    EXPECT_TRUE(RemoveTree(P("dst"), true));  // missing: nothing to do

    // An existing work folder is emptied away and its name returned for the caller to create.
    Put(root / "work" / "old.txt", "x");
    EXPECT_EQ(CheckAndCreateDir(P(""), "work"), P("work"));
    EXPECT_FALSE(fs::exists(root / "work"));
    EXPECT_EQ(CheckAndCreateDir(P(""), "new"), P("new"));
}

TEST_F(FolderFixture, CheckAndCreateDirGivesUpAfterBoundedTries) {
    // Files in the way cannot be emptied as folders: the numbered names are tried, then it stops.
    for (int n = 0; n < kMaxNumberedTries - 1; ++n) Put(root / ("w" + (n ? std::to_string(n) : "")), "x");
    EXPECT_EQ(CheckAndCreateDir(P(""), "w"), P("w" + std::to_string(kMaxNumberedTries - 1)));
    Put(root / ("w" + std::to_string(kMaxNumberedTries - 1)), "x");
    EXPECT_EQ(CheckAndCreateDir(P(""), "w"), "");
    EXPECT_EQ(CheckAndCreateDir(P(""), "w", 3), P("w16"));  // counting from 3, w16 is free
}

namespace {

// A complete examinee folder "2601" with an enciphered answer file and one operation question.
struct PackerFixture : FolderFixture {
    TEncryptFactory enc;
    TFileCompressFactory compressFactory;
    std::shared_ptr<IFileCompress> zip = compressFactory.CreateIFileCompress("ZIP");
    TAnswerFolderSettings settings;
    std::shared_ptr<test::RecordingLog> logs = std::make_shared<test::RecordingLog>();
    std::unique_ptr<platform::FakeTempFiles> temps;

    void SetUp() override {
        FolderFixture::SetUp();
        temps = std::make_unique<platform::FakeTempFiles>(P("tmp") + "/");
        fs::create_directories(root / "tmp");
        settings.ClientDataPath = P("data") + "/";
        settings.StuDirectoryDisk = "virtual";
        settings.AnswerFileName = "answer.zdb";
        settings.CompressFileName = ".qx";
        settings.CompressPass = "pw";
        settings.AnswerFileVerifyType = "MD5";
        settings.EncryptPass = "key1";
        settings.AnswerCipher = 2;
        MakeFolder("2601", "2601");
    }
    void MakeFolder(const std::string& folder, const std::string& permit) {
        const fs::path dir = root / "data" / folder;
        auto sp = std::make_unique<TStuPaper>();
        auto stu = std::make_unique<TStuExamInfo>();
        stu->PermitCardID = permit;
        sp->Set_StuInfo(std::move(stu));
        auto paper = std::make_unique<TPaper>();
        paper->QuestionList.push_back(test::External(1, "Q1", 1.0, "G1"));
        paper->QuestionList.push_back(test::Operation("OP1", "", "G1", 5));
        test::AddPart(*paper, "G1", {0, 1});
        sp->Set_Paper(std::move(paper));
        sp->SetPaperAnswer(std::make_unique<TPaperAnswer>());
        fs::create_directories(dir);
        TAnswerFileReadWrite rw(nullptr);
        ASSERT_TRUE(rw.Write((dir / "answer.zdb").string(), *sp));
        int32_t err = 0;
        ASSERT_TRUE(enc.EncryptFile(2, (dir / "answer.zdb").string(), "key1", 1, err));
        Put(dir / "log" / "paper.log", "log");
        Put(dir / "PaperInfo.zdb", "paper info");
        Put(dir / folder / "OP1" / "work.docx", "doc");
        WriteVerify(folder);
    }
    void WriteVerify(const std::string& folder) {
        const fs::path dir = root / "data" / folder;
        int32_t err = 0;
        TMemIniFile ini((dir / "Verify.ini").string());
        ini.WriteString("comm", "Paperinfo",
                        enc.GetFileValidateCode(2, (dir / "PaperInfo.zdb").string(), err));
        ini.WriteString("comm", "Answer", enc.GetFileValidateCode(2, (dir / "answer.zdb").string(), err));
        ini.UpdateFile();
    }
    TAnswerFolderPacker Packer() { return TAnswerFolderPacker(enc, *zip, *temps, settings, logs); }
};

}  // namespace

TEST_F(PackerFixture, DirectoryIsWholeChecksInOrder) {
    struct Case {
        const char* name;
        std::function<void(PackerFixture&)> spoil;
        std::string error;
    };
    const fs::path dir = root / "data" / "2601";
    const Case cases[] = {
        {"complete", [](PackerFixture&) {}, ""},
        {"no answer file", [&](PackerFixture&) { fs::remove(dir / "answer.zdb"); },
         " answer.zdb 加密文件不存在"},
        {"unknown cipher", [](PackerFixture& f) { f.settings.AnswerCipher = 252; }, " answer.zdb 解密失败"},
        {"not an answer file",
         [&](PackerFixture& f) {
             f.settings.AnswerCipher = 0;
             Put(dir / "answer.zdb", "{broken");
         },
         " answer.zdb 解析失败"},
        {"another examinee's answers", [](PackerFixture& f) { f.MakeFolder("2601", "2699"); },
         " 答案准考证与目录名不匹配"},
        {"no paper.log", [&](PackerFixture&) { fs::remove(dir / "log" / "paper.log"); },
         " paper.log  不存在"},
        {"no PaperInfo.zdb", [&](PackerFixture&) { fs::remove(dir / "PaperInfo.zdb"); },
         "paperinfo.zdb  不存在 !"},
        {"no Verify.ini", [&](PackerFixture&) { fs::remove(dir / "Verify.ini"); }, "Verify.ini  不存在 !"},
        {"paper changed", [&](PackerFixture&) { Put(dir / "PaperInfo.zdb", "changed"); },
         " PaperInfo.zdb 校验码判断失败 !"},
        {"answers changed",
         [&](PackerFixture&) {
             TMemIniFile ini((dir / "Verify.ini").string());
             ini.WriteString("comm", "Answer", "00000000000000000000000000000000");
             ini.UpdateFile();
         },
         "answer.zdb 校验码判断失败 !"},
        {"operation folder missing", [&](PackerFixture&) { fs::remove_all(dir / "2601" / "OP1"); },
         "操作题目录不存在：\"" + (dir / "2601" / "OP1").string() + "\"\r\n"},
    };
    for (const Case& c : cases) {
        settings.EncryptPass = "key1";
        settings.AnswerCipher = 2;
        fs::remove_all(root / "data");
        MakeFolder("2601", "2601");
        c.spoil(*this);
        std::string error;
        const bool whole = Packer().DirectoryIsWhole("2601", error);
        EXPECT_EQ(whole, c.error.empty()) << c.name;
        EXPECT_EQ(error, c.error) << c.name;
        // The deciphered copy never stays behind.
        EXPECT_TRUE(fs::is_empty(root / "tmp")) << c.name;
    }
    // The copy was made by the temporary files the packer was handed.
    EXPECT_NE(std::count(temps->calls.begin(), temps->calls.end(), "MakeTempFile(2601,.zdb)"), 0);
    std::string error;
    EXPECT_FALSE(Packer().DirectoryIsWhole("../data/2601", error));
}

TEST_F(PackerFixture, CompressqxPacksProvesAndCleansUp) {
    TAnswerFolderPacker packer = Packer();
    ASSERT_EQ(packer.Compressqx("2601"), 0) << packer.m_ErrMessage;
    EXPECT_EQ(packer.m_qxFileName, P("data") + "/2601.qx");
    EXPECT_TRUE(fs::exists(packer.m_qxFileName));
    EXPECT_FALSE(fs::exists(root / "data" / "2601jg"));
    EXPECT_FALSE(fs::exists(root / "data" / "tmp"));
    for (auto& e : fs::directory_iterator(root / "data"))
        EXPECT_EQ(e.path().filename().string().rfind("tmp.qx", 0), std::string::npos);

    fs::remove(root / "data" / "2601" / "Verify.ini");
    EXPECT_EQ(packer.Compressqx("2601"), 10);
    EXPECT_EQ(packer.m_ErrMessage, "Verify.ini  不存在 !");
    EXPECT_EQ(packer.Compressqx(".."), 10);
}

// Carrying an examinee's work to another data folder: what the target lacks or holds older is
// copied and compared; what the target holds as new or newer (work done there since an earlier
// carry) stays; the newest records are taken whenever they differ; the target as it was is kept
// whole in the backup; the source is never changed; a target that cannot be written stops it with
// why and changes nothing.
TEST(CarryFolderOver, CopiesWhatIsMissingOrOlderKeepsNewerWorkAndKeepsTheTargetAsItWas) {
    const fs::path root = fs::temp_directory_path() / ("qxcarry." + std::to_string(::getpid()));
    fs::remove_all(root);
    const fs::path from = root / "from", to = root / "to";
    fs::create_directories(from / "sub");
    std::ofstream(from / "Quest.qtx") << "old answers";
    std::ofstream(from / "status.qtx") << "newest state";
    std::ofstream(from / "sub" / "note.txt") << "note";
    std::ofstream(from / "Paper.qtx") << "paper";
    fs::create_directories(to);
    // The target already holds newer work on one file, an older copy of another, a state record of
    // another spelling that the newest one replaces, and a file of its own.
    std::ofstream(to / "Quest.qtx") << "newer answers";
    std::ofstream(to / "Paper.qtx") << "stale";
    std::ofstream(to / "STATUS.QTX") << "older state";
    std::ofstream(to / "own.txt") << "own";
    const auto now = fs::file_time_type::clock::now();
    fs::last_write_time(from / "Quest.qtx", now - std::chrono::hours(2));
    fs::last_write_time(to / "Quest.qtx", now - std::chrono::hours(1));
    fs::last_write_time(to / "Paper.qtx", now - std::chrono::hours(3));
    fs::last_write_time(from / "Paper.qtx", now - std::chrono::hours(2));
    fs::last_write_time(from / "status.qtx", now - std::chrono::hours(4));
    auto text = [](const fs::path& p) {
        std::ifstream in(p);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    };
    std::string why;
    TFolderCarried done;
    TFolderCarry carry{.from = from.string() + "/",
                       .to = to.string() + "/",
                       .backup = (root / "backup" / "to_1").string() + "/",
                       .newest = {"status.qtx"}};
    ASSERT_TRUE(CarryFolderOver(carry, done, &why)) << why;
    EXPECT_EQ(done.files, 3);
    EXPECT_EQ(done.keptAt, (root / "backup" / "to_1").string() + "/");
    EXPECT_EQ(text(to / "Quest.qtx"), "newer answers");
    EXPECT_EQ(text(to / "Paper.qtx"), "paper");
    EXPECT_EQ(text(to / "STATUS.QTX"), "newest state");
    EXPECT_FALSE(fs::exists(to / "status.qtx") && fs::exists(to / "STATUS.QTX") &&
                 !fs::equivalent(to / "status.qtx", to / "STATUS.QTX"))
        << "one state record, not two spellings";
    EXPECT_EQ(text(to / "sub" / "note.txt"), "note");
    EXPECT_EQ(text(to / "own.txt"), "own");
    EXPECT_EQ(text(from / "Quest.qtx"), "old answers");
    // Nothing the carry replaced is gone: the target as it was is in the backup.
    const fs::path kept = root / "backup" / "to_1";
    EXPECT_EQ(text(kept / "Paper.qtx"), "stale");
    EXPECT_EQ(text(kept / "STATUS.QTX"), "older state");
    EXPECT_EQ(text(kept / "Quest.qtx"), "newer answers");
    EXPECT_FALSE(fs::exists(root / ".to.carrying") || fs::exists(root / ".to.carried"));
    // Carried again: nothing is older any more, nothing is set aside.
    carry.backup = (root / "backup" / "to_2").string();
    ASSERT_TRUE(CarryFolderOver(carry, done, &why)) << why;
    EXPECT_EQ(done.files, 0);
    EXPECT_FALSE(fs::exists(root / "backup" / "to_2"));
    // No source folder: nothing to carry. A target that is a file: refused with the reason.
    carry.from = (root / "none").string();
    EXPECT_TRUE(CarryFolderOver(carry, done, &why));
    std::ofstream(root / "blocked") << "a file";
    fs::remove(to / "Paper.qtx");
    carry.from = from.string();
    carry.to = (root / "blocked" / "x").string();
    EXPECT_FALSE(CarryFolderOver(carry, done, &why));
    EXPECT_NE(why.find((root / "blocked").string()), std::string::npos) << why;
    // A backup folder that exists already is never written over: the target stays as it is.
    std::ofstream(to / "Paper.qtx") << "stale again";
    fs::last_write_time(to / "Paper.qtx", now - std::chrono::hours(5));
    carry.to = to.string();
    carry.backup = kept.string();
    EXPECT_FALSE(CarryFolderOver(carry, done, &why));
    EXPECT_EQ(text(to / "Paper.qtx"), "stale again");
    EXPECT_EQ(text(kept / "Paper.qtx"), "stale");
    fs::remove_all(root);
}

// A carry cut short: a new folder still being built is cleared, a finished one whose old folder had
// been set aside takes its place (an empty folder made there since stands for nothing), and a
// finished one whose old folder is still there is cleared, for the carry runs again.
TEST(FinishUnfinishedCarry, CompletesWhatWasSetAsideAndClearsTheRest) {
    const fs::path root = fs::temp_directory_path() / ("qxunfinished." + std::to_string(::getpid()));
    struct Row {
        const char* name;
        bool carrying, carried, target, targetEmpty;
        bool finished;      // the carried folder took the target's place
        const char* after;  // what the target holds afterwards ("" none)
    } rows[] = {
        {"nothing left", false, false, true, false, false, "old"},
        {"killed while copying", true, false, true, false, false, "old"},
        {"killed before the old folder was set aside", true, true, true, false, false, "old"},
        {"killed between the two renames", false, true, false, false, true, "new"},
        {"between the renames, an empty folder made since", false, true, true, true, true, "new"},
        {"killed while copying into no folder", true, false, false, false, false, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        fs::remove_all(root);
        fs::create_directories(root);
        const fs::path to = root / "2001";
        if (row.target) {
            fs::create_directories(to);
            if (!row.targetEmpty) std::ofstream(to / "Quest.qtx") << "old";
        }
        if (row.carrying) {
            fs::create_directories(root / ".2001.carrying");
            std::ofstream(root / ".2001.carrying" / "Quest.qtx") << "part";
        }
        if (row.carried) {
            fs::create_directories(root / ".2001.carried");
            std::ofstream(root / ".2001.carried" / "Quest.qtx") << "new";
        }
        bool finished = !row.finished;
        std::string why;
        ASSERT_TRUE(FinishUnfinishedCarry(to.string() + "/", &finished, &why)) << why;
        EXPECT_EQ(finished, row.finished);
        std::ifstream in(to / "Quest.qtx");
        EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()),
                  row.after);
        EXPECT_FALSE(fs::exists(root / ".2001.carrying"));
        EXPECT_FALSE(fs::exists(root / ".2001.carried"));
    }
    fs::remove_all(root);
}
