// Operation-question material: kind names, the run's private material folder, providing and
// deleting a question's material, with an archiver that serves folders of a fake package.
#include "model/material/common_math.h"

#include "base/clock.h"
#include "base/datetime.h"
#include "base/paths.h"
#include "model/config/packet_describe.h"
#include "model/config/qx_config.h"
#include "model/config/tk_config_info.h"
#include "model/exam/stu_exam_info.h"
#include "model/services/local_param.h"
#include "model/services/message_presenter.h"
#include "model/services/session_state.h"
#include "platform/process/processes.h"
#include "platform/storage/file_system.h"
#include "platform/storage/temp_files.h"
#include "platform/system/lockdown.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Makes the missing parent folders first, because ofstream does not create them. The stream is a
// temporary that closes at the end of the statement, so a later read finds the bytes on disk.
void writeFile(const std::string& path, const std::string& bytes) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// A file that cannot be opened reads as an empty string, so comparing the result with non-empty
// content also proves that the file exists.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A package is a folder: extracting folder S copies <folder>/S to <out>/S. Records every call.
class FolderArchiver : public qx::IFileCompress {
public:
    bool qx_compress_directory(const std::string&, const std::string&, const std::string&,
                               const qx::TProgressFunc&) override {
        return false;
    }
    bool qx_compress_one_file(const std::string&, const std::string&, const std::string&,
                              const qx::TProgressFunc&) override {
        return false;
    }
    int32_t qx_decompress_all(const std::string&, const std::string&, const std::string&,
                              const qx::TProgressFunc&) override {
        return 1;
    }
    int32_t qx_decompress_file(const std::string&, const std::string&, const std::string&, const std::string&,
                               const qx::TProgressFunc&) override {
        return 1;
    }
    // Returns 0 after copying the folder, or 6 when the package does not hold it. The archive's
    // path is only recorded, not opened, so tests need no package file on disk.
    int32_t qx_decompress_directory(const std::string& archive, const std::string& password,
                                    const std::string& out, const std::string& dir,
                                    const qx::TProgressFunc&) override {
        // Recorded before the lookup, so failed extractions count as calls too. An entry reads
        // "archive|password|folder".
        calls.push_back(archive + "|" + password + "|" + dir);
        const std::string src = contents + "/" + dir;
        if (!fs::exists(src)) return 6;
        fs::create_directories(out + "/" + dir);
        // Merges into an existing target folder and replaces files of the same name.
        fs::copy(src, out + "/" + dir, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
        return 0;
    }
    // Read at call time, so a test may add or remove package folders after the archiver has been
    // registered.
    std::string contents;  // what the package holds
    std::vector<std::string> calls;
};

// Digests are "MD5-" + the file's size: enough to tell a listed program from another.
class SizeDigest : public qx::IEncryptFactory {
public:
    std::string Decrypt(uint8_t, const std::string&, const std::string&, int32_t& e, bool) override {
        // The comma operator first sets the error code to 0 and then yields the empty string as
        // the result.
        return e = 0, "";
    }
    bool DecryptFile(uint8_t, const std::string&, const std::string&, uint8_t, int32_t&) override {
        return false;
    }
    std::string Encrypt(uint8_t, const std::string&, const std::string&, int32_t& e, bool) override {
        return e = 0, "";
    }
    bool EncryptFile(uint8_t, const std::string&, const std::string&, uint8_t, int32_t&) override {
        return false;
    }
    // The error_code overload of file_size does not throw for a missing file. A file holding
    // "program" has 7 bytes and gives "MD5-7"; files of equal size share a digest, so tests must
    // tell programs apart by length.
    std::string GetFileValidateCode(uint8_t, const std::string& source, int32_t& e) override {
        e = 0;
        std::error_code ec;
        return "MD5-" + std::to_string(fs::file_size(source, ec));
    }
    std::string GetValidateCode(uint8_t, const std::string&, int32_t& e) override { return e = 0, ""; }
    std::string GetErrorCodeInfo(int32_t) override { return {}; }
    int32_t rsa_key_create(int32_t, std::string&, std::string&) override { return 1; }
    int32_t rsa_str_encode(int32_t, const std::string&, const std::string&, std::string&) override {
        return 1;
    }
    int32_t rsa_str_decode(int32_t, const std::string&, const std::string&, std::string&) override {
        return 1;
    }
    void start_usb_lock() override {}
    void stop_usb_lock() override {}
    void MouseMoveConect(const std::optional<qx::platform::ScreenRect>&) override {}
    void NoViewOnDrives(bool, char) override {}
    void CloseClientMsg(int32_t, const std::string&) override {}
};

// Gives each test its own folder tree and a complete material environment made of fakes.
// TQXCommonMath keeps its environment and material folder in static state, so SetUp and TearDown
// both clear it to keep tests apart.
class CommonMathTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the generated name over the XXXXXX in place, which is why it is given the
        // string's own modifiable buffer.
        std::string tmpl = (fs::temp_directory_path() / "qx_common_math_XXXXXX").string();
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        root = tmpl;
        fs::create_directories(root + "/tmp");
        temp = std::make_unique<qx::platform::FakeTempFiles>(root + "/tmp/");

