// The bank registration: CreateDBAccess makes a new, unconnected access object on every call,
// and the services of the libraries below are installed with it.
#include "paperbank/service_registration_bank.h"
#include "common/process_services.h"

#include "model/services/session_state.h"
#include "paperbank/data_set.h"
#include "paperbank/db_access.h"

#include <gtest/gtest.h>

namespace qx {
namespace {

TEST(BankRegistration, CreateDBAccessMakesANewObjectEveryCall) {
    TSessionState session;
    TQXPubLibOptions o = qx::test::ProcessServiceOptions();
    o.appPath = "/nonexistent/app";
    o.session = [s = &session]() -> qx::TSessionState& { return *s; };
    o.way = [s = &session]() -> const qx::TRunWaySetting& { return s->Run(); };
    TQXPubLib lib(o);
    EXPECT_EQ(lib.CreateDBAccess(0), nullptr);  // nothing installed yet
    RegisterBankServices(lib, qx::Clock());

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

}  // namespace
}  // namespace qx
