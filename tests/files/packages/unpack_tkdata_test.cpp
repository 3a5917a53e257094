// The paper-package unpacking chain on packages built by the tests: every failure with its
// message, its log line and the requests to the host; the success paths and what they leave.
#include "base/clock.h"
#include "files/support/package_test_support.h"
#include "platform/process/processes.h"

#include "files/packages/unpack_tkdata.h"
#include "fixtures/mp3_tone.h"
#include "model/config/config_svr_info.h"
#include "model/config/packet_describe.h"
#include "model/config/tk_config_info.h"
#include "model/material/common_math.h"
#include "model/services/message_presenter.h"
#include "model/services/session_state.h"
#include "platform/storage/file_system.h"
#include "platform/storage/temp_files.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

namespace {

using namespace qxtest;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Runs the unpacking chain over packages built from a recipe. A test changes the recipe, calls
// build() and then unpack(), and looks at the four places where the chain leaves its results: the
// session, the package folder, the recorded messages and host requests, and the log. The members
// are public because the lambdas of the failure table reach into the fixture from outside the
// class.
class UnpackTest : public ::testing::Test {
public:
    void SetUp() override {
        ASSERT_FALSE(dir.path().empty());
        fs::create_directories(dir / "tmp");
        // Installed before the environment below is filled, since that takes its temp files from
        // the global accessor.
        temp = std::make_unique<qx::platform::FakeTempFiles>(dir / "tmp/");
        qx::platform::SetTempFiles(temp.get());
        session.G_TkTmpDir = dir / "run/";
        session.strLocalTKFileName = dir / "paper.zip";
        auto svr = std::make_shared<qx::TConfigSvrInfo>(dir.path(), &enc, true);
        // Entry 1 belongs to package number 1, the one unpack() asks for. The name turns up in
        // messages such as 题库解压失败:tk/TKData_EXP.PTQ.
        svr->m_TkList[1].TKName = "TKData_EXP.PTQ";
        session.g_LocalParam.SetConfigSvrInfo(svr);

        qx::TCommonMathEnv m;
        m.session = &session;
        m.presenter = &presenter;
        m.tempFiles = &qx::platform::TempFiles();
        m.clock = &qx::Clock();
        m.processes = &qx::platform::Processes();
        m.fileSystem = &qx::platform::FileSystem();
        // The same object goes into env(), so the archivers chosen while unpacking are the ones
        // that TQXCommonMath and the tests see.
        m.compressors = &compressors;
        qx::TQXCommonMath::SetEnvironment(m);
    }
    // Resource files are cleared while the environment and the fake temp files are still
    // installed; the fake is taken out last, before the fixture destroys it.
    void TearDown() override {
        qx::TQXCommonMath::ClearResourceFiles();
        qx::TQXCommonMath::ClearEnvironment();
        qx::platform::SetTempFiles(nullptr);
    }

    // Returns a fresh value on each call, so a test can blank or switch one field without touching
    // what other calls get. The services behind the pointers stay shared.
    qx::TUnpackEnv env() {
        qx::TUnpackEnv e;
        e.session = &session;
        e.encrypt = &enc;
        e.compress = &compress;
        e.presenter = &presenter;
        e.tempFiles = temp.get();
        e.clock = &qx::Clock();
        e.host = &host;
        e.compressors = &compressors;
        e.log = log;
        e.appPath = dir / "app/";
        // Takes the package from the session's strLocalTKFileName and lets a key failure ask the
        // host to kill the client; one test below switches it off.
        e.commandLinePackage = true;
        return e;
    }
    void build(const PackageRecipe& recipe) {
        buildPackage(recipe, dir / "build", session.strLocalTKFileName);
    }
    // Makes a new unpacker for each call, so what one run passes on to the next lies in the
    // session, the shared services and the files on disk. The error text is copied out because the
    // unpacker is gone on return.
    bool unpack(const std::string& key = "", const qx::TProgressFunc& cb = nullptr) {
        qx::TPackUnCompress u(env());
        bool ok = u.UnRarTkdata(1, cb, key, "");
        lastError = u.LastError();
        return ok;
    }
    std::vector<std::string> messages() const {
        std::vector<std::string> r;
        for (const auto& c : presenter.calls) r.push_back(c.text);
        return r;
    }
    // Where package number 1 is unpacked; the inner package's contents go into tkdata/ below it.
    std::string packageDir() const { return dir / "run/tk/TkData01/"; }
    // Packs the given files into an archive and returns its bytes, ready to be placed in a
    // recipe's outerFiles.
    std::string material(const std::string& format, const std::string& password,
                         const std::map<std::string, std::string>& files) {
        const std::string src = dir / "material-src";
        // A second call in the same test would otherwise pack the files of the first one as well.
        fs::remove_all(src);
        for (const auto& [rel, bytes] : files) writeFile(src + "/" + rel, bytes);
        const std::string out = dir / "material.pkg";
        // An ASSERT would not compile here, as it needs a function returning void.
        EXPECT_TRUE(compress.CreateIFileCompress(format)->qx_compress_directory(src, out, password, nullptr));
        return readFile(out);
    }

