// The bank registration: CreateDBAccess makes a new, unconnected access object on every call,
// the business access objects take the caller's table-name map, and the services of the
// libraries below are installed with it.
#include "paperbank/service_registration_bank.h"
#include "common/process_services.h"

#include "model/config/ini_reader_writer.h"
#include "model/config/table_info.h"
#include "model/services/session_state.h"
#include "paperbank/bal.h"
#include "paperbank/data_set.h"
#include "paperbank/db_access.h"
#include "platform/system/lockdown.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

namespace qx {
namespace {

TEST(BankRegistration, CreateDBAccessMakesANewObjectEveryCall) {
    TSessionState session;
    TQXPubLibOptions o = qx::test::ProcessServiceOptions();
    o.appPath = "/nonexistent/app";
    o.session = [s = &session]() -> qx::TSessionState& { return *s; };
    o.way = [s = &session]() -> const qx::TRunRules& { return s->Run(); };
    TQXPubLib lib(o);
    EXPECT_EQ(lib.CreateDBAccess(0), nullptr);  // nothing installed yet
    RegisterBankServices(lib, qx::Clock(), qx::platform::LockDown(),
                         [] { return std::make_shared<TDB_TableInfo>("/nonexistent/app"); });

    std::shared_ptr<IDBAccess> a = lib.CreateDBAccess(0);
    std::shared_ptr<IDBAccess> b = lib.CreateDBAccess(0);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(a, b);
    EXPECT_FALSE(a->IsActive());

    // Types the factory does not make raise, as the factory does; none wraps round to type 0.
    for (int type : {1, 2, 255, 256, -1}) EXPECT_THROW(lib.CreateDBAccess(type), EDatabaseError) << type;

    EXPECT_NE(lib.GetEncrypt(), nullptr);
    EXPECT_NE(lib.GetCompressFactory(), nullptr);
}

TQXPubLibOptions bankRegistrationOptions(TSessionState& session) {
    TQXPubLibOptions o = qx::test::ProcessServiceOptions();
    o.appPath = "/nonexistent/app";
    o.session = [s = &session]() -> qx::TSessionState& { return *s; };
    return o;
}

// Every access object the locator makes names its tables by the one map the caller hands; one
// made while the map cannot be had refuses its statements with the reason, and a registration
// without a map is refused at once.
TEST(BankRegistration, EveryAccessObjectTakesTheMapItsCallerHands) {
    TSessionState session;
    TQXPubLib lib(bankRegistrationOptions(session));
    auto map = std::make_shared<TDB_TableInfo>("/nonexistent/app");
    int asked = 0;
    RegisterBankServices(lib, qx::Clock(), qx::platform::LockDown(), [&] {
        ++asked;
        return map;
    });
    for (const std::shared_ptr<IBAL>& bal : {lib.GetTKBal(), lib.GetKWBal(), lib.GetKWPhotoBal()}) {
        ASSERT_NE(bal, nullptr);
        EXPECT_EQ(bal->GetDB_TableInfo(), map.get());
    }
    EXPECT_EQ(asked, 3);

    TSessionState otherSession;
    TQXPubLib unreadable(bankRegistrationOptions(otherSession));
    RegisterBankServices(
        unreadable, qx::Clock(), qx::platform::LockDown(), []() -> std::shared_ptr<TDB_TableInfo> {
            throw EIniError("the table-name map /p/config/tablename.ini cannot be read: bad entry");
        });
    auto bal = std::dynamic_pointer_cast<TBAL>(unreadable.GetTKBal());
    ASSERT_NE(bal, nullptr);
    EXPECT_EQ(bal->GetDB_TableInfo(), nullptr);
    try {
        (void)bal->GetTableNameByQuestionType(1);
        ADD_FAILURE() << "a statement ran without a map";
    } catch (const EDatabaseError& e) {
        EXPECT_STREQ(e.what(), "the table-name map /p/config/tablename.ini cannot be read: bad entry");
    }

    TSessionState thirdSession;
    TQXPubLib unbound(bankRegistrationOptions(thirdSession));
    EXPECT_THROW(RegisterBankServices(unbound, qx::Clock(), qx::platform::LockDown(), nullptr),
                 std::logic_error);
}

}  // namespace
}  // namespace qx
