// The sample exam room as the build makes it: its files carry their check values, the
// exam-affairs package opens as the client opens it and answers the client's exam-affairs queries
// for every sample examinee, the question-bank package opens with the room's paper key only, and
// the generator refuses sources that would put names outside their folders.
#include <sys/wait.h>

#include <gmock/gmock.h>

#include <nlohmann/json.hpp>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "base/clock.h"
#include "common/child_sanitizer.h"
#include "files/archive/compress_factory.h"
#include "files/crypto/encrypt_factory.h"
#include "fixtures/room_sample.h"
#include "link/datamodule/dm_databases.h"
#include "link/support/link_test_support.h"
#include "model/config/packet_describe.h"
#include "model/config/table_info.h"
#include "model/exam/stu_exam_info.h"
#include "model/services/session_state.h"
#include "paperbank/bal.h"
#include "paperbank/db_access.h"
#include "platform/storage/temp_files.h"
#include "room/support/room_process.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using ::testing::HasSubstr;

std::string sample() { return qxroom::TRoomServerProcess::BuiltSample(); }
// Parsing throws on malformed text, so a broken room.json ends the test with an exception instead
// of handing back an empty object.
json roomJson(const std::string& dir) { return json::parse(qxtest::ReadFile(dir + "/room.json")); }

// Runs a command line; its exit status and output.
int run(const std::string& cmd, std::string& out) {
    // Cleared first, so a caller that reuses one string never matches text left by an earlier
    // command.
    out.clear();
    // The redirect folds the error stream into the same pipe, which lets callers look for a tool's
    // error messages in out.
    std::FILE* p = ::popen((cmd + " 2>&1").c_str(), "r");
    // Nothing was started: out stays empty and -1 differs from 0, so a check for success fails
    // here.
    if (!p) return -1;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    // pclose waits for the child and gives a wait status, not an exit code; the macros on the next
    // line take it apart. A child ended by a signal has no exit code and is passed on as -1.
    const int status = ::pclose(p);
    qxtest::ExpectNoSanitizerReport(cmd, WIFEXITED(status) ? WEXITSTATUS(status) : -1, out);
    // The raw wait status is returned: on Linux an exit code of 1 comes back as 256. Compare it
    // only with 0, which means a normal exit with code 0.
    return status;
}

// A QX_BIN_DIR that is set and not empty wins; otherwise the bin folder of the build tree is used.
// The result goes unquoted into shell commands, so the folder name must hold no blanks.
std::string qxtool() {
    const char* bin = std::getenv("QX_BIN_DIR");
    return std::string(bin && *bin ? bin : QX_BINARY_DIR "/bin") + "/qxtool";
}

