/*
 * Starts the program that belongs to an operation question. StartApp turns the question's OpType
 * into a program text through GetOpPathByOpId, prepares the material folder, and hands over to
 * OpenSpecialOp, commonStart, virtualStart, imageEditor or the desktop opener. SetWorkDir has to
 * come first, because the material paths are built from the folders it stores. Processes, settings
 * and the proxy are reached through m_sup. Steps that must wait go through m_d.later and check
 * m_alive before they touch the object.
 */
#include "views/outside/start_app.h"

#include "base/paths.h"
#include "base/strings.h"
#include "model/config/qx_config.h"
#include "model/contracts/encrypt_factory_intf.h"
#include "model/contracts/registration.h"
#include "model/exam/question.h"
#include "model/exam/stu_exam_info.h"
#include "model/material/common_math.h"
#include "model/services/message_presenter.h"
#include "paperbank/bal_intf.h"
#include "paperbank/data_set.h"
#include "platform/process/processes.h"

#include <QTimer>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace qx {

namespace fs = std::filesystem;

namespace {
bool inSet(int k, std::initializer_list<int> set) {
    return std::find(set.begin(), set.end(), k) != set.end();
}

// Kinds that need a program, those started as a program, those opened with a document.
bool needsProgram(int k) {
    // For these kinds StartApp treats an empty program text as "not installed" and stops with a
    // message.
    return inSet(k, {3, 6, 7, 8, 9, 10, 12, 13, 14, 15, 16, 17, 18, 20, 21, 27, 29, 30, 31, 32, 34});
}
// Kind 14 needs a program too, but it has its own branch because imageEditor first prepares a
// history file.
bool startedAsProgram(int k) { return k != 14 && needsProgram(k); }
// StartApp asks this only inside the startedAsProgram branch, so a kind added here must also be in
// needsProgram to have any effect.
bool openedWithDocument(int k) { return inSet(k, {6, 7, 8, 16, 27, 29, 31, 32, 34}); }
bool listedKind(int k) { return inSet(k, {4, 11, 19, 23, 26}); }
bool explorerKind(int k) { return inSet(k, {5, 22, 24}); }

// A single folder or file name from the package or the examinee: nothing that reaches elsewhere.
bool plainName(const std::string& s) { return IsPlainName(s); }

std::string upper(std::string s) {
    // The unsigned char parameter matters: passing a negative char to std::toupper is undefined,
    // and bytes of non-ASCII names can be negative.
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return s;
}

std::string fileNamePart(const std::string& p) {
    // Accepts both separators, so "C:\Office\WINWORD.EXE" gives "WINWORD.EXE". Text without a
    // separator comes back whole, and text ending in one gives an empty name.
    const size_t slash = p.find_last_of("/\\");
    return slash == std::string::npos ? p : p.substr(slash + 1);
}

bool makeFolder(const std::string& f) {
    std::error_code ec;
    fs::create_directories(f, ec);
    // create_directories returns false for a folder that already exists, so success is judged by
    // whether the folder is there afterwards. The error code keeps both calls from throwing.
    return fs::is_directory(f, ec);
}
}  // namespace

namespace {
// Runs in the constructor's initialiser list, so a null service throws before m_sup is built on
// it.
platform::IProcesses& requiredProcesses(platform::IProcesses* processes) {
    if (!processes) throw std::invalid_argument("TStartApp: no process service given");
    return *processes;
}
}  // namespace

// m_sup is initialised from m_d, because deps has been moved from by then; m_d must therefore be
// declared before m_sup in the class.
TStartApp::TStartApp(TStartAppDeps deps)
    : m_d(std::move(deps)), m_sup(requiredProcesses(m_d.processes)), m_alive(std::make_shared<bool>(true)) {
    // A message presenter is required only when no showMessage function was given. The default
    // function captures the presenter itself, not this object.
    if (!m_d.showMessage) {
        if (!m_d.messages) throw std::invalid_argument("TStartApp: no message boxes given");
        m_d.showMessage = [messages = m_d.messages](const std::string& text, const std::string& caption) {
            messages->ShowMessageBox(text, caption, TMsgIcon::Information);
        };
    }
    // The default delay is a Qt single-shot timer, which fires only in a thread with a running
    // event loop.
    if (!m_d.later)
        m_d.later = [](int ms, std::function<void()> fn) { QTimer::singleShot(ms, std::move(fn)); };
}