    TempDir dir;
    std::unique_ptr<qx::platform::FakeTempFiles> temp;
    qx::TSessionState session;
    qx::TEncryptFactory enc;
    qx::TFileCompressFactory compress;
    qx::TRecordingMessagePresenter presenter;
    qx::TRecordingUnpackHost host;
    qx::TMaterialCompressors compressors;  // the run's, as the chain reports them
    std::shared_ptr<RecordingLog> log = std::make_shared<RecordingLog>();
    std::string lastError;
};

TEST_F(UnpackTest, GoodPackageLeavesDescriptorsDatabaseAudioAndArchivers) {
    PackageRecipe recipe;
    setKey(recipe.data, "PaperType", "3");
    setKey(recipe.data, "PaperMP3FileName", "PAPER.MP3");
    // Type 4 is read by the QXZIP archiver, so the archive made below must have that format and
    // the password given here. MeterialCompressPass is the spelling the configuration uses.
    setKey(recipe.data, "MaterialCompressType", "4");
    setKey(recipe.data, "MaterialCompressFile", "material.qx");
    setKey(recipe.data, "MeterialCompressPass", "mat-pw");
    recipe.innerFiles["PAPER.MP3"] = qx::EncodeToneMp3(0.5, 440);
    // The material travels in the outer package and so lands in tkdata/ next to the database,
    // without passing through the inner archive.
    recipe.outerFiles["tkdata/material.qx"] = material("QXZIP", "mat-pw", {{"Word/5001/a.txt", "material"}});
    build(recipe);

    ASSERT_TRUE(unpack()) << lastError;
    EXPECT_THAT(messages(), IsEmpty());
    EXPECT_THAT(host.Calls(), IsEmpty());
    EXPECT_EQ(readFile(packageDir() + "tkdata/TKData.db"), recipe.db);
    ASSERT_TRUE(session.g_LocalParam.TKPackDescribe());
    EXPECT_EQ(session.g_LocalParam.TKPackDescribe()->CompressType(), 2);
    ASSERT_TRUE(session.g_LocalParam.TkConfigInfo());
    EXPECT_EQ(session.g_LocalParam.TkConfigInfo()->PaperType, 3);
    EXPECT_EQ(session.sPaperMP3File, packageDir() + "tkdata/PAPER.MP3");
    EXPECT_TRUE(fs::exists(session.sPaperMP3File));
    // One archiver for the question package and one for the operation material; the recipe names
    // no other material, so the third stays unset.
    EXPECT_TRUE(compressors.Tk());
    EXPECT_TRUE(compressors.Operation());
    EXPECT_FALSE(compressors.OtherMaterial());
    auto lines = log->Lines();
    EXPECT_THAT(lines, Contains("Debug|UnRarTkdata|UnRarTkdata in "));
    EXPECT_THAT(lines, Contains("Debug|UnRarTkdata|UnRarTKSubPack out "));
    // The closing line has to be the last one, after the line of the inner step.
    EXPECT_EQ(lines.back(), "Debug|UnRarTkdata|UnRarTkdata out ");
}

TEST_F(UnpackTest, PackageAlreadyPresentIsNotExtractedAgain) {
    build(PackageRecipe{});
    // Progress on the outer package is reported under this text, so counting exact matches leaves
    // out the inner package's steps.
    const std::string outerName = "解压: paper.zip";
    int outerProgress = 0;
    // The comparison adds 1 or 0 to the count.
    auto cb = [&](const std::string& info, int, int, bool&) { outerProgress += info == outerName; };
    ASSERT_TRUE(unpack("", cb));
    // Shows that the text really matches what the chain reports; without this, the zero expected
    // later would prove nothing.
    EXPECT_GT(outerProgress, 0);
    outerProgress = 0;
    fs::remove(packageDir() + "tkdata/TKData.db");  // the database alone is taken out again
    // The inner package is still in the folder, so the database can be restored from it without
    // opening paper.zip.
    ASSERT_TRUE(unpack("", cb)) << lastError;
    EXPECT_EQ(outerProgress, 0);
    EXPECT_TRUE(fs::exists(packageDir() + "tkdata/TKData.db"));
}

// One broken package per row: its message and icon, the host's requests and a log line.
struct FailureCase {
    // Becomes part of the test's name, so it must be unique and made of letters and digits.
    const char* name;
    // Called before the package is built. It usually edits the recipe; the fixture is there for
    // damage that has to be on disk.
    std::function<void(PackageRecipe&, UnpackTest&)> breakIt;
    std::string key;
    std::string message;  // "" when no message is shown
    qx::TMsgIcon icon;
    // Compared as a whole and in order, so an empty list means that the host was asked for
    // nothing.
    std::vector<std::string> requests;
    // Must match one whole log line, but other lines may stand around it. As in message, <D>
    // stands for the tkdata/ folder, whose path is not known until the test runs.
    std::string logLine;
};

// GoogleTest finds this by argument lookup and prints the case's name instead of the raw bytes of
// the struct.
void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

// Adds the parameter to UnpackTest, so the table's lambdas can take the plain fixture.
class UnpackFailureTest : public UnpackTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(UnpackFailureTest, FailsWithItsMessageAndRequests) {
    const FailureCase& c = GetParam();
    PackageRecipe recipe;
    // Must come before build(), which turns the edited recipe into the package.
    c.breakIt(recipe, *this);
    build(recipe);
    EXPECT_FALSE(unpack(c.key));
    std::string expected = c.message;
    const std::string d = "<D>";
    // Replaces the first <D>: <D>TKData.db becomes the full path of
    // run/tk/TkData01/tkdata/TKData.db below the temporary folder.
    if (auto p = expected.find(d); p != std::string::npos)
        expected.replace(p, d.size(), packageDir() + "tkdata/");
    if (expected.empty()) {
        EXPECT_THAT(messages(), IsEmpty());
    } else {
        // An ASSERT, because the next lines index calls[0], which exists only if a message was
        // shown.
        ASSERT_THAT(messages(), ElementsAre(expected));
        EXPECT_EQ(presenter.calls[0].caption, "提示");
        EXPECT_EQ(presenter.calls[0].icon, c.icon);
    }
    EXPECT_EQ(host.Calls(), c.requests);
    std::string line = c.logLine;
    if (auto p = line.find(d); p != std::string::npos) line.replace(p, d.size(), packageDir() + "tkdata/");
    EXPECT_THAT(log->Lines(), Contains(line));
}

const qx::TMsgIcon kInfo = qx::TMsgIcon::Information;
const qx::TMsgIcon kWarn = qx::TMsgIcon::Warning;

// Each row starts from a good recipe. They go from the key and the descriptor through the two
// packages and TKConfig.ini to the database, the audio and the material. Message and log line have
// separate columns because their wording can differ: a database that cannot be extracted is
// 题库数据库解压失败 on screen but 题库解压失败 in the log.
INSTANTIATE_TEST_SUITE_P(
    Broken, UnpackFailureTest,
    ::testing::Values(
        FailureCase{"WrongKey",
                    [](PackageRecipe&, UnpackTest&) {},
                    "not-the-key",
                    "从题库包抽取描述文件失败(ExtPack)！",
                    kInfo,
                    {"kill Pravik.exe"},
                    "Debug|UnRarTkdata|从题库包抽取描述文件失败"},
        FailureCase{"MissingDescriptor",
                    [](PackageRecipe& s, UnpackTest&) { s.withDescribe = false; },
                    "",
                    "电子试卷压缩类型不正确!",
                    kWarn,
                    {},
                    "Debug|UnRarTkdata|UnRarTkdata out "},
        FailureCase{"CompressionTypeZero",
                    [](PackageRecipe& s, UnpackTest&) { setKey(s.describe, "CompressType", "0"); },
                    "",
                    "电子试卷压缩类型不正确!",
                    kWarn,
                    {},
                    "Debug|UnRarTkdata|UnRarTkdata out "},
        FailureCase{"CompressionTypeRar",
                    [](PackageRecipe& s, UnpackTest&) { setKey(s.describe, "CompressType", "1"); },
                    "",
                    "电子试卷压缩类型不正确!",
                    kWarn,
                    {},
                    "Debug|UnRarTkdata|UnRarTkdata out "},
        FailureCase{"CompressionType7z",
                    [](PackageRecipe& s, UnpackTest&) { setKey(s.describe, "CompressType", "3"); },
                    "",
                    "电子试卷压缩类型不正确!",
                    kWarn,
                    {},
                    "Debug|UnRarTkdata|UnRarTkdata out "},
        FailureCase{"PackageNameWithFolder",
                    [](PackageRecipe& s, UnpackTest&) { setKey(s.describe, "PackageName", "../tkdata.qx"); },
                    "",
                    "电子试卷描述文件不正确!",
                    kWarn,
                    {},
                    "Debug|UnRarTkdata|UnRarTkdata out "},
        FailureCase{
            "InnerPackageCheckWrong",
            [](PackageRecipe& s, UnpackTest&) { setKey(s.describe, "VerifyValue", "0123456789ABCDEF"); },
            "",
            "题库解压后验证失败:tk/TKData_EXP.PTQ/tkdata.qx",
            kWarn,
            {},
            "Debug|UnRarTkdata|题库解压后验证失败:tk/TKData_EXP.PTQ/tkdata.qx"},
        FailureCase{"OuterPackageCannotBeExtracted",
                    [](PackageRecipe&, UnpackTest& fixture) {
                        // Writing a file below tkdata.qx/ makes that name a folder, so the inner
                        // package of the same name cannot be written there.
                        writeFile(fixture.packageDir() + "tkdata.qx/x", "in the way");
                    },
                    "",
                    "题库解压失败:tk/TKData_EXP.PTQ",
                    kWarn,
                    {},
                    "Debug|UnRarTkdata|题库解压失败:tk/TKData_EXP.PTQ"},
        FailureCase{"TkConfigMissing",
                    [](PackageRecipe& s, UnpackTest&) { s.withTkConfig = false; },
                    "",
                    "抽取数据库描述文件失败!",
                    kWarn,
                    {},
                    "Debug|UnRarTkdata|抽取数据库描述文件失败!"},
        FailureCase{"DatabaseCheckWrongAfterExtraction",
                    [](PackageRecipe& s, UnpackTest&) {
                        // The database itself is good and gets extracted; the false code in
                        // TKConfig.ini makes the check after it fail.
                        setKey(s.data, "VerifyValue", "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF");
                    },
                    "",
                    "题库数据库解压后验证失败！<D>TKData.db",
                    kWarn,
                    {},
                    "Debug|UnRarTkdata|题库数据库解压后验证失败！<D>TKData.db"},
        FailureCase{"DatabaseMissingFromPackedFormat",
                    [](PackageRecipe& s, UnpackTest&) {
                        // The configuration asks for Other.db and the package holds no database at
                        // all, so the run ends at extraction, before the false VerifyValue could
                        // matter.
                        setKey(s.describe, "CompressType", "4");
                        setKey(s.data, "DBFileName", "Other.db");
                        setKey(s.data, "VerifyValue", "FFFF");
                        s.withDb = false;
                    },
                    "",
                    "题库数据库解压失败:<D>Other.db",
                    kWarn,
                    {},
                    "Debug|UnRarTkdata|题库解压失败:<D>Other.db"},
        FailureCase{"DatabaseNameWithFolder",
                    [](PackageRecipe& s, UnpackTest&) { setKey(s.data, "DBFileName", "../../evil.db"); },
                    "",
                    "题库数据库解压失败:<D>../../evil.db",
                    kWarn,
                    {},
                    "Debug|UnRarTkdata|题库解压失败:<D>../../evil.db"},
        FailureCase{"PaperType3WithoutMp3Name",
                    [](PackageRecipe& s, UnpackTest&) {
                        // Audio failures ask the host to quit, unlike the database and material
                        // rows, and are logged as errors by the step for this paper type.
                        setKey(s.data, "PaperType", "3");
                        setKey(s.data, "PaperMP3FileName", "");
                    },
                    "",
                    "没有配置试卷音频文件",
                    kWarn,
                    {"quit"},
                    "Error|UnRarTKSubPack_KYExam_ZH|QXDEBUG: 没有配置试卷音频文件"},
        FailureCase{"PaperType3Mp3NotInPackage",
                    [](PackageRecipe& s, UnpackTest&) {
                        // The name is configured but the recipe adds no such file. No message is
                        // shown here, so the icon goes unchecked and the log line carries the
                        // reason.
                        setKey(s.data, "PaperType", "3");
                        setKey(s.data, "PaperMP3FileName", "PAPER.MP3");
                    },
                    "",
                    "",
                    kWarn,
                    {"quit"},
                    "Error|UnRarTKSubPack_KYExam_ZH|QXDEBUG: 试卷音频文件不存在"},
        FailureCase{"PaperType1AudioFolderMissing",
                    [](PackageRecipe& s, UnpackTest&) {
                        // Paper type 1 needs an audio folder instead of one file, and the recipe
                        // has none. A different step handles it, as the name in the log line
                        // shows.
                        setKey(s.describe, "CompressType", "4");
                        setKey(s.data, "PaperType", "1");
                    },
                    "",
                    "试卷音频素材目录解压失败",
                    kWarn,
                    {"quit"},
                    "Error|UnRarTKSubPack_KYExam_JT|QXDEBUG: 试卷音频素材目录解压失败"},
        FailureCase{"MaterialTypeWithoutArchiver",
                    [](PackageRecipe& s, UnpackTest&) {
                        // Type 1 has no archiver, so the material cannot be unpacked whatever the
                        // file is called. The next row does the same with type 3 and the
                        // other-material keys.
                        setKey(s.data, "MaterialCompressType", "1");
                        setKey(s.data, "MaterialCompressFile", "material.rar");
                    },
                    "",
                    "素材包抽取失败！<D>material.rar",
                    kWarn,
                    {},
                    "Debug|UnRarTkdata|素材包抽取失败:<D>material.rar"},
        FailureCase{"OtherMaterialTypeWithoutArchiver",
                    [](PackageRecipe& s, UnpackTest&) {
                        setKey(s.data, "OtherMaterialCompressType", "3");
                        setKey(s.data, "OtherMaterialCompressFile", "other.7z");
                    },
                    "",
                    "其它素材包抽取失败:<D>other.7z",
                    kWarn,
                    {},
                    "Debug|UnRarTkdata|其它素材包抽取失败:<D>other.7z"}),
    [](const ::testing::TestParamInfo<FailureCase>& i) { return std::string(i.param.name); });

TEST_F(UnpackTest, NothingIsWrittenOutsideThePackageFolder) {
    PackageRecipe recipe;
    setKey(recipe.data, "DBFileName", "../../evil.db");
    build(recipe);
    EXPECT_FALSE(unpack());
    EXPECT_FALSE(fs::exists(dir / "run/evil.db"));
    EXPECT_FALSE(fs::exists(dir / "evil.db"));
}

TEST_F(UnpackTest, WithoutTheInterpretationModuleTheAudioIsNotNeeded) {
    PackageRecipe recipe;
    setKey(recipe.data, "PaperType", "3");
    setKey(recipe.data, "PaperMP3FileName", "");
    build(recipe);
    // The PaperType3WithoutMp3Name row uses the same recipe and fails; with this flag off, the
    // audio is not looked for and the host is not asked to quit.
    session.bHasKYExamModule = false;
    EXPECT_TRUE(unpack()) << lastError;
    EXPECT_THAT(host.Calls(), IsEmpty());
}

TEST_F(UnpackTest, AudioFolderOfTheInterpretationPaper) {
    PackageRecipe recipe;
    // Both paper types take an audio folder. The second pass unpacks a newly built package over
    // the folder left by the first.
    for (const char* type : {"1", "2"}) {
        SCOPED_TRACE(type);
        setKey(recipe.data, "PaperType", type);
        // The paper code names the folder below Operation/: P102 gives tkdata/Operation/P102/.
        setKey(recipe.data, "PaperCode", "P102");
        // Type 1 is paired with compression type 4 and type 2 with 2, so the folder is taken out
        // of both inner formats.
        setKey(recipe.describe, "CompressType", type[0] == '1' ? "4" : "2");
        recipe.innerFiles["Operation/P102/q1.mp3"] = qx::EncodeToneMp3(0.2, 880);
        build(recipe);
        // Both passes expect the same path, so a value left from the first would let the second
        // pass without setting it.
        session.sPaperOperationPath.clear();
        ASSERT_TRUE(unpack()) << lastError;
        EXPECT_EQ(session.sPaperOperationPath, packageDir() + "tkdata/Operation/P102/");
        EXPECT_TRUE(fs::exists(session.sPaperOperationPath + "q1.mp3"));
    }
}

TEST_F(UnpackTest, OutsideTheEpaperPathAKeyFailureEndsNoClient) {
    build(PackageRecipe{});
    qx::TUnpackEnv room = env();
    // The package path is now handed to UnRarTkdata as an argument. The WrongKey row shows the
    // same message but also asks for a kill; here the host must get no request.
    room.commandLinePackage = false;
    qx::TPackUnCompress u(room);
    EXPECT_FALSE(u.UnRarTkdata(1, nullptr, "wrong", session.strLocalTKFileName));
    EXPECT_THAT(messages(), ElementsAre("从题库包抽取描述文件失败(ExtPack)！"));
    EXPECT_THAT(host.Calls(), IsEmpty());
    // The same unpacker is used again: a refused key must not keep a later call with an accepted
    // one from succeeding.
    EXPECT_TRUE(u.UnRarTkdata(1, nullptr, "", session.strLocalTKFileName)) << u.LastError();
}

TEST_F(UnpackTest, ASessionAPresenterAndACipherServiceAreRequired) {
    qx::TUnpackEnv noSession = env();
    noSession.session = nullptr;
    // The braces matter: with parentheses this would declare a new variable called noSession
    // instead of constructing an unpacker from it.
    EXPECT_THROW(qx::TPackUnCompress{noSession}, std::invalid_argument);
    qx::TUnpackEnv noPresenter = env();
    noPresenter.presenter = nullptr;
    EXPECT_THROW(qx::TPackUnCompress{noPresenter}, std::invalid_argument);
    // Check codes and enciphered descriptors need it: refused when made, not mid-unpack.
    qx::TUnpackEnv noCipher = env();
    noCipher.encrypt = nullptr;
    EXPECT_THROW(qx::TPackUnCompress{noCipher}, std::invalid_argument);
}

TEST_F(UnpackTest, TestOverrideReplacesTheConfigurationUnlessTheTestDriverRuns) {
    PackageRecipe recipe;
    setKey(recipe.data, "PaperType", "3");  // fails without the override
    build(recipe);
    writeFile(dir / "app/TestCtrlPara/use.ini", "[test]\r\ndebug=1\r\npath=case1\\\r\n");
    qx::TUnpackEnv e = env();
    e.clientTestActive = true;
    // While the test driver runs, use.ini is not followed, so the package's own PaperType 3
    // without an audio name makes the run fail.
    EXPECT_FALSE(qx::TPackUnCompress(e).UnRarTkdata(1, nullptr, "", ""));

    PackageRecipe fixed;
    int32_t err = 0;
    // Reads the TKData.db that the failed run above left in the package folder, so that run has to
    // come first. The override takes the place of the whole configuration and therefore needs a
    // matching check code of its own.
    setKey(fixed.data, "VerifyValue", enc.GetFileValidateCode(2, packageDir() + "tkdata/TKData.db", err));
    writeFile(dir / "app/TestCtrlPara/case1/TKConfig.ini", iniText("data", fixed.data));
    EXPECT_TRUE(unpack()) << lastError;
    // The package says 3 and the override sets no PaperType, so 0 shows which of the two was read.
    EXPECT_EQ(session.g_LocalParam.TkConfigInfo()->PaperType, 0);
}

TEST_F(UnpackTest, NewPackageDropsMaterialOfThePreviousOne) {
    // Taken before unpacking so that old material can be planted where the chain will look for it.
    const std::string R = qx::TQXCommonMath::GetTempPath(*temp, qx::Clock());
    writeFile(R + "/operation/Word/5001/old.txt", "old");
    writeFile(R + "/keep.txt", "kept");
    build(PackageRecipe{});
    ASSERT_TRUE(unpack()) << lastError;
    // If the chain had moved to another folder, the checks below would be looking at the wrong
    // place.
    EXPECT_EQ(qx::TQXCommonMath::GetTempPath(*temp, qx::Clock()), R);
    // What lies below operation/ goes, but the folder itself and files beside it stay.
    EXPECT_FALSE(fs::exists(R + "/operation/Word"));
    EXPECT_TRUE(fs::exists(R + "/operation"));
    EXPECT_TRUE(fs::exists(R + "/keep.txt"));
}

}  // namespace