        // In this mode the examinee's folder is data/S01/S01/ under root, as answer() spells out.
        // RealDirectoryModeUsesTheRealFolder covers the other mode, where it is data/qxtemp/S01/.
        config.SetStuDirectoryDisk("virtual");
        config.SetClientDataPath(root + "/data/");
        session.G_TkTmpDir = root + "/run/";
        session.g_StuExamInfo = std::make_shared<qx::TStuExamInfo>();
        session.g_StuExamInfo->StundentNo = "S01";
        session.g_LocalParam.SetSvrKsInfo("", "", 1, 0, 0, 0);
        // The package name and password set here come back in the archiver's recorded calls as
        // "tkdata.qx|pw".
        writeFile(root + "/Describe.ini",
                  "[TKData]\r\nPackageName=tkdata.qx\r\nCompressType=2\r\nCompressPass=pw\r\n");
        auto desc = std::make_shared<qx::TPacketDescribe>(&digests);
        desc->Load(root + "/Describe.ini", "TKData");
        session.g_LocalParam.SetPackDescribe(desc);
        // A fresh object names no separate material package, so extraction goes to the archiver
        // set with SetTk and asks for folders below "operation/".
        session.g_LocalParam.SetTkConfigInfo(std::make_shared<qx::TTkConfigInfo>(&digests));

        tk->contents = root + "/tkpkg";
        // Drops a material folder that an earlier test may have left in the static state;
        // otherwise it would be reused instead of being made under this root.
        qx::TQXCommonMath::ClearResourceFiles();
        compressors.SetTk(tk);
        setEnv({});
    }
    // The material folder goes first, while the environment is still installed. The environment
    // must be cleared before the fixture's members die, because it holds raw pointers to them.
    void TearDown() override {
        qx::TQXCommonMath::ClearResourceFiles();
        qx::TQXCommonMath::ClearEnvironment();
        fs::remove_all(root);
    }
    // Builds a whole environment from the fixture's members and installs it in place of the former
    // one. The list holds digests of mail server programs that may be started; the default empty
    // list allows none.
    void setEnv(std::vector<std::string> trusted) {
        qx::TCommonMathEnv e;
        e.config = &config;
        e.session = &session;
        e.presenter = &presenter;
        e.encrypt = &digests;
        // Not installed process-wide: the material must be made and started through these.
        e.tempFiles = temp.get();
        e.clock = &clock;
        e.processes = &processes;
        e.fileSystem = &qx::platform::FileSystem();
        e.lockDown = &qx::platform::LockDown();
        e.compressors = &compressors;
        e.trustedMailServerMD5 = std::move(trusted);
        qx::TQXCommonMath::SetEnvironment(e);
    }
    // The error text starts non-empty so that finding it empty proves the call cleared it. This is
    // checked for failures as well as successes, so a refused copy is seen only in the returned
    // bool.
    bool copyOp(const std::string& id, int kind, bool warn = true) {
        std::string error = "left over";
        bool ok = qx::TQXCommonMath::CopyOpResourceFile(id, kind, error, warn);
        EXPECT_EQ(error, "");
        return ok;
    }
    // Ends with a slash, so tests append names directly: answer() + "5001/a.docx".
    std::string answer() const { return root + "/data/S01/S01/"; }
    std::vector<std::string> messages() const {
        std::vector<std::string> r;
        for (const auto& c : presenter.calls) r.push_back(c.text);
        return r;
    }

    std::string root;
    std::unique_ptr<qx::platform::FakeTempFiles> temp;
    qx::platform::FakeProcesses processes;
    // Fixed so that dated folder names are predictable: this day appears as 20260504.
    qx::FakeClock clock{qx::EncodeDateTime(2026, 5, 4, 9, 0, 0)};
    qx::TQXConfig config;
    qx::TSessionState session;
    qx::TRecordingMessagePresenter presenter;
    SizeDigest digests;
    // Shared, so the test can still change contents and read calls after handing the archiver to
    // the compressors.
    std::shared_ptr<FolderArchiver> tk = std::make_shared<FolderArchiver>();
    qx::TMaterialCompressors compressors;  // the run's
};