// Pending delayed steps hold just a weak reference to this flag. They find it gone or false and
// return before using any member.
TStartApp::~TStartApp() { *m_alive = false; }

void TStartApp::SetWorkDir(const std::string& AppDir, const std::string& StuDir,
                           const std::string& stuRootPath) {
    m_AppDir = AppDir;
    m_sup.SetAppPath(AppDir);
    m_StuDir = FromWinPath(StuDir);
    // Paths are later built as m_StuDir + "/" + id, so one trailing slash is dropped: "/exam/s1/"
    // becomes "/exam/s1". The size test keeps a bare "/" as it is.
    if (m_StuDir.size() > 1 && m_StuDir.back() == '/') m_StuDir.pop_back();
    m_StuRootPath = stuRootPath;
}

void TStartApp::Set_Encrypt(std::shared_ptr<IEncryptFactory> value) {
    m_Encrypt = std::move(value);
    // m_sup gets a plain pointer; the ownership stays in m_Encrypt, so both must be changed
    // together.
    m_sup.G_Encrypt = m_Encrypt.get();
}

// Turns off the proxy that commonStart turns on for the browser.
void TStartApp::ExitApp() {
    m_sup.SetProxy("", "", false);
    m_sup.SetProxy("", "", false);
}

void TStartApp::message(const std::string& text, const std::string& caption) {
    if (m_d.showMessage) m_d.showMessage(text, caption);
}

// True means that the opener was started, not that it managed to show the path.
bool TStartApp::openWithDesktop(const std::string& path) {
    if (!m_sup.ResolveProgram(m_sup.settings.opener)) {
        WriteLog(m_sup.G_Log, lt_Error, "TStartApp.StartApp",
                 "opening " + path + " with the desktop: unsupported (no " + m_sup.settings.opener + ")");
        return false;
    }
    return m_sup.Start({m_sup.settings.opener, path}, "").has_value();
}

bool TStartApp::startMaximised(const std::string& program, const std::vector<std::string>& args) {
    std::vector<std::string> argv = QX_ProgramArgv(program);
    if (argv.empty()) return false;
    // The arguments are added after the program text has been split, so a document path with
    // spaces remains one argument.
    argv.insert(argv.end(), args.begin(), args.end());
    // The window state is the program's own business on this desktop.
    return m_sup.Start(argv, "").has_value();
}

// Returns program text for the kinds that are started, and a plain marker such as "C", "IISSet" or
// "IP" for others. StartApp never runs those markers, since their kinds take another branch or
// none. An empty result for a kind in needsProgram leads to the "not installed" message.
std::string TStartApp::GetOpPathByOpId(int k) {
    auto fileClass = [&](const char* cls) { return m_sup.GetAppPath(cls); };
    // Tries the configured path for the kind, then the program registered for the file class, then
    // the desktop opener if it can be found. Callers recognise the last case by comparing the
    // result with settings.opener.
    auto listedOrClass = [&](const char* cls) {
        std::string p = m_sup.GetVirQuestAppPath(k);
        if (Trim(p).empty()) p = fileClass(cls);
        // Nothing configured: the desktop opens the document with its own program.
        if (Trim(p).empty() && m_sup.ResolveProgram(m_sup.settings.opener)) p = m_sup.settings.opener;
        return p;
    };
    auto ifThere = [&](const char* name) {
        // An absent program becomes an empty text, which StartApp reports as not installed.
        return m_sup.JudgeAppIsASet(name) ? std::string(name) : std::string();
    };
    switch (k) {
    case 1: return "C";
    case 2: return "logo";
    case 3: return fileClass("Visual.FoxPro.Project");
    case 4: return "IISSet";
    case 5: return "Windows";
    case 6: return listedOrClass("wordhtmlfile");
    case 7: return listedOrClass("excelhtmlfile");
    case 8: return listedOrClass("powerpointhtmlfile");
    case 9: return listedOrClass("Accesshtmlfile");
    case 10: return "IEXPLORE.EXE";
    case 11: return "打字题";
    case 12: return "msimn";
    case 13: {
        std::string p = fileClass("Flash.DebugFile");
        return Trim(p).empty() ? fileClass("Flash.FlashProjectFile") : p;
    }
    case 14: {
        std::string p = fileClass("Photoshop.fileinfo");
        return Trim(p).empty() ? fileClass("Photoshop.Image.8") : p;
    }
    case 15: return fileClass("Dreamweaver.Library.Item");
    case 16: return listedOrClass("fphtmlfile");
    case 17: return fileClass("VisualBasic.Project");
    case 18: return fileClass("JCreator.java");
    case 19: return "IP";
    case 20: return fileClass("Adobe.Premiere.Project");
    case 21: return fileClass("samplevision.file");
    case 22: return "FTP";
    case 23: return "IESet";
    case 27: return ifThere("mspaint.exe");
    case 29: return ifThere("wordpad.exe");
    // A relative path; StartApp puts the question's material folder in front of it.
    case 30: return "MailBox/" + m_sup.settings.mailServerProgram;
    case 31: return m_sup.GetAppPathEx("FotoCanvas2.exe");
    case 32: return ifThere("sndrec32.exe");
    case 34: return m_sup.GetAppPathEx("FotoCanvas3.exe");
    default: return "w";
    }
}

