// The examinee's folders before a paper: backups, emptying, the answer disk, and the examinee
// package fetched through the file-transfer service (a fake here) and unpacked with retries.
#include <gmock/gmock.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>

#include "base/clock.h"
#include "base/datetime.h"
#include "base/durable_file.h"
#include "files/crypto/encrypt_factory.h"
#include "files/results/stu_rlt_file_verify.h"
#include "model/contracts/compress_intf.h"
#include "platform/storage/file_system.h"
#include "platform/storage/temp_files.h"
#include "startup/ansfolders/answer_folders.h"

namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;

// Records each download; on success writes the served bytes to the local file.
class FakeTransfer : public qx::IFileTransferClient {
public:
    void SetAccount(const std::string&, const std::string&) override {}
    // Uploads are not part of these tests: both forms report failure and leave nothing in calls,
    // so calls lists downloads only.
    bool UploadFileThread(const std::string&, int, const std::string&, const std::string&,
                          qx::TCallBackFunc) override {
        return false;
    }
    int UploadFile(const std::string&, int, const std::string&, const std::string&, const qx::TProgressFunc&,
                   bool) override {
        return qx::CN_Ftp_TransferFailed;
    }
    int DownloadFile(const std::string& ip, int port, const std::string& serverFile,
                     const std::string& localFile, const qx::TProgressFunc&) override {
        // Recorded before the result is looked at, so a refused download counts as well. The
        // download test relies on this: one success and one failure give a size of 2.
        calls.push_back(ip + ":" + std::to_string(port) + " " + serverFile + " -> " + localFile);
        // With a failing result the write is skipped and no local file appears. A write that
        // itself fails turns the planned success into CN_Ftp_TransferFailed, so OK means the file
        // is there.
        if (result == qx::CN_Ftp_OK && !qx::WriteFileDurable(localFile, served))
            return qx::CN_Ftp_TransferFailed;
        return result;
    }
    std::vector<std::string> calls;
    int result = qx::CN_Ftp_OK;
    std::string served = "package";
};

// Unpacking answers from a script of result codes (0 once the script is used up) and writes one
// file into the target on success.
class ScriptedCompress : public qx::IFileCompress, public qx::IFileCompressFactory {
public:
    std::shared_ptr<qx::IFileCompress> CreateIFileCompress(const std::string& type) override {
        // Kept so that the unpacking test can tell which archive format was asked for, QXZIP or
        // ZIP.
        types.push_back(type);
        // The aliasing constructor with an empty owner yields a pointer that owns nothing, so
        // letting go of it does not delete this object. The fixture's own shared_ptr holds it; an
        // owning pointer made from this would delete it a second time.
        return std::shared_ptr<qx::IFileCompress>(std::shared_ptr<void>(), this);
    }
    bool qx_compress_directory(const std::string&, const std::string&, const std::string&,
                               const qx::TProgressFunc&) override {
        return false;
    }
    bool qx_compress_one_file(const std::string&, const std::string&, const std::string&,
                              const qx::TProgressFunc&) override {
        return false;
    }
    int32_t qx_decompress_all(const std::string& file, const std::string& password, const std::string& out,
                              const qx::TProgressFunc&) override {
        calls.push_back(file + " " + password + " " + out);
        // Each call uses up one code from the front: the script {5, 5, 0} answers 5, 5, 0 and then
        // 0 for every later call. Codes a test does not use up stay for the next one.
        const int32_t rc = script.empty() ? 0 : script.front();
        if (!script.empty()) script.erase(script.begin());
        // The name is joined on directly, so out has to end in a slash. If the file cannot be
        // written the call answers -1 rather than a success without output.
        if (rc == 0 && !qx::WriteFileDurable(out + "unpacked.txt", "x")) return -1;
        return rc;
    }
    int32_t qx_decompress_file(const std::string&, const std::string&, const std::string&, const std::string&,
                               const qx::TProgressFunc&) override {
        return -1;
    }
    int32_t qx_decompress_directory(const std::string&, const std::string&, const std::string&,
                                    const std::string&, const qx::TProgressFunc&) override {
        return -1;
    }
    std::vector<int32_t> script;
    std::vector<std::string> calls, types;
};