// Kind 22 shows that forShow selects a different name: "UpDown" for folders, a Chinese title for
// display. Numbers without an entry give "None", whether they lie inside the range, such as 28 and
// 33, or outside it, such as 0, 35 and -1.
TEST(OperationNameTest, KindTable) {
    const std::vector<std::tuple<int, bool, std::string>> cases = {
        {1, false, "C"},          {5, false, "Windows"},   {6, false, "Word"},
        {12, false, "Outlook"},   {19, false, "IP设置题"}, {22, false, "UpDown"},
        {22, true, "上传下载题"}, {23, true, "IE设置题"},  {26, false, "Windows Virtual"},
        {28, false, "None"},      {33, false, "None"},     {34, false, "Fotocanvas3"},
        {0, false, "None"},       {35, false, "None"},     {-1, true, "None"}};
    for (const auto& [kind, forShow, name] : cases)
        EXPECT_EQ(qx::GetOperationName(kind, forShow), name) << kind;
}

// A question id becomes one folder name, so it must not be empty, climb upwards or contain either
// kind of slash. Only the exact names "." and ".." are refused for their dots; "..a" is an
// ordinary name.
TEST(PlainNameTest, OnlyOneFolderName) {
    for (const char* ok : {"5001", "a.b", "题1", "..a"}) EXPECT_TRUE(qx::IsPlainName(ok)) << ok;
    // The last entry needs its explicit length of 3, since a plain literal would end at the NUL
    // and test just "a".
    for (const std::string& bad :
         std::vector<std::string>{"", ".", "..", "a/b", "a\\b", "../5001", std::string("a\0b", 3)})
        EXPECT_FALSE(qx::IsPlainName(bad)) << bad;
}