// Returns false on every path, including after a successful start, so the result tells a caller
// nothing. Failures show up as messages and log entries. An OpType outside all the kind sets, such
// as 1 or 2, starts nothing.
bool TStartApp::StartApp(TOperationQuestion* quest, TStuExamInfo* stuinfo) {
    WriteLog(m_sup.G_Log, lt_Debug, "TStartApp.StartApp", " in ");
    if (!quest) return false;
    const std::string qid = quest->QuestionID;
    // The id becomes part of folders that are created below, so it is checked before any path is
    // built from it.
    if (!plainName(qid)) {
        WriteLog(m_sup.G_Log, lt_Error, "TStartApp.StartApp", "question id is not a folder name: " + qid);
        return false;
    }
    const std::string material = m_StuDir + "/" + qid + "/";
    const int kind = quest->QuestionType;
    // These are QuestionType values, a different numbering from OpType. Such questions get their
    // folder opened and no program: with student folder "/s" and id "120", kind 7 opens
    // "/s/Colligate/120/", while 8 and 9 open "/s/120/".
    if (kind == 7 || kind == 8 || kind == 9) {
        const std::string folder = kind == 7 ? m_StuDir + "/Colligate/" + qid + "/" : material;
        if (makeFolder(folder)) openWithDesktop(folder);
        WriteLog(m_sup.G_Log, lt_Debug, "TStartApp.StartApp", " out ");
        return false;
    }
    const int op = quest->OpType;
    std::string program = GetOpPathByOpId(op);
    // The blank test must come before front(), which needs at least one element. Blank text falls
    // through to the general "not installed" check, and the desktop opener is exempt because it
    // stands in for a missing program.
    if (op == 16 && !Trim(program).empty() && program != m_sup.settings.opener &&
        !m_sup.ResolveProgram(QX_ProgramArgv(program).front())) {
        message("应用程序路径不存在！", "信息提示");
        WriteLog(m_sup.G_Log, lt_Error, "TStartApp.StartApp", " 应用程序路径不存,OpType=16,Path:" + program);
        return false;
    }
    if (op == 30) {
        // A mail server still running is ended first, so that the copy in this question's own
        // folder is the one that serves.
        m_sup.KillProcess(m_sup.settings.mailServerProgram);
        program = material + program;
    }
    // Also covers kind 14, so imageEditor is never called with blank text from here.
    if (needsProgram(op) && Trim(program).empty()) {
        message("相关应用程序没有安装！", "提示");
        WriteLog(m_sup.G_Log, lt_Error, "TStartApp.StartApp",
                 "相关应用程序没有安装！,OpType=" + std::to_string(op) + ",Path:" + program);
        return false;
    }
    if (startedAsProgram(op)) {
        makeFolder(material);
        if (openedWithDocument(op)) {
            OpenSpecialOp(quest, program, material);
        } else {
            // Has to happen before commonStart launches the server.
            if (op == 30) m_sup.DisableMailServerAutoSite();
            commonStart(program);
        }
    } else if (listedKind(op)) {
        makeFolder(material);
        const std::string listed = m_sup.GetVirQuestAppPath(op);
        // Both an unconfigured and an unresolvable path end in the message below; neither falls
        // back to the desktop.
        if (!listed.empty() && m_sup.ResolveProgram(listed)) {
            virtualStart(listed, quest, stuinfo);
        } else {
            message("虚拟题路径不存在！", "提示");
            WriteLog(m_sup.G_Log, lt_Error, "TStartApp.StartApp",
                     "虚拟题路径不存在！,OpType=" + std::to_string(op) + ",Path:" + listed);
        }
    } else if (op == 14) {
        makeFolder(material);
        imageEditor(program, material + "ps.sif");
    } else if (explorerKind(op)) {
        if (makeFolder(material)) openWithDesktop(material);
    }
    WriteLog(m_sup.G_Log, lt_Debug, "TStartApp.StartApp", " out ");
    return false;
}

