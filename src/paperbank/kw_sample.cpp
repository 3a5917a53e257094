// The exam-affairs schema: one line per table, columns "name:kind" with kind T text (no case),
// I integer, F number, D date-time text, B large object, K counter.
#include "paperbank/kw_sample.h"

#include <sqlite3.h>

#include <filesystem>
#include <memory>
#include <utility>
#include <vector>

#include "base/strings.h"
#include "model/config/table_info.h"
#include "paperbank/sql_dialect.h"

namespace qx {
namespace {

// One table of the schema. MakeKwSampleDatabase turns each entry into a CREATE TABLE statement,
// and FillKwSampleRows uses the mapped ones to put real table names into the sample rows.
struct TKwTable {
    const char* logical;
    // True: the real name is looked up in the TDB_TableInfo map under the logical name. False: the
    // logical name is itself the table name, and the sample rows write it without braces.
    bool mapped;
    // Columns are separated by spaces. Where a list runs over several string literals, each one
    // but the last must end with a space, or the last column of one line and the first of the next
    // would merge into one entry.
    const char* columns;
};

// The list is built on the first call and shared afterwards. Its order is the order in which the
// tables are created; no table refers to another, so entries can be moved freely.
const std::vector<TKwTable>& KwSchema() {
    static const std::vector<TKwTable> tables = {
        {"tStuInfo", true,
         "PermitCardID:T StudentNo:T StuName:T Sex:T SchoolName:T Grade:T ClassName:T pwd:T ModuleID:T ModuleName:T "
         "Seat:T Seat2:T TeacherName:T CertificateName:T CertificateNo:T TKNo:T TKHashCode:T ExamTimeBH:T NewKcID:I "
         "KcID:I KsState:I HandPaperType:I HandPaperTime:D VerifyState:I verifycode:T LeftTime:I ExamProgress:T "
         "PaperId:I ParamId:I PackStructIsOk:I PfIsOk:I IsAbsent:I SignIn:I SignTime:D SignType:I isweigui:I "
         "IsMakeupExam:I SingleExam:I AddTime:I lastsavetime:D hearttime:D logintime:D examtime:T resetdelTime:I "
         "KYSYState:I KYLYState:I"},
        {"tStuInfoSpecialty", true,
         "PermitCardID:T KcID:I OrderID:I KsState:I IsAbsent:I IsMakeupExam:I GiveupExam:I isweigui:I SingleExam:I "
         "LoginTime:D ExamTime:T HandPaperTime:D HandPaperType:I ExamProgress:T hearttime:D KYSYState:I KYLYState:I "
         "PackStructIsOk:I PfIsOk:I VerifyState:I SignIn:I SignTime:D SignType:I permitcardid2:T SeatNo:T"},
        {"tExamTime", true,
         "examTimeBH:T KcID:I KCName:T KsState:I StartExamTime:D EndExamTime:D tkid:I tactic:I moduleid:T paperid:I "
         "import_time:D import_status:I paper_status:I paper_time:D auth_status:I auth_time:D upload_status:I "
         "upload_time:D StuCount:I RegisteredSeatsCount:I ExamLength:I ExamTimeLeft:I isoutarrange:I getOutOfLine:I "
         "NotStart:I PackStructOk:I PackStructErr:I PfOk:I PfErr:I ReExam:I ExamCount:I AbsentCount:I SingleExam:I "
         "MakeupExam:I"},
        {"tExamScheduleDetail", true, "kcid:I StartTime:D EndTime:D"},
        {"tExamSchedule", true, "ScheduleName:T"},
        {"tExamTimeSpecialty", true,
         "KcID:I OrderID:I AheadTimes:I SpecialtySubjectCode:T StuCount:I ExamCount:I AbsentCount:I GetOutOfLine:I "
         "NotStart:I PackStructOk:I PackStructErr:I PfOk:I PfErr:I SingleExam:I MakeupExam:I"},
        {"tSysSet", true, "ParamName:T SetValue:T"},
        {"tExamPoint", true, "Kd_ID:T Kd_Name:T"},
        {"tExamRoom", true, "RoomID:T Kd_ID:T RoomName:T"},
        {"tCodeDesign", true, "CodeClassify:I MicroCode:I CodeValue:T CodeMemo:T"},
        {"tAbsentStudent", true, "PermitCardID:T KcID:I TagTime:D TagState:I OrderID:I"},
        {"tGetOutOfLineStudent", true,
         "PermitCardID:T FactNo:I FactDescription:T TagTime:D TeacherName:T IsStopExam:I OrderID:I"},
        {"tGetOutOfLineStudentCancel", true,
         "PermitCardID:T FactNo:I FactDescription:T TagTime:D TeacherName:T CancelTime:D OrderID:I"},
        {"tMakeupExamStudent", true,
         "PermitCardID:T FactNo:I FactDescription:T TagTime:D TeacherName:T KcID:I NewKcID:I OrderID:I"},
        {"tExceptionStudent", true, "PermitCardID:T ErrCodeID:I ErrDescription:T TagTime:D IpAddr:T TeacherName:T"},
        {"tHandPaperLog", true, "PermitCardID:T HandPaperType:I TagTime:D OpAccount:T StuExamType:I"},
        {"tAddTimeLog", true,
         "AddTimeAutoID:K PermitCardID:T KcID:I AddTimeType:I AddTimeReason:T TagTime:D OpAccount:T ReqAddTime:I "
         "AddTime:I AddTimeActual:I GrpUnlockAutoID:I"},
        {"tStudentLockLog", true, "PermitCardID:T KcID:I IP:T OpType:I OpTime:D OpAccount:T Reason:T"},
        {"tResult", true,
         "PermitCardID:T NewKcID:I OrderID:I isok:I ChoiceScore:T AnyChoiceScore:T JudgeScore:T FillScore:T "
         "SimpleScore:T OperationScore:T MixScore:T TotalScore:T WrittenScore:T TotalAllScore:T PfTimes:I "
         "OperationDesc:T PfDate:D PaperId:I ParamId:I KMid:I StuAnsHashCode:T"},
        {"tBase", true,
         "PermitCardID:T AnswerBH:T QuestionTypeID:I QuestionID:I SubjectIDList:T SubjectAnsList:T RandomList:T "
         "uAnsList:T tagState:T"},
        {"tStudentQuestions", true,
         "PermitCardID:T questionTypeID:I QuestionID:I Score:T StandScore:T Coefficient:F StuAnswer:T"},
        {"tBase2", true,
         "PermitCardID:T NewKcID:I KMName:T PaperID:I ParamID:I Grade:T LeftTime:I TKHashCode:T QuestionTypeID:T "
         "QuestionID:T RandomSubjectIDList:T AnswerList:T RandomList:T uAnsList:T QuestionOrder:T PaperCode:T"},
        {"tStudentQuestions2", true,
         "PermitCardID:T NewKcID:I QuestionTypeID:T QuestionID:T Score:T StandScore:T Coefficient:T"},
        {"tStuExamBase", true,
         "PermitCardID:T StuName:T certificateName:T certificateNo:T TKNo:I TKHashCode:T LeftTime:I ExamProgress:I "
         "ExamSchedule:T examRoomBH:T KD_ID:I KMid:I CHCMode:I KSMode:I PaperId:I ParamId:I Grade:T tag:T"},
        {"tStuPhoto", true, "PermitCardID:T Picture:B"},
        {"tTeacher", true, "TeacherName:T LoginPwd:T"},
        {"tSingleExamLog", false,
         "kcid:I PermitCardID:T TagTime:D OpAccount:T ExamModule:T ExamModuleName:T DelTime:D ExamType:I AuthCode:T "
         "Reason:T reexam:I"},
        {"tQuestGrpUnlockLog", false,
         "GrpUnlockAutoID:K PermitCardID:T KcID:I UnlockType:I TagTime:D OpAccount:T UnlockGroup:I AddTimeAutoID:I"},
        {"tStuChangeKchLog", false,
         "OpType:I kcid:I PermitCardID:T Oldkchid:T TagTime:D OpAccount:T"},
    };
    return tables;
}

// Gives the SQLite type text for one kind letter. A new letter in the schema needs a case here,
// otherwise creating the database raises EKwSampleError.
std::string ColumnType(char kind) {
    switch (kind) {
        // NOCASE makes comparisons on the column ignore the case of ASCII letters, so 'a001' finds
        // the row 'A001'.
        case 'T': return "TEXT COLLATE NOCASE";
        // SQLite has no date type: DATETIME gives the column numeric affinity, and a value such as
        // '2026-04-01 09:00:00' stays text because it does not read as a number. In this
        // fixed-width form, text order is also time order.
        case 'D': return "DATETIME";
        case 'I': return "INTEGER";
        case 'F': return "REAL";
        case 'B': return "BLOB";
        // SQLite assigns the number when an insert leaves the column out, as the sample row of
        // tAddTimeLog does. The type includes the primary key, so a table can have one K column at
        // most.
        case 'K': return "INTEGER PRIMARY KEY AUTOINCREMENT";
        default: throw EKwSampleError(std::string("Unknown column kind ") + kind);
    }
}

// Rows as SQL with {logical} table names; values are the fixed sample values.
const char* kSampleRows = R"(
INSERT INTO {tExamSchedule} (ScheduleName) VALUES ('Spring 2026');
INSERT INTO {tSysSet} (ParamName, SetValue) VALUES ('ExamScheduleID', 'S2026'), ('Other', 'x');
INSERT INTO {tExamPoint} (Kd_ID, Kd_Name) VALUES ('P1', 'North site'), ('P2', 'South site');
INSERT INTO {tExamRoom} (RoomID, Kd_ID, RoomName) VALUES ('R1', 'P1', 'Room 1'), ('R2', 'P2', 'Room 2');
INSERT INTO {tCodeDesign} (CodeClassify, MicroCode, CodeValue, CodeMemo) VALUES
  (4, 2, 'Cheating', 'V2'), (4, 1, 'Talking', 'V1'), (3, 2, 'Other', 'X');
INSERT INTO {tExamTime} (examTimeBH, KcID, KCName, KsState, StuCount, RegisteredSeatsCount, isoutarrange,
  ExamLength, ExamTimeLeft) VALUES ('ET1', 12, 'Morning', 0, 30, 35, 0, 120, 120),
  ('ET2', 13, 'Afternoon', 0, 40, 45, 0, 90, 90);
INSERT INTO {tExamScheduleDetail} (kcid, StartTime, EndTime) VALUES
  (12, '2026-04-01 09:00:00', '2026-04-01 11:00:00'), (13, '2026-04-01 14:00:00', '2026-04-01 15:30:00');
INSERT INTO {tExamTimeSpecialty} (KcID, OrderID, AheadTimes, SpecialtySubjectCode) VALUES
  (12, 2, 10, 'SUB2'), (12, 1, 5, 'SUB1'), (13, 1, 0, 'SUB3');
INSERT INTO {tStuInfo} (PermitCardID, StudentNo, StuName, Seat, ExamTimeBH, NewKcID, KcID, KsState,
  HandPaperType, VerifyState, IsAbsent, IsMakeupExam) VALUES
  ('A001', 'S1', 'Zhang', '07', 'ET1', 12, 12, 4, 6, 2, 0, 0),
  ('A002', 'S2', 'Li', '10', 'ET1', 12, 12, 1, 0, 0, 1, 0),
  ('A003', 'S3', 'Wang', '3', 'ET2', 13, 13, 5, 7, 3, 0, 1),
  ('O''Neil', 'S4', 'ONeil', 'abc', 'ET2', 13, 13, 0, 0, 0, 0, 0);
INSERT INTO {tStuInfoSpecialty} (PermitCardID, KcID, OrderID, KsState, IsAbsent, IsMakeupExam, GiveupExam) VALUES
  ('A001', 12, 1, 4, 0, 0, 0), ('A001', 12, 2, 2, 0, 0, 1), ('A002', 12, 1, 6, 1, 0, 0),
  ('A002', 12, 2, 0, NULL, NULL, 0), ('A003', 13, 1, 5, 0, 1, 0), ('O''Neil', 13, 1, 0, 0, 0, 0);
UPDATE {tStuInfoSpecialty} SET permitcardid2=PermitCardID;
INSERT INTO {tResult} (PermitCardID, NewKcID, OrderID, isok, TotalAllScore) VALUES ('A001', 12, 1, 1, '88.5'),
  ('A003', 13, 1, 0, '61');
INSERT INTO {tAbsentStudent} (PermitCardID, KcID, TagTime, TagState, OrderID) VALUES
  ('A002', 12, '2026-04-01 09:20:00', 0, 1), ('A002', 12, '2026-04-01 09:21:00', 1, 2);
INSERT INTO {tGetOutOfLineStudent} (PermitCardID, FactNo, FactDescription, TagTime, TeacherName, IsStopExam, OrderID)
  VALUES ('A001', 2, 'notes', '2026-04-01 10:00:00', 't1', 0, 1);
INSERT INTO {tMakeupExamStudent} (PermitCardID, FactNo, FactDescription, TagTime, TeacherName, KcID, NewKcID, OrderID)
  VALUES ('A003', 1, 'power cut', '2026-04-01 14:30:00', 't1', 13, 14, 1);
INSERT INTO {tExceptionStudent} (PermitCardID, ErrCodeID, ErrDescription, TagTime, IpAddr, TeacherName) VALUES
  ('A003', 1, 'crash', '2026-04-01 14:10:00', '10.0.0.3', 't1'), ('A001', 3, 'ignored', '2026-04-01 10:10:00', '10.0.0.1', 't1');
INSERT INTO {tHandPaperLog} (PermitCardID, HandPaperType, TagTime, OpAccount, StuExamType) VALUES
  ('A001', 6, '2026-04-01 10:30:00', 't1', 1), ('A001', 6, '2026-04-01 10:31:00', 't1', 1);
INSERT INTO {tAddTimeLog} (PermitCardID, KcID, AddTimeType, AddTimeReason, TagTime, OpAccount, ReqAddTime, AddTime)
  VALUES ('A001', 12, 1, 'late start', '2026-04-01 09:05:00', 't1', 5, 5);
INSERT INTO {tStudentLockLog} (PermitCardID, KcID, IP, OpType, OpTime, OpAccount, Reason) VALUES
  ('A001', 12, '10.0.0.1', 1, '2026-04-01 09:40:00', 't1', 'left seat');
INSERT INTO {tTeacher} (TeacherName, LoginPwd) VALUES ('t1', 'pw1');
INSERT INTO {tStuPhoto} (PermitCardID, Picture) VALUES ('A001', X'FFD8FFE0');
INSERT INTO tSingleExamLog (kcid, PermitCardID, TagTime, OpAccount, ExamType) VALUES (12, 'A001', '2026-04-01 11:00:00', 't1', 1);
)";

// Runs the script as one transaction on an existing file; without the CREATE flag a missing file
// is an error here. The script must end with a semicolon, since COMMIT is appended directly to it.
void RunScript(const std::string& dbFile, const std::string& script) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(dbFile.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        // SQLite can hand back a handle even when opening fails, and it has to be closed too.
        if (db) sqlite3_close_v2(db);
        throw EKwSampleError("Cannot open the database " + dbFile);
    }
    // Closes the handle on return and on a throw. Closing with the transaction still open rolls it
    // back.
    std::unique_ptr<sqlite3, int (*)(sqlite3*)> guard(db, sqlite3_close_v2);
    char* err = nullptr;
    // sqlite3_exec stops at the first failing statement, so COMMIT is not reached and none of the
    // script's changes stay.
    if (sqlite3_exec(db, ("BEGIN;" + script + "COMMIT;").c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
        // The message is copied before sqlite3_free releases SQLite's buffer.
        const std::string msg = err ? err : "unknown error";
        sqlite3_free(err);
        throw EKwSampleError("Cannot write the exam-affairs database: " + msg);
    }
}

}  // namespace