// Covers the life of the folder: made on first use, returned unchanged afterwards, removed by
// ClearResourceFiles, and then made anew under another name.
TEST_F(CommonMathTest, MaterialFolderIsPrivateAndKeptForTheRun) {
    const std::string R = qx::TQXCommonMath::GetTempPath(*temp, clock);
    ASSERT_FALSE(R.empty());
    // rfind with position 0 can match only at the start, which makes it a prefix test.
    EXPECT_EQ(R.rfind(root + "/tmp/", 0), 0u);
    EXPECT_EQ(temp->calls.at(0).rfind("MakeTempDir(qxres20260504_", 0), 0u);  // dated by the given clock
    struct stat st {};
    ASSERT_EQ(::stat(R.c_str(), &st), 0);
    // The mask drops the file type bits and leaves the permissions: 0700 gives access to the owner
    // alone.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_TRUE(fs::is_directory(R + "/operation"));
    // Stands for material extracted earlier; a second request that rebuilt or emptied the folder
    // would lose it.
    writeFile(R + "/operation/Word/5001/a.docx", "extracted earlier");
    EXPECT_EQ(qx::TQXCommonMath::GetTempPath(*temp, clock), R);
    EXPECT_TRUE(qx::TQXCommonMath::GetTempDirectory(*temp, clock));
    EXPECT_EQ(readFile(R + "/operation/Word/5001/a.docx"), "extracted earlier");

    qx::TQXCommonMath::ClearResourceFiles();
    EXPECT_FALSE(fs::exists(R));
    EXPECT_EQ(qx::TQXCommonMath::ResTempFile(), "");
    const std::string R2 = qx::TQXCommonMath::GetTempPath(*temp, clock);
    EXPECT_NE(R2, R);

    // Without this the existing folder would be returned again and the failing creation below
    // would not be reached.
    qx::TQXCommonMath::ClearResourceFiles();
    temp->fails = true;
    EXPECT_FALSE(qx::TQXCommonMath::GetTempDirectory(*temp, clock));
    EXPECT_EQ(qx::TQXCommonMath::GetTempPath(*temp, clock), "");
}

// The first copy extracts into the material folder and then copies to the examinee; the second
// needs just the copy. SaveAs appears beside the question folders as a side effect.
TEST_F(CommonMathTest, CopyKindsCopyTheMaterialIntoTheAnswerFolderOnce) {
    writeFile(root + "/tkpkg/operation/Word/5001/通知.docx", "doc");
    ASSERT_TRUE(copyOp("5001", 6));
    EXPECT_EQ(readFile(answer() + "5001/通知.docx"), "doc");
    EXPECT_TRUE(fs::is_directory(answer() + "SaveAs"));
    // The archive path is G_TkTmpDir, then tk/TkData01/, then the package name from Describe.ini.
    // The requested folder is "operation/", the kind's name and the question id.
    EXPECT_THAT(tk->calls, ElementsAre(root + "/run/tk/TkData01/tkdata.qx|pw|operation/Word/5001"));

    fs::remove_all(answer() + "5001");
    ASSERT_TRUE(copyOp("5001", 6));  // found in the material folder, not extracted again
    EXPECT_EQ(tk->calls.size(), 1u);
    EXPECT_EQ(readFile(answer() + "5001/通知.docx"), "doc");
}

// The material goes to an examinee's folder: without one named there is nothing to copy into.
TEST_F(CommonMathTest, WithoutAWholeEnvironmentNothingIsCopied) {
    writeFile(root + "/tkpkg/operation/Word/5001/通知.docx", "doc");
    // Pairs the part's name, as the exception spells it, with a function that nulls that one
    // pointer. Lambdas without captures convert to plain function pointers.
    const std::vector<std::pair<std::string, void (*)(qx::TCommonMathEnv&)>> missing = {
        {"session", [](qx::TCommonMathEnv& e) { e.session = nullptr; }},
        {"message presenter", [](qx::TCommonMathEnv& e) { e.presenter = nullptr; }},
        {"temporary files", [](qx::TCommonMathEnv& e) { e.tempFiles = nullptr; }},
        {"clock", [](qx::TCommonMathEnv& e) { e.clock = nullptr; }},
        {"processes", [](qx::TCommonMathEnv& e) { e.processes = nullptr; }},
        {"file system", [](qx::TCommonMathEnv& e) { e.fileSystem = nullptr; }},
        {"material archivers", [](qx::TCommonMathEnv& e) { e.compressors = nullptr; }},
    };
    for (const auto& [name, unset] : missing) {
        // A copy, so nulling a pointer here does not touch the installed environment.
        qx::TCommonMathEnv partial = qx::TQXCommonMath::Environment();
        unset(partial);
        try {
            qx::TQXCommonMath::SetEnvironment(partial);
            ADD_FAILURE() << name << " not refused";
        } catch (const std::invalid_argument& e) {
            EXPECT_EQ(std::string(e.what()), "material environment: no " + name + " given");
        }
        EXPECT_EQ(qx::TQXCommonMath::Environment().presenter, &presenter);  // the former one stays
    }

    // With no environment at all, the operations return false instead of throwing, and they
    // neither call the archiver nor create the examinee's folder.
    qx::TQXCommonMath::ClearEnvironment();
    std::string error;
    EXPECT_FALSE(qx::TQXCommonMath::CopyOpResourceFile("5001", 6, error, true));
    EXPECT_FALSE(qx::TQXCommonMath::CopyCollFiles("5001"));
    EXPECT_FALSE(qx::TQXCommonMath::PrepareMaterial("5001", 5, 6, true));
    EXPECT_FALSE(qx::TQXCommonMath::DeleteOpFiles("5001", 6));
    EXPECT_FALSE(qx::TQXCommonMath::DeleteCollFiles("5001"));
    EXPECT_TRUE(tk->calls.empty());
    EXPECT_FALSE(fs::exists(answer()));
}

