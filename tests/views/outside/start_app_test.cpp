/*
 * Runs the starter from a question to the recorded command line, without launching a real program.
 * The fixture builds program, examinee and root folders in a temporary place, and gives the
 * starter a process table that records calls, a message list and a queue for delayed work.
 * StartApp picks the program by the question's kind, takes the document name from the bank's
 * enciphered step parameters and starts the program on the material folder or the document. Tests
 * then compare starts() with the expected text, and call runPending() where a kind does something
 * later, such as the paint watcher or the mail site.
 */
#include "views/outside/start_app.h"

#include "base/clock.h"
#include "files/crypto/encrypt_factory.h"
#include "model/config/ini_reader_writer.h"
#include "model/config/qx_config.h"
#include "model/contracts/registration.h"
#include "model/exam/question.h"
#include "model/exam/stu_exam_info.h"
#include "model/services/message_presenter.h"
#include "paperbank/bal_intf.h"
#include "paperbank/data_set.h"
#include "platform/process/processes.h"
#include "platform/storage/file_system.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>
#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;

// The bank's step parameters of operation questions: (question, knowledge) -> rows.
class StepBank : public qx::TBALBase {
public:
    struct Row {
        bool isscore;
        int paramId;
        std::string value;
    };
    // A pair without an entry stands for a question that has no step parameters.
    std::map<std::pair<std::string, int>, std::vector<Row>> rows;
    DataSet TK_GetOperationStepParams(const std::string& id, int knowledge, int) override {
        auto it = rows.find({id, knowledge});
        auto ds = std::make_unique<qx::TDataSet>(
            std::vector<qx::TFieldDef>{{"isscore", qx::TFieldType::ftBoolean, ""},
                                       {"ParamID", qx::TFieldType::ftInteger, ""},
                                       {"paramValue", qx::TFieldType::ftString, ""}});
        // An unknown pair loops over an empty list, so the caller gets a data set with its three
        // columns and no rows, not a null pointer.
        for (const auto& r : it == rows.end() ? std::vector<Row>{} : it->second) {
            ds->Append();
            ds->FieldByName("isscore").SetValue(qx::TValue(r.isscore));
            ds->FieldByName("ParamID").SetValue(qx::TValue(r.paramId));
            ds->FieldByName("paramValue").SetValue(qx::TValue(r.value));
            ds->Post();
        }
        // Appending leaves the cursor on the last row; the reader expects to begin at the first.
        ds->First();
        return ds;
    }
};

// A program folder with AppInfo.xml and StartApp.ini, a few stand-in executables (never run: the
// recording process table starts nothing), and the examinee's folders.
struct Starter : ::testing::Test {
    fs::path dir, app, stu, root, bin;
    qx::platform::FakeProcesses procs;
    std::vector<std::string> messages;
    // Delay in milliseconds and the function to run. Nothing waits here: tests check the delay as
    // a number and run the functions through runPending().
    std::vector<std::pair<int, std::function<void()>>> pending;
    std::shared_ptr<StepBank> bank = std::make_shared<StepBank>();
    std::shared_ptr<qx::TEncryptFactory> enc = std::make_shared<qx::TEncryptFactory>();
    // Declared after the process table, messages and queue it refers to, so it is destroyed before
    // them.
    std::unique_ptr<qx::TStartApp> sa;
    qx::TStuExamInfo stu_info;

    // Makes an executable file in bin and returns its full path, ready to be put into
    // StartApp.ini. A name such as "../apps/typing" leads from bin to the program folder, so both
    // folders must exist first.
    std::string exe(const std::string& name) {
        const fs::path p = bin / name;
        std::ofstream(p) << "#!/bin/sh\n";
        fs::permissions(p, fs::perms::owner_all);
        return p.string();
    }

