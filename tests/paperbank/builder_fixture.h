#pragma once
// A paper builder wired to a bank made from the repository's sample source, as the waiting
// controller wires it: business layer, cipher service, configuration, log, table map, package
// record and a session state of its own.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "base/clock.h"
#include "files/crypto/encrypt_factory.h"
#include "fixtures/sample_bank.h"
#include "model/config/qx_config.h"
#include "model/config/table_info.h"
#include "model/config/tk_config_info.h"
#include "model/services/random_source.h"
#include "model/services/session_state.h"
#include "model/support/recording_log.h"
#include "paperbank/bal.h"
#include "paperbank/builder_paper.h"
#include "paperbank/builder_paper_rtf.h"
#include "paperbank/support/installed_random.h"
#include "paperbank/support/test_db.h"
#include "platform/storage/file_system.h"
#include "platform/storage/temp_files.h"

namespace qxtest {

// Opens the builder's own steps to the tests.
class TestBuilder : public qx::TBuilderPaper {
public:
    using TBuilderPaper::DoGetClassifyInfo;
    using TBuilderPaper::GetCompagesQuestion;
    using TBuilderPaper::GetExternalQuestion;
    using TBuilderPaper::GetOperationQuestion;
    using TBuilderPaper::GetPaperMode;
    using TBuilderPaper::GetRelationOpQuestion;
    using TBuilderPaper::GetSimpleQuestion;
    using TBuilderPaper::GetSubjectiveQuestion;
    using TBuilderPaper::QuestionKey;
    using TBuilderPaper::TBuilderPaper;
};

inline nlohmann::json SampleSource() {
    return qx::LoadSampleBankSource(std::string(QX_SOURCE_DIR) + "/share/sample/bank/sample_bank.json");
}

class SampleBankTest : public ::testing::Test {
protected:
    // Makes the bank from source (changed by the test beforehand when it needs to) and wires the
    // builder to it.
    void MakeBank() {
        const std::string file = dir.file("bank.db");
        qx::MakeSampleBank(qx::platform::TempFiles(), source, file, map, *factory);
        db = OpenDatabase(file);
        bal = std::make_shared<qx::TBAL>(qx::Clock());
        bal->SetDBAccess(db);
        bal->SetDB_TableInfo(&map);
        Wire(builder);
    }

    // Hands a builder the bank and the fixture's services.
    void Wire(qx::TBuilderPaper& b) {
        b.Set_Bal(bal);
        b.Set_Encrypt(factory);
        b.Set_QXConfig(&config);
        b.Set_LogService(log);
        b.Set_DB_TableInfo(&map);
        qx::TTKData tk;
        tk.Encrypt = "AES";
        tk.BaseKey = "PK@&RW";
        b.Set_TK_DATA_Info(tk);
    }

    // Runs a statement on the bank, to shape a case the source cannot express.
    void Exec(const std::string& sql) { db->ExecuteSql(sql); }

    // The package's paper type (1 and 2: interpretation papers).
    void SetPackagePaperType(int paperType) {
        auto tk = std::make_shared<qx::TTkConfigInfo>(factory.get());
        tk->PaperType = paperType;
        session.g_LocalParam.SetTkConfigInfo(tk);
    }

    std::string Encipher(const std::string& plain, const std::string& key) {
        int32_t err = 0;
        return factory->Encrypt(qx::CN_Encrypt_AES, plain, key, err);
    }

    bool Logged(const std::string& type, const std::string& text) const {
        for (const auto& l : log->lines)
            if (l.type == type && l.text == text) return true;
        return false;
    }

    void TearDown() override { qx::SetRandomSource(nullptr); }

    nlohmann::json source = SampleSource();
    TempDir dir;
    qx::TDB_TableInfo map{dir.path()};
    std::shared_ptr<qx::TEncryptFactory> factory = std::make_shared<qx::TEncryptFactory>();
    qx::TQXConfig config{factory.get(), dir.path(), qx::platform::FileSystem(), qx::Clock()};
    std::shared_ptr<qx::test::RecordingLog> log = std::make_shared<qx::test::RecordingLog>();
    qx::TSessionState session;
    qx::test::InstalledRandom installedRandom;
    TestBuilder builder{session, session.Run(), installedRandom};
    std::shared_ptr<qx::IDBAccess> db;
    std::shared_ptr<qx::TBAL> bal;
};

}  // namespace qxtest