// Kind 19 is extracted but not copied to the examinee, while kind 22 is both. Kind 5 has no folder
// of its own in the package, so question 7003 lies directly in operation/7003.
TEST_F(CommonMathTest, ExtractOnlyKindsAndWindowsKind) {
    writeFile(root + "/tkpkg/operation/IP设置题/7001/ip.txt", "ip");
    writeFile(root + "/tkpkg/operation/UpDown/7002/u.txt", "u");
    writeFile(root + "/tkpkg/operation/7003/w.txt", "w");
    EXPECT_TRUE(copyOp("7001", 19));
    EXPECT_FALSE(fs::exists(answer() + "7001/ip.txt"));
    EXPECT_TRUE(fs::exists(qx::TQXCommonMath::ResTempFile() + "/operation/IP设置题/7001/ip.txt"));
    EXPECT_TRUE(copyOp("7002", 22));
    EXPECT_EQ(readFile(answer() + "7002/u.txt"), "u");
    EXPECT_TRUE(copyOp("7003", 5));  // Windows: the question id is the folder
    EXPECT_EQ(readFile(answer() + "7003/w.txt"), "w");
    EXPECT_THAT(messages(), IsEmpty());
}

// The message needs both a kind that warns and the caller's warn flag. Kind 6 is silent when the
// flag is off, and kinds 1 and 19 stay silent even when it is on; the result is false in each
// case.
TEST_F(CommonMathTest, MissingMaterialWarnsOnlyForWarningKinds) {
    struct Case {
        int kind;
        bool warn;
        bool shown;
    };
    for (const Case c :
         {Case{6, true, true}, Case{6, false, false}, Case{1, true, false}, Case{19, true, false}}) {
        // The presenter accumulates messages, so one from an earlier case would otherwise be
        // counted again.
        presenter.calls.clear();
        EXPECT_FALSE(copyOp("9999", c.kind, c.warn)) << c.kind;
        if (c.shown) EXPECT_THAT(messages(), ElementsAre("抽取素材失败！")) << c.kind;
        else EXPECT_THAT(messages(), IsEmpty()) << c.kind;
    }
}

TEST_F(CommonMathTest, WithoutAPackageOrArchiverNothingIsExtracted) {
    writeFile(root + "/tkpkg/operation/Word/5001/a.txt", "a");
    // No archiver is registered, although the package folder does hold the material.
    compressors.SetTk(nullptr);
    EXPECT_FALSE(copyOp("5001", 6, false));

    compressors.SetTk(tk);
    session.g_LocalParam.SetPackDescribe(std::make_shared<qx::TPacketDescribe>());  // compression type 0
    // Removes any material folder made by the first half, so the empty path checked below shows
    // that the second call made none.
    qx::TQXCommonMath::ClearResourceFiles();
    EXPECT_FALSE(copyOp("5001", 6));
    EXPECT_EQ(qx::TQXCommonMath::ResTempFile(), "");  // the material folder is not touched
    EXPECT_TRUE(tk->calls.empty());
    EXPECT_TRUE(fs::is_directory(answer() + "5001"));  // the question folder is still made
}

