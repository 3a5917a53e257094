// The waiting controller on the exam-room path: how the exam mode is decided from the examinee's
// upload folder and local answer files, the work of the restore modes through the restore hooks,
// the virtual-disk file, and the refusal of student numbers that are not plain folder names.
#include "support/recording_protocol.h"
#include "support/waitexam_fixture.h"

#include "link/core/protocol_client.h"
#include "model/contracts/client_intf.h"
#include "model/exam/paper.h"
#include "model/exam/stu_paper.h"
#include "model/services/exam_pack_record.h"
#include "platform/storage/temp_files.h"
#include "startup/restore/restore_work.h"
#include "startup/waitexam/wait_exam_ctrl.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>

namespace {

namespace fs = std::filesystem;
using qxtest::TWaitExamWorld;
using ::testing::Contains;
using ::testing::HasSubstr;

// One name from each of the three groups that QX_CheckLocalStuPath looks for.
// RoomWorld::localFiles writes a single "x" into such files, so in the tests that use this list
// only the names count; whether the paper file is valid is decided by the checkPaper hook.
const std::vector<std::string> kCompleteFiles = {"Paper.qtx", "Quest.qtx", "status.qtx"};

// The real restore's links with no file server: only the process's temporary files.
qx::TRestoreLinks roomRestoreLinks() {
    qx::TRestoreLinks links;
    links.tempFiles = &qx::platform::TempFiles();
    return links;
}

// The exam-room world: the sample bank's paper 101 drawn by tactic 1, the restore hooks bound to
// recorders that put a paper in the session as a restore would.
struct RoomWorld {
    TWaitExamWorld w{qxtest::SampleBankWithPapers({"101"})};
    std::vector<std::string> hooks;
    // These switches are read when a hook runs, not when it is bound, so a test may set them after
    // construction as long as it does so before JudgeKsType is called.
    bool checkPasses = true;
    // The controller is expected to put this text first when it refuses a local restore: text,
    // blank line, then its own sentence. An otherwise identical refusal for missing files carries
    // only the controller's sentence.
    std::string checkMessage = "试卷结构文件校验失败";
    bool prepareOk = true, prepareMakesDisk = true, restoreOk = true;

