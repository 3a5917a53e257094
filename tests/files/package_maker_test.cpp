// Paper packages made from a readable source: they unpack through the client's chain, their
// material reaches the examinee, two makes hold the same entries, and bad sources are refused.
#include "package_test_support.h"

#include "base/codepage.h"
#include "files/mp3_tone.h"
#include "files/package_maker.h"
#include "files/unpack_tkdata.h"
#include "files/zip_archive.h"
#include "model/exam/common_math.h"
#include "model/services/message_presenter.h"
#include "model/config/packet_describe.h"
#include "model/config/qx_config.h"
#include "model/services/session_state.h"
#include "model/exam/stu_exam_info.h"
#include "model/config/tk_config_info.h"
#include "platform/temp_files.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

using namespace qxtest;
using ::testing::Contains;
using ::testing::HasSubstr;

// Builds a small readable source tree below a temporary folder, so that a test can make a package
// with MakePaperPackage, run the client's chain over it with unpack(), and compare what comes out
// with what SetUp wrote. Tests that need another configuration overwrite one INI file of the tree.
class PackageMakerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(dir.path().empty());
        fs::create_directories(dir / "tmp");
        // SetTempFiles gets a raw pointer while the fixture keeps ownership, so TearDown must take
        // it back before temp is destroyed. Rooting it in tmp/ lets the refusal test check that
        // nothing stays behind there.
        temp = std::make_unique<qx::platform::FakeTempFiles>(dir / "tmp/");
        qx::platform::SetTempFiles(temp.get());
        src = dir / "src";
        // The tone line reads seconds,frequency: 0.5,440 has to come out as the bytes of
        // EncodeToneMp3(0.5, 440).
        writeFile(src + "/package.ini", "[package]\nKey=\n[tones]\nPAPER.MP3=0.5,440\n");
        // Neither this file nor TKConfig.ini gives a VerifyValue; the maker works out both check
        // codes and returns them in its summary. CompressPass is the password that later opens
        // tkdata.qx.
        writeFile(src + "/Describe.ini",
                  "; comment\n[TKData]\nProjectName=计算机应用基础练习\nPackageName=tkdata.qx\nCompressType=2\n"
                  "CompressPass=inner-pw\nVerifyClassify=2\n");
        // Naming a MaterialCompressFile sends operation/ into an archive of its own,
        // tkdata/material.qx in the outer package, instead of into the inner one.
        writeFile(src + "/TKConfig.ini",
                  "[data]\nDBFileName=TKData.db\nVerifyClassify=1\nMaterialCompressType=4\n"
                  "MaterialCompressFile=material.qx\nMeterialCompressPass=mat-pw\nPaperType=3\n"
                  "PaperMP3FileName=PAPER.MP3\nExamLanguage=汉语\n[config]\nProjectName=练习\n");
        // A folder ending in .zipdir is packed into one archive named without the suffix, here
        // 通知.docx.
        writeFile(src + "/operation/Word/5001/通知.docx.zipdir/[Content_Types].xml", "<Types/>");
        writeFile(src + "/operation/Word/5001/通知.docx.zipdir/word/document.xml", "<w:document/>");
        writeFile(src + "/operation/Colligate/7001/m.txt", "composite");
        writeFile(src + "/inner/extra/readme.txt", "extra");
        // The explicit length 16 keeps the NUL that ends the SQLite header: 15 characters plus
        // one. Built from the bare literal, the string would stop after 15.
        writeFile(dir / "bank.db", std::string("SQLite format 3\0", 16) + "bank");
        options.bankFile = dir / "bank.db";
        options.encrypt = &enc;
    }
    // These settings are static and outlive the test, while the session, presenter and temp files
    // they point to do not; left in place they would dangle into the next test.
    void TearDown() override {
        qx::TQXCommonMath::ClearResourceFiles();
        qx::TQXCommonMath::SetEnvironment({});
        qx::TQXCommonMath::SetTkCompress(nullptr);
        qx::TQXCommonMath::SetOperationCompress(nullptr);
        qx::platform::SetTempFiles(nullptr);
    }

    // Unpacks with the client's chain into run/; true on success.
    bool unpack(const std::string& package, qx::TSessionState& s) {
        s.EPAPER.bEpaperMode = true;
        s.G_TkTmpDir = dir / "run/";
        // The call below passes no package path, so the path reaches the chain through the
        // session.
        s.strLocalTKFileName = package;
        qx::TCommonMathEnv m;
        // The environment points at the caller's session, so s has to stay alive for as long as
        // the caller goes on using TQXCommonMath.
        m.session = &s;
        m.presenter = &presenter;
        m.config = &config;
        qx::TQXCommonMath::SetEnvironment(m);
        qx::TUnpackEnv e;
        e.session = &s;
        e.encrypt = &enc;
        e.presenter = &presenter;
        e.host = &host;
        e.appPath = dir / "app/";
        qx::TPackUnCompress u(e);
        // Package number 1 leads to the target folder run/tk/TkData01/.
        bool ok = u.UnRarTkdata(1, nullptr, "", "");
        // An EXPECT, because an ASSERT cannot be used in a function that returns a value: a failed
        // run prints the chain's own reason and the caller still gets false.
        EXPECT_EQ(u.LastError(), "");
        return ok;
    }

    // Declared first and so destroyed last, after the members that work below it.
    TempDir dir;
    std::unique_ptr<qx::platform::FakeTempFiles> temp;
    std::string src;
    qx::TEncryptFactory enc;
    qx::TPackageMakeOptions options;
    qx::TRecordingMessagePresenter presenter;
    qx::TRecordingUnpackHost host;
    qx::TQXConfig config;
};