    void SetUp() override {
        dir = fs::temp_directory_path() / ("qx_starter_" + std::to_string(::getpid()) + "_" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        app = dir / "apps";
        stu = dir / "stu";
        root = dir / "root";
        bin = dir / "bin";
        for (const auto& p : {app, stu, root, bin}) fs::create_directories(p);
        // Kind 11 has a SoftID that is no number and still has to be found. Kind 7 goes by SoftID
        // 12 and the install root, so its StartApp text does not count. Kind 19 is left out on
        // purpose of the list, which a later test relies on.
        std::ofstream(app / "AppInfo.xml")
            << "<?xml version=\"1.0\"?>\n<apps>\n"
               "  <app operationtype=\"11\" SoftID=\"x\" StartApp=\"$AppPath\\typing\"/>\n"
               "  <app operationtype=\"4\" SoftID=\"7\" StartApp=\"$AppPath/iisset\"/>\n"
               "  <app operationtype=\"7\" SoftID=\"12\" StartApp=\"ignored\"/>\n"
               "</apps>\n";
        exe("../apps/typing");
        exe("../apps/iisset");
        exe("../apps/Corvane");
        // The exe() calls inside the expression create the programs while their paths are being
        // written. No program for presentations is configured, which the test with kind 8 depends
        // on.
        std::ofstream(app / "StartApp.ini")
            << "[FileClasses]\nwordhtmlfile=\"" << exe("writer") << "\" \"%1\"\n"
            << "[AppPaths]\nmspaint.exe=" << exe("paint") << "\n"
            << "FotoCanvas2.exe=" << exe("canvas") << "\n"
            << "[InstallRoots]\n11.0/Excel=" << bin.string() << "\n"
            << "[Desktop]\nOpener=" << exe("opener") << "\nBrowser=" << exe("browser")
            << "\n[Paint]\nWatcherPassword=pw9\n";
        exe("EXCEL.EXE");
        qx::TStartAppDeps d;
        d.processes = &procs;
        d.showMessage = [this](const std::string& t, const std::string& c) {
            messages.push_back(c + ":" + t);
        };
        d.later = [this](int ms, std::function<void()> fn) { pending.emplace_back(ms, std::move(fn)); };
        sa = std::make_unique<qx::TStartApp>(std::move(d));
        // Reads StartApp.ini, so it comes after the file is written. A test that changes or
        // removes the file has to call it again.
        sa->SetWorkDir(app.string(), stu.string() + "/", root.string() + "/");
        sa->Set_Bal(bank);
        sa->Set_Encrypt(enc);
        qx::TTKData tk;
        tk.Encrypt = "AES";
        tk.BaseKey = "K1";
        sa->Set_TK_DATA_Info(tk);
        stu_info.StundentNo = "1001";
    }
    void TearDown() override { fs::remove_all(dir); }

    std::string cipher(const std::string& plain) {
        int32_t err = 0;
        // Has to use the same key as tk.BaseKey in SetUp, or the starter would not get the plain
        // name back when it deciphers the parameter.
        return enc->Encrypt(2, plain, "K1", err);
    }
    // The default kind 5 puts the material folder directly under the examinee's folder, while kind
    // 7 puts it under Colligate. The 600 comes back as TypeWriteTime in the JSON parameters.
    std::unique_ptr<qx::TOperationQuestion> quest(const std::string& id, int opType, int kind = 5) {
        auto q = std::make_unique<qx::TOperationQuestion>();
        q->QuestionID = id;
        q->OpType = opType;
        q->QuestionType = kind;
        q->OpTime = 600;
        return q;
    }
    // Takes a function out of the queue before calling it, because it may queue a further one, as
    // the repeated check for the paint program does. Functions run in the order they were queued,
    // whatever their delay, until none is left.
    void runPending() {
        while (!pending.empty()) {
            auto fn = std::move(pending.front().second);
            pending.erase(pending.begin());
            fn();
        }
    }
    // Keeps the calls that begin with "Start(", one per line, so that other recorded calls, such
    // as Terminate, do not disturb a comparison of command lines.
    std::string starts() const {
        std::string s;
        for (const auto& c : procs.calls)
            if (c.rfind("Start(", 0) == 0) s += c + "\n";
        return s;
    }
};

TEST_F(Starter, CommandLineOfEachKind) {
    // Both rows are scored, so it is the parameter id that decides: id 2 gives the document, and
    // other.docx must not show up in the command line.
    bank->rows[{"31", 6002}] = {{true, 1, cipher("other.docx")}, {true, 2, cipher("answer.docx")}};
    bank->rows[{"33", 27002}] = {{false, 2, ""}};
    const std::string b = bin.string() + "/", s = stu.string() + "/";
    struct Case {
        const char* id;
        int op;
        int kind;
        std::string start;  // the one recorded start ("" none)
        bool folder;        // the material folder is made
    } cases[] = {
        {"31", 6, 5, b + "writer " + s + "31/answer.docx", true},  // document deciphered from the bank
        {"32", 6, 5, b + "writer", true},                          // no step parameters scored: no document
        {"35", 5, 5, b + "opener " + s + "35/", true},             // explorer kinds open the folder
        {"36", 22, 5, b + "opener " + s + "36/", true},
        {"37", 25, 5, "", false},  // "w": in no set, nothing starts
        {"38", 31, 5, b + "canvas", true},
        {"39", 7, 7, b + "opener " + s + "Colligate/39/", true},  // composite question: its folder
        {"40", 7, 9, b + "opener " + s + "40/", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        procs.calls.clear();
        auto q = quest(c.id, c.op, c.kind);
        // The result is false whether or not a program was started, so the recorded calls are what
        // tells the cases apart.
        EXPECT_FALSE(sa->StartApp(q.get(), &stu_info));
        const std::string want = c.start.empty() ? "" : "Start(" + c.start + "|)\n";
        EXPECT_EQ(starts(), want);
        // Kind 7 is looked for one level deeper: question 39 gets stu/Colligate/39, question 40
        // gets stu/40. For question 37 no folder may appear, as nothing is started.
        EXPECT_EQ(fs::exists(c.kind == 7 ? stu / "Colligate" / c.id : stu / c.id), c.folder);
    }
    EXPECT_TRUE(messages.empty());
}

TEST_F(Starter, OfficeKindsWithoutADocumentStillStartSomething) {
    const std::string b = bin.string() + "/", s = stu.string() + "/";
    // Presentations have no program configured: the desktop opens the material folder, not nothing.
    auto slides = quest("50", 8);
    sa->StartApp(slides.get(), &stu_info);
    EXPECT_EQ(starts(), "Start(" + b + "opener " + s + "50/|)\n");
    // Without a question bank there are no step parameters: the program starts without a document.
    procs.calls.clear();
    sa->Set_Bal(nullptr);
    auto doc = quest("51", 6);
    sa->StartApp(doc.get(), &stu_info);
    EXPECT_EQ(starts(), "Start(" + b + "writer|)\n");
    EXPECT_TRUE(messages.empty());
}

TEST_F(Starter, ListedProgramsGetJsonParameters) {
    auto q = quest("Q1", 11);
    EXPECT_FALSE(sa->StartApp(q.get(), &stu_info));
    ASSERT_EQ(procs.calls.size(), 2u);  // started and let go
    const std::string call = procs.calls[0];
    const std::string prefix = "Start(" + app.string() + "/typing ";
    ASSERT_EQ(call.rfind(prefix, 0), 0u) << call;
    // Cuts the program and its blank off the front and the closing "|)" off the end, which are the
    // 2 characters subtracted. What remains must be one JSON object.
    const std::string params = call.substr(prefix.size(), call.size() - prefix.size() - 2);
    // The ordered type keeps the keys as they were written, so comparing the dumps also checks
    // their order.
    const auto js = nlohmann::ordered_json::parse(params);
    const std::string folder = root.string() + "/1001/";
    EXPECT_EQ(js.dump(), nlohmann::ordered_json({{"TypeWriteTextPath", folder + "Q1/Q1.dz"},
                                                 {"AppPath", app.string()},
                                                 {"StuPath", folder},
                                                 {"QuestionID", "Q1"},
                                                 {"StudentNo", "1001"},
                                                 {"TypeWriteTime", "600"}})
                             .dump());

    // Windows-style folders and quotation marks are escaped, a numeric id goes out as a number.
    EXPECT_EQ(
        qx::TStartApp::VirtualParams(11, "D:\\A", "E:\\S\\1001\\", "7", "1001", 600),
        R"({"TypeWriteTextPath":"E:\\S\\1001\\7/7.dz","AppPath":"D:\\A","StuPath":"E:\\S\\1001\\","QuestionID":7,"StudentNo":"1001","TypeWriteTime":"600"})");
    // Kind 4 gets neither the typing text path nor the time. The id "12" goes out as the number
    // 12, while the student number stays a text with its quotation mark escaped.
    EXPECT_EQ(qx::TStartApp::VirtualParams(4, "/a\"b", "/s/", "12", "x\"y", 0),
              R"({"AppPath":"/a\"b","StuPath":"/s/","QuestionID":12,"StudentNo":"x\"y"})");

    // A listed kind without its program in the list.
    procs.calls.clear();
    // AppInfo.xml has no entry for kind 19, so the examinee gets a message and no program is
    // started.
    auto q2 = quest("Q2", 19);
    sa->StartApp(q2.get(), &stu_info);
    EXPECT_EQ(starts(), "");
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], "提示:虚拟题路径不存在！");
}

