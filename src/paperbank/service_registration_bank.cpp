#include "paperbank/service_registration_bank.h"

#include "base/required.h"
#include "files/service_registration.h"
#include "model/config/table_info.h"
#include "paperbank/bal.h"
#include "paperbank/db_access.h"

#include "paperbank/data_set.h"

namespace qx {

void RegisterBankServices(TQXPubLib& lib, IClock& clock, platform::ILockDown& lockDown,
                          std::function<std::shared_ptr<TDB_TableInfo>()> tableNames) {
    Required(tableNames, "RegisterBankServices: tableNames");
    RegisterFilesServices(lib, lockDown);
    lib.InstallFactories([&clock, tableNames = std::move(tableNames)](TQXServiceFactories& f) {
        // The locator keeps three of them (question bank, exam affairs, photos), each unconnected
        // until the data module opens its database.
        f.Bal = [&clock, tableNames] {
            auto bal = std::make_shared<TBAL>(clock);
            try {
                bal->SetDB_TableInfo(tableNames());
            } catch (const std::exception& e) {
                bal->SetNoTableInfoReason(e.what());
            }
            return bal;
        };
        // A new factory for every object, released at once.
        f.DBAccess = [](int nDBAccessType) -> std::shared_ptr<IDBAccess> {
            // The factory takes one byte: a type outside it must not wrap round to a valid one.
            if (nDBAccessType < 0 || nDBAccessType > 255) throw EDatabaseError("Error dbType");
            TDBAccessFactory factory;
            return factory.CreateDBAccess(static_cast<uint8_t>(nDBAccessType));
        };
    });
}

}  // namespace qx