// Each operation that turns an id into a path has to refuse these by itself. From the examinee's
// folder data/S01/S01/, the id "../../x" would resolve to data/x, which is why that place is
// checked at the end.
TEST_F(CommonMathTest, UnsafeQuestionIdsAreRefused) {
    writeFile(root + "/tkpkg/operation/Word/x/a.txt", "a");
    for (const char* id : {"../../x", "a/b", "..", "", "a\\b"}) {
        EXPECT_FALSE(copyOp(id, 6)) << id;
        EXPECT_FALSE(qx::TQXCommonMath::CopyCollFiles(id)) << id;
        EXPECT_FALSE(qx::TQXCommonMath::DeleteOpFiles(id, 6)) << id;
        EXPECT_FALSE(qx::TQXCommonMath::DeleteCollFiles(id)) << id;
    }
    EXPECT_TRUE(tk->calls.empty());
    EXPECT_FALSE(fs::exists(root + "/data/S01/x"));
    EXPECT_FALSE(fs::exists(root + "/data/x"));
}

// A named material package replaces the question package entirely. It is looked for in the tkdata
// folder beside tkdata.qx, opened with its own password, and its folders carry no "operation/"
// prefix: Excel/6001, not operation/Excel/6001.
TEST_F(CommonMathTest, MaterialPackageIsUsedWhenTheConfigurationNamesOne) {
    auto cfg = std::make_shared<qx::TTkConfigInfo>(&digests);
    cfg->nMaterialCompressType = 4;
    cfg->strMaterialCompressFile = "material.qx";
    cfg->strMeterialCompressPass = "mat";
    session.g_LocalParam.SetTkConfigInfo(cfg);
    // A second archiver, so the recorded calls show which of the two packages was asked.
    auto mat = std::make_shared<FolderArchiver>();
    mat->contents = root + "/matpkg";
    compressors.SetOperation(mat);
    writeFile(root + "/matpkg/Excel/6001/成绩.xlsx", "xlsx");
    writeFile(root + "/matpkg/Colligate/7001/m.txt", "m");

    ASSERT_TRUE(copyOp("6001", 7));
    EXPECT_EQ(readFile(answer() + "6001/成绩.xlsx"), "xlsx");
    ASSERT_TRUE(qx::TQXCommonMath::CopyCollFiles("7001"));
    EXPECT_EQ(readFile(answer() + "Colligate/7001/m.txt"), "m");
    EXPECT_THAT(mat->calls, ElementsAre(root + "/run/tk/TkData01/tkdata/material.qx|mat|Excel/6001",
                                        root + "/run/tk/TkData01/tkdata/material.qx|mat|Colligate/7001"));
    EXPECT_TRUE(tk->calls.empty());
}

// Composite questions share the parent folder Colligate, so deleting one must leave its neighbours
// alone.
TEST_F(CommonMathTest, CompositeMaterialLandsInItsOwnFolderAndIsDeleted) {
    writeFile(root + "/tkpkg/operation/Colligate/7001/a.txt", "a");
    writeFile(root + "/tkpkg/operation/Colligate/7002/b.txt", "b");
    ASSERT_TRUE(qx::TQXCommonMath::CopyCollFiles("7001"));  // "Colligate" does not exist yet
    ASSERT_TRUE(qx::TQXCommonMath::CopyCollFiles("7002"));
    EXPECT_EQ(readFile(answer() + "Colligate/7001/a.txt"), "a");
    EXPECT_EQ(readFile(answer() + "Colligate/7002/b.txt"), "b");
    EXPECT_FALSE(qx::TQXCommonMath::CopyCollFiles("7003"));

    EXPECT_TRUE(qx::TQXCommonMath::DeleteCollFiles("7001"));
    EXPECT_FALSE(fs::exists(answer() + "Colligate/7001"));
    EXPECT_TRUE(fs::exists(answer() + "Colligate/7002"));
    // Deleting is repeatable: a folder that is already absent counts as success.
    EXPECT_TRUE(qx::TQXCommonMath::DeleteCollFiles("7001"));  // already gone
}