// Gives each test its own temporary tree and a set of fakes. Tests alter settings, examinee or
// deps first and then ask Folders() for an object built from them; the results are read from the
// real disk and from the calls the fakes recorded.
class AnswerFolders : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the X's in this buffer, so it must be a writable string, and afterwards
        // it holds the path of the folder that was made.
        std::string tmpl = (fs::temp_directory_path() / "qxansfolders.XXXXXX").string();
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        // Paths in these tests are built by plain joining, which is why every folder setting ends
        // in a slash.
        dir = tmpl + "/";
        data = dir + "data/";
        fs::create_directories(data);
        settings.clientDataPath = data;
        // Only data/ is made here. exe/ and real/ exist once a test puts something there, and
        // InitRealDisk's test depends on both being absent at its start.
        settings.appPath = dir + "exe/";
        settings.stuRealDir = dir + "real/";
        settings.fileServerHost = "10.1.2.3";  // data for the fake, never contacted
        settings.fileServerPort = 21;
        settings.compressType = "QXZIP";
        // As the expected paths show, A001 names the folder under UpPath, S001 the one under data,
        // 7 the folder under UPPATH_Ok, and KD01 with R02 the server folder UpFileTemp/KD01R02/7.
        examinee = {"A001", "S001", "7", "KD01", "R02"};
        // Shared pointers: the fixture keeps the same objects, so a test can set a result or a
        // script after Folders() was built and read the calls afterwards.
        deps.transfer = transfer;
        deps.compress = compress;
        deps.clock = &clock;
        deps.fileSystem = &fileSystem;
        deps.resultChecker = &resultChecker;
        // Pauses return at once, so repeated attempts cost the tests no waiting time.
        deps.pause = [](int) {};
        deps.substRemove = [](char) { return true; };
    }
    void TearDown() override {
        std::error_code ec;
        // Gives the owner's rights on the top folder back before deleting, since entries cannot be
        // removed from a folder that is not writable. Errors land in ec and are dropped, so
        // cleaning up does not change a test's outcome.
        fs::permissions(dir, fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(dir, ec);
    }
    // Builds a new object from the fields as they are now. After changing settings, examinee or
    // deps the tests call this again instead of going on with an earlier object.
    qx::TAnswerFolders Folders() { return qx::TAnswerFolders(settings, examinee, deps); }
    static void Put(const std::string& file, const std::string& text = "x") {
        // Making the parents lets a test create a folder simply by naming a file in it: putting
        // S001.qx/held makes S001.qx a folder that is not empty.
        fs::create_directories(fs::path(file).parent_path());
        std::ofstream(file) << text;
    }
    static bool Exists(const std::string& p) { return fs::exists(p); }

    std::string dir, data;
    qx::TAnswerFolderSettings settings;
    qx::TAnswerFolderExaminee examinee;
    qx::TAnswerFolderDeps deps;
    std::shared_ptr<FakeTransfer> transfer = std::make_shared<FakeTransfer>();
    std::shared_ptr<ScriptedCompress> compress = std::make_shared<ScriptedCompress>();
    // Fixed at 14 December 2026, 09:05:07, which is where the backup names get _20261214_090507
    // and the saved log its "20261214 090507".
    qx::FakeClock clock{qx::EncodeDateTime(2026, 12, 14, 9, 5, 7)};
    qx::platform::FakeFileSystem fileSystem;
    // Must stay above resultChecker, whose initialiser is given this cipher: members are built in
    // order of declaration and destroyed in reverse.
    qx::TEncryptFactory cipher;
    const qx::TStuRltFileVerifyExt resultChecker{cipher, qx::platform::TempFiles(), {}};  // the run's
};

