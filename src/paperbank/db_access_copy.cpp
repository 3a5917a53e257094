// Row-by-row copy of one table between two databases.
#include <vector>

#include "base/exception_text.h"
#include "base/strings.h"
#include "paperbank/db_access_sqlite.h"
#include "paperbank/sql_dialect.h"
#include "platform/platform_log.h"

namespace qx {
namespace {

// A failure of one step with its code.
struct CopyFailure {
    // Becomes the caller's ErrCode: the handler at the end of CopyTableByName stores it there and
    // then rolls the target back.
    int code;
};

nlohmann::json keyValue(const TValue& v) {
    switch (v.kind()) {
    case TValue::Kind::Integer: return v.integer();
    case TValue::Kind::Float: return v.real();
    case TValue::Kind::Text: return v.text();
    default: throw CopyFailure{-7};  // null is matched in the text, a large object cannot be a key
    }
}

}  // namespace

int CopyTableByName(IDBAccess* source, IDBAccess* target, const std::string& DTName,
                    const std::string& FilterField, int RepeatDealType, const TProgressFunc& GetCallback,
                    int& ErrCode) {
    ErrCode = 0;
    // A missing access object returns 0 with ErrCode still 0, so the caller sees no error code for
    // it.
    if (!source || !target) return 0;

    std::vector<std::string> keys;
    // Blank parts are dropped: "A, ,B" gives the keys A and B.
    for (const std::string& part : SplitStrict(FilterField, ',')) {
        std::string k = Trim(part);
        if (!k.empty()) keys.push_back(std::move(k));
    }
    if (RepeatDealType != 3 && keys.empty()) {
        ErrCode = -2;
        return 0;
    }

    // Kept apart from the main try: when no transaction was begun here, the rollback at the end
    // must not run, as it could undo one the caller has open.
    try {
        if (!target->BeginTrans()) {
            ErrCode = -1;
            return 0;
        }
    } catch (...) {
        platform::log(lt_Error, "CopyTableByName", DTName + " not copied: " + CurrentExceptionText());
        ErrCode = -1;
        return 0;
    }

    int appended = 0;
    try {
        std::string table;
        try {
            table = QuoteJetIdentifier(DTName);
        } catch (const EDatabaseError&) {
            throw CopyFailure{-3};
        }
        const std::string selectAll = " select *  from " + table;
        int code = 0;
        std::unique_ptr<TDataSet> src = source->QueryBySql(selectAll, nullptr, code);
        if (!src) throw CopyFailure{-3};
        std::unique_ptr<TDataSet> dst = target->QueryBySql(selectAll, nullptr, code);
        if (!dst) throw CopyFailure{-4};

        // The delete runs inside the transaction, so the empty-source check below can still fail
        // with -5 and the rollback brings the old rows back.
        if (RepeatDealType == 3 && !dst->IsEmpty()) {
            target->ExecuteSql("delete from " + table, nullptr, code);
            if (code != 0) throw CopyFailure{code};
        }
        if (src->IsEmpty()) throw CopyFailure{-5};
        std::vector<int> keyIndex;
        for (const std::string& k : keys) {
            const int i = src->FieldIndex(k);
            if (i < 0) throw CopyFailure{-6};
            keyIndex.push_back(i);
        }

        const int total = src->RecordCount();
        int row = 0;
        // The key lookup queries the target again for each row, so rows posted earlier in this run
        // count as well: with type 3 and keys, the second of two source rows sharing a key is
        // skipped.
        for (src->First(); !src->Eof(); src->Next()) {
            ++row;
            if (GetCallback) {
                bool cancel = false;  // the copy runs to its end
                GetCallback("数据复制进度..", row, total, cancel);
            }
            // The emptied target has no rows to match when there are no keys: every row goes in.
            if (!(RepeatDealType == 3 && keys.empty())) {
                std::string condition;
                nlohmann::json values = nlohmann::json::array();
                for (int i : keyIndex) {
                    const TValue& v = src->Fields(i).Value();
                    condition += " and " + QuoteJetIdentifier(src->FieldDefs()[static_cast<size_t>(i)].Name);
                    // In SQL "= null" matches nothing, so a null key part is written as "is null"
                    // and adds no value. For keys A = 5 and B null the text tests A = ? and B is
                    // null, with the values [5].
                    if (v.IsNull()) {
                        condition += " is null";
                    } else {
                        condition += " = ?";
                        values.push_back(keyValue(v));
                    }
                }
                std::unique_ptr<TDataSet> match = target->QueryBySql(
                    " select *  from " + table + " where 1 = 1  " + condition, values, code);
                if (!match) throw CopyFailure{-7};
                // Tested before RepeatDealType, so an ambiguous key fails with -10 for types 1 and
                // 2 and for the skipping types alike.
                if (match->RecordCount() > 1) throw CopyFailure{-10};
                if (match->RecordCount() == 1) {
                    if (RepeatDealType == 1) throw CopyFailure{-8};
                    if (RepeatDealType != 2) continue;
                    // Reuses the condition and values of the lookup, so exactly the one matched
                    // row goes.
                    target->ExecuteSql("delete from " + table + " where 1 = 1  " + condition, values, code);
                    if (code != 0) throw CopyFailure{-9};
                }
            }
            dst->Append();
            // Values are paired by position, not by name: both tables need the same column order.
            for (int i = 0; i < src->FieldCount(); ++i) dst->Fields(i).SetValue(src->Fields(i).Value());
            dst->Post();
            ++appended;
        }
        target->CommitTrans();
        return appended;
    } catch (const CopyFailure& f) {
        ErrCode = f.code;
    } catch (...) {
        ErrCode = -1;
        platform::log(lt_Error, "CopyTableByName", DTName + " not copied: " + CurrentExceptionText());
    }
    // Has its own try so that a failing rollback is logged and the ErrCode set above still reaches
    // the caller.
    try {
        target->RollBackTrans();
    } catch (...) {
        platform::log(lt_Error, "CopyTableByName", DTName + " not rolled back: " + CurrentExceptionText());
    }
    return 0;
}

}  // namespace qx