// A redo takes two calls in this order: DeleteOpFiles empties the question folder but keeps it,
// then copying fills it again. Without the first call, extra files of the examinee would remain.
TEST_F(CommonMathTest, RedoEmptiesTheQuestionFolderAndProvidesTheMaterialAgain) {
    writeFile(root + "/tkpkg/operation/Word/5001/a.docx", "original");
    ASSERT_TRUE(copyOp("5001", 6));
    writeFile(answer() + "5001/a.docx", "examinee's edit");
    writeFile(answer() + "5001/extra.txt", "x");
    ASSERT_TRUE(qx::TQXCommonMath::DeleteOpFiles("5001", 6));
    EXPECT_TRUE(fs::is_directory(answer() + "5001"));
    EXPECT_TRUE(fs::is_empty(answer() + "5001"));
    ASSERT_TRUE(copyOp("5001", 6));
    EXPECT_EQ(readFile(answer() + "5001/a.docx"), "original");
}

// The paper's set-up takes every question's material while the package is there: the examinee's
// folder gets it (the folder the environment names), a resumed examinee's work stays, and a
// redo after the package is gone still finds the material.
TEST_F(CommonMathTest, MaterialPreparedBeforeThePackageGoesServesTheRedo) {
    qx::TCommonMathEnv e = qx::TQXCommonMath::Environment();
    // Once set, this callback decides the examinee's folder instead of the configured data path.
    // It captures the fixture, which is valid because TearDown clears the environment.
    e.workFolder = [this] { return root + "/work/S01/"; };
    qx::TQXCommonMath::SetEnvironment(e);
    const std::string work = root + "/work/S01/";
    writeFile(root + "/tkpkg/operation/Word/5001/通知.docx", "doc");
    writeFile(root + "/tkpkg/operation/Excel/6001/成绩.xlsx", "xlsx");
    writeFile(root + "/tkpkg/operation/Colligate/7001/m.txt", "m");
    writeFile(root + "/tkpkg/operation/Colligate/8001/n.txt", "n");
    // Written before the preparation, with content that differs from the package's, so an
    // overwrite would show.
    writeFile(work + "6001/成绩.xlsx", "examinee's work");  // a resumed examinee

    struct Case {
        std::string id;
        int type, opType;
        bool hasMaterial, ok;
    };
    // Types 5 and 6 go by opType and are provided although hasMaterial is false. For type 8 the
    // flag decides: 8002 succeeds with nothing done. Question 5009 fails because the package has
    // no such folder, and "../x" because it is not a plain name.
    for (const Case& c :
         {Case{"5001", 5, 6, false, true}, Case{"6001", 6, 7, false, true}, Case{"7001", 7, 0, true, true},
          Case{"8001", 8, 0, true, true}, Case{"8002", 8, 0, false, true},  // no material: nothing to do
          Case{"1001", 1, 0, false, true}, Case{"5009", 5, 6, false, false},
          Case{"../x", 5, 6, false, false}})
        EXPECT_EQ(qx::TQXCommonMath::PrepareMaterial(c.id, c.type, c.opType, c.hasMaterial), c.ok) << c.id;
    EXPECT_EQ(readFile(work + "5001/通知.docx"), "doc");
    EXPECT_EQ(readFile(work + "6001/成绩.xlsx"), "examinee's work");
    EXPECT_EQ(readFile(work + "Colligate/7001/m.txt"), "m");
    EXPECT_EQ(readFile(work + "Colligate/8001/n.txt"), "n");
    EXPECT_FALSE(fs::exists(work + "8002"));
    EXPECT_FALSE(fs::exists(root + "/data")) << "nothing lands in the configured folder";

    // From here the archiver finds nothing to copy, so each success below must come from the
    // material folder filled by PrepareMaterial.
    fs::remove_all(root + "/tkpkg");  // the waiting step removes the package
    for (const char* id : {"5001", "6001"}) {
        ASSERT_TRUE(qx::TQXCommonMath::DeleteOpFiles(id, 6)) << id;
        ASSERT_TRUE(copyOp(id, std::string(id) == "5001" ? 6 : 7)) << id;
    }
    EXPECT_EQ(readFile(work + "5001/通知.docx"), "doc");
    // The examinee's work was removed by the deletion, so the redo brings the package's own file,
    // unlike the preparation above, which kept the work.
    EXPECT_EQ(readFile(work + "6001/成绩.xlsx"), "xlsx");
    ASSERT_TRUE(qx::TQXCommonMath::DeleteCollFiles("7001"));
    ASSERT_TRUE(qx::TQXCommonMath::CopyCollFiles("7001"));
    EXPECT_EQ(readFile(work + "Colligate/7001/m.txt"), "m");
}

