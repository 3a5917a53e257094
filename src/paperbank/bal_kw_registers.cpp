// The exam-affairs registers: absences, violations and their withdrawal, make-up exams,
// exceptions, added time, group unlocks, locks, hand-ins, single-examinee exams, room changes
// and sign-ins, with the examinee marks that go with them.
#include <optional>

#include "base/convert.h"
#include "base/strings.h"
#include "model/config/table_info.h"
#include "model/services/log_service.h"
#include "paperbank/bal.h"
#include "paperbank/data_set.h"
#include "paperbank/db_access.h"
#include "paperbank/sql_dialect.h"

namespace qx {

// Wraps a register's statements in one transaction. Failures end in the log under op and are not
// passed on, so callers of these void methods cannot tell a saved entry from a failed one.
void TBAL::KwCommitted(const char* op, const std::function<void()>& body) {
    if (!FADOCon) return;
    try {
        if (!FADOCon->BeginTrans()) throw EDatabaseError("Cannot begin a transaction");
        try {
            // An exception leads to the rollback. A body that simply returns early is committed
            // with whatever it has written so far, so a step that must undo the earlier ones has
            // to throw.
            body();
            FADOCon->CommitTrans();
        } catch (...) {
            FADOCon->RollBackTrans();
            throw;
        }
    } catch (const std::exception& e) {
        WriteLog(FLog, lt_Error, std::string("TBAL.") + op, e.what());
    }
}

int TBAL::KW_SaveAbsentInfo(int kcid, const Json& jsAddList, const Json& jsDelList) {
    if (!FADOCon) return 1;
    // Anything that is not an array, null included, counts as an empty list. With nothing to add
    // or withdraw the method returns 0 without touching the database.
    auto items = [](const Json& list) { return list.is_array() ? list.size() : 0; };
    if (items(jsAddList) == 0 && items(jsDelList) == 0) return 0;
    bool inTrans = false;
    try {
        std::string errMsg;
        int err = 0;
        DataSet modules =
            Query({"select kcid from " + Table("tExamTimeSpecialty") + " where KcID=?", {kcid}}, err, errMsg);
        // Without the module count the session marks cannot be decided: nothing is written.
        if (!modules) {
            WriteLog(FLog, lt_Error, "TBAL.KW_SaveAbsentInfo", errMsg);
            return 2;
        }
        // The number of module rows of the session decides below which entries also change the
        // examinee's own mark. It is counted for the kcid argument, while the writes use the kcid
        // inside each element.
        const int64_t m = modules->RecordCount();
        const std::string absent = Table("tAbsentStudent"), specialty = Table("tStuInfoSpecialty"),
                          stu = Table("tStuInfo");
        if (!FADOCon->BeginTrans()) throw EDatabaseError("Cannot begin a transaction");
        inTrans = true;
        // Turns a negative count into an exception, so a failed statement rolls back both lists
        // and the method returns 2. Zero rows are accepted: withdrawing an absence that was not
        // recorded is no error.
        auto run = [&](const TStatement& st) {
            if (KwExecute(st) < 0) throw EDatabaseError("Statement failed: " + st.sql);
        };
        // Withdrawals run before additions, so an examinee named in both lists for the same module
        // ends up absent.
        if (jsDelList.is_array()) {
            for (const Json& el : jsDelList) {
                const std::string no = KwJsText(el, "permitcardid");
                const int64_t order = KwJsInt(el, "OrderID"), kc = KwJsInt(el, "kcid");
                // A withdrawn absence keeps its register row and is marked with TagState 1; the
                // row is not deleted.
                run({"update " + absent + " set TagState=1 where PermitCardID=? and OrderID=? and KcID=?",
                     {no, order, kc}});
                run({"update " + specialty + " set IsAbsent=0 where PermitCardID=? and OrderID=? and KcID=?",
                     {no, order, kc}});
                // The examinee's own mark follows the module whose order equals the module count.
                // With three modules, an entry for order 3 changes both tables, while orders 1 and
                // 2 change just the module row.
                if (order == m)
                    run({"update " + stu + " set IsAbsent=0 where PermitCardID=? and NewKcID=?", {no, kc}});
            }
        }
        if (jsAddList.is_array()) {
            for (const Json& el : jsAddList) {
                // The list element itself is the parameter object, so it needs permitcardid, kcid,
                // tagtime, tagstate and OrderID under exactly these names. The table is inserted
                // into without first looking for an earlier row.
                run({"insert into " + absent +
                         " (PermitCardID,KcID,TagTime,TagState,OrderID) "
                         "values(:permitcardid,:kcid,:tagtime,:tagstate,"
                         ":OrderID)",
                     el});
                const std::string no = KwJsText(el, "permitcardid");
                const int64_t order = KwJsInt(el, "OrderID"), kc = KwJsInt(el, "kcid");
                // Examinee, module and session must all match here, so an absence in one module
                // leaves the marks of the others alone.
                run({"update " + specialty + " set IsAbsent=1 where PermitCardID=? and OrderID=? and KcID=?",
                     {no, order, kc}});
                if (order == m)
                    run({"update " + stu + " set IsAbsent=1 where PermitCardID=? and NewKcID=?", {no, kc}});
            }
        }
        FADOCon->CommitTrans();
        return 0;
    } catch (const std::exception& e) {
        // A failure in BeginTrans also lands here, with no transaction to undo; hence the flag.
        if (inTrans) {
            try {
                FADOCon->RollBackTrans();
            } catch (const std::exception&) {
                // Reported below.
            }
        }
        WriteLog(FLog, lt_Error, "TBAL.KW_SaveAbsentInfo", e.what());
        return 2;
    }
}

void TBAL::KW_SaveWeiGuiStuInfo(const std::string& strNo, int FactNo, const std::string& FactDescription,
                                const std::string& TagTime, const std::string& teacher, bool IsStopExam,
                                int iOrderID) {
    KwCommitted("KW_SaveWeiGuiStuInfo", [&] {
        const std::string reg = Table("tGetOutOfLineStudent");
        // Removing the old entry first leaves one violation per examinee and module: a second
        // report replaces the first and does not stand beside it.
        KwExecute({"delete from " + reg + " where PermitCardID=? and OrderID=?", {strNo, iOrderID}});
        // The nested name and value pairs form a JSON object and feed the :name placeholders; the
        // flat lists form arrays and feed the ? placeholders in order. The two styles are not
        // mixed within one statement.
        if (KwExecute({"insert into " + reg +
                           " (PermitCardID,FactNo,FactDescription,tagtime,teachername,IsStopExam,OrderID) "
                           "values(:PermitCardID,:FactNo,:FactDescription,:tagtime,:teachername,:IsStopExam,:"
                           "OrderID)",
                       {{"PermitCardID", strNo},
                        {"FactNo", FactNo},
                        {"FactDescription", FactDescription},
                        {"tagtime", TagTime},
                        {"teachername", teacher},
                        {"IsStopExam", IsStopExam},
                        {"OrderID", iOrderID}}}) < 0)
            return;
        // Reached when the insert did not report failure, so a failed insert sets no new mark on
        // the module row or on the examinee.
        if (KwExecute({"update " + Table("tStuInfoSpecialty") +
                           " set isweigui=1 where PermitCardID=? and OrderID=?",
                       {strNo, iOrderID}}) < 0)
            return;
        // Matched by card number alone, so the mark covers the examinee as a whole, whatever
        // module the violation was in.
        KwExecute({"update " + Table("tStuInfo") + " set isweigui=1 where PermitCardID=?", {strNo}});
    });
}

void TBAL::KW_CancelWeiGuiStuInfo(const std::string& strNo, const std::string& TagTime, int iOrderID) {
    KwCommitted("KW_CancelWeiGuiStuInfo", [&] {
        const std::string reg = Table("tGetOutOfLineStudent");
        // The entry must be copied before the delete below, since the select reads the row that
        // the delete removes. The copy keeps the original tagtime and puts the TagTime argument
        // into CancelTime; IsStopExam is not among the copied columns.
        KwExecute({"insert into " + Table("tGetOutOfLineStudentCancel") +
                       " (PermitCardID,FactNo,FactDescription,tagtime,teachername,OrderID,CancelTime) select "
                       "PermitCardID,FactNo,FactDescription,tagtime,teachername,OrderID,:CancelTime from " +
                       reg + " where PermitCardID=:PermitCardID and OrderID=:OrderID",
                   {{"CancelTime", TagTime}, {"PermitCardID", strNo}, {"OrderID", iOrderID}}});
        KwExecute({"delete from " + reg + " where PermitCardID=? and OrderID=?", {strNo, iOrderID}});
        // The marks are taken back in the order in which they were set, module row first. A
        // negative result here leaves the examinee's own mark as it was.
        if (KwExecute({"update " + Table("tStuInfoSpecialty") +
                           " set isweigui=0 where PermitCardID=? and OrderID=?",
                       {strNo, iOrderID}}) < 0)
            return;
        KwExecute({"update " + Table("tStuInfo") + " set isweigui=0 where PermitCardID=?", {strNo}});
    });
}

void TBAL::KW_SaveBukaoStuInfo(const std::string& strNo, int FactNo, const std::string& FactDescription,
                               const std::string& TagTime, const std::string& teacher, int KcId,
                               int iOrderID) {
    KwCommitted("KW_SaveBukaoStuInfo", [&] {
        const std::string reg = Table("tMakeupExamStudent");
        // The session is part of the key here, unlike in the violation register, so make-up
        // entries of one examinee in different sessions stand side by side and just a repeat for
        // the same session and module is replaced.
        KwExecute({"delete from " + reg + " where PermitCardID=? and KcID=? and OrderID=?",
                   {strNo, KcId, iOrderID}});
        if (KwExecute(
                {"insert into " + reg +
                     " (PermitCardID,FactNo,FactDescription,tagtime,teachername,KcId,OrderID) "
                     "values(:PermitCardID,:FactNo,:FactDescription,:tagtime,:teachername,:KcId,:OrderID)",
                 {{"PermitCardID", strNo},
                  {"FactNo", FactNo},
                  {"FactDescription", FactDescription},
                  {"tagtime", TagTime},
                  {"teachername", teacher},
                  {"KcId", KcId},
                  {"OrderID", iOrderID}}}) < 0)
            return;
        // The mark carries the reason number and is not a plain 0 or 1: FactNo 3 writes
        // IsMakeupExam 3 in the module row and then in the examinee row. A FactNo of 0 therefore
        // writes the mark as 0.
        if (KwExecute({"update " + Table("tStuInfoSpecialty") +
                           " set IsMakeupExam=? where PermitCardID=? and KcID=? and OrderID=?",
                       {FactNo, strNo, KcId, iOrderID}}) < 0)
            return;
        KwExecute(
            {"update " + Table("tStuInfo") + " set IsMakeupExam=? where PermitCardID=?", {FactNo, strNo}});
    });
}

void TBAL::KW_SaveHandPaperLog(const std::string& strNo, int HandType, const std::string& dt,
                               const std::string& OpAccount, int iStuExamType) {
    KwCommitted("KW_SaveHandPaperLog", [&] {
        const std::string reg = Table("tHandPaperLog");
        // The card number is the whole key, so the log keeps the latest hand-in of an examinee,
        // whatever the session.
        KwExecute({"delete from " + reg + " where PermitCardID=?", {strNo}});
        KwExecute({"insert into " + reg +
                       " (PermitCardID,HandPaperType,TagTime,OpAccount,StuExamType) "
                       "values(:PermitCardID,:HandPaperType,:TagTime,:OpAccount,:StuExamType)",
                   {{"PermitCardID", strNo},
                    {"HandPaperType", HandType},
                    {"TagTime", dt},
                    {"OpAccount", OpAccount},
                    {"StuExamType", iStuExamType}}});
        // Whoever has handed in was present, so an earlier absence mark is taken off the examinee
        // row. The module rows are not changed here.
        KwExecute({"update " + Table("tStuInfo") + " set isabsent=0 where PermitCardID=?", {strNo}});
    });
}

namespace {

// The keys must match the placeholder names in kAddTimeValues letter for letter. Both writers of
// added time bind through this object, so a new column needs its key here and its name in both
// constants.
TBAL::Json AddTimeParams(const std::string& strNo, int KcID, int AddTimeType,
                         const std::string& AddTimeReason, const std::string& TagTime,
                         const std::string& OpAccount, int ReqAddTime, int AddTime, int AddTimeActual) {
    return {{"PermitCardID", strNo},          {"KcID", KcID},       {"AddTimeType", AddTimeType},
            {"AddTimeReason", AddTimeReason}, {"TagTime", TagTime}, {"OpAccount", OpAccount},
            {"ReqAddTime", ReqAddTime},       {"AddTime", AddTime}, {"AddTimeActual", AddTimeActual}};
}

// Column list and value list both end without a closing bracket so that the caller can extend
// them. Added time on its own appends ")" to each; a group unlock appends ",GrpUnlockAutoID)" to
// the first and ",0)" to the second. What is added to one list must have its counterpart in the
// other.
constexpr const char* kAddTimeInsert =
    " (PermitCardID,KcID,AddTimeType,AddTimeReason,TagTime,OpAccount,ReqAddTime,AddTime,AddTimeActual";
constexpr const char* kAddTimeValues =
    " values(:PermitCardID,:KcID,:AddTimeType,:AddTimeReason,:TagTime,:OpAccount,:ReqAddTime,:AddTime,:"
    "AddTimeActual";

}  // namespace

void TBAL::KW_SaveAddTimeInfo(const std::string& strNo, int KcID, int AddTimeType,
                              const std::string& AddTimeReason, const std::string& TagTime,
                              const std::string& OpAccount, int ReqAddTime, int AddTime, int AddTimeActual) {
    KwCommitted("KW_SaveAddTimeInfo", [&] {
        // The examinee row takes AddTimeActual and is overwritten, not added to: a grant of 5
        // followed by one of 10 leaves 10, so the caller has to pass the total if grants should
        // add up. The log row keeps the requested, granted and actual figures of each call.
        KwExecute({"update " + Table("tStuInfo") +
                       " set AddTime=:AddTime  where PermitCardID=:PermitCardID and NewKcID=:NewKcID",
                   {{"AddTime", AddTimeActual}, {"PermitCardID", strNo}, {"NewKcID", KcID}}});
        KwExecute({"insert into " + Table("tAddTimeLog") + kAddTimeInsert + ")" + kAddTimeValues + ")",
                   AddTimeParams(strNo, KcID, AddTimeType, AddTimeReason, TagTime, OpAccount, ReqAddTime,
                                 AddTime, AddTimeActual)});
    });
}

bool TBAL::KW_SaveGrpUnlockInfo(const std::string& strNo, int KcID, int iUnlockType, int iUnlockGroupID,
                                const std::string& /*strUnlockGroupName*/, int AddTimeType,
                                const std::string& AddTimeReason, const std::string& TagTime,
                                const std::string& OpAccount, int ReqAddTime, int AddTime,
                                int AddTimeActual) {
    // No transaction is opened here, unlike in the KwCommitted registers. A false result can
    // therefore come after the unlock row, or even the added time, has been written, and a caller
    // that repeats the call may add a second row.
    if (!FADOCon) return false;
    auto trace = [&](const std::string& text) {
        if (!FLog) return;
        try {
            FLog->Debug("TBAL.KW_SaveGrpUnlockInfo ERROR QXDEBUG: ", text);
        } catch (const std::exception&) {
            // A trace that cannot be written changes nothing.
        }
    };
    // The largest number of the examinee's rows in a register; nullopt (with its trace) when it
    // cannot be read.
    auto maxId = [&](const std::string& sql, const char* nilText,
                     const char* emptyText) -> std::optional<int64_t> {
        // Gives back the number of the row inserted just before. This holds as long as the numbers
        // grow and no one else inserts for the same examinee in between.
        std::string errMsg;
        int err = 0;
        DataSet ds = Query({sql, {strNo}}, err, errMsg);
        if (!ds) {
            trace(nilText);
            return std::nullopt;
        }
        // MAX over no rows still yields one row, holding null, so the emptiness test alone would
        // not notice that the insert left nothing behind.
        if (ds->IsEmpty() || ds->Fields(0).IsNull()) {
            trace(emptyText);
            return std::nullopt;
        }
        return ds->Fields(0).AsLargeInt();
    };
    try {
        // AddTimeAutoID starts as 0, meaning no added time belongs to this unlock; the last
        // statement replaces it when there is some.
        KwExecute(
            {"insert into tQuestGrpUnlockLog (PermitCardID,KcID,UnlockType,TagTime,OpAccount,UnlockGroup,"
             "AddTimeAutoID) values(:PermitCardID,:KcID,:UnlockType,:TagTime,:OpAccount,:UnlockGroup,0)",
             {{"PermitCardID", strNo},
              {"KcID", KcID},
              {"UnlockType", iUnlockType},
              {"TagTime", TagTime},
              {"OpAccount", OpAccount},
              {"UnlockGroup", iUnlockGroupID}}});
        const auto unlockId = maxId(
            "select MAX(GrpUnlockAutoID) AS MAXGrpUnlockAutoID from tQuestGrpUnlockLog where PermitCardID=?",
            "查询tQuestGrpUnlockLog失败", "插入tQuestGrpUnlockLog失败");
        if (!unlockId) return false;
        // An unlock without requested time ends here with its link at 0, and neither the
        // examinee's AddTime nor the added-time log is touched. The test is on the request, so
        // AddTimeActual is ignored in this case.
        if (ReqAddTime == 0) return true;
        KwExecute({"update " + Table("tStuInfo") +
                       " set AddTime=:AddTime  where PermitCardID=:PermitCardID and NewKcID=:NewKcID",
                   {{"AddTime", AddTimeActual}, {"PermitCardID", strNo}, {"NewKcID", KcID}}});
        const std::string addLog = Table("tAddTimeLog");
        // The added-time row gets GrpUnlockAutoID 0 and keeps it. The two logs are tied from the
        // unlock side, through the update below.
        KwExecute({"insert into " + addLog + kAddTimeInsert + ",GrpUnlockAutoID)" + kAddTimeValues + ",0)",
                   AddTimeParams(strNo, KcID, AddTimeType, AddTimeReason, TagTime, OpAccount, ReqAddTime,
                                 AddTime, AddTimeActual)});
        const auto addId =
            maxId("select MAX(AddTimeAutoID) AS MAXAddTimeAutoID from  " + addLog + " where PermitCardID=?",
                  "查询tAddTimeLog失败", "插入tAddTimeLog失败");
        if (!addId) return false;
        // With unlock row 12 and added-time row 40, row 12 receives AddTimeAutoID 40. This comes
        // last because both numbers are known only after both inserts.
        KwExecute(
            {"update tQuestGrpUnlockLog set AddTimeAutoID=:AddTimeAutoID where "
             "GrpUnlockAutoID=:GrpUnlockAutoID",
             {{"AddTimeAutoID", *addId}, {"GrpUnlockAutoID", *unlockId}}});
        return true;
    } catch (const std::exception& e) {
        WriteLog(FLog, lt_Error, "TBAL.KW_SaveGrpUnlockInfo", e.what());
        return false;
    }
}

void TBAL::KW_SaveDoErrorsStuInfo(const std::string& strNo, int ErrCodeID, const std::string& ErrDescription,
                                  const std::string& TagTime, const std::string& teacher,
                                  const std::string& destIP) {
    // Appends without removing anything first, so repeated exceptions of one examinee pile up as
    // separate rows. No mark is set on the examinee.
    KwCommitted("KW_SaveDoErrorsStuInfo", [&] {
        KwExecute({"insert into " + Table("tExceptionStudent") +
                       " (PermitCardID,ErrCodeID,ErrDescription,TagTime,IpAddr,TeacherName) "
                       "values(:PermitCardID,:ErrCodeID,:ErrDescription,:TagTime,:IpAddr,:TeacherName)",
                   {{"PermitCardID", strNo},
                    {"ErrCodeID", ErrCodeID},
                    {"ErrDescription", ErrDescription},
                    {"TagTime", TagTime},
                    {"IpAddr", destIP},
                    {"TeacherName", teacher}}});
    });
}

void TBAL::KW_SaveStudentLockInfo(const std::string& strNo, int KcID, int OpType, const std::string& Reason,
                                  const std::string& OpTime, const std::string& OpAccount,
                                  const std::string& IP) {
    // Records the operation and nothing else: locking and unlocking both arrive as an OpType, and
    // the examinee row is left unchanged.
    KwCommitted("KW_SaveStudentLockInfo", [&] {
        KwExecute({"insert into " + Table("tStudentLockLog") +
                       " (PermitCardID,KcID,IP,OpType,OpTime,OpAccount,Reason) "
                       "values(:PermitCardID,:KcID,:IP,:OpType,:OpTime,:OpAccount,:Reason)",
                   {{"PermitCardID", strNo},
                    {"KcID", KcID},
                    {"IP", IP},
                    {"OpType", OpType},
                    {"OpTime", OpTime},
                    {"OpAccount", OpAccount},
                    {"Reason", Reason}}});
    });
}

void TBAL::KW_SavetSingleExamLog(const std::string& strNo, int KcID, int /*OpType*/,
                                 const std::string& Reason, const std::string& OpTime,
                                 const std::string& OpAccount, const std::string& ExamModule,
                                 const std::string& ExamModuleName, int DelTime, int ExamType,
                                 const std::string& AuthCode, bool breexam) {
    KwCommitted("KW_SavetSingleExamLog", [&] {
        // ExamModule goes into the log exactly as received, commas included; it is split further
        // down just for the module marks.
        KwExecute(
            {"insert into tSingleExamLog "
             "(kcid,PermitCardID,TagTime,OpAccount,ExamModule,ExamModuleName,DelTime,"
             "ExamType,AuthCode,Reason,reexam) values(:kcid,:PermitCardID,:TagTime,:OpAccount,:ExamModule,"
             ":ExamModuleName,:DelTime,:ExamType,:AuthCode,:Reason,:reexam)",
             {{"kcid", KcID},
              {"PermitCardID", strNo},
              {"TagTime", OpTime},
              {"OpAccount", OpAccount},
              {"ExamModule", ExamModule},
              {"ExamModuleName", ExamModuleName},
              {"DelTime", DelTime},
              {"ExamType", ExamType},
              {"AuthCode", AuthCode},
              {"Reason", Reason},
              {"reexam", breexam}}});
        KwExecute({"update " + Table("tStuInfo") + " set SingleExam=1 where PermitCardID=?", {strNo}});
        const std::string specialty = Table("tStuInfoSpecialty");
        // Marks each listed module within the same transaction as the log row. "1, 3,x" marks
        // orders 1 and 3: trimming accepts the blank before 3, and x is passed over without
        // failing the rest.
        for (const std::string& item : SplitStrict(ExamModule, ',')) {
            // An item that is not a module number marks nothing.
            const auto order = tryStrToInt64(Trim(item));
            if (!order) continue;
            KwExecute({"update " + specialty + " set SingleExam=1 where PermitCardID=? and OrderID=?",
                       {strNo, *order}});
        }
    });
}

int TBAL::KW_SaveStuChangeKchLog(int OpType, int kcid, const std::string& PermitCardID,
                                 const std::string& Oldkchid, const std::string& TagTime,
                                 const std::string& OpAccount) {
    // Callers tell the outcomes apart by number: -1 without an access object, -4 when the
    // statement threw, 0 otherwise. A single insert needs no transaction of its own.
    if (!FADOCon) return -1;
    try {
        KwExecute(
            {"insert into tStuChangeKchLog (OpType,kcid,PermitCardID,Oldkchid,TagTime,OpAccount) "
             "values(:OpType,:kcid,:PermitCardID,:Oldkchid,:TagTime,:OpAccount)",
             {{"OpType", OpType},
              {"kcid", kcid},
              {"PermitCardID", PermitCardID},
              {"Oldkchid", Oldkchid},
              {"TagTime", TagTime},
              {"OpAccount", OpAccount}}});
        return 0;
    } catch (const std::exception& e) {
        WriteLog(FLog, lt_Error, "TBAL.KW_SaveStuChangeKchLog", e.what());
        return -4;
    }
}

void TBAL::Kw_SaveStuSignInfoToDb(const std::string& strNo, int KcID, const std::string& sSignIn,
                                  const std::string& sSignTime, int iSignType) {
    if (!FADOCon) return;
    try {
        // Both card number and session must match, so a sign-in for a session the examinee has
        // since been moved out of changes nothing. The missing row is not reported.
        KwExecute({"update " + Table("tStuInfo") +
                       " set SignIn=?,SignTime=?,SignType=? where PermitCardID=? and newkcid=?",
                   {sSignIn, sSignTime, iSignType, strNo, KcID}});
    } catch (const std::exception& e) {
        WriteLog(FLog, lt_Error, "TBAL.Kw_SaveStuSignInfoToDb", e.what());
    }
}

void TBAL::Kw_SaveStuSignInfoToDb2(const std::string& strNo, int KcID, const std::string& sSignIn,
                                   const std::string& sSignTime, int iSignType, const std::string& sSeatNo) {
    if (!FADOCon) return;
    try {
        // Type -1 stores the seat alone and leaves an existing sign-in intact. Any other type
        // writes seat and sign-in together, so an empty sSeatNo then clears the stored seat.
        if (iSignType == -1)
            KwExecute({"update " + Table("tStuInfo") + " set Seat2=? where PermitCardID=? and newkcid=?",
                       {sSeatNo, strNo, KcID}});
        else
            KwExecute({"update " + Table("tStuInfo") +
                           " set Seat2=?,SignIn=?,SignTime=?,SignType=? where PermitCardID=? and newkcid=?",
                       {sSeatNo, sSignIn, sSignTime, iSignType, strNo, KcID}});
    } catch (const std::exception& e) {
        // Failures stop at the log, so the caller cannot see that the sign-in was not stored.
        WriteLog(FLog, lt_Error, "TBAL.Kw_SaveStuSignInfoToDb2", e.what());
    }
}

}  // namespace qx