// Adds the fixed rows to tables that must exist already, under the names of the same map
// MakeKwSampleDatabase was given. That schema has no unique keys apart from the counters, so a
// second call adds the rows again. The rows hang together by KcID 12 and 13 and by PermitCardID;
// one PermitCardID holds a single quote, and one tStuInfoSpecialty row has null flags.
void FillKwSampleRows(const std::string& dbFile, const TDB_TableInfo& map) {
    std::string script = kSampleRows;
    for (const TKwTable& t : KwSchema()) {
        if (!t.mapped) continue;
        const std::string name = map.ReadProperty(t.logical);
        // Every mapped table needs a name, even one without sample rows such as tBase. Nothing has
        // been written at this point.
        if (name.empty()) throw EKwSampleError(std::string("The table-name map gives no name for ") + t.logical);
        // The closing brace is part of the search text, so replacing {tStuInfo} leaves
        // {tStuInfoSpecialty} alone.
        script = ReplaceAll(script, std::string("{") + t.logical + "}", QuoteSqliteIdentifier(name));
    }
    RunScript(dbFile, script);
}

// Replaces whatever file stands at dbFile with a new database holding the schema's tables, all
// empty. FillKwSampleRows is the separate next step for the rows.
void MakeKwSampleDatabase(const std::string& dbFile, const TDB_TableInfo& map) {
    std::error_code ec;
    // With the error code argument a file that does not exist is no failure and nothing is thrown.
    std::filesystem::remove(dbFile, ec);
    sqlite3* db = nullptr;
    // Opened here just to create the file, because RunScript opens existing files only.
    const int rc = sqlite3_open_v2(dbFile.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    // Closed before the result is tested, so the handle is released on both paths; RunScript opens
    // its own.
    if (db) sqlite3_close_v2(db);
    if (rc != SQLITE_OK) throw EKwSampleError("Cannot create the database " + dbFile);
    std::string script;
    for (const TKwTable& t : KwSchema()) {
        // Two tables mapped to the same name, even in different case, make the second CREATE TABLE
        // fail, and with it the whole script.
        const std::string name = t.mapped ? map.ReadProperty(t.logical) : std::string(t.logical);
        // By now the old file is gone, so a missing name leaves an empty database behind.
        if (name.empty()) throw EKwSampleError(std::string("The table-name map gives no name for ") + t.logical);
        script += "CREATE TABLE " + QuoteSqliteIdentifier(name) + " (";
        bool first = true;
        for (const std::string& col : SplitDelimited(t.columns, ' ')) {
            // Doubled spaces in a column list give empty parts, which are skipped.
            if (col.empty()) continue;
            const size_t colon = col.find(':');
            // For "RoomID:T" the colon is at index 6: the first six characters are the column name
            // and the character at index 7 is the kind. Each entry therefore needs a colon
            // followed by one kind letter; further letters would be ignored.
            script += (first ? "" : ", ") + QuoteSqliteIdentifier(col.substr(0, colon)) + " " + ColumnType(col[colon + 1]);
            first = false;
        }
        script += ");";
    }
    // All tables are created in one transaction, so a failure leaves none of them.
    RunScript(dbFile, script);
}

}  // namespace qx