TEST_F(PackageMakerTest, MadePackageUnpacksAndProvidesItsMaterial) {
    qx::TPackageMakeSummary summary = qx::MakePaperPackage(src, dir / "out/paper.zip", options);
    // The lists are compared in order. The outer package has a tkdata/ folder because the material
    // archive goes there; package.ini steers the maker and is in neither list.
    EXPECT_EQ(summary.outerEntries,
              (std::vector<std::string>{"Describe.ini", "tkdata/", "tkdata/material.qx", "tkdata.qx"}));
    // PAPER.MP3 comes from the tone line, TKData.db is bank.db under its DBFileName, and extra/ is
    // what the source keeps below inner/.
    EXPECT_EQ(summary.innerEntries, (std::vector<std::string>{"PAPER.MP3", "TKConfig.ini", "TKData.db", "extra/",
                                                              "extra/readme.txt"}));

    qx::TSessionState s;
    ASSERT_TRUE(unpack(dir / "out/paper.zip", s));
    EXPECT_TRUE(host.Calls().empty());
    EXPECT_TRUE(presenter.calls.empty());
    EXPECT_EQ(s.g_LocalParam.TKPackDescribe()->ProjectName(), "计算机应用基础练习");
    // The unpacker reads back the code that the maker wrote into Describe.ini; strVerifyValue
    // below does the same for the database.
    EXPECT_EQ(s.g_LocalParam.TKPackDescribe()->VerifyValue(), summary.verifyValue);
    EXPECT_EQ(s.g_LocalParam.TkConfigInfo()->ExamLanguage, "汉语");
    EXPECT_EQ(s.g_LocalParam.TkConfigInfo()->strVerifyValue, summary.dbVerifyValue);
    EXPECT_EQ(readFile(s.sPaperMP3File), qx::EncodeToneMp3(0.5, 440));
    // The package's INI files are in the ANSI code page.
    EXPECT_EQ(readFile(dir / "run/tk/TkData01/Describe.ini").find("计算机"), std::string::npos);
    // The check above would also pass if the name were lost; finding its ANSI bytes shows that it
    // was converted.
    EXPECT_NE(readFile(dir / "run/tk/TkData01/Describe.ini").find(qx::toAnsi("计算机")), std::string::npos);

    // The examinee receives the operation and composite material from the material package.
    config.SetStuDirectoryDisk("virtual");
    config.SetClientDataPath(dir / "data/");
    s.g_StuExamInfo = std::make_shared<qx::TStuExamInfo>();
    s.g_StuExamInfo->StundentNo = "S01";
    s.g_LocalParam.SetSvrKsInfo("", "", 1, 0, 0, 0);
    std::string error;
    // The files come out of material.qx, so this works only after unpack() has set up the
    // archivers and while s is alive.
    ASSERT_TRUE(qx::TQXCommonMath::CopyOpResourceFile("5001", 6, error, true));
    ASSERT_TRUE(qx::TQXCommonMath::CopyCollFiles("7001"));
    EXPECT_EQ(readFile(dir / "data/S01/S01/Colligate/7001/m.txt"), "composite");
    std::vector<qx::ZipListEntry> doc;
    ASSERT_EQ(qx::zipforge_list_entries(dir / "data/S01/S01/5001/通知.docx", doc), 0);
    // Two source files give three entries, so one more stands at index 1, between the two checked
    // below.
    ASSERT_EQ(doc.size(), 3u);
    EXPECT_EQ(doc[0].path, "[Content_Types].xml");
    EXPECT_EQ(doc[2].path, "word/document.xml");
    // The material package has a password, but the document inside must open without one.
    EXPECT_FALSE(doc[2].encrypted);
}