// Uses a configuration loaded from a file, whose data path has no trailing slash. The examinee's
// folder becomes data/qxtemp/S01/, with the number once rather than twice.
TEST_F(CommonMathTest, RealDirectoryModeUsesTheRealFolder) {
    writeFile(root + "/app/config/Config.ini",
              "[comm]\r\nStuDirectoryDisk=real\r\nClientDataPath=" + root + "/data\r\n");
    qx::TQXConfig real(nullptr, root + "/app/", qx::platform::FileSystem(), qx::Clock());
    real.SetOwnDataPath("");  // keep the configured folder whatever file system it is on
    ASSERT_TRUE(real.Load(root + "/app/config/Config.ini")) << real.LastError();
    qx::TCommonMathEnv e = qx::TQXCommonMath::Environment();
    e.config = &real;
    qx::TQXCommonMath::SetEnvironment(e);
    writeFile(root + "/tkpkg/operation/Word/5001/a.docx", "doc");
    ASSERT_TRUE(copyOp("5001", 6));
    EXPECT_EQ(readFile(root + "/data/qxtemp/S01/5001/a.docx"), "doc");
}

// The mail store and the server program end up one level above the answer folder, and are gone
// from the question folder. The copy succeeds whether or not the program may be started.
TEST_F(CommonMathTest, MailMaterialMovesTheMailStoreAndStartsOnlyATrustedServer) {
    writeFile(root + "/tkpkg/operation/Outlook/1201/mail/inbox.eml", "mail");
    writeFile(root + "/tkpkg/operation/Outlook/1201/" + std::string(qx::CN_MailServerProgram), "program");
    ASSERT_TRUE(copyOp("1201", 12));
    const std::string home = root + "/data/S01/";
    EXPECT_EQ(readFile(home + "mail/inbox.eml"), "mail");
    EXPECT_FALSE(fs::exists(answer() + "1201/mail/inbox.eml"));
    EXPECT_EQ(readFile(home + qx::CN_MailServerProgram), "program");
    EXPECT_FALSE(fs::exists(answer() + "1201/" + qx::CN_MailServerProgram));
    // The list of digests is still empty, so no recorded process call may begin with "Start".
    for (const auto& c : processes.calls) EXPECT_EQ(c.rfind("Start", 0), std::string::npos) << c;

    // The same program, now listed by its digest, is started in the examinee's folder.
    fs::remove(home + qx::CN_MailServerProgram);
    // "program" is 7 bytes long, so its digest is "MD5-7". The lower-case entry also shows that
    // the comparison ignores case.
    setEnv({"md5-7"});
    processes.calls.clear();
    ASSERT_TRUE(copyOp("1201", 12));
    // The loop alone would pass with no calls recorded, so the flag demands at least one start.
    bool started = false;
    for (const auto& c : processes.calls)
        if (c.rfind("Start", 0) == 0) {
            started = true;
            EXPECT_NE(c.find(home + qx::CN_MailServerProgram), std::string::npos) << c;
        }
    EXPECT_TRUE(started);
}

}  // namespace