TEST_F(AnswerFolders, NamesFromOutsideThatAreNoPlainNameTouchNothing) {
    Put(data + "keep.txt");
    Put(dir + "keep.txt");
    const char* bad[] = {"", ".", "..", "../x", "a/b", "a\\b"};
    for (const char* name : bad) {
        for (int which = 0; which < 2; ++which) {
            // Restores good values each round, so that only one of the two names is bad and each
            // has to be refused on its own account.
            examinee = {"A001", "S001", "7", "KD01", "R02"};
            (which == 0 ? examinee.admissionNo : examinee.studentNo) = name;
            auto f = Folders();
            EXPECT_FALSE(f.NamesOk()) << name;
            EXPECT_FALSE(f.BackupAtDecision());
            EXPECT_FALSE(f.EmptyUploadFolder());
            EXPECT_FALSE(f.ClearDataAndCreateDisk());
            EXPECT_FALSE(f.EmptyExamineeFolders());
            EXPECT_FALSE(f.downBackAnsData());
            EXPECT_FALSE(f.RarDownBackAnsData());
            // This one takes the name as an argument, so the bad name is handed in directly and
            // not only through the examinee.
            EXPECT_FALSE(f.BackupDirectory(name));
        }
    }
    EXPECT_TRUE(Exists(data + "keep.txt"));
    EXPECT_TRUE(Exists(dir + "keep.txt"));
    EXPECT_TRUE(transfer->calls.empty());
    EXPECT_TRUE(compress->calls.empty());
}

// The three sources end differently: UpPath/A001 is copied and left full, UPPATH_Ok/7/A001 is
// copied and emptied but stays as a folder, and S001 is gone once its copy exists.
TEST_F(AnswerFolders, DecisionBacksUpThenEmptiesAndRemoves) {
    Put(data + "UpPath/A001/Paper.qtx", "paper");
    Put(data + "UpPath/A001/101/a.qtx");
    Put(settings.appPath + "UPPATH_Ok/7/A001/answer.qxa");
    Put(data + "S001/log/stu.log");
    auto f = Folders();
    ASSERT_TRUE(f.BackupAtDecision());
    EXPECT_TRUE(Exists(data + "UpPath/_BACKUP/A001_20261214_090507/Paper.qtx"));
    EXPECT_TRUE(Exists(data + "UpPath/_BACKUP/A001_20261214_090507/101/a.qtx"));
    EXPECT_TRUE(Exists(data + "UpPath/A001/Paper.qtx"));  // emptied later, when the decision says so
    EXPECT_TRUE(Exists(settings.appPath + "UPPATH_Ok/7/_BACKUP/A001_20261214_090507/answer.qxa"));
    EXPECT_TRUE(fs::is_empty(settings.appPath + "UPPATH_Ok/7/A001"));
    // The data folder's backup goes under _BAKCUP, not the _BACKUP used beside the upload folders.
    // Both spellings are part of the paths on disk.
    EXPECT_TRUE(Exists(data + "_BAKCUP/S001_20261214_090507/log/stu.log"));
    EXPECT_FALSE(Exists(data + "S001"));
    // Emptying removes the contents, subfolders included, and keeps the folder itself.
    ASSERT_TRUE(f.EmptyUploadFolder());
    EXPECT_TRUE(fs::is_directory(data + "UpPath/A001"));
    EXPECT_TRUE(fs::is_empty(data + "UpPath/A001"));

    // A fresh examinee gets the upload folder made.
    examinee.admissionNo = "A002";
    EXPECT_TRUE(Folders().BackupAtDecision());
    EXPECT_TRUE(fs::is_directory(data + "UpPath/A002"));
}

// A plain file under the backup folder's name makes creating that folder fail whatever rights the
// test runs with, which taking away write permission would not do for an administrator.
TEST_F(AnswerFolders, NothingIsDeletedWhoseBackupFailed) {
    Put(data + "UpPath/A001/Paper.qtx");
    Put(data + "S001/answer.doc");
    // A file stands where the backup folders must be made.
    Put(data + "_BAKCUP");
    Put(data + "UpPath/_BACKUP");
    auto f = Folders();
    EXPECT_FALSE(f.BackupAtDecision());
    EXPECT_TRUE(Exists(data + "S001/answer.doc"));
    // Asked of the same object whose backup just failed: it has to refuse, and Paper.qtx must
    // still be there.
    EXPECT_FALSE(f.EmptyUploadFolder());
    EXPECT_TRUE(Exists(data + "UpPath/A001/Paper.qtx"));

    // BackupDirectory stores under data/bak, so that name needs its own blocking file.
    Put(data + "bak");
    EXPECT_FALSE(f.BackupDirectory("S001"));
    EXPECT_TRUE(Exists(data + "S001/answer.doc"));
}