TEST_F(Starter, NamesFromThePackageOrTheExamineeStayInsideTheMaterialFolder) {
    // Here a refused document name stops the start altogether. That differs from a question
    // without step parameters, where the program opens with no document.
    bank->rows[{"50", 6002}] = {{true, 2, cipher("../../home/x/.bashrc")}};
    bank->rows[{"51", 6002}] = {{true, 2, cipher("/etc/passwd")}};
    for (const char* id : {"50", "51"}) {
        auto q = quest(id, 6);
        sa->StartApp(q.get(), &stu_info);
    }
    // As folder names these would leave the material folder or add a level to it. "../up" would
    // end up as dir/up, which is checked at the end.
    for (const char* id : {"../up", "a/b", ".."}) {
        auto q = quest(id, 5);
        sa->StartApp(q.get(), &stu_info);
    }
    qx::TStuExamInfo bad;
    bad.StundentNo = "../1001";
    auto q = quest("Q1", 11);
    sa->StartApp(q.get(), &bad);
    EXPECT_EQ(starts(), "");
    EXPECT_FALSE(fs::exists(dir / "up"));
}

TEST_F(Starter, MissingProgramsAreReported) {
    fs::remove(app / "StartApp.ini");
    sa->SetWorkDir(app.string(), stu.string(), root.string());
    // Set after SetWorkDir, because loading the settings would replace it. The path does not
    // exist, so the result does not depend on a desktop opener installed on the machine.
    sa->Support().settings.opener = "/nonexistent/opener";
    struct Case {
        int op;
        const char* message;
    } cases[] = {
        {6, "提示:相关应用程序没有安装！"},   // no listed program, no file class, no desktop opener
        {27, "提示:相关应用程序没有安装！"},  // paint program not there
        {3, "提示:相关应用程序没有安装！"},
    };
    for (const auto& c : cases) {
        messages.clear();
        auto q = quest("60", c.op);
        sa->StartApp(q.get(), &stu_info);
        ASSERT_EQ(messages.size(), 1u) << c.op;
        EXPECT_EQ(messages[0], c.message);
    }
    EXPECT_EQ(starts(), "");
}