// Looks up the document for the question and starts the program with it. The lookup may fail
// without stopping the start: the program then opens without a document. Only a document name that
// fails the path check ends the method with nothing started.
void TStartApp::OpenSpecialOp(TOperationQuestion* quest, const std::string& appPath,
                              const std::string& materialPath) {
    const int op = quest->OpType;
    int knowledge = 0;
    // Selects the number passed to the step-parameter query. Kinds 31, 32 and 34 keep 0, and kind
    // 29 shares the value of kind 6.
    switch (op) {
    case 6: knowledge = 6002; break;
    case 7: knowledge = 7002; break;
    case 8: knowledge = 8002; break;
    case 16: knowledge = 16001; break;
    case 27: knowledge = 27002; break;
    case 29: knowledge = 6002; break;
    default: break;
    }
    // Without the bank's step parameters there is no document to name: the program starts on
    // its own (the desktop opens the material folder).
    IBAL::DataSet ds;
    if (!m_Bal) {
        WriteLog(m_sup.G_Log, lt_Debug, "TStartApp.StartApp", "no question bank for the step parameters");
    } else {
        try {
            ds = m_Bal->TK_GetOperationStepParams(quest->QuestionID, knowledge, 1);
        } catch (const std::exception& e) {
            WriteLog(m_sup.G_Log, lt_Debug, "TStartApp.StartApp",
                     std::string("step parameters: ") + e.what());
            // A failed query is treated like a missing bank, so the start goes on without a
            // document.
            ds = nullptr;
        }
    }
    if (ds) ds->First();
    const auto isscore = ds ? ds->FindField("isscore") : std::nullopt;
    // The flag is read from the first record only. A missing data set, an empty one, or an absent,
    // null or false flag all lead to the start without a document.
    if (ds && !ds->IsEmpty() && isscore && !isscore->IsNull() && isscore->AsBoolean()) {
        const int wantedParam = op == 29 ? 1 : 2;
        std::string doc;
        for (ds->First(); !ds->Eof(); ds->Next()) {
            auto pid = ds->FindField("ParamID");
            auto value = ds->FindField("paramValue");
            // Kind 29 takes its name from parameter 1 and the others from parameter 2. The first
            // matching record ends the loop, even when its value is empty.
            if (!pid || !value || pid->AsInteger() != wantedParam) continue;
            const std::string enc = value->AsString();
            if (m_Encrypt) {
                int32_t err = 0;
                doc = m_Encrypt->Decrypt(TQXConfig::EncryTypeNameToCode(m_TkDataInfo.Encrypt), enc,
                                         m_TkDataInfo.BaseKey, err);
                // A failed decryption must not leave partial text behind to be used as a file
                // name. With an empty name, the path built below is the material folder itself.
                if (err != 0) doc.clear();
            } else {
                doc = enc;
            }
            break;
        }
        // The document name comes from the package: it must name a file in the material folder.
        if (!doc.empty() && !IsSafeRelativePath(doc)) {
            WriteLog(m_sup.G_Log, lt_Error, "TStartApp.StartApp",
                     "document name leaves the material folder: " + doc);
            return;
        }
        const std::string file = materialPath + FromWinPath(doc);
        // Kind 27 ignores appPath: OpenMsPaint starts "mspaint.exe" by its fixed name.
        if (op == 27) OpenMsPaint(file, materialPath, quest);
        else startMaximised(appPath, {file});
    } else if (op == 27) {
        OpenMsPaint("", materialPath, quest);
    } else if (appPath == m_sup.settings.opener) {
        // The opener has nothing to show without an argument, so it gets the folder.
        openWithDesktop(materialPath);
    } else {
        commonStart(appPath);
    }
}

