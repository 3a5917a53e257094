/*
 * Runs TDmDatabases against real SQLite files and checks what it returns and what it leaves in the
 * session. The fixture hands it its connections through callbacks that return shared TBAL objects,
 * so a test can drop a connection with SetDBAccess(nullptr) and the next call has to open it again
 * from the configuration on disk. The examinee record in the session is both input and output:
 * subject, exam session and paper list are read from it, and order, times and chosen paper are
 * written back. Steps within a test therefore build on each other and cannot be reordered freely.
 * The last two tests need no database and cover the required parts and the connect-string
 * template.
 */
#include "link/datamodule/dm_databases.h"

#include "model/config/config_svr_info.h"
#include "model/config/table_info.h"
#include "model/config/tk_config_info.h"
#include "model/exam/stu_exam_info.h"
#include "model/services/session_state.h"
#include "paperbank/bal.h"
#include "paperbank/db_access.h"

#include <sqlite3.h>

#include <gtest/gtest.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Removes an older file first, so the script always starts from an empty database. The ASSERT_
// macros leave only this function, not the calling test.
void makeDb(const fs::path& file, const std::string& script) {
    fs::create_directories(file.parent_path());
    fs::remove(file);
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    char* err = nullptr;
    const int rc = sqlite3_exec(db, script.c_str(), nullptr, nullptr, &err);
    // The message belongs to SQLite and is null on success, so it is copied before being freed.
    // The handle is closed before the result is asserted, because a failed assertion returns at
    // once.
    const std::string msg = err ? err : "";
    sqlite3_free(err);
    sqlite3_close(db);
    ASSERT_EQ(rc, SQLITE_OK) << msg;
}

// Reads in binary mode so the bytes compare exactly; a file that cannot be opened gives an empty
// string.
std::string readFile(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), {}};
}

// Has to stay equal to the blob stored for A001 in SetUp, since the photo tests compare against
// it.
const std::string kJpeg = std::string("\xFF\xD8\xFF\xE0", 4) + "jpeg body";

// An exam-affairs database, a photo database and a question bank made in a private folder, laid
// out as the unpacked packages are: <data>/kw/kwdata/kwdata/ and <tmp>/tk/TkData03/tkdata/.
struct Databases : ::testing::Test {
    fs::path dir, kwDir;
    qx::TSessionState session;
    // The TBAL objects get this as a raw pointer. It is declared before them, so it is destroyed
    // after them.
    std::unique_ptr<qx::TDB_TableInfo> map;
    std::shared_ptr<qx::TBAL> kw = std::make_shared<qx::TBAL>(qx::Clock()),
                              photo = std::make_shared<qx::TBAL>(qx::Clock()),
                              tk = std::make_shared<qx::TBAL>(qx::Clock());
    std::vector<std::string> ePaperList;
    // Declared last and so destroyed first, while the session, the connections and the paper list
    // it points to still exist.
    std::unique_ptr<qx::TDmDatabases> dbs;