// Every file of a tree with its bytes and modification time.
std::map<std::string, std::pair<std::string, time_t>> snapshot(const std::string& root) {
    std::map<std::string, std::pair<std::string, time_t>> m;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        struct stat st {};
        ::stat(e.path().c_str(), &st);
        // Keys are relative to root, so trees unpacked into u0 and u1 can be compared. Folders get
        // empty bytes and differ by time alone.
        m[fs::relative(e.path(), root).string()] = {e.is_regular_file() ? readFile(e.path()) : "", st.st_mtime};
    }
    return m;
}

TEST_F(PackageMakerTest, TwoMakesHoldTheSameEntriesWithOneFixedTime) {
    std::map<std::string, std::pair<std::string, time_t>> trees[2];
    for (int i = 0; i < 2; ++i) {
        const std::string pkg = dir / ("p" + std::to_string(i) + ".zip");
        const std::string out = dir / ("u" + std::to_string(i));
        qx::MakePaperPackage(src, pkg, options);
        ASSERT_EQ(qx::zipforge_decompress_all(pkg, qx::CN_EPaperDefaultKey, out + "/outer", nullptr), 0);
        // The outer package must be open first, since the inner one is a file within it; each has
        // its own password.
        ASSERT_EQ(qx::zipforge_decompress_all(out + "/outer/tkdata.qx", "inner-pw", out + "/inner", nullptr), 0);
        // Encrypted archives differ by their random headers; what they hold does not.
        fs::remove(out + "/outer/tkdata.qx");
        fs::remove(out + "/outer/Describe.ini");  // carries the inner package's check code
        fs::remove(out + "/outer/tkdata/material.qx");
        trees[i] = snapshot(out);
    }
    EXPECT_EQ(trees[0], trees[1]);
    // Every entry but the folders this test made or emptied itself.
    for (const auto& [rel, v] : trees[0]) {
        // Removing material.qx above changed the time of outer/tkdata, so that folder no longer
        // has the packaged one.
        if (rel != "inner" && rel != "outer" && rel != "outer/tkdata") {
            EXPECT_EQ(v.second, qx::kPackageFileTime) << rel;
        }
    }
    // Two empty snapshots would also be equal and give the loop nothing to check; this shows that
    // the inner package was really read.
    EXPECT_THAT(trees[0], Contains(::testing::Key("inner/TKConfig.ini")));
}

TEST_F(PackageMakerTest, WithoutAMaterialPackageTheMaterialGoesIntoTheInnerPackage) {
    // With no MaterialCompressFile there is no separate archive, and with no PaperType the chain
    // asks for no audio.
    writeFile(src + "/TKConfig.ini", "[data]\nDBFileName=TKData.db\nVerifyClassify=2\n");
    auto summary = qx::MakePaperPackage(src, dir / "paper.zip", options);
    // The .zipdir folder is turned into a document on this route too.
    EXPECT_THAT(summary.innerEntries, Contains("operation/Word/5001/通知.docx"));
    EXPECT_THAT(summary.innerEntries, Contains("operation/Colligate/7001/m.txt"));
    EXPECT_EQ(summary.outerEntries, (std::vector<std::string>{"Describe.ini", "tkdata.qx"}));
    qx::TSessionState s;
    EXPECT_TRUE(unpack(dir / "paper.zip", s));
}