    // The lambdas bound here capture `this`, so a RoomWorld must stay where it was built; a copied
    // or moved one would have hooks that still write to the old object. That is why the tests
    // create a fresh one in place for each case.
    RoomWorld() {
        w.Resettle(qx::TRunWay::ExamRoom, false);
        w.session.g_LocalParam.StuPaperTactic().PaperID = "101";
        // With the synchronised start on, a KSMode 0 login that lacks local files goes on to draw
        // a paper. With it off the same check ends in a message to the examinee, which the
        // CheckLocalStuPath test covers by clearing this flag.
        w.env.syncStartExam = true;
        w.env.prepareAnswerDisk = [this] {
            hooks.push_back("prepareAnswerDisk");
            return true;
        };
        // Recorded in w.calls and not in hooks, so the exact hook lists compared by the tests hold
        // only the check, backup, prepare and restore steps.
        w.env.restoreDesktop = [this] { w.calls.push_back("restoreDesktop"); };
        auto& r = w.env.restore;
        r.checkPaper = [this](qx::TWaitExamCtrl&, std::string& msg) {
            hooks.push_back("checkPaper");
            if (!checkPasses) msg = checkMessage;
            return checkPasses;
        };
        r.backupUpPath = [this](qx::TWaitExamCtrl&) {
            hooks.push_back("backupUpPath");
            return true;
        };
        r.backupAnswerFolders = [this](qx::TWaitExamCtrl&) {
            hooks.push_back("backupAnswerFolders");
            return true;
        };
        // Two results come back separately: the return value says whether the preparation
        // succeeded, and `prepared` whether the answer disk was reached. A failure with prepared
        // true must still cost the old virtual-disk file, while a failure with prepared false must
        // leave it in place.
        r.prepareFromServer = [this](qx::TWaitExamCtrl& ctrl, int mode, bool& prepared) {
            hooks.push_back("prepareFromServer(" + std::to_string(mode) + ")");
            prepared = prepareMakesDisk;
            // An empty reason makes the controller supply its own text, "初始化考生作答盘失败！", which the
            // two failing-preparation cases expect. A reason that is set has to survive, as
            // AFailedRestoreKeepsItsReason shows.
            if (!prepareOk) ctrl.m_errMessage.clear();
            return prepareOk;
        };
        r.restoreFromServer = [this](qx::TWaitExamCtrl& ctrl, int mode) {
            hooks.push_back("restoreFromServer(" + std::to_string(mode) + ")");
            return restored(ctrl);
        };
        r.restoreLocal = [this](qx::TWaitExamCtrl& ctrl) {
            hooks.push_back("restoreLocal");
            return restored(ctrl);
        };
    }
    // Shared by the local and the server restore hooks. On failure it leaves a reason and returns
    // before the session is touched; on success it sets paper 101 in a new bundle, creates the
    // answers from that paper, and only then hands the bundle to the session.
    bool restored(qx::TWaitExamCtrl& ctrl) {
        if (!restoreOk) {
            ctrl.m_errMessage = "恢复失败：答案文件损坏";
            return false;
        }
        auto bundle = std::make_shared<qx::TStuPaper>();
        bundle->Set_Paper(w.builder->GetPaperByPaperID("101", {}));
        bundle->CreatePaperAnswerWithPaperInfo();
        w.session.g_LocalParam.SetStuPaper(bundle);
        w.stu().Set_LeftTime(1234);
        return true;
    }
    // The upload folder is named by PermitCardID, the virtual disk by StundentNo. Both paths are
    // built anew on each call, so a test that changes either number must do so before it writes
    // files through these helpers.
    std::string upFolder() { return w.dir + "data/UpPath/" + w.stu().PermitCardID + "/"; }
    std::string virtualDisk() { return w.dir + "data/" + w.stu().StundentNo + ".qx"; }
    // Creates the folder even for an empty list. A test that wants no upload folder must therefore
    // not call this at all, which is what the {"-"} marker in the case tables is for.
    void localFiles(const std::vector<std::string>& names) {
        fs::create_directories(upFolder());
        for (const auto& n : names) std::ofstream(upFolder() + n) << "x";
    }
};

// Each case runs JudgeKsType in its own world and compares the hooks in order. For example, KSMode
// 0 with complete files and a passing check becomes KSMode0 8 and KSMode 1, and ends in
// restoreLocal; if the check fails, the same files lead to a draw with both modes 0. Mode 6
// fetches the server package and then draws, so it ends with KSMode 0 but KSMode0 6.
TEST(WaitExamRoom, TheModeFollowsTheLocalFilesAndTheRestoreHooksDoTheWork) {
    struct Case {
        std::string name;
        int mode;
        bool localRestore;
        std::vector<std::string> files;  // in the upload folder; {"-"}: no upload folder
        bool checkPasses, prepareOk, prepareMakesDisk;
        bool result;
        // modeAfter is the KSMode left behind and is compared in every case. mode0 is compared
        // with KSMode0 only when the case succeeds, so its value in the refused rows has no
        // effect.
        int modeAfter, mode0;
        std::vector<std::string> hooks;
        std::string message;
        // True where a restore or a server preparation reached the disk. A plain draw, a refusal
        // and a preparation that failed before the disk all leave the file.
        bool diskRemoved;
    } cases[] = {
        {"synchronised start finds complete local files",
         0,
         false,
         kCompleteFiles,
         true,
         true,
         true,
         true,
         1,
         8,
         {"checkPaper", "backupUpPath", "backupAnswerFolders", "restoreLocal"},
         "",
         true},
        {"no local files: a new paper is drawn",
         0,
         false,
         {"old.tmp"},
         true,
         true,
         true,
         true,
         0,
         0,
         {"checkPaper", "backupUpPath", "backupAnswerFolders", "prepareAnswerDisk"},
         "",
         false},
        {"complete files but a paper file that fails the check",
         0,
         false,
         kCompleteFiles,
         false,
         true,
         true,
         true,
         0,
         0,
         {"checkPaper", "backupUpPath", "backupAnswerFolders", "prepareAnswerDisk"},
         "",
         false},
        {"first start without an upload folder",
         0,
         false,
         {"-"},
         false,
         true,
         true,
         true,
         0,
         0,
         {"checkPaper", "backupAnswerFolders", "prepareAnswerDisk"},
         "",
         false},
        {"resume from the server package",
         1,
         false,
         {"-"},
         true,
         true,
         true,
         true,
         1,
         1,
         {"checkPaper", "backupAnswerFolders", "prepareFromServer(1)", "restoreFromServer(1)"},
         "",
         true},
        {"transfer with local files restores locally",
         2,
         true,
         kCompleteFiles,
         true,
         true,
         true,
         true,
         1,
         8,
         {"checkPaper", "backupUpPath", "backupAnswerFolders", "restoreLocal"},
         "",
         true},
        {"resume whose preparation fails before the disk",
         1,
         false,
         {"-"},
         true,
         false,
         false,
         false,
         1,
         1,
         {"checkPaper", "backupAnswerFolders", "prepareFromServer(1)"},
         "初始化考生作答盘失败！",
         false},
        {"resume whose preparation fails after the disk",
         1,
         false,
         {"-"},
         true,
         false,
         true,
         false,
         1,
         1,
         {"checkPaper", "backupAnswerFolders", "prepareFromServer(1)"},
         "初始化考生作答盘失败！",
         true},
        {"resume then draw",
         6,
         false,
         {"-"},
         true,
         true,
         true,
         true,
         0,
         6,
         {"checkPaper", "backupAnswerFolders", "prepareFromServer(6)"},
         "",
         true},
        {"local restore asked with a failing paper check",
         3,
         true,
         kCompleteFiles,
         false,
         true,
         true,
         false,
         3,
         0,
         {"checkPaper", "backupUpPath", "backupAnswerFolders"},
         "试卷结构文件校验失败\r\n\r\n本地恢复失败，请联系监考人员做重置处理",
         false},
        {"local restore asked without local files",
         4,
         true,
         {"-"},
         true,
         true,
         true,
         false,
         4,
         0,
         {"checkPaper", "backupAnswerFolders"},
         "本地恢复失败，请联系监考人员做重置处理",
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RoomWorld r;
        r.w.stu().KSMode = c.mode;
        r.w.stu().bLocalRestore = c.localRestore;
        r.w.stu().OrderID = 1;
        r.w.stu().ExamLength = 90;
        r.checkPasses = c.checkPasses;
        r.prepareOk = c.prepareOk;
        r.prepareMakesDisk = c.prepareMakesDisk;
        // Comparing with the one-element marker list tells "no upload folder" from "folder with
        // other files". The difference shows in the hooks: backupUpPath is expected only when the
        // folder exists.
        if (c.files != std::vector<std::string>{"-"}) r.localFiles(c.files);
        // Cases without an upload folder have not gone through localFiles, and an ofstream does
        // not create directories. Without this line the disk file might not be written, and the
        // later check for its removal would prove nothing.
        fs::create_directories(r.w.dir + "data");
        std::ofstream(r.virtualDisk()) << "disk";

        qx::TWaitExamCtrl ctrl(r.w.env);
        EXPECT_EQ(ctrl.JudgeKsType(), c.result) << ctrl.m_errMessage;
        EXPECT_EQ(r.w.stu().KSMode, c.modeAfter);
        if (c.result) {
            EXPECT_EQ(r.w.stu().KSMode0, c.mode0);
        }
        // Whole-vector equality also fails on an extra or misplaced step, so a backup that ran
        // after the restore would be caught.
        EXPECT_EQ(r.hooks, c.hooks);
        EXPECT_EQ(ctrl.m_errMessage, c.message);
        EXPECT_EQ(!fs::exists(r.virtualDisk()), c.diskRemoved);
        // The upload folder is there afterwards, emptied unless its files were kept for a restore.
        EXPECT_TRUE(fs::is_directory(r.upFolder()));
        // The recorder for backupUpPath returns true without copying anything, and the controller
        // takes that as leave to empty the folder. The real backup and its failure are tested
        // separately further down.
        EXPECT_FALSE(fs::exists(r.upFolder() + "old.tmp"));
        // On success the session must hold a paper whichever route was taken: restored() puts it
        // there for the restores, while after prepareAnswerDisk or prepareFromServer(6) the
        // controller has to draw it, since those hooks do not.
        if (c.result) {
            ASSERT_TRUE(r.w.session.g_LocalParam.StuPaper());
            EXPECT_TRUE(r.w.session.g_LocalParam.StuPaper()->Paper());
        }
        // Selects the refused local restores by their text, so the mode 3 row, whose message
        // starts with the failed paper check, is covered as well as the mode 4 row.
        if (!c.message.empty() && c.message.find("本地恢复失败") != std::string::npos) {
            // A refused local restore is told for 60 s and ends the client.
            ASSERT_FALSE(r.w.presenter.calls.empty());
            EXPECT_EQ(r.w.presenter.calls.back().text, c.message);
            EXPECT_EQ(r.w.presenter.calls.back().delay, 60);
            EXPECT_THAT(r.w.calls, Contains("quit"));
        }
    }
}

TEST(WaitExamRoom, ADrawAfterTheServerPackageTakesTheWholeExamTimeOnlyForTheFirstSubject) {
    for (int order : {1, 2}) {
        SCOPED_TRACE(order);
        RoomWorld r;
        r.w.stu().KSMode = qx::ksResumeDraw;
        r.w.stu().OrderID = order;
        // 777 is not a multiple of 60, so it cannot be mistaken for a whole number of minutes
        // turned into seconds. Subject 1 must ignore it and take the paper's full time; subject 2
        // must carry it over into LeftTime.
        r.w.stu().Set_LeftTime1(777);
        qx::TWaitExamCtrl ctrl(r.w.env);
        ASSERT_TRUE(ctrl.JudgeKsType()) << ctrl.m_errMessage;
        const int examSeconds = r.w.session.g_LocalParam.StuPaper()->Paper()->Testtime() * 60;
        EXPECT_EQ(r.w.stu().LeftTime(), order == 1 ? examSeconds : 777);
    }
}

TEST(WaitExamRoom, UnboundRestoreStepsStopTheModeWithAMessage) {
    struct Case {
        int mode;
        bool localRestore;
        std::string message;
    } cases[] = {
        {1, false, "本考生端不能恢复中断的试卷（断点续考）。"},
        {2, false, "本考生端不能恢复中断的试卷（转移考试）。"},
        {6, false, "本考生端不能恢复中断的试卷（断点续考）。"},
        {0, true, "本考生端不能恢复中断的试卷（断点续考）。"},  // mapped to 8
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        RoomWorld r;
        // The hooks are emptied as a whole and only checkPaper is put back, because the paper
        // check must still pass for the last row to be taken as a local restore. The restore steps
        // stay unbound, and the controller must answer with a message instead of calling an empty
        // function.
        auto check = r.w.env.restore.checkPaper;
        r.w.env.restore = {};
        r.w.env.restore.checkPaper = check;
        r.localFiles(kCompleteFiles);
        r.w.stu().KSMode = c.mode;
        // In the mode 2 row the local files are complete but this flag is false, and the expected
        // message is the transfer one. Complete files alone do not turn a transfer into a local
        // restore; the first table shows the same mode with the flag set.
        r.w.stu().bLocalRestore = c.localRestore;
        qx::TWaitExamCtrl ctrl(r.w.env);
        EXPECT_FALSE(ctrl.JudgeKsType());
        EXPECT_EQ(ctrl.m_errMessage, c.message);
    }
}

TEST(WaitExamRoom, AFailedRestoreKeepsItsReason) {
    RoomWorld r;
    // Preparation still succeeds, so the run gets as far as restoreFromServer, where restored()
    // sets the reason and returns false. The controller must pass that text on unchanged and not
    // put a general one over it.
    r.restoreOk = false;
    r.w.stu().KSMode = qx::ksResume;
    qx::TWaitExamCtrl ctrl(r.w.env);
    EXPECT_FALSE(ctrl.JudgeKsType());
    EXPECT_EQ(ctrl.m_errMessage, "恢复失败：答案文件损坏");
    EXPECT_FALSE(fs::exists(r.virtualDisk()));
}

// The first two rows show that a backup name can stand for its group and that letter case does not
// matter: "Quest.qtx.bak" and "paper.QTX" are accepted. Where a group has no file, the check fails
// and the name of the plain file is logged.
TEST(WaitExamRoom, CheckLocalStuPathNeedsOneFileOfEachGroup) {
    struct Case {
        std::vector<std::string> files;
        int mode;
        bool sync;
        bool result;
        std::vector<std::string> missing;
        std::string after;  // the log line or message that follows a failure
    } cases[] = {
        {{"Paper.qtx", "Quest.qtx.bak", "status.qtx.bak2"}, 0, true, true, {}, ""},
        {{"paper.QTX", "Quest.qtx", "status.qtx.bak"}, 0, true, true, {}, ""},
        {{"Quest.qtx", "status.qtx"}, 1, true, false, {"Paper.qtx"}, "从监考端下载断点数据断点续考"},
        {{"Paper.qtx"}, 0, true, false, {"Quest.qtx", "status.qtx"}, "本地没有作答文件，将进行抽卷"},
        {{"Paper.qtx", "Quest.qtx"}, 0, false, false, {"status.qtx"}, "本地恢复失败，请在监考端做重置处理"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.after);
        RoomWorld r;
        // The files are looked for in the admission number's folder; the log names the student.
        r.w.stu().StundentNo = "S" + r.w.stu().PermitCardID;
        r.localFiles(c.files);
        r.w.stu().KSMode = c.mode;
        r.w.env.syncStartExam = c.sync;
        qx::TWaitExamCtrl ctrl(r.w.env);
        EXPECT_EQ(ctrl.QX_CheckLocalStuPath(), c.result);
        // One log line is expected for each missing group, not just the first: with only Paper.qtx
        // present, both Quest.qtx and status.qtx must be named.
        for (const auto& m : c.missing)
            EXPECT_THAT(r.w.logged(),
                        Contains("考生" + r.w.stu().StundentNo + "本地恢复失败：本地文件不存在：" + m));
        if (c.after.empty()) continue;
        // The follow-up to a failure depends on whether another way forward exists. A resume or a
        // synchronised start only logs what comes next, the download or the draw; KSMode 0 without
        // the synchronised start has none, so the examinee is told for 60 s and the desktop is
        // restored.
        if (c.sync || c.mode != 0) {
            EXPECT_THAT(r.w.logged(), Contains(HasSubstr(c.after)));
        } else {
            ASSERT_EQ(r.w.presenter.calls.size(), 1u);
            EXPECT_EQ(r.w.presenter.calls[0].text, "考生" + r.w.stu().StundentNo + c.after);
            EXPECT_EQ(r.w.presenter.calls[0].delay, 60);
            EXPECT_THAT(r.w.calls, Contains("restoreDesktop"));
        }
    }
}

// A new paper empties the upload folder only once its time-stamped copy is made: with a backup
// folder that cannot be written (its parent is a plain file) every earlier file stays.
TEST(WaitExamRoom, TheUploadFolderIsEmptiedOnlyAfterItsBackupWasMade) {
    for (bool writable : {true, false}) {
        SCOPED_TRACE(writable ? "backup made" : "backup cannot be written");
        RoomWorld r;
        // Only this hook is replaced by the real one. The others remain recorders, so the paper
        // check passes and the draw goes through without real restore work.
        r.w.env.restore.backupUpPath = qx::MakeWaitRestoreHooks(roomRestoreLinks()).backupUpPath;
        r.w.stu().KSMode = 0;
        r.w.stu().OrderID = 1;
        r.w.stu().ExamLength = 90;
        r.localFiles({"old.tmp"});
        const std::string backups = r.w.dir + "data/UpPath/_BACKUP";
        if (!writable) std::ofstream(backups) << "a plain file where the backups go";
        qx::TWaitExamCtrl ctrl(r.w.env);
        // The result is true in both rounds: a backup that fails does not stop a new paper from
        // being drawn, it only keeps the old files where they are.
        EXPECT_TRUE(ctrl.JudgeKsType()) << ctrl.m_errMessage;
        EXPECT_EQ(fs::exists(r.upFolder() + "old.tmp"), !writable);
        // The listing is done only for the writable round, since in the other one `backups` is a
        // plain file and directory_iterator would throw on it.
        if (writable) {
            int copies = 0;
            for (const auto& e : fs::directory_iterator(backups))
                copies += fs::exists(e.path() / "old.tmp") ? 1 : 0;
            EXPECT_EQ(copies, 1);
        }
    }
}

// A resume that cannot restore locally (a damaged paper file) goes to the server package through
// the real restore work. With the backups blocked (a plain file where each backup folder goes, which
// stops root as well as anyone) no answer file and no data-folder file may go; with them writable
// the folders are emptied and every file is in its copy.
TEST(WaitExamRoom, ARestoreFromTheServerDeletesNothingWhoseBackupFailed) {
    for (bool blocked : {true, false}) {
        SCOPED_TRACE(blocked ? "backups blocked" : "backups writable");
        RoomWorld r;
        const qx::TWaitRestoreHooks real =
            qx::MakeWaitRestoreHooks(roomRestoreLinks());  // no file server: the download fails
        // All recorders are gone from here on, so the RoomWorld switches and its hooks list play
        // no part in this test.
        r.w.env.restore = real;
        // Makes the student number differ from the admission number, so that the data folder and
        // the upload folder have different names and a mix-up between them would show.
        r.w.stu().StundentNo = "S" + r.w.stu().PermitCardID;
        r.w.stu().KSMode = qx::ksResume;
        const std::string data = r.w.dir + "data/";
        std::map<std::string, std::string> files;  // path -> bytes
        // Writes a file and remembers its exact bytes, creating parent folders first because an
        // ofstream does not. Binary mode keeps the later byte comparison exact on platforms that
        // translate line ends.
        const auto put = [&](const std::string& path, const std::string& bytes) {
            fs::create_directories(fs::path(path).parent_path());
            std::ofstream(path, std::ios::binary) << bytes;
            files[path] = bytes;
        };
        put(r.upFolder() + "Paper.qtx", "damaged paper");
        put(r.upFolder() + "Quest.qtx", "latest answers");
        put(r.upFolder() + "status.qtx", "state");
        put(r.upFolder() + "status.qtx.bak", "state before");
        // Sits one level below the upload folder, so the backup has to copy subfolders too.
        put(r.upFolder() + "101/101.qtxd", "an essay");
        const std::string dataFolder = data + r.w.stu().StundentNo + "/";
        put(dataFolder + r.w.stu().StundentNo + "/work.txt", "work file");
        put(dataFolder + "log/stu.log", "log");
        // This must come after the put calls, which create the data and UpPath folders these files
        // are placed in, and before the controller runs.
        if (blocked)
            for (const std::string& f : {data + "UpPath/_BACKUP", data + "_BAKCUP", data + "bak"})
                std::ofstream(f) << "a plain file where the backups go";

        qx::TWaitExamCtrl ctrl(r.w.env);
        EXPECT_FALSE(ctrl.JudgeKsType());
        if (blocked) {
            for (const auto& [path, bytes] : files) {
                std::ifstream in(path, std::ios::binary);
                const std::string now((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
                EXPECT_EQ(now, bytes) << path;
            }
            EXPECT_THAT(ctrl.m_errMessage, HasSubstr("失败"));
            // The failure must not be the download's. Reaching the download would mean that the
            // work had gone past the failed backup.
            EXPECT_THAT(ctrl.m_errMessage, ::testing::Not(HasSubstr("下载考生数据包失败")));
        } else {
            // Emptied before the download that fails here; each file is in a copy.
            EXPECT_EQ(ctrl.m_errMessage, "下载考生数据包失败");
            EXPECT_FALSE(fs::exists(r.upFolder() + "Quest.qtx"));
            // Counts files under the data folder that have the name and bytes of an original but
            // lie at another path; the bool comparison adds 1 for each match. Seven files were
            // put, so at least 7 matches are needed, and more are allowed because a file may end
            // up in more than one copy.
            int found = 0;
            for (const auto& e : fs::recursive_directory_iterator(data))
                if (e.is_regular_file())
                    for (const auto& [path, bytes] : files)
                        if (e.path().filename() == fs::path(path).filename() && e.path().string() != path) {
                            std::ifstream in(e.path(), std::ios::binary);
                            const std::string now((std::istreambuf_iterator<char>(in)),
                                                  std::istreambuf_iterator<char>());
                            found += now == bytes;
                        }
            EXPECT_GE(found, static_cast<int>(files.size()));
        }
    }
}

TEST(WaitExamRoom, StudentNumbersThatAreNoPlainFolderNameAreRefusedBeforeAnyFolderIsTouched) {
    for (std::string number : {"", "../victim", "a/b", ".."}) {
        SCOPED_TRACE(number);
        RoomWorld r;
        r.w.stu().PermitCardID = r.w.stu().StundentNo = number;
        // What a deletion built from the number would reach.
        fs::create_directories(r.w.dir + "victim");
        std::ofstream(r.w.dir + "victim/answer.txt") << "keep";
        // For the number "../victim" the virtual-disk path is "data/../victim.qx", which resolves
        // to this file beside the data folder. In the same way a data folder built from it would
        // resolve to the victim folder above.
        std::ofstream(r.w.dir + "victim.qx") << "keep";
        qx::TWaitExamCtrl ctrl(r.w.env);
        EXPECT_FALSE(ctrl.JudgeKsType());
        EXPECT_THAT(ctrl.m_errMessage, HasSubstr("不能作为文件夹名"));
        // Even the paper check, otherwise the first hook to run, must not have been called.
        EXPECT_TRUE(r.hooks.empty());
        EXPECT_TRUE(fs::exists(r.w.dir + "victim/answer.txt"));
        EXPECT_TRUE(fs::exists(r.w.dir + "victim.qx"));
        EXPECT_FALSE(fs::exists(r.w.dir + "data/UpPath"));
        // The local-file check is public and can be called without JudgeKsType, so it has to
        // refuse such a number by itself.
        EXPECT_FALSE(ctrl.QX_CheckLocalStuPath());
    }
}

TEST(WaitExamRoom, TheWaitingHeartbeatReportsAndATestRunEndsWhenItCannotBeSent) {
    for (int sendResult : {0, 1})
        for (bool testMode : {false, true}) {
            SCOPED_TRACE(std::to_string(sendResult) + (testMode ? " test run" : ""));
            RoomWorld r;
            auto protocol = std::make_shared<qx::test::TRecordingProtocolClient>();
            protocol->result = sendResult;
            r.w.env.protocol = protocol;
            r.w.env.isTestMode = [testMode] { return testMode; };
            qx::TWaitExamCtrl ctrl(r.w.env);
            ctrl.HeartBeat();
            // The recorder notes the command whatever result it returns, so exactly one attempt is
            // expected even when sending fails: there is no immediate retry.
            EXPECT_EQ(protocol->sent, std::vector<std::string>{"510"});
            const std::vector<std::string> logged = r.w.logged();
            const bool failed = std::find(logged.begin(), logged.end(), " 发送 510 失败！") != logged.end();
            EXPECT_EQ(failed, sendResult != 0);
            // Both conditions are needed for the quit. A failed heartbeat outside a test run is
            // only logged, and a test run whose heartbeat is sent carries on.
            EXPECT_EQ(std::count(r.w.calls.begin(), r.w.calls.end(), "quit"),
                      sendResult != 0 && testMode ? 1 : 0);
        }
}

// The start reply appears once the request was made and goes with the next drop.
class TStartReply : public qx::TRecordingDataModule {
public:
    const qx::TTextDict* GetPack(int cmd) const override { return (cmd == 107 && armed) ? &reply : nullptr; }
    void DeletePack(int cmd) override {
        // Odd drops arm the reply and even ones withdraw it: the first makes drops 1 and armed
        // true, the second makes drops 2 and armed false. Code that reads before the first drop
        // gets null, as it would before any reply has arrived.
        if (cmd == 107) armed = ++drops % 2 == 1;
    }
    qx::TTextDict reply;
    bool armed = false;
    int drops = 0;
};

TEST(WaitExamRoom, EveryStartMarkOfTheSynchronisedStart) {
    // The value travels as text through std::to_string, which keeps six decimals. The chosen time
    // must come through that unchanged for the 1e-9 comparison below to hold, so another time of
    // day may need a wider tolerance.
    const double start = qx::EncodeDateTime(2026, 12, 14, 9, 0, 0);
    struct Case {
        std::string mark;
        bool result;
        std::string message;
        // fatal marks the answers after which the client cannot go on: the desktop is restored and
        // the message stays for 30 s. autoExam is the flag passed on at a successful start, true
        // for mark "11" and false for "1".
        bool fatal, autoExam;
    } cases[] = {
        {"0", false, "非本场次考生", false, false},
        {"1", true, "", false, false},
        {"11", true, "", false, true},
        {"2", false, "未开启开考", false, false},
        {"3", false, "不能重复开考", false, false},
        {"4", false, "开考人数超限", false, false},
        {"5", false, "帐户已被锁定", false, false},
        {"6", false, "超出开考许可时间", false, false},
        {"7", false, "已交卷，不能重复考", false, false},
        {"8", false, "该考生已作初始化处理，请重新登录", false, false},
        {"12", false, "考生端版本不正确。", true, false},
        {"13", false, "考生已经在其它电脑上登录。", true, false},
        {" 9 ", false, "通讯协议解析失败！", false, false},
        {"", false, "通讯协议解析失败！", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("mark '" + c.mark + "'");
        RoomWorld r;
        TStartReply dm;
        dm.reply = {{"startmark", c.mark}, {"serverstarttime", std::to_string(start)}};
        r.w.env.dataModule = &dm;
        r.w.env.protocol = std::make_shared<qx::TProtocolResolveClient>(r.w.clock);
        // The optional separates "not called" from "called with false": mark "1" must leave it
        // holding false, while a refused mark must leave it empty.
        std::optional<bool> autoExam;
        r.w.parts.autoExamFlags = [&](bool a) { autoExam = a; };
        double windowStart = 0;
        qx::TWaitExamCtrl ctrl(r.w.env);
        // The controller writes the start time through this pointer. windowStart is declared
        // before ctrl, so it outlives the controller that points to it.
        ctrl.FTkStartTime = &windowStart;
        EXPECT_EQ(qxtest::AskToStart(ctrl, dm), c.result);
        EXPECT_EQ(ctrl.m_errMessage, c.message);
        EXPECT_EQ(std::count(r.w.calls.begin(), r.w.calls.end(), "restoreDesktop"), c.fatal ? 1 : 0);
        if (c.fatal) {
            ASSERT_EQ(r.w.presenter.calls.size(), 1u);
            EXPECT_EQ(r.w.presenter.calls[0].delay, 30);
            // Returned at once: the reply is not dropped a second time.
            EXPECT_EQ(dm.drops, 1);
        } else {
            EXPECT_EQ(dm.drops, 2);
        }
        if (c.result) {
            EXPECT_EQ(autoExam, c.autoExam);
            EXPECT_NEAR(windowStart, start, 1e-9);
        } else {
            EXPECT_FALSE(autoExam.has_value());
        }
    }
}

// The offline exam pack: the examinee's earlier answers decide between a local restore, a draw
// after the pack's package, a restore from it, and a move of the pack to the subject that was
// being answered. Subjects 1, 2, 3; the examinee logged in on subject 2.
TEST(WaitExamRoom, TheOfflinePackDecidesFromItsRecordAndTheLocalFiles) {
    // Both rows that use this list are re-exam packs with the same files, so only the answering
    // marker separates them: 1 restores the earlier answers, 0 draws a new paper.
    const std::vector<std::string> started = {"Paper.qtx", "Quest.qtx", "status.qtx",
                                              "20261214001_exampack.ini"};
    struct Case {
        std::string name;
        int mode;  // KSMode from the login (1: resume marker)
        bool reexam;
        int answering;                   // the pack's answering-started marker
        // Compared with the login's subject 2 in the resume rows. 1 is an earlier subject, so this
        // one is drawn; 2 is restored from the package; 3 moves the pack forward before restoring;
        // 7 is not in the pack and is refused.
        int recorded;                    // PaperOrderID of the examinee's file
        std::vector<std::string> files;  // {"-"}: no upload folder
        bool result;
        int modeAfter;
        std::vector<std::string> hooks;
        std::string curOrder;  // the pack's subject afterwards
        std::string message;
    } cases[] = {
        {"first login: a new paper",
         0,
         false,
         0,
         0,
         {"-"},
         true,
         0,
         {"checkPaper", "backupAnswerFolders", "prepareAnswerDisk"},
         "2",
         ""},
        {"folder of a fresh login is restored locally",
         0,
         false,
         0,
         0,
         kCompleteFiles,
         true,
         1,
         {"checkPaper", "backupUpPath", "backupAnswerFolders", "restoreLocal"},
         "2",
         ""},
        {"folder without the local files",
         0,
         false,
         0,
         0,
         {"old.tmp"},
         false,
         0,
         {"checkPaper", "backupUpPath", "backupAnswerFolders"},
         "2",
         qx::kLocalRestoreFailed},
        {"re-exam pack whose answering started",
         0,
         true,
         1,
         0,
         started,
         true,
         1,
         {"checkPaper", "backupUpPath", "backupAnswerFolders", "restoreLocal"},
         "2",
         ""},
        {"re-exam pack before answering: a new paper",
         0,
         true,
         0,
         0,
         started,
         true,
         0,
         {"checkPaper", "backupUpPath", "backupAnswerFolders", "prepareAnswerDisk"},
         "2",
         ""},
        {"resume of an earlier subject draws this one",
         1,
         false,
         0,
         1,
         {"-"},
         true,
         0,
         {"checkPaper", "backupAnswerFolders", "prepareFromServer(6)"},
         "2",
         ""},
        {"resume of this subject restores it",
         1,
         false,
         0,
         2,
         {"-"},
         true,
         1,
         {"checkPaper", "backupAnswerFolders", "prepareFromServer(1)", "restoreFromServer(1)"},
         "2",
         ""},
        {"folder kept, earlier subject: draw",
         1,
         false,
         0,
         1,
         kCompleteFiles,
         true,
         0,
         {"checkPaper", "backupUpPath", "backupAnswerFolders", "prepareFromServer(6)"},
         "2",
         ""},
        {"folder kept, later subject: the pack moves to it",
         1,
         false,
         0,
         3,
         kCompleteFiles,
         true,
         1,
         {"checkPaper", "backupUpPath", "backupAnswerFolders", "prepareFromServer(1)",
          "restoreFromServer(1)"},
         "3",
         ""},
        {"folder kept, a subject the pack does not have",
         1,
         false,
         0,
         7,
         kCompleteFiles,
         false,
         1,
         {"checkPaper", "backupUpPath", "backupAnswerFolders"},
         "2",
         "离线考试包中没有考生作答的科目：7"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RoomWorld r;
        r.w.Resettle(qx::TRunWay::OfflinePack, true);
        r.w.session.G_ResetDelTime = 30;
        qx::TExamPackRecord pack;
        // The four lists are parallel, and CurOrderID and CurIndex must name the same entry: "2"
        // is at index 1. A move to "3" takes index 2 in each list, which gives p3.qxp, m3 and 科目三
        // in the checks below.
        pack.OrderIDList = {"1", "2", "3"};
        pack.TKFileNameList = {"p1.qxp", "p2.qxp", "p3.qxp"};
        pack.ModuleIDList = {"m1", "m2", "m3"};
        pack.ModuleNameList = {"科目一", "科目二", "科目三"};
        pack.CurOrderID = "2";
        pack.CurIndex = 1;
        pack.reexam = c.reexam;
        pack.ExamPack = c.answering;
        pack.PaperOrderID = c.recorded;
        r.w.env.examPack = &pack;
        int moves = 0;
        r.w.env.examPackMoved = [&](const qx::TExamPackRecord&) { ++moves; };
        r.w.env.qtxLeftTime = [] { return 321; };
        r.w.stu().KSMode = c.mode;
        r.w.stu().OrderID = 2;
        r.w.stu().ExamLength = 90;
        if (c.files != std::vector<std::string>{"-"}) r.localFiles(c.files);

        qx::TWaitExamCtrl ctrl(r.w.env);
        EXPECT_EQ(ctrl.JudgeKsType(), c.result) << ctrl.m_errMessage;
        EXPECT_EQ(r.w.stu().KSMode, c.modeAfter);
        EXPECT_EQ(r.hooks, c.hooks);
        EXPECT_EQ(ctrl.m_errMessage, c.message);
        EXPECT_EQ(pack.CurOrderID, c.curOrder);
        const bool moved = c.curOrder != "2";
        EXPECT_EQ(moves, moved ? 1 : 0);
        if (moved) {
            EXPECT_EQ(pack.CurIndex, 2);
            // This is the index as text, not the subject number; after the move the subject number
            // is "3".
            EXPECT_EQ(pack.CurIndexText, "2");
            EXPECT_EQ(pack.TKFileName, "p3.qxp");
            EXPECT_EQ(pack.ModuleID, "m3");
            EXPECT_EQ(pack.ModuleName, "科目三");
            EXPECT_EQ(r.w.stu().OrderID, 3);
        }
        // A refused case need not leave a paper in the session, and the next line dereferences it.
        if (!c.result) continue;
        const int examSeconds = r.w.session.g_LocalParam.StuPaper()->Paper()->Testtime() * 60;
        // The last hook tells which route the case took and so which remaining time applies.
        // Restores from the server package are not checked for time here.
        if (c.hooks.back() == "prepareAnswerDisk") {
            // A new paper of the pack: the whole exam time.
            EXPECT_EQ(r.w.stu().LeftTime(), examSeconds);
        } else if (c.hooks.back() == "prepareFromServer(6)") {
            // A later subject after answers: what the answer records say is left.
            EXPECT_EQ(r.w.stu().LeftTime(), 321);
            EXPECT_EQ(r.w.stu().LeftTime1(), 321);
        } else if (c.hooks.back() == "restoreLocal") {
            EXPECT_EQ(r.w.session.G_ResetDelTime, 0) << "a local restore is not charged the reset time";
        }
    }
}

TEST(WaitExamRoom, AnOfflineDrawAfterAnswersKeepsTheTimeWhenNoRecordLoads) {
    RoomWorld r;
    r.w.Resettle(qx::TRunWay::OfflinePack, true);
    qx::TExamPackRecord pack;
    pack.OrderIDList = {"1", "2"};
    pack.CurOrderID = "2";
    pack.PaperOrderID = 1;
    r.w.env.examPack = &pack;
    // -1 means that no answer record could be loaded. It must not be stored as a time: the draw
    // falls back to LeftTime1, so LeftTime becomes 600, where the table above gets 321 from its
    // records.
    r.w.env.qtxLeftTime = [] { return -1; };
    r.w.stu().KSMode = qx::ksResume;
    r.w.stu().OrderID = 2;
    r.w.stu().Set_LeftTime1(600);
    qx::TWaitExamCtrl ctrl(r.w.env);
    ASSERT_TRUE(ctrl.JudgeKsType()) << ctrl.m_errMessage;
    EXPECT_EQ(r.w.stu().LeftTime(), 600);
}

}  // namespace