    void SetUp() override {
        // The process id and the test name keep tests running at the same time out of each other's
        // folders.
        dir = fs::temp_directory_path() / ("qx_dmdb_" + std::to_string(::getpid()) + "_" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        kwDir = dir / "data/kw/kwdata/kwdata";
        fs::create_directories(kwDir);
        // The file name is under DBFileName for the exam-affairs database but under FileName for
        // the photos. The temporary stream closes at the end of the statement, so the file is
        // complete before anything reads it.
        std::ofstream(kwDir / "Config.ini") << "[KWData]\nDBFileName=kw.db\nDBPasswd=ignored\nDBType=0\n"
                                               "[PhotoData]\nFileName=photo.db\nDBPasswd=p\nDBType=0\n";
        // A001 has two subjects, entered with the second one first, so row order cannot stand in
        // for OrderID; B002 has one. The value ' 1 ' has blanks that must be trimmed when it is
        // read.
        makeDb(kwDir / "kw.db", R"(
            CREATE TABLE tSysSet (ParamName TEXT, SetValue TEXT);
            INSERT INTO tSysSet VALUES ('EExamSpareValue', '4711'), ('EPfType', ' 1 ');
            CREATE TABLE tStuInfoSpecialty (PermitcardID TEXT, ModuleID TEXT, OrderID INTEGER, SpecialtySubjectCode TEXT);
            INSERT INTO tStuInfoSpecialty VALUES ('A001', 'M2', 2, 'SUB2'), ('A001', 'M1', 1, 'SUB1'),
                                                 ('B002', 'M1', 1, 'SUB1');
            CREATE TABLE tExamTimeSpecialty (KcID INTEGER, OrderID INTEGER, TotalTimes INTEGER, AheadTimes INTEGER);
            INSERT INTO tExamTimeSpecialty VALUES (12, 1, 90, 10), (12, 2, 60, 5);
        )");
        // One row for each case: a number with a trailing blank, bytes that are no picture, a
        // number that would lead out of the export folder, and an empty picture.
        makeDb(kwDir / "photo.db",
               "CREATE TABLE tStuPhoto (PermitCardID TEXT, Picture BLOB);"
               "INSERT INTO tStuPhoto VALUES ('A001 ', X'FFD8FFE06A70656720626F6479'),"
               " ('B002', X'00010203'), ('../evil', X'FFD8FF00'), ('C003', NULL);");
        makeDb(dir / "tmp/tk/TkData03/tkdata/bank.db",
               "CREATE TABLE tModule (moduleid TEXT, moduletitle TEXT, languageid INTEGER);"
               "INSERT INTO tModule VALUES ('M1', '英语', 4), ('M2', '法语', NULL);");

        map = std::make_unique<qx::TDB_TableInfo>(dir.string() + "/");
        for (auto& b : {kw, photo, tk}) b->SetDB_TableInfo(map.get());
        // The question bank is looked for below this folder, in tk/TkData03/tkdata, under the file
        // name set in tkc.
        session.G_TkTmpDir = (dir / "tmp").string();
        session.g_LocalParam.SetSvrKsInfo("", "", 3, 0, 2, 12);
        auto tkc = std::make_shared<qx::TTkConfigInfo>();
        tkc->strDBFileName = "bank.db";
        session.g_LocalParam.SetTkConfigInfo(tkc);
        session.g_StuExamInfo = std::make_shared<qx::TStuExamInfo>();
        // The starting examinee takes M2, the second subject of A001. With session 12 that leads
        // to the second paper, E2, and the exam-times row with 60 and 5.
        auto& stu = *session.g_StuExamInfo;
        stu.PermitCardID = "A001";
        stu.ModuleID = "M2";
        stu.KcID = 12;
        stu.EPaperID = "E1|E2";
        make();
    }
    // The databases may still be open here, as the members are destroyed only after TearDown;
    // Linux allows open files to be removed.
    void TearDown() override { fs::remove_all(dir); }

    // Fills in each part the constructor insists on. The callbacks capture the fixture and read
    // its members when called, not now.
    void make() {
        qx::TDmDatabasesDeps d;
        d.session = &session;
        // An unsettled way is refused by the constructor, so it is settled before the parts are
        // handed over.
        d.way.Settle(qx::TRunWay::ExamRoom, false);
        d.dataPath = (dir / "data").string() + "/";
        d.kwBal = [this] { return kw; };
        d.kwPhotoBal = [this] { return photo; };
        d.tkBal = [this] { return tk; };
        d.createDBAccess = [](int type) {
            return qx::TDBAccessFactory().CreateDBAccess(static_cast<uint8_t>(type));
        };
        d.kwConnectFormat = [] { return std::string(); };
        d.ePaperList = &ePaperList;
        dbs = std::make_unique<qx::TDmDatabases>(std::move(d));
    }
};

TEST_F(Databases, ConnectionsOpenOnceFromThePackageConfiguration) {
    auto a = dbs->GetKwBal();
    ASSERT_EQ(a, kw) << dbs->lastError();
    auto access = kw->GetDBAccess();
    ASSERT_TRUE(access);
    // The same access object again means that the second call did not reopen the file.
    EXPECT_EQ(dbs->GetKwBal()->GetDBAccess(), access) << "opened once and kept";
    EXPECT_EQ(dbs->GetKwPhotoBal(), photo);

    // The question bank of package 3 lies in TkData03; the reconnect flag opens it anew.
    ASSERT_EQ(dbs->GetTKBal(false), tk) << dbs->lastError();
    // Kept so that the old connection can still be compared with the new one, and asked whether it
    // is active, after the reconnect.
    auto first = tk->GetDBAccess();
    EXPECT_EQ(dbs->GetTKBal(false)->GetDBAccess(), first);
    ASSERT_EQ(dbs->GetTKBal(true), tk);
    EXPECT_NE(tk->GetDBAccess(), first);
    EXPECT_FALSE(first->IsActive()) << "the old connection is closed";
}

TEST_F(Databases, BadPackageConfigurationGivesNoConnection) {
    // The last case puts DBType under [KwData], spelled differently from [KWData], and the value 7
    // must still be noticed. The error column holds only a fragment, so the rest of the message
    // may change.
    struct Case {
        const char* name;
        const char* config;
        const char* error;  // part of lastError
    } cases[] = {
        {"no file named", "[KWData]\nDBType=0\n", "no database file"},
        {"name leaves the folder", "[KWData]\nDBFileName=../../kw.db\n", "outside its folder"},
        {"absolute name", "[KWData]\nDBFileName=/etc/passwd\n", "outside its folder"},
        {"missing file", "[KWData]\nDBFileName=none.db\n", "none.db"},
        {"unknown engine", "[KWData]\nDBFileName=kw.db\n[KwData]\nDBType=7\n", "dbType"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A connection that is already open would be returned without looking at the
        // configuration, so it is dropped before each case.
        kw->SetDBAccess(nullptr);
        std::ofstream(kwDir / "Config.ini", std::ios::trunc) << c.config;
        EXPECT_EQ(dbs->GetKwBal(), nullptr);
        EXPECT_NE(dbs->lastError().find(c.error), std::string::npos) << dbs->lastError();
        EXPECT_EQ(dbs->lastError().find("bqxe"), std::string::npos) << "no password in the reason";
    }
    // No photo database file: no connection, and nothing to fail on.
    fs::remove(kwDir / "photo.db");
    // A missing photo file is an ordinary state: the connection is null and the photo is empty,
    // with no exception.
    EXPECT_EQ(dbs->GetKwPhotoBal(), nullptr);
    EXPECT_EQ(dbs->GetStudentPhoto("A001"), std::nullopt);
    // No question-bank configuration yet.
    session.g_LocalParam.SetTkConfigInfo(nullptr);
    EXPECT_EQ(dbs->GetTKBal(false), nullptr);
}

TEST_F(Databases, SystemSettings) {
    EXPECT_EQ(dbs->GetEExamSpareValue(), "4711");
    EXPECT_EQ(dbs->GetEPfType(), "1");
    // Besides reporting success, this puts the spare value into the examinee record.
    ASSERT_TRUE(dbs->QX_GetSysSet());
    EXPECT_EQ(session.g_StuExamInfo->ExamSpareValue, "4711");

    // A physical table name from the map, even one that needs quoting.
    kw->GetDBAccess()->ExecuteSql("ALTER TABLE tSysSet RENAME TO [sys set]");
    // The code asks for the logical name tSysSet and the map turns it into the physical one. The
    // space in the new name only works if the name is quoted in the SQL.
    map->SetProperty("tSysSet", "sys set");
    EXPECT_EQ(dbs->GetEExamSpareValue(), "4711");
    kw->GetDBAccess()->ExecuteSql("DELETE FROM [sys set]");
    EXPECT_EQ(dbs->GetEExamSpareValue(), "");
    // A missing row gives "0", while a missing database gives "" further down; callers can tell
    // the two apart.
    EXPECT_EQ(dbs->GetEPfType(), "0") << "no row";
    EXPECT_FALSE(dbs->QX_GetSysSet()) << "no rows";

    // On Linux an open connection keeps working on a deleted file, so it must be dropped first for
    // the loss to be noticed.
    kw->SetDBAccess(nullptr);
    fs::remove(kwDir / "kw.db");
    EXPECT_EQ(dbs->GetEPfType(), "") << "no database";
    EXPECT_FALSE(dbs->QX_GetSysSet());
}

TEST_F(Databases, SubjectOrderOfAMultiSubjectExaminee) {
    // A001 has M2 as order 2. The list "E1|E2" is split at the bar and its second entry becomes
    // the paper, and the times come from the row for session 12 and order 2: 60 and 5.
    EXPECT_EQ(dbs->QX_GetStuOrderIDInfo(), 2);
    // A reference into the session's record, so the checks after the second login see the new
    // values without fetching it again.
    const auto& stu = *session.g_StuExamInfo;
    EXPECT_TRUE(session.bMultiModuleExamMode);
    EXPECT_EQ(session.iMultiModuleExamMode_ModuleCount, 2);
    EXPECT_EQ(stu.SpecialtySubjectCode, "SUB2");
    EXPECT_EQ(stu.LastOrderID, 2);
    EXPECT_EQ(stu.ExamLength2, 60);
    EXPECT_EQ(stu.AheadTimes2, 5);
    EXPECT_EQ(stu.EPaperID, "E2");
    EXPECT_EQ(ePaperList, (std::vector<std::string>{"E1", "E2"}));

    // Each login hands over the whole list again.
    session.g_StuExamInfo->ModuleID = "M1";
    // The first call replaced the list with "E2" alone, so it has to be set again before the next
    // one. With M1 the order is 1, which gives E1 and 90.
    session.g_StuExamInfo->EPaperID = "E1|E2";
    EXPECT_EQ(dbs->QX_GetStuOrderIDInfo(), 1);
    EXPECT_EQ(stu.EPaperID, "E1");
    EXPECT_EQ(stu.ExamLength2, 90);

    EXPECT_EQ(dbs->QX_GetStuOrderID("A001", "M2"), 2);
    // 0 stands for a subject the examinee is not registered for, as real orders here start at 1.
    EXPECT_EQ(dbs->QX_GetStuOrderID("A001", "M9"), 0);
}

TEST_F(Databases, SubjectOrderFailures) {
    auto& stu = *session.g_StuExamInfo;
    // Each step first puts right what the previous one broke, so every 0 has a single cause.
    stu.ModuleID = "M9";
    EXPECT_EQ(dbs->QX_GetStuOrderIDInfo(), 0) << "subject not registered";

    stu.ModuleID = "M2";
    stu.KcID = 99;
    EXPECT_EQ(dbs->QX_GetStuOrderIDInfo(), 0) << "no exam times";

    stu.KcID = 12;
    // Order 2 needs a second entry, and this list has only one.
    stu.EPaperID = "E1";
    EXPECT_EQ(dbs->QX_GetStuOrderIDInfo(), 0) << "no e-paper for the second subject";

    // Moved to another room and not registered here: the record's own subject.
    stu.PermitCardID = "Z009";
    stu.ChangeKCHInfo = "07@C@M1@1@1";
    // Z009 has no rows in the subject table, so the order and the subject count come from these
    // fields of the record, and the single paper E7 is kept.
    stu.OrderID0 = 1;
    stu.ModuleCount = 1;
    stu.EPaperID = "E7";
    EXPECT_EQ(dbs->QX_GetStuOrderIDInfo(), 1);
    EXPECT_EQ(session.iMultiModuleExamMode_ModuleCount, 1);
    EXPECT_EQ(stu.EPaperID, "E7");

    // An automatic test runs one subject and asks for nothing.
    session.IsTesting = true;
    // In a test run 0 is the normal answer and multi-subject mode is switched off. Order 1 then
    // counts as the last one, although A001 has a second subject in the table.
    EXPECT_EQ(dbs->QX_GetStuOrderIDInfo(), 0);
    EXPECT_FALSE(session.bMultiModuleExamMode);
    EXPECT_EQ(dbs->QX_GetStuOrderID("A001", "M2"), 0);
    EXPECT_TRUE(dbs->QX_IsLastStuOrderID("A001", 1));
}

TEST_F(Databases, LastSubjectAndBoundValues) {
    // Deliberately different from the table, where the last order of A001 is 2. Order 2 counting
    // as last below shows that the table wins while the database can be read.
    session.g_StuExamInfo->LastOrderID = 5;
    struct Case {
        const char* id;
        int order;
        bool last;
    } cases[] = {
        {"A001", 1, false},
        {"A001", 2, true},
        {"B002", 1, true},
        {"nobody", 1, true},           // no rows
        {"A001' or '1'='1", 1, true},  // a value, never SQL: no rows
        {"x'; DROP TABLE tStuInfoSpecialty; --", 0, true},
    };
    for (const auto& c : cases) EXPECT_EQ(dbs->QX_IsLastStuOrderID(c.id, c.order), c.last) << c.id;
    // Pasted into the SQL text, these quotes would make the condition true for existing rows; as
    // bound values they match nothing and give 0.
    EXPECT_EQ(dbs->QX_GetStuOrderID("A001' or '1'='1", "M2' or '1'='1"), 0);
    EXPECT_EQ(dbs->QX_GetStuOrderID("A001", "M1"), 1) << "the table is still there";

    // Without the database the examinee record's last subject decides.
    kw->SetDBAccess(nullptr);
    fs::remove(kwDir / "kw.db");
    // With the database gone, the 5 from the record decides, so 4 is not the last and 5 is.
    EXPECT_FALSE(dbs->QX_IsLastStuOrderID("A001", 4));
    EXPECT_TRUE(dbs->QX_IsLastStuOrderID("A001", 5));
}

TEST_F(Databases, PhotosFromTheirBlobs) {
    // The number is stored with a trailing blank and is asked for here with the same blank.
    EXPECT_EQ(dbs->GetStudentPhoto("A001 "), kJpeg);
    EXPECT_EQ(dbs->GetStudentPhoto("B002"), std::nullopt) << "not a picture";
    EXPECT_EQ(dbs->GetStudentPhoto("C003"), std::nullopt) << "no picture";
    EXPECT_EQ(dbs->GetStudentPhoto("nobody"), std::nullopt);

    // Neither level of this folder exists yet, so the export has to make both.
    const fs::path out = dir / "photos/all";
    ASSERT_TRUE(dbs->GetAllStuPhoto(out.string()));
    EXPECT_EQ(readFile(out / "A001.jpg"), kJpeg) << "named by the trimmed admission number";
    // The export is less strict than the single lookup: B002's bytes are written although
    // GetStudentPhoto returns nothing for them. Only the row without a picture is left out for its
    // content.
    EXPECT_TRUE(fs::exists(out / "B002.jpg"));
    EXPECT_FALSE(fs::exists(out / "C003.jpg"));
    // Joined to photos/all, the number "../evil" would end up as photos/evil.jpg, so that is where
    // a stray file is looked for.
    EXPECT_FALSE(fs::exists(dir / "photos/evil.jpg")) << "a name that leaves the folder is not written";
}

TEST_F(Databases, ModuleNameAndLanguage) {
    EXPECT_EQ(dbs->GetModuleName("M1"), "英语");
    // Looking up the name also sets the language in the session. Language 4 turns qx_bArab on, and
    // the NULL of M2 is read as 0 and turns it off again, so nothing is carried over from the
    // previous subject.
    EXPECT_EQ(session.g_StuExamInfo->languageid, 4);
    EXPECT_TRUE(session.qx_bArab);
    EXPECT_EQ(dbs->GetModuleName("M2"), "法语");
    EXPECT_EQ(session.g_StuExamInfo->languageid, 0) << "empty language";
    EXPECT_FALSE(session.qx_bArab);
    EXPECT_EQ(dbs->GetModuleName("M3"), "");
}

TEST_F(Databases, ExamPackRecord) {
    std::string v;
    EXPECT_TRUE(dbs->QX_ExamPack_Save("A001", "ExamPack", "ExamSpareValue", "1234"));
    EXPECT_TRUE(dbs->QX_ExamPack_Read("A001", "ExamPack", "ExamSpareValue", "", v));
    EXPECT_EQ(v, "1234");
    // The admission number is used both as a folder name and in the file name, which is why
    // numbers with path parts are refused below.
    EXPECT_TRUE(fs::exists(dir / "data/UpPath/A001/A001_exampack.ini"));
    EXPECT_FALSE(dbs->QX_ExamPack_Save("../A001", "ExamPack", "x", "1"));
    // A refused read still sets the output to the given default, so v does not keep the earlier
    // "1234".
    EXPECT_FALSE(dbs->QX_ExamPack_Read("..", "ExamPack", "x", "def", v));
    EXPECT_EQ(v, "def");
}

// The databases are refused without what they are made from; the data folder and the connect
// string they are not given come from the configuration, which they then need.
TEST(DatabasesParts, AMissingPartIsRefusedWhenTheyAreMade) {
    qx::TSessionState session;
    qx::TQXConfig config;
    // Builds a complete set of parts each time, so every case below lacks just the part it
    // removes.
    const auto given = [&] {
        qx::TDmDatabasesDeps d;
        d.session = &session;
        d.way.Settle(qx::TRunWay::ExamRoom, false);
        d.dataPath = "/nowhere/";
        // These return null and the constructor still succeeds: it asks for the functions to be
        // there and does not judge what they return.
        d.kwBal = d.kwPhotoBal = d.tkBal = [] { return nullptr; };
        d.createDBAccess = [](int) { return nullptr; };
        d.kwConnectFormat = [] { return std::string(); };
        return d;
    };
    EXPECT_NO_THROW(qx::TDmDatabases dbs(given()));
    using Deps = qx::TDmDatabasesDeps;
    // The name is the text expected in the exception. The data folder and the connect format both
    // appear as "config", since that is what is needed when either is not given.
    const std::vector<std::pair<std::string, std::function<void(Deps&)>>> cases = {
        {"kwBal", [](Deps& d) { d.kwBal = nullptr; }},
        {"kwPhotoBal", [](Deps& d) { d.kwPhotoBal = nullptr; }},
        {"tkBal", [](Deps& d) { d.tkBal = nullptr; }},
        {"createDBAccess", [](Deps& d) { d.createDBAccess = nullptr; }},
        {"way", [](Deps& d) { d.way = {}; }},
        {"config", [](Deps& d) { d.dataPath.clear(); }},
        {"config", [](Deps& d) { d.kwConnectFormat = nullptr; }}};
    for (const auto& [name, change] : cases) {
        Deps d = given();
        change(d);
        // Reaching ADD_FAILURE means that the constructor accepted the incomplete parts. Only a
        // std::logic_error is caught, so another kind of exception fails the test as well.
        try {
            qx::TDmDatabases dbs(std::move(d));
            ADD_FAILURE() << "made without its " << name;
        } catch (const std::logic_error& e) {
            EXPECT_NE(std::string(e.what()).find(name), std::string::npos) << e.what();
        }
    }
    Deps d = given();
    d.dataPath.clear();
    d.kwConnectFormat = nullptr;
    // With a configuration present, both values may be absent at once.
    d.config = &config;
    EXPECT_NO_THROW(qx::TDmDatabases dbs(std::move(d)));
}

TEST(ConnectString, TemplateFilledInOrder) {
    // The first %s takes the file and the second the password, and %% becomes a single percent
    // sign. A third %s has nothing left to take and stays as it is.
    struct Case {
        const char* tmpl;
        const char* want;
    } cases[] = {
        {"Data Source=%s;Password=%s", "Data Source=/d/kw.db;Password=pw"},
        {"%s", "/d/kw.db"},
        {"100%%;%s;%s;%s", "100%;/d/kw.db;pw;%s"},
    };
    for (const auto& c : cases) EXPECT_EQ(qx::QX_FormatConnectString(c.tmpl, "/d/kw.db", "pw"), c.want);
    // Takes the file name back out of a filled-in default template, so the template and the
    // function that reads it must keep agreeing.
    EXPECT_EQ(qx::DatabaseFileFromConnString(
                  qx::QX_FormatConnectString(qx::CN_TkDataDefaultConnect, "/d/kw.db", "pw")),
              "/d/kw.db");
}

}  // namespace