// Checks soundness twice over, through VerifyRoomSample and through the command line tool, first
// on the built sample and then on damaged copies. An empty string from VerifyRoomSample means no
// problem was found; otherwise the text names the problem.
TEST(RoomSample, TheBuiltSampleIsSoundAndADamagedCopyIsCaught) {
    ASSERT_TRUE(fs::exists(sample() + "/room.json")) << "build the room_sample target";
    EXPECT_EQ(qx::VerifyRoomSample(sample()), "");
    const json room = roomJson(sample());
    EXPECT_GE(room["examinees"].size(), 2u);
    for (const char* secret : {"paperKey", "invigilatorPassword", "spareValue"})
        EXPECT_GE(room["session"][secret].get<std::string>().size(), 8u) << secret;

    // One way to damage a copy of the room, with a part of the text that must report it. The
    // damage gets the copy's root folder without a trailing slash, so its paths begin with one.
    struct Case {
        const char* what;
        std::function<void(const std::string& dir)> damage;
        std::string problem;
    } cases[] = {
        {"a changed exam-affairs package",
         [](const std::string& d) { std::ofstream(d + "/ftp/Kwdata/P1R1/KwData.qx", std::ios::app) << "x"; },
         "Kwdata/P1R1/KwData.qx: check value differs"},
        {"a missing paper package", [](const std::string& d) { fs::remove(d + "/ftp/tkdata/P1R112/EP101"); },
         "tkdata/P1R112/EP101: missing"},
        {"a configuration with another check value",
         [](const std::string& d) { qxtest::WriteFile(d + "/ftp/ksd/config/ConfigSrv.ini", "[sys]\r\n"); },
         "ConfigSrv.ini: the exam-affairs check value differs"},
        {"no upload folder", [](const std::string& d) { fs::remove_all(d + "/ftp/upfiletemp"); },
         "the upload folder is missing"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        qxtest::TempDir tmp;
        const std::string copy = tmp.file("room");
        // Each case damages its own fresh copy, so the shared sample stays intact for the other
        // tests and one case's damage cannot hide another's. Links are copied as links, not
        // followed.
        fs::copy(sample(), copy, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
        c.damage(copy);
        EXPECT_THAT(qx::VerifyRoomSample(copy), HasSubstr(c.problem));
        std::string out;
        // The tool must fail and also print the same problem; the exit status alone could come
        // from an unrelated failure.
        EXPECT_NE(run(qxtool() + " room verify '" + copy + "'", out), 0);
        EXPECT_THAT(out, HasSubstr(c.problem));
    }
    std::string out;
    // The counterpart to the failures above: the same command on the intact sample ends with 0.
    EXPECT_EQ(run(qxtool() + " room verify '" + sample() + "'", out), 0) << out;
}

TEST(RoomSample, TheExamAffairsPackageAnswersTheClientsQueriesForEveryExaminee) {
    const json room = roomJson(sample());
    qxtest::TempDir tmp;
    // The trailing slash matters, because the paths below are built by plain concatenation.
    const std::string data = tmp.path() + "/data/";
    const std::string unpacked = data + "KW/KWData/";
    // Opened as the client opens it: the outer archive with the client's setting, the inner
    // package checked against its descriptor, then opened with the descriptor's password.
    qx::TFileCompressFactory zips;
    qx::TEncryptFactory enc;
    ASSERT_EQ(zips.CreateIFileCompress("zip")->qx_decompress_all(
                  sample() + "/ftp/Kwdata/P1R1/KwData.qx", room["kwArchivePassword"], unpacked, nullptr),
              0);
    qx::TPacketDescribe desc(&enc);
    // The descriptor comes out of the outer archive, so it can be loaded only after the first
    // unpacking. It supplies the inner package's name, check method, expected value and password.
    desc.Load(unpacked + "Describe.ini", "KWData");
    int32_t err = 0;
    EXPECT_EQ(enc.GetFileValidateCode(desc.VerifyClassify(), unpacked + desc.PackageName(), err),
              desc.VerifyValue());
    ASSERT_EQ(zips.CreateIFileCompress("zip")->qx_decompress_all(
                  unpacked + desc.PackageName(), desc.CompressPass(), unpacked + "kwdata/", nullptr),
              0);
    EXPECT_TRUE(fs::exists(unpacked + "kwdata/rules1.htm"));

    qx::TSessionState session;
    // TBAL and the deps below receive raw pointers to map, session and papers. These are declared
    // before dbs, so they are destroyed after it.
    auto map = std::make_shared<qx::TDB_TableInfo>();
    auto kw = std::make_shared<qx::TBAL>(qx::Clock());
    kw->SetDB_TableInfo(map.get());
    std::vector<std::string> papers;
    qx::TDmDatabasesDeps d;
    d.session = &session;
    d.way.Settle(qx::TRunWay::ExamRoom, false);
    d.dataPath = data;
    // Each call hands out the same kw object, the one already given its table info.
    d.kwBal = [kw] { return kw; };
    d.kwPhotoBal = d.tkBal = [] { return nullptr; };
    d.createDBAccess = [](int type) {
        return qx::TDBAccessFactory().CreateDBAccess(static_cast<uint8_t>(type));
    };
    d.kwConnectFormat = [] { return std::string(); };
    d.ePaperList = &papers;
    // The deps are moved in here, so d must not be used afterwards.
    qx::TDmDatabases dbs(std::move(d));
    ASSERT_NE(dbs.GetKwBal(), nullptr) << dbs.lastError();
    EXPECT_EQ(dbs.GetEExamSpareValue(), room["session"]["spareValue"].get<std::string>());
    EXPECT_EQ(dbs.GetEPfType(), "0");

    for (const json& e : room["examinees"]) {
        const std::string no = e["studentNo"];
        SCOPED_TRACE(no);
        // The login's local check finds the examinee with the certificate number.
        auto ds = dbs.GetKwBal()->KW_GetStudentInfo(no, "*");
        ASSERT_TRUE(ds && !ds->IsEmpty());
        ds->First();
        EXPECT_EQ(ds->FieldByName("CertificateNo").AsString(), e["certificateNo"].get<std::string>());
        // The subject order and its paper, as the login and the question-bank download read them.
        session.g_StuExamInfo = std::make_shared<qx::TStuExamInfo>();
        session.g_StuExamInfo->PermitCardID = no;
        session.g_StuExamInfo->ModuleID = ds->FieldByName("ModuleID").AsString();
        session.g_StuExamInfo->KcID = room["session"]["chcid"];
        session.g_StuExamInfo->EPaperID = room["paper"]["ePaperId"];
        EXPECT_EQ(dbs.QX_GetStuOrderIDInfo(), 1);
        EXPECT_EQ(session.g_StuExamInfo->ExamLength2, room["session"]["examLength"].get<int>());
        EXPECT_EQ(session.g_StuExamInfo->EPaperID, room["paper"]["ePaperId"].get<std::string>());
        // The list is not cleared between examinees, yet must hold exactly one paper each time: a
        // query that merely appended would leave two entries at the second examinee.
        EXPECT_EQ(papers, std::vector<std::string>{room["paper"]["ePaperId"].get<std::string>()});
    }
}

TEST(RoomSample, ThePaperPackageOpensWithTheRoomsPaperKeyOnly) {
    const json room = roomJson(sample());
    const std::string package = sample() + "/ftp/" + room["paper"]["file"].get<std::string>();
    struct Case {
        const char* what;
        std::string key;
        bool opens;
    } cases[] = {{"the room's key", room["session"]["paperKey"], true},
                 {"the practice key", "", false},
                 {"another key", "wrong-key", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        qxtest::TempDir work;
        std::string out;
        // An empty key leaves the option out altogether, so the tool falls back to its own
        // default; "wrong-key" becomes --key 'wrong-key'.
        const std::string key = c.key.empty() ? "" : " --key '" + c.key + "'";
        const int rc =
            run(qxtool() + " package unpack" + key + " '" + package + "' '" + work.path() + "'", out);
        EXPECT_EQ(rc == 0, c.opens) << out;
        if (c.opens) {
            // A zero exit status is not enough: the output must also name the expected paper code.
            EXPECT_THAT(out, HasSubstr("PaperCode=101")) << out;
        }
    }
}

TEST(RoomSample, TheGeneratorRefusesNamesThatLeaveTheirFolders) {
    json source = json::parse(qxtest::ReadFile(QX_SOURCE_DIR "/share/sample/room/room.json"));
    // An absolute path, since the changed source is written to a temporary folder, away from the
    // original's neighbours.
    source["paper"]["package"] = QX_SOURCE_DIR "/share/sample/package/practice";
    // One change that makes the valid source unacceptable, and a part of the refusal's text.
    struct Case {
        const char* what;
        std::function<void(json&)> change;
        std::string message;
    } cases[] = {
        {"a student number with a separator", [](json& s) { s["examinees"][0]["studentNo"] = "../K1"; },
         "must be a plain name"},
        {"an empty student number", [](json& s) { s["examinees"][1]["studentNo"] = ""; }, "studentNo"},
        {"a room id with a separator", [](json& s) { s["site"]["kchid"] = "R1/.."; }, "must be a plain name"},
        {"a paper id of two dots", [](json& s) { s["paper"]["ePaperId"] = ".."; }, "must be a plain name"},
        {"a rules page outside", [](json& s) { s["rules"][0]["file"] = "../secret.htm"; },
         "must be a plain name"},
        {"one examinee only", [](json& s) { s["examinees"] = json::array({s["examinees"][0]}); },
         "at least two examinees"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        qxtest::TempDir tmp;
        // Each case changes its own copy, so a refusal can only come from that one change.
        json s = source;
        c.change(s);
        qxtest::WriteFile(tmp.file("room.json"), s.dump());
        // Something to keep: a refused source must not empty the output folder.
        fs::create_directories(tmp.file("out"));
        qxtest::WriteFile(tmp.file("out/keep"), "x");
        qx::TRoomSampleOptions o;
        o.bankFile = QX_BINARY_DIR "/share/sample/sample_bank.db";
        o.clock = &qx::Clock();
        o.tempFiles = &qx::platform::TempFiles();
        try {
            // The call must throw. If it returns, the next line records a failure and the loop
            // goes on; an exception of a type not caught below leaves the loop and fails the test.
            qx::MakeRoomSample(tmp.file("room.json"), tmp.file("out"), o);
            ADD_FAILURE() << "accepted";
        } catch (const qx::ERoomSampleError& e) {
            EXPECT_THAT(e.what(), HasSubstr(c.message));
        }
        EXPECT_TRUE(fs::exists(tmp.file("out/keep")));
    }
}

}  // namespace