// Without a function of its own the starter shows its messages in the message boxes it is given;
// with neither it is not made.
TEST_F(Starter, MessagesGoToTheGivenMessageBoxes) {
    // Has a process table but neither a message function nor message boxes, and the constructor
    // refuses that.
    qx::TStartAppDeps none;
    none.processes = &procs;
    EXPECT_THROW(qx::TStartApp{none}, std::invalid_argument);

    fs::remove(app / "StartApp.ini");
    qx::TRecordingMessagePresenter boxes;
    qx::TStartAppDeps deps;
    deps.processes = &procs;
    deps.messages = &boxes;
    qx::TStartApp starter(deps);
    starter.SetWorkDir(app.string(), stu.string(), root.string());
    starter.Support().settings.opener = "/nonexistent/opener";
    auto q = quest("60", 6);
    starter.StartApp(q.get(), &stu_info);
    ASSERT_EQ(boxes.calls.size(), 1u);
    EXPECT_EQ(boxes.calls[0].text, "相关应用程序没有安装！");
    EXPECT_EQ(boxes.calls[0].caption, "提示");
    EXPECT_EQ(starts(), "");
}

TEST_F(Starter, PaintProgramThenItsWatcherWithThePassword) {
    // The paint kind looks its document up under 27002, where the word processor kind uses 6002;
    // id 2 is again the file name.
    bank->rows[{"70", 27002}] = {{true, 2, cipher("pic.png")}};
    auto q = quest("70", 27);
    sa->StartApp(q.get(), &stu_info);
    const std::string s = stu.string() + "/70/";
    EXPECT_EQ(starts(), "Start(" + bin.string() + "/paint " + s + "pic.png|)\n");
    ASSERT_EQ(pending.size(), 1u);
    EXPECT_EQ(pending[0].first, 500);
    procs.calls.clear();
    runPending();  // the paint program runs (the table still lists it)
    // The watcher comes from the program folder, and its password from [Paint] in StartApp.ini. It
    // is started after the delay, once the paint program is seen in the process table.
    EXPECT_EQ(starts(), "Start(" + app.string() + "/Corvane -password:pw9;path:" + stu.string() +
                            "/70/Mspaint.qx;|)\n");

    // A second start while the paint program runs is refused; the watcher started here is ended
    // first, someone else's is left alone.
    procs.processes.push_back({777, 1, "Corvane", "Corvane"});
    procs.calls.clear();
    messages.clear();
    sa->StartApp(q.get(), &stu_info);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].find("画图工具正在运行"), std::string::npos);
    // Paint was the first process started in this test and the watcher the second, which has the
    // id 5001. The foreign Corvane with id 777 has the same name and must not appear here.
    EXPECT_EQ(procs.calls, std::vector<std::string>{"Terminate(5001)"});

    // Takes paint out of the table as if the examinee had closed it, so the next start is no
    // longer refused.
    procs.processes.erase(std::remove_if(procs.processes.begin(), procs.processes.end(),
                                         [](const auto& p) { return p.exeName == "paint"; }),
                          procs.processes.end());
    procs.calls.clear();
    messages.clear();
    sa->StartApp(q.get(), &stu_info);
    EXPECT_EQ(starts(), "Start(" + bin.string() + "/paint " + s + "pic.png|)\n");
    // This paint program never shows up: after 10 checks the examinee is told.
    procs.processes.clear();
    runPending();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], "提示:画图工具打开失败，请点击重做本题后重新打开！");
}

