// TBAL's frame: the three objects it works with, the statement runner and the failure log.
#include "paperbank/bal.h"

#include "base/strings.h"
#include "model/config/table_info.h"
#include "model/services/log_service.h"
#include "paperbank/data_set.h"
#include "paperbank/db_access.h"
#include "paperbank/sql_dialect.h"

namespace qx {

TBAL::~TBAL() = default;

std::shared_ptr<IDBAccess> TBAL::GetDBAccess() { return FADOCon; }

void TBAL::SetDBAccess(std::shared_ptr<IDBAccess> conTemp) { FADOCon = std::move(conTemp); }

TDB_TableInfo* TBAL::GetDB_TableInfo() { return FDB_TableInfo; }

void TBAL::SetDB_TableInfo(TDB_TableInfo* tableInfo) {
    // Releases a map held by an earlier shared call, so the raw pointer passed in must not depend
    // on that reference to stay alive.
    FDB_TableInfoRef.reset();
    FDB_TableInfo = tableInfo;
}

void TBAL::SetDB_TableInfo(std::shared_ptr<TDB_TableInfo> tableInfo) {
    // The pointer is taken before the move, which leaves tableInfo empty.
    FDB_TableInfo = tableInfo.get();
    FDB_TableInfoRef = std::move(tableInfo);
}

std::shared_ptr<ILogService> TBAL::GetLog() { return FLog; }

void TBAL::SetLog(std::shared_ptr<ILogService> Value) { FLog = std::move(Value); }

TDB_TableInfo& TBAL::requiredMap() const {
    if (!FDB_TableInfo)
        throw EDatabaseError(FTableMapError.empty() ? std::string("TBAL: no table-name map was given")
                                                    : FTableMapError);
    return *FDB_TableInfo;
}

std::string TBAL::GetTableNameByQuestionType(int questionType) {
    // Kind 8 has to be tested first, as the range below includes it. Kinds outside 1 to 10 return
    // empty without asking for the map, so they do not raise even when none is set.
    if (questionType == 8) return requiredMap().tSubjectiveStoreRoom();
    if (questionType >= 1 && questionType <= 10) return requiredMap().tStoreRoom();
    return {};
}

std::string TBAL::Table(const char* logical) {
    const std::string name = requiredMap().ReadProperty(logical);
    // Refused before quoting, so no statement is built around an empty table name.
    if (name.empty()) throw EDatabaseError(std::string("No table name for ") + logical);
    return QuoteJetIdentifier(name);
}

IBAL::DataSet TBAL::Query(const TStatement& st, int& ErrCode, std::string& errMsg) {
    ErrCode = 0;
    errMsg.clear();
    if (!FADOCon) {
        errMsg = "No database access object";
    } else {
        // The raising form, caught here, so that the reason reaches the failure line.
        try {
            // A null data set counts as a failure too: it falls through to the shared exit below,
            // which sets ErrCode to -1, as a missing access object and a caught exception do.
            if (DataSet ds = FADOCon->QueryBySql(st.sql, st.params)) return ds;
            errMsg = "The query returned no data set";
        } catch (const std::exception& e) {
            errMsg = e.what();
        }
    }
    ErrCode = -1;
    return nullptr;
}

IBAL::DataSet TBAL::QueryOrRaise(const TStatement& st, int& ErrCode) {
    std::string errMsg;
    DataSet ds = Query(st, ErrCode, errMsg);
    // ErrCode is already -1 when this raises, so the caller's handler can still read it.
    if (!ds) throw EDatabaseError(errMsg);
    return ds;
}

std::string TBALPublicHelper::GenerateKey(const std::string& basekey, const std::string& saltID,
                                          const std::string& /*cryptset*/) {
    // Only the salt is trimmed; blanks in basekey stay, so "AB " with " 7 " gives "AB 7".
    return basekey + Trim(saltID);
}

}  // namespace qx