// Starts the paint program and returns at once; a repeated delayed check then waits for it to
// appear and starts the watcher. An empty filesPath opens the program without a picture.
void TStartApp::OpenMsPaint(const std::string& filesPath, const std::string& ansFilesPath,
                            TOperationQuestion*) {
    makeFolder(ansFilesPath);
    // Ends a watcher left from an earlier start, since the new one is given this question's
    // folder.
    m_sup.KillProcess("Corvane");
    if (m_sup.ProcessIsExits("mspaint.exe")) {
        message("画图工具正在运行，请先将其关闭，\r\n然后通过点击考试软件图标打开!", "");
        return;
    }
    std::vector<std::string> argv{"mspaint.exe"};
    if (!filesPath.empty()) argv.push_back(filesPath);
    if (!m_sup.Start(argv, "")) return;
    std::string answerFolder = ansFilesPath;
    // The watcher's path adds "/Mspaint.qx", so a trailing slash here would be doubled.
    if (!answerFolder.empty() && answerFolder.back() == '/') answerFolder.pop_back();
    auto check = std::make_shared<std::function<void(int)>>();
    std::weak_ptr<bool> alive = m_alive;
    // The pending timer owns the check; the check holding itself would never be freed.
    std::weak_ptr<std::function<void(int)>> self = check;
    *check = [this, alive, self, answerFolder](int n) {
        auto a = alive.lock();
        // This test must precede every use of a member, because the object may have been destroyed
        // while the timer was pending.
        if (!a || !*a) return;
        if (m_sup.StartedIsRunning("mspaint.exe")) {
            WriteLog(m_sup.G_Log, lt_Debug, "TStartApp.StartApp",
                     "paint program: its window command is not sent on this desktop (unsupported)");
            // The watcher reads its password from its command line; the log shows it masked.
            m_sup.Start(
                {m_AppDir.empty() ? std::string("Corvane") : AddDirSuffix(m_AppDir) + "Corvane",
                 "-password:" + m_sup.settings.watcherPassword + ";path:" + answerFolder + "/Mspaint.qx;"},
                "", {1});
            return;
        }
        if (n >= 10) {
            message("画图工具打开失败，请点击重做本题后重新打开！", "提示");
            return;
        }
        // The new timer takes a strong reference while the current one still holds its own. Once
        // no further timer is set, the check is freed.
        if (auto again = self.lock()) m_d.later(500, [again, n] { (*again)(n + 1); });
    };
    m_d.later(500, [check] { (*check)(1); });
}

void TStartApp::imageEditor(const std::string& program, const std::string& historyFile) {
    std::error_code ec;
    // Creates an empty history file only when there is none, so opening the question again keeps
    // what the file already holds.
    if (!fs::exists(historyFile, ec)) std::ofstream(historyFile, std::ios::binary);
    WriteLog(m_sup.G_Log, lt_Debug, "TStartApp.StartApp",
             "image editor: its history log cannot be switched on by automation here (unsupported)");
    if (!QX_ProgramArgv(program).empty()) startMaximised(program, {});
}