TEST_F(PackageMakerTest, BadSourcesAreRefusedAndWriteNoPackage) {
    struct Case {
        const char* file;
        std::string text;  // "<delete>" removes the file
        std::string error;
    };
    // Each row replaces or removes one file and leaves the rest of the source good, so the
    // expected text, matched as a part of the message, points to that file.
    const std::vector<Case> cases = {
        {"package.ini", "<delete>", "the source has no package.ini"},
        {"Describe.ini", "[Other]\n", "no [TKData] section"},
        {"Describe.ini", "[TKData]\nCompressType=1\n", "compression type 1 has no archiver"},
        {"Describe.ini", "[TKData]\nPackageName=../x.qx\n", "PackageName must be a plain file name"},
        {"TKConfig.ini", "[data]\nDBFileName=db/TKData.db\n", "DBFileName must be a plain file name"},
        {"TKConfig.ini", "[data]\nDBFileName=TKData.db\nMaterialCompressType=3\nMaterialCompressFile=m.7z\n",
         "compression type 3 has no archiver"},
        {"TKConfig.ini", "[data]\nDBFileName=TKData.db\nOtherMaterialCompressType=2\nOtherMaterialCompressFile=o.zip\n",
         "othermaterial/ is missing"},
        {"package.ini", "[tones]\nPAPER.MP3=fast\n", "expected seconds,frequency"},
        {"package.ini", "[tones]\n../PAPER.MP3=1,440\n", "not a path inside the package"},
        {"package.ini", "[tones]\nPAPER.MP3=0,440\n", "length must be above 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        // Kept so that the end of the loop body can restore it; otherwise one row's damage would
        // hide the error of the next.
        const std::string saved = readFile(src + "/" + c.file);
        if (c.text == "<delete>")
            fs::remove(src + "/" + c.file);
        else
            writeFile(src + "/" + c.file, c.text);
        try {
            qx::MakePaperPackage(src, dir / "bad.zip", options);
            // Reports without leaving the loop, so the file is still restored and the later rows
            // run.
            ADD_FAILURE() << "made";
        } catch (const qx::EPackageMakeError& e) {
            EXPECT_THAT(e.what(), HasSubstr(c.error));
        }
        EXPECT_FALSE(fs::exists(dir / "bad.zip"));
        writeFile(src + "/" + c.file, saved);
    }
    // The source is whole again after the loop, so the bank file alone causes these two refusals.
    options.bankFile = dir / "missing.db";
    EXPECT_THROW(qx::MakePaperPackage(src, dir / "bad.zip", options), qx::EPackageMakeError);
    options.bankFile.clear();
    EXPECT_THROW(qx::MakePaperPackage(src, dir / "bad.zip", options), qx::EPackageMakeError);
    // The scratch folders are gone.
    EXPECT_TRUE(fs::is_empty(dir / "tmp"));
}

TEST(ToneMp3Test, SameArgumentsSameBytesOfRealMp3Frames) {
    std::string a = qx::EncodeToneMp3(1.0, 440), b = qx::EncodeToneMp3(1.0, 440);
    ASSERT_FALSE(a.empty());
    EXPECT_EQ(a, b);
    EXPECT_NE(a, qx::EncodeToneMp3(1.0, 880));
    EXPECT_EQ(static_cast<unsigned char>(a[0]), 0xFF);  // frame sync
    // The frame sync is 11 set bits: all 8 of the first byte and the top 3 of the second, which
    // the mask 0xE0 picks out.
    EXPECT_EQ(static_cast<unsigned char>(a[1]) & 0xE0, 0xE0);
    // 32000 / 8 = 4000 bytes; the tolerance accepts 3000 to 5000, as MP3 data comes in whole
    // frames.
    EXPECT_NEAR(static_cast<double>(a.size()), 32000 / 8.0, 1000);  // 32 kbit/s for a second
    std::string why;
    // Each pair has one value out of range: length 0, length 601, frequency 5, frequency 20000.
    // The encoder answers with an empty string and a reason, not an exception.
    for (auto [s, f] : {std::pair{0.0, 440.0}, {601.0, 440.0}, {1.0, 5.0}, {1.0, 20000.0}}) {
        EXPECT_EQ(qx::EncodeToneMp3(s, f, &why), "");
        EXPECT_FALSE(why.empty());
    }
}

}  // namespace