TEST_F(AnswerFolders, BackupDirectoryKeepsTheRealFolderWithTheDataFolder) {
    Put(data + "S001/work.txt");
    Put(data + "S001jg/result.txt");
    Put(settings.stuRealDir + "S001/answer.xls");
    auto f = Folders();
    ASSERT_TRUE(f.BackupDirectory("S001"));
    EXPECT_TRUE(Exists(data + "bak/S001/work.txt"));
    // The real folder's copy lands one level down, in bak/S001/S001, so it cannot mix with the
    // data folder's own files in bak/S001.
    EXPECT_TRUE(Exists(data + "bak/S001/S001/answer.xls"));
    EXPECT_FALSE(Exists(data + "S001"));
    EXPECT_FALSE(Exists(data + "S001jg"));
    // Without a data folder there is nothing to do.
    EXPECT_TRUE(f.BackupDirectory("S001"));
}

// The folders are copied and deleted through the file system the run hands in: a deletion it
// refuses is reported, and what it could not delete stays.
TEST_F(AnswerFolders, BackupDirectoryWorksThroughTheFileSystemItWasGiven) {
    Put(data + "S001/work.txt");
    Put(data + "S001jg/result.txt");
    // The failure is keyed by operation and full path, so only this one deletion is refused.
    // work.txt is still backed up and S001 still removed, while the result as a whole is false.
    fileSystem.fail["RemoveFile"].insert(data + "S001jg/result.txt");
    auto f = Folders();
    EXPECT_FALSE(f.BackupDirectory("S001"));
    EXPECT_TRUE(Exists(data + "S001jg/result.txt"));
    EXPECT_TRUE(Exists(data + "bak/S001/work.txt"));
    EXPECT_FALSE(Exists(data + "S001"));
}

TEST_F(AnswerFolders, MissingPartsAreRefusedByName) {
    const struct {
        const char* part;
        std::function<void(qx::TAnswerFolderDeps&)> drop;
    } cases[] = {
        {"clock", [](qx::TAnswerFolderDeps& d) { d.clock = nullptr; }},
        {"file system", [](qx::TAnswerFolderDeps& d) { d.fileSystem = nullptr; }},
        {"result checker", [](qx::TAnswerFolderDeps& d) { d.resultChecker = nullptr; }},
    };
    for (const auto& c : cases) {
        // Each round starts from a complete copy, so exactly one part is missing and the message
        // can be matched to it.
        qx::TAnswerFolderDeps missing = deps;
        c.drop(missing);
        try {
            qx::TAnswerFolders f(settings, examinee, missing);
            // Reached only if the constructor did not throw.
            ADD_FAILURE() << c.part << " not refused";
        } catch (const std::invalid_argument& e) {
            EXPECT_THAT(e.what(), ::testing::HasSubstr(c.part));
        }
    }
}

TEST_F(AnswerFolders, ClearDataAnsAndTheRealDisk) {
    Put(data + "S001.qx");
    Put(data + "S001/old.txt");
    Put(data + "S001jg/r.txt");
    Put(settings.appPath + "validate.bin", "v");
    Put(settings.stuRealDir + "S001/stale.txt");
    settings.virtualDisk = "Y";
    std::vector<char> removed;
    // Set before Folders() is called, so the object is built with the recording function instead
    // of the fixture's.
    deps.substRemove = [&removed](char d) {
        removed.push_back(d);
        return true;
    };
    auto f = Folders();
    ASSERT_TRUE(f.ClearDataAndCreateDisk());
    EXPECT_THAT(removed, ElementsAre('Y'));
    EXPECT_FALSE(Exists(data + "S001.qx"));
    EXPECT_FALSE(Exists(data + "S001/old.txt"));
    EXPECT_FALSE(Exists(data + "S001jg"));
    EXPECT_TRUE(fs::is_directory(data + "S001/S001"));
    EXPECT_FALSE(Exists(settings.stuRealDir + "S001/stale.txt"));
    // validate.bin was written as the single letter v, so reading v here shows that it was copied
    // to the real folder under the name S001.dll.
    EXPECT_EQ(std::ifstream(settings.stuRealDir + "S001/S001.dll").get(), 'v');

    // The disk file cannot go (here: a folder that is not empty stands under its name).
    Put(data + "S001.qx/held");
    auto g = Folders();
    EXPECT_FALSE(g.ClearDataAns());
    EXPECT_EQ(g.m_errMessage, qx::kClearDiskFailed);
    // Clearing comes first, so its failure makes the combined call fail too.
    EXPECT_FALSE(g.ClearDataAndCreateDisk());
}

