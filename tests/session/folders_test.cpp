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
// carry) stays; the source is never changed; a target that cannot be written stops it with why.
TEST(CarryFolderOver, CopiesWhatIsMissingOrOlderAndKeepsNewerWork) {
    const fs::path root = fs::temp_directory_path() / ("qxcarry." + std::to_string(::getpid()));
    fs::remove_all(root);
    const fs::path from = root / "from", to = root / "to";
    fs::create_directories(from / "sub");
    std::ofstream(from / "Quest.qtx") << "old answers";
    std::ofstream(from / "sub" / "note.txt") << "note";
    std::ofstream(from / "Paper.qtx") << "paper";
    fs::create_directories(to);
    // The target already holds newer work on one file and an older copy of another.
    std::ofstream(to / "Quest.qtx") << "newer answers";
    std::ofstream(to / "Paper.qtx") << "stale";
    const auto now = fs::file_time_type::clock::now();
    fs::last_write_time(from / "Quest.qtx", now - std::chrono::hours(2));
    fs::last_write_time(to / "Quest.qtx", now - std::chrono::hours(1));
    fs::last_write_time(to / "Paper.qtx", now - std::chrono::hours(3));
    fs::last_write_time(from / "Paper.qtx", now - std::chrono::hours(2));
    std::string why;
    int carried = -1;
    ASSERT_TRUE(CarryFolderOver(from.string() + "/", to.string() + "/", &why, &carried)) << why;
    EXPECT_EQ(carried, 2);
    auto text = [](const fs::path& p) {
        std::ifstream in(p);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    };
    EXPECT_EQ(text(to / "Quest.qtx"), "newer answers");
    EXPECT_EQ(text(to / "Paper.qtx"), "paper");
    EXPECT_EQ(text(to / "sub" / "note.txt"), "note");
    EXPECT_EQ(text(from / "Quest.qtx"), "old answers");
    // Carried again: nothing is older any more.
    ASSERT_TRUE(CarryFolderOver(from.string(), to.string(), &why, &carried)) << why;
    EXPECT_EQ(carried, 0);
    // No source folder: nothing to carry. A target that is a file: refused with the reason.
    EXPECT_TRUE(CarryFolderOver((root / "none").string(), to.string(), &why, &carried));
    std::ofstream(root / "blocked") << "a file";
    fs::remove(to / "Paper.qtx");
    EXPECT_FALSE(CarryFolderOver(from.string(), (root / "blocked" / "x").string(), &why, &carried));
    EXPECT_NE(why.find((root / "blocked").string()), std::string::npos) << why;
    fs::remove_all(root);
}
