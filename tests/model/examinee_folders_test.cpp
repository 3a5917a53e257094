// The examinee folders: which id keys which folder (admission and student number different, so
// a folder keyed by the wrong one shows), one folder whatever spelling is already on disk, and
// no folder from an id that is not a plain name.
#include "model/helpers/examinee_folders.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;
using qx::TExamineeFolder;
using qx::TExamineeFolders;

// Builds two roots under one temporary folder, so an expected path made with D or P also shows
// whether a folder belongs under the data root or the program root. Tests start from f, whose
// three ids differ from one another.
class ExamineeFoldersTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test processes that run at the same time out of each other's
        // folders.
        root = fs::temp_directory_path() / ("qx_examinee_folders_" + std::to_string(::getpid()));
        // A leftover tree could change results, because Path takes over the spelling of folders it
        // finds on disk.
        fs::remove_all(root);
        fs::create_directories(root / "data");
        fs::create_directories(root / "prog");
        // The values go in by position: data root, program root, admission number A1001, student
        // number S01, session id 7.
        f = {(root / "data").string(), (root / "prog").string(), "A1001", "S01", "7"};
    }
    void TearDown() override { fs::remove_all(root); }
    std::string D(const std::string& tail) const { return (root / "data").string() + "/" + tail; }
    std::string P(const std::string& tail) const { return (root / "prog").string() + "/" + tail; }

    fs::path root;
    TExamineeFolders f;
};

TEST_F(ExamineeFoldersTest, EachFolderIsKeyedByItsId) {
    const struct {
        TExamineeFolder kind;
        std::string expected;
    } cases[] = {
        {TExamineeFolder::Examinee, D("UpPath/A1001/")},
        {TExamineeFolder::ExamineeBackup, D("UpPath/_BACKUP/A1001_20261215_010203/")},
        {TExamineeFolder::UploadQueue, P("UpPath/7/A1001/")},
        {TExamineeFolder::AnswerBackup, P("AnsPath/7/S01/")},
        {TExamineeFolder::HandedIn, P("UPPATH_Ok/7/A1001/")},
        {TExamineeFolder::HandedInBackup, P("UPPATH_Ok/7/_BACKUP/A1001_20261215_010203/")},
        {TExamineeFolder::Data, D("S01/")},
        {TExamineeFolder::DataBackup, D("_BAKCUP/S01_20261215_010203/")},
        {TExamineeFolder::DataCopy, D("bak/S01/")},
        {TExamineeFolder::Result, D("S01jg/")},
        {TExamineeFolder::DiskFile, D("S01.qx")},
        {TExamineeFolder::PackageFile, D("S01.stu")},
    };
    // The stamp is passed for every kind, but the expected paths carry it just where the last
    // folder is a stamped copy; AnswerBackup, for one, ignores it.
    for (const auto& c : cases)
        EXPECT_EQ(f.Path(c.kind, "20261215_010203"), c.expected) << static_cast<int>(c.kind);
    EXPECT_EQ(qx::ExamineeFoldersRoot(f.dataFolder), D("UpPath/"));
}

TEST_F(ExamineeFoldersTest, AnExistingFolderOfAnotherSpellingIsUsed) {
    fs::create_directories(root / "data" / "uppath" / "A1001");
    // The session folder exists here but A1001 below it does not; Path still names the full path,
    // so a folder need not exist to be named.
    fs::create_directories(root / "prog" / "UPPATH" / "7");
    fs::create_directories(root / "prog" / "anspath");
    EXPECT_EQ(f.Path(TExamineeFolder::Examinee), D("uppath/A1001/"));
    EXPECT_EQ(f.Path(TExamineeFolder::UploadQueue), P("UPPATH/7/A1001/"));
    EXPECT_EQ(f.Path(TExamineeFolder::AnswerBackup), P("anspath/7/S01/"));
    // A plain file of that name is no folder: the canonical spelling is written.
    std::ofstream(root / "prog" / "uppath_ok") << "x";
    EXPECT_EQ(f.Path(TExamineeFolder::HandedIn), P("UPPATH_Ok/7/A1001/"));
}

TEST_F(ExamineeFoldersTest, UnsafeOrMissingIdsNameNoFolder) {
    for (const std::string bad : {"", ".", "..", "../x", "a/b", "a\\b", "a\nb"}) {
        // Each copy gets one bad id and keeps two good ones, so an empty result can be traced to
        // that id.
        TExamineeFolders a = f, s = f, c = f;
        a.admissionNo = bad;
        s.studentNo = bad;
        c.sessionId = bad;
        EXPECT_EQ(a.Path(TExamineeFolder::Examinee), "") << bad;
        EXPECT_EQ(a.Path(TExamineeFolder::UploadQueue), "") << bad;
        EXPECT_EQ(s.Path(TExamineeFolder::Data), "") << bad;
        EXPECT_EQ(s.Path(TExamineeFolder::AnswerBackup), "") << bad;
        EXPECT_EQ(c.Path(TExamineeFolder::HandedIn), "") << bad;
        // The stamp becomes part of a folder name, so it is held to the same rule, and an empty
        // one gives no path instead of a name ending in a bare underscore.
        EXPECT_EQ(f.Path(TExamineeFolder::DataBackup, bad), "") << bad;
        // The ids the folder does not use do not matter.
        EXPECT_NE(s.Path(TExamineeFolder::Examinee), "") << bad;
        EXPECT_NE(a.Path(TExamineeFolder::Data), "") << bad;
    }
    // Members left out of the initializer keep their defaults. A missing root has to give an empty
    // path, not one relative to the current folder.
    const TExamineeFolders noData{.admissionNo = "A1001"};
    const TExamineeFolders noProgram{.dataFolder = f.dataFolder, .admissionNo = "A1001"};
    EXPECT_EQ(noData.Path(TExamineeFolder::Examinee), "");
    EXPECT_EQ(noProgram.Path(TExamineeFolder::UploadQueue), "");
}

}  // namespace