// Chooses the way to start by file name alone, ignoring case and folder. The mail server and the
// browser need proxy settings and further steps; other programs are simply started.
void TStartApp::commonStart(const std::string& program) {
    const std::string name = fileNamePart(program);
    if (upper(name) == "WINWORD.EXE") {
        startMaximised(program, {});
        return;
    }
    if (SameText(name, m_sup.settings.mailServerProgram)) {
        // An earlier browser start may have left the proxy on, so it is turned off before the mail
        // site is opened.
        m_sup.SetProxy("", "", false);
        startMaximised(program, {});
        const std::string site = m_sup.GetMailServerAddress();
        std::weak_ptr<bool> alive = m_alive;
        // The browser follows 200 ms after the server's start. The address is read beforehand and
        // captured by value; if the browser cannot be started, the desktop opener gets the
        // address.
        m_d.later(200, [this, alive, site] {
            if (auto a = alive.lock(); a && *a) {
                const std::string browser =
                    m_sup.settings.browser.empty() ? "x-www-browser" : m_sup.settings.browser;
                if (!startMaximised(browser, {site})) openWithDesktop(site);
            }
        });
        return;
    }
    if (SameText(name, "iexplore.exe")) {
        const std::string host =
            m_sup.G_QXConfig ? m_sup.G_QXConfig->WebService().HostAddress : std::string();
        // The proxy must be set before the browser starts. It stays on until ExitApp or a mail
        // server start turns it off.
        m_sup.SetProxy(host, "8080", true);
        // The order is the configured iexplore path, then settings.browser, then "x-www-browser".
        std::string browser = m_sup.GetAppPathEx("iexplore.exe");
        if (browser.empty())
            browser = m_sup.settings.browser.empty() ? "x-www-browser" : m_sup.settings.browser;
        if (!startMaximised(browser, {}))
            WriteLog(m_sup.G_Log, lt_Error, "TStartApp.StartApp", "no browser (unsupported)");
        return;
    }
    // A failed start is logged by the support; the text is never run again in another form.
    startMaximised(program, {});
}

// Builds the JSON text given to a listed program. Keys come out in the order they are assigned
// here. For OpType 11, folder "/r/S1/" and id "120", the text starts with "/r/S1/120/120.dz" as
// TypeWriteTextPath and ends with TypeWriteTime, which is sent as a string.
std::string TStartApp::VirtualParams(int OpType, const std::string& appDir, const std::string& materialFolder,
                                     const std::string& questionId, const std::string& studentNo,
                                     int opTime) {
    nlohmann::ordered_json js;
    // The id goes out as a number, as the listed programs read it; an id that is not one stays text.
    const bool numeric =
        !questionId.empty() && questionId.size() < 16 &&
        std::all_of(questionId.begin(), questionId.end(), [](unsigned char c) { return std::isdigit(c); });
    auto id = numeric ? nlohmann::ordered_json(std::stoll(questionId)) : nlohmann::ordered_json(questionId);
    if (OpType == 11) js["TypeWriteTextPath"] = materialFolder + questionId + "/" + questionId + ".dz";
    js["AppPath"] = appDir;
    js["StuPath"] = materialFolder;
    js["QuestionID"] = id;
    js["StudentNo"] = studentNo;
    if (OpType == 11) js["TypeWriteTime"] = std::to_string(opTime);
    return js.dump();
}

void TStartApp::virtualStart(const std::string& program, TOperationQuestion* quest, TStuExamInfo* stuinfo) {
    // Without student info the number is empty and goes through the same name check.
    const std::string stuNo = stuinfo ? stuinfo->StundentNo : std::string();
    if (!plainName(stuNo)) {
        WriteLog(m_sup.G_Log, lt_Error, "TStartApp.StartApp",
                 "student number is not a folder name: " + stuNo);
        return;
    }
    // With root "/r" and student "S1" this gives "/r/S1/". The trailing slash is needed because
    // VirtualParams appends the question id directly.
    const std::string folder = AddDirSuffix(FromWinPath(m_StuRootPath)) + stuNo + "/";
    const std::string params =
        VirtualParams(quest->OpType, m_AppDir, folder, quest->QuestionID, stuNo, quest->OpTime);
    WriteLog(m_sup.G_Log, lt_Debug, "TStartApp.StartApp", "m_App:" + program + ",strParam:" + params);
    // The whole JSON text is one argument, so its quotes and spaces need no escaping here.
    m_sup.Start({program, params}, "");
}

void RegisterStartAppClass(platform::IProcesses& processes, IMessagePresenter& messages) {
    // The creator keeps references to both services, so they must outlive it and the objects it
    // makes. Each call builds a new TStartApp.
    SetClassCreator("TStartApp", [&processes, &messages] {
        TStartAppDeps deps;
        deps.processes = &processes;
        deps.messages = &messages;
        std::shared_ptr<IStartApp> app = std::make_shared<TStartApp>(std::move(deps));
        // The void pointer is made from an IStartApp pointer, so it must be cast back to IStartApp
        // and not to TStartApp, whose address may differ.
        return std::static_pointer_cast<void>(app);
    });
}

}  // namespace qx