TEST_F(Starter, ImageEditorAndMailServer) {
    // Image editor: its history file is made, the program of its file class started.
    std::ofstream(app / "StartApp.ini", std::ios::app)
        << "[FileClasses]\nPhotoshop.Image.8=" << exe("editor")
        << " %1\n[MailServer]\nProgram=MailServer\nIni=" << (dir / "mail.ini").string() << "\n";
    std::ofstream(dir / "mail.ini") << "[config]\nAutoSite=1\nLocalAddress=http://127.0.0.1:8025\n";
    // Loads the appended sections; the settings from SetUp know neither the image editor nor the
    // mail server.
    sa->SetWorkDir(app.string(), stu.string(), root.string());
    auto q = quest("90", 14);
    sa->StartApp(q.get(), &stu_info);
    EXPECT_TRUE(fs::exists(stu / "90" / "ps.sif"));
    EXPECT_EQ(starts(), "Start(" + bin.string() + "/editor|)\n");

    // Mail server: the copy in the material folder, its automatic site off, then its site in the
    // browser a moment later.
    procs.calls.clear();
    // The mail server is started from MailBox inside the material folder, so the copy has to be
    // there before StartApp is called.
    fs::create_directories(stu / "91" / "MailBox");
    const fs::path mail = stu / "91" / "MailBox" / "MailServer";
    std::ofstream(mail) << "#!/bin/sh\n";
    fs::permissions(mail, fs::perms::owner_all);
    auto m = quest("91", 30);
    sa->StartApp(m.get(), &stu_info);
    EXPECT_EQ(starts(), "Start(" + mail.string() + "|)\n");
    EXPECT_EQ(qx::TMemIniFile((dir / "mail.ini").string()).ReadString("config", "AutoSite", ""), "0");
    ASSERT_EQ(pending.size(), 1u);
    EXPECT_EQ(pending[0].first, 200);
    procs.calls.clear();
    runPending();
    EXPECT_EQ(starts(), "Start(" + bin.string() + "/browser http://127.0.0.1:8025|)\n");

    // A second start ends the mail server started before, and only that one.
    procs.calls.clear();
    sa->StartApp(m.get(), &stu_info);
    // The image editor was the first process of this test and the mail server the second, hence
    // 5001. It has to be the first call, so that the old server is ended before a new one starts.
    EXPECT_EQ(procs.calls[0], "Terminate(5001)");
}

