#pragma once
// What the start-up tests share: the application object, a private program folder, an e-paper
// session of their own and the data module made with recording platform fakes.
#include "base/clock.h"
#include "files/crypto/encrypt_factory.h"
#include "link/datamodule/dm_main.h"
#include "model/config/qx_config.h"
#include "model/services/message_presenter.h"
#include "model/services/session_state.h"
#include "platform/input/hot_keys.h"
#include "platform/process/processes.h"
#include "platform/system/lockdown.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <filesystem>
#include <memory>
#include <string>

namespace qx::test {

QApplication& App();

class StartupTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // The data module of the e-paper run (made once per test).
    TdmMain* dm();
    // What the windows under test are given to reach it: the data module once made, else none.
    TDataModuleRef dmRef() {
        return [this] { return m_dm.get(); };
    }
    // A session's way is settled once: a test of another way than the launcher's practice starts
    // over on a fresh session, set up as SetUp sets it (the examinee record is kept, what else the
    // test changed before is gone).
    void ResettleSession(TRunWay way, bool byLauncher);

    std::filesystem::path dir;  // program folder, with no config folder unless a test makes one
    TSessionState session;
    FakeClock clock{EncodeDateTime(2026, 12, 14, 9, 0, 0), 1000};
    platform::FakeHotKeys hotKeys;
    platform::FakeLockDown lockDown;
    platform::FakeProcesses processes;
    TAnswerLogState answerLog;
    TRecordingMessagePresenter presenter;
    TQXConfig config;          // the data module's, read from no file
    TEncryptFactory dmCipher;  // the data module's cipher service
    std::unique_ptr<TdmMain> m_dm;
    std::string appPath() const { return dir.string() + "/"; }
    // The sample practice paper the build makes.
    static std::string SamplePaper();
};

}  // namespace qx::test
