/*
 * Checks how QX_LogStep records progress in an INI file and in the session state. The fixture
 * points the session at a file in a scratch folder, and the tests compare its whole text, so key
 * order and line ends count too. The last argument picks a main step (false) or a debug step
 * (true), and the settled run decides whether a step is written.
 */
#include "model/services/step_log.h"

#include "platform/support/scratch_dir.h"

#include <gtest/gtest.h>

namespace qx {
namespace {

class StepLogTest : public ::testing::Test {
protected:
    void SetUp() override {
        s.qx_sStepLogFile = d / "ksdstep.ini";
        s.qx_app_handle = 4242;
    }
    std::string file() { return test::readAll(s.qx_sStepLogFile); }

    test::ScratchDir d;
    TSessionState s;
};

TEST_F(StepLogTest, ExamRoomStepsWithAndWithoutTheAddress) {
    s.G_LocalIP = "192.168.1.23";
    QX_LogStep(s, s.Run(), 0, false);
    EXPECT_EQ(file(), "[KSD]\r\nSTEP=0\r\nhandle=4242\r\nTEST=0\r\n");
    QX_LogStep(s, s.Run(), 11, true);
    QX_LogStep(s, s.Run(), 30, false);  // the address is written only after step 30
    EXPECT_EQ(file(), "[KSD]\r\nSTEP=30\r\nhandle=4242\r\nTEST=0\r\nDEBUG=11\r\n");
    EXPECT_EQ(s.qx_step_current, 30);

    s.IsTesting = true;
    QX_LogStep(s, s.Run(), 50, false);
    EXPECT_EQ(file(), "[KSD]\r\nSTEP=50\r\nhandle=4242\r\nTEST=1\r\nDEBUG=11\r\nIP=192.168.1.23\r\n");
    QX_LogStep(s, s.Run(), 12, true);
    EXPECT_EQ(s.qx_step_current, 50);  // debug steps leave the main step alone
}

TEST_F(StepLogTest, NoAddressKnownWritesNoIp) {
    QX_LogStep(s, s.Run(), 50, false);
    EXPECT_EQ(file(), "[KSD]\r\nSTEP=50\r\nhandle=4242\r\nTEST=0\r\n");
}

TEST_F(StepLogTest, EpaperPathWritesOnlyDebugStepsWrittenBeforeItsFlagWasSet) {
    QX_LogStep(s, s.Run(), 1001, true);  // unit start-up, before the command line is read
    // Once the run is settled as Practice, steps 0, 60 and 1003 leave no trace, and
    // qx_step_current stays 0 although 60 was passed in.
    s.SettleRun(qx::TRunWay::Practice, false);
    QX_LogStep(s, s.Run(), 0, false);
    QX_LogStep(s, s.Run(), 60, false);
    QX_LogStep(s, s.Run(), 1003, true);
    EXPECT_EQ(file(), "[KSD]\r\nDEBUG=1001\r\n");
    EXPECT_EQ(s.qx_step_current, 0);

    // The offline exam pack (a run of its own, on the same file) logs its steps.
    TSessionState pack;
    pack.qx_sStepLogFile = s.qx_sStepLogFile;
    pack.qx_app_handle = s.qx_app_handle;
    pack.SettleRun(qx::TRunWay::OfflinePack, true);
    QX_LogStep(pack, pack.Run(), 60, false);
    EXPECT_EQ(file(), "[KSD]\r\nDEBUG=1001\r\nSTEP=60\r\nhandle=4242\r\nTEST=0\r\n");
}

TEST_F(StepLogTest, OtherContentOfTheFileIsKept) {
    // [ksd] and step=5 match in any case: the line is replaced in place and the header keeps its
    // spelling. The new keys go in after the note, before the blank line that ends the section.
    d.write("ksdstep.ini", "[Torvell]\nstate=up\n\n[ksd]\nstep=5\n; note\n\n[Other]\nx=1\n");
    QX_LogStep(s, s.Run(), 20, false);
    EXPECT_EQ(file(),
              "[Torvell]\r\nstate=up\r\n\r\n[ksd]\r\nSTEP=20\r\n; "
              "note\r\nhandle=4242\r\nTEST=0\r\n\r\n[Other]\r\nx=1\r\n");
}

TEST_F(StepLogTest, AFileThatCannotBeWrittenIsNoFailure) {
    d.write("file", "");
    // "file" is a regular file, so nothing can be created below it.
    s.qx_sStepLogFile = d / "file/ksdstep.ini";
    QX_LogStep(s, s.Run(), 10, false);
    EXPECT_EQ(s.qx_step_current, 10);
}

}  // namespace
}  // namespace qx