TEST_F(Starter, BrowserProxyOnlyInItsOwnEnvironment) {
    qx::TQXConfig cfg(nullptr, app.string() + "/", qx::platform::FileSystem(), qx::Clock());
    auto q = quest("80", 10);
    sa->Set_QXConfig(&cfg);
    sa->Support().SetProxy("", "", false);
    // No web service host configured: no proxy.
    sa->StartApp(q.get(), &stu_info);
    EXPECT_EQ(starts(), "Start(" + bin.string() + "/browser|)\n");

    procs.calls.clear();
    sa->Support().SetProxy("10.1.2.3", "8080", true);
    auto q2 = quest("81", 31);
    sa->StartApp(q2.get(), &stu_info);
    // The proxy is handed over by starting through /usr/bin/env, with four assignments ahead of
    // the program. They apply to that one process and leave the environment of the test program as
    // it was.
    EXPECT_EQ(starts(),
              "Start(/usr/bin/env http_proxy=http://10.1.2.3:8080 https_proxy=http://10.1.2.3:8080 "
              "HTTP_PROXY=http://10.1.2.3:8080 HTTPS_PROXY=http://10.1.2.3:8080 " +
                  bin.string() + "/canvas|)\n");
    sa->ExitApp();
    EXPECT_TRUE(sa->Support().ProxyEnvironment().empty());
}

TEST_F(Starter, OnlyProcessesStartedHereAreEnded) {
    auto& sup = sa->Support();
    // Has the same program name as the one started below, so a search by name alone would end it
    // too.
    procs.processes.push_back({42, 1, "paint", "paint"});  // the examinee's own
    // The name is looked up in [AppPaths] and leads to bin/paint, yet the later calls ask for it
    // as "mspaint.exe", the name it was started by.
    const auto pid = sup.Start({"mspaint.exe"}, "");
    ASSERT_TRUE(pid);
    EXPECT_TRUE(sup.StartedIsRunning("mspaint.exe"));
    EXPECT_TRUE(sup.ProcessIsExits("mspaint.exe"));
    // Returns how many processes were ended. The second call gives 0, although the examinee's
    // paint still runs under id 42.
    EXPECT_EQ(sup.KillProcess("mspaint.exe"), 1);
    EXPECT_EQ(sup.KillProcess("mspaint.exe"), 0);
    ASSERT_EQ(procs.processes.size(), 1u);
    EXPECT_EQ(procs.processes[0].pid, 42);
    EXPECT_FALSE(sup.Start({"no-such-program-here"}, ""));
}

TEST(StartAppRegistration, ContainerMakesTheStarterUnderItsName) {
    struct Resolver : qx::TResolverBase {
        // Called for the types the package registers; just the entry for TStartApp is kept, with
        // the interface name it was registered under.
        void RegisterType(const qx::TClassRef& c, const std::string& intf, const std::string&) override {
            if (c.ClassName == "TStartApp") {
                ref = c;
                intfName = intf;
            }
        }
        qx::TClassRef ref;
        std::string intfName;
    };
    // The creator stays registered after the test: what it is given lives as long.
    static qx::platform::FakeProcesses registeredProcs;
    static qx::TRecordingMessagePresenter registeredMessages;
    // Has to come before RegisterPackage, which passes the registered class on to the resolver.
    qx::RegisterStartAppClass(registeredProcs, registeredMessages);
    auto r = std::make_shared<Resolver>();
    ASSERT_TRUE(qx::RegisterPackage(13, r));
    EXPECT_EQ(r->intfName, "IStartApp");
    ASSERT_TRUE(r->ref.Create);
    // This cast is unchecked and relies on the interface name compared above. The dynamic_cast at
    // the end then confirms the concrete class.
    auto made = std::static_pointer_cast<qx::IStartApp>(r->ref.Create());
    ASSERT_NE(made, nullptr);
    EXPECT_NE(dynamic_cast<qx::TStartApp*>(made.get()), nullptr);
}

}  // namespace