TEST_F(AnswerFolders, InitRealDisk) {
    settings.stuRealDir.clear();
    // An empty real folder setting means there is no such disk: the call succeeds and creates
    // nothing.
    EXPECT_TRUE(Folders().InitRealDisk());
    EXPECT_FALSE(Exists(dir + "real"));
    settings.stuRealDir = dir + "real/";
    EXPECT_FALSE(Folders().InitRealDisk());  // no validation file beside the program
    Put(settings.appPath + "validate.bin");
    EXPECT_TRUE(Folders().InitRealDisk());
    EXPECT_TRUE(Exists(dir + "real/S001/S001.dll"));
    // The client as built ships the file beside itself.
    settings.appPath = QX_BINARY_DIR "/bin/";
    EXPECT_TRUE(Folders().InitRealDisk());
    std::string shipped, copied;
    // Compares every byte with the copy in the source tree, so a stale or cut-off file beside the
    // program would show up.
    ASSERT_TRUE(qx::ReadFileBytes(QX_SOURCE_DIR "/share/client/validate.bin", shipped));
    ASSERT_TRUE(qx::ReadFileBytes(dir + "real/S001/S001.dll", copied));
    EXPECT_EQ(copied, shipped);
}

TEST_F(AnswerFolders, DownloadThroughTheTransferServiceOrFromThePack) {
    auto f = Folders();
    EXPECT_TRUE(f.downBackAnsData());
    EXPECT_THAT(transfer->calls,
                ElementsAre("10.1.2.3:21 UpFileTemp/KD01R02/7/S001.stu -> " + data + "S001.stu"));
    transfer->result = qx::CN_Ftp_ConnectFailed;
    EXPECT_FALSE(f.downBackAnsData());

    examinee.roomId = "/../x";
    // The room number becomes part of the server path, so one with separators is refused before
    // the transfer is asked: the count stays at the 2 from above.
    EXPECT_FALSE(Folders().downBackAnsData());
    EXPECT_EQ(transfer->calls.size(), 2u);

    settings.examPack = true;
    settings.examPackPath = dir + "pack/";
    EXPECT_FALSE(Folders().downBackAnsData());
    Put(dir + "pack/S001.stu", "from pack");
    EXPECT_TRUE(Folders().downBackAnsData());
    // The first download left "package" in this file. An f, from "from pack", shows that the
    // pack's copy replaced it, and the unchanged count of 2 that nothing was fetched.
    EXPECT_EQ(std::ifstream(data + "S001.stu").get(), 'f');
    EXPECT_EQ(transfer->calls.size(), 2u);
}

TEST_F(AnswerFolders, UnpackTriesThreeTimes) {
    Put(data + "S001/log/stu.log", "log");
    // {5, 5, 0} fails twice and succeeds on the third try. {5, 5, 5, 0} stops after three
    // failures, so its 0 is not reached even though a fourth try would have worked.
    struct Case {
        std::vector<int32_t> script;
        bool ok;
        int tries;
    } cases[] = {{{0}, true, 1}, {{5, 5, 0}, true, 3}, {{5, 5, 5, 0}, false, 3}};
    for (const auto& c : cases) {
        compress->script = c.script;
        compress->calls.clear();
        auto f = Folders();
        EXPECT_EQ(f.RarDownBackAnsData(), c.ok);
        EXPECT_EQ(f.unpackTries, c.tries);
        EXPECT_EQ(compress->calls.front(), data + "S001.stu Kq7vRt2mZx9 " + data + "UpPath/");
    }
    EXPECT_EQ(compress->types.front(), "QXZIP");
    EXPECT_TRUE(Exists(data + "S001/logbak/stu20261214 090507.log"));

    // The offline pack's package is a zip archive unpacked into the examinee's own folder.
    settings.examPack = true;
    // The last case leaves its unused 0 behind; clearing gives this run an empty script, which
    // also answers 0.
    compress->script.clear();
    compress->calls.clear();
    EXPECT_TRUE(Folders().RarDownBackAnsData());
    EXPECT_EQ(compress->types.back(), "ZIP");
    EXPECT_EQ(compress->calls.front(), data + "S001.stu Kq7vRt2mZx9 " + data + "UpPath/A001/");
}

}  // namespace
