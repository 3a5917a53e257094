/*
 * Sets up the client's central data object and serves it afterwards. The constructor checks the
 * dependencies, makes the room link and the databases where none are given, and runs either the
 * e-paper or the exam-room start. Received frames enter at Update, where QX_DecideUpdate turns
 * each into a decision that is carried out as posted messages, stored replies, woken waiters and
 * possibly the quit sequence. Connection, heartbeat and time checks go to the link, exam-affairs
 * values to the databases, with local answers on the e-paper path. The settings in m_localIni must
 * be read before the databases are built.
 */
#include "link/datamodule/dm_main.h"
#include "base/exception_text.h"

#include "appcore/window_messages.h"
#include "base/paths.h"
#include "base/strings.h"
#include "link/core/command_pairs.h"
#include "link/datamodule/dm_databases.h"
#include "link/datamodule/dm_exam_room_link.h"
#include "link/datamodule/dm_guard.h"
#include "link/datamodule/log_backup.h"
#include "model/config/config_svr_info.h"
#include "model/config/ini_reader_writer.h"
#include "model/config/table_info.h"
#include "model/contracts/encrypt_factory_intf.h"
#include "model/exam/stu_exam_info.h"
#include "model/helpers/system_helpers.h"
#include "model/locator/quit_sequence.h"
#include "model/services/message_presenter.h"
#include "model/services/session_state.h"
#include "platform/input/hot_keys.h"
#include "platform/platform_log.h"
#include "platform/process/processes.h"
#include "platform/system/lockdown.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QWidget>

#include <filesystem>
#include <stdexcept>

namespace qx {

namespace fs = std::filesystem;

namespace {
// Returns 1 for the first button and 2 otherwise. Type 0 has one button, type 1 adds a cancel
// button and type 4 asks yes or no. The second button has the reject role, so closing the box with
// Escape counts as choosing it.
int defaultShowBox(const TMsgBoxRequest& r) {
    QMessageBox::Icon icon = r.type == 0   ? QMessageBox::Information
                             : r.type == 1 ? QMessageBox::Warning
                                           : QMessageBox::Question;
    QMessageBox box(icon, QString::fromStdString(r.caption), QString::fromStdString(r.text),
                    QMessageBox::NoButton, r.owner);
    QPushButton* first = box.addButton(r.type == 4 ? "是" : "确定", QMessageBox::AcceptRole);
    QPushButton* second = nullptr;
    if (r.type == 1) second = box.addButton("取消", QMessageBox::RejectRole);
    if (r.type == 4) second = box.addButton("否", QMessageBox::RejectRole);
    // A request for default button 2 on a box of type 0 falls back to the first button, since no
    // second one was made.
    box.setDefaultButton(r.defaultButton == 2 && second ? second : first);
    box.setWindowFlag(Qt::WindowStaysOnTopHint, true);
    box.exec();
    return box.clickedButton() == first ? 1 : 2;
}
}  // namespace

namespace {
// Runs while the constructor initializes m_d, before the session and clock pointers are
// dereferenced, so a missing one ends in an exception that explains itself instead of a null
// access.
TdmMainDeps checked(TdmMainDeps d) {
    if (!d.session || !d.clock || !d.hotKeys || !d.lockDown || !d.processes || !d.answerLog || !d.encrypt)
        throw std::invalid_argument(
            "TdmMain: the session, clock, hot keys, lock-down, processes, answer log "
            "and cipher service must be given");
    // The remaining gaps are collected first, so that one exception names all of them at once.
    std::vector<std::string> missing;
    const auto need = [&missing](bool bound, const char* name) {
        if (!bound) missing.emplace_back(name);
    };
    need(d.way.Settled(), "way");
    need(d.presenter, "presenter");
    need(bool(d.tableNames), "tableNames");
    need(bool(d.scanHotKeys), "scanHotKeys");
    need(bool(d.keyboardHooks), "keyboardHooks");
    need(d.config, "config");
    // The makers are demanded whenever no link is given, even on a run without the room's link,
    // where the constructor builds none.
    if (!d.link) {
        need(bool(d.makeTransport), "makeTransport");
        need(bool(d.makeProtocol), "makeProtocol");
    }
    if (!d.databases) {
        need(bool(d.kwBal), "kwBal");
        need(bool(d.kwPhotoBal), "kwPhotoBal");
        need(bool(d.tkBal), "tkBal");
        need(bool(d.createDBAccess), "createDBAccess");
    }
    if (!missing.empty()) throw std::invalid_argument("TdmMain: not bound: " + JoinStrings(missing, ", "));
    return d;
}
}  // namespace

// The order of the steps matters: the link is attached first, createCommon then reads the
// settings, the databases take their password from those settings, and the start of the chosen
// path comes last because it may already use all of them.
TdmMain::TdmMain(TdmMainDeps deps)
    : m_d(checked(std::move(deps))), m_s(*m_d.session), m_clock(*m_d.clock), m_clockUnit(m_s, m_clock) {
    if (!m_d.showBox) m_d.showBox = defaultShowBox;
    m_clockUnit.log = [this](const std::string& l) { WriteLog(m_d.log, lt_Debug, "TdmMain", l); };
    m_records.debugLog = [this](const std::string& l) { WriteLog(m_d.log, lt_Debug, "TdmMain", l); };
    m_records.answerLog = m_d.answerLog;
    if (!m_d.link && m_d.way.RoomLink()) {
        TDmLinkDeps ld;
        ld.session = &m_s;
        ld.clock = &m_clock;
        ld.makeTransport = m_d.makeTransport;
        ld.makeProtocol = m_d.makeProtocol;
        ld.config = m_d.config;
        ld.log = m_d.log;
        ld.encrypt = m_d.encrypt;
        ld.quit = m_d.quit;
        ld.testMode = m_s.IsTesting;
        m_ownLink = std::make_unique<TDmExamRoomLink>(std::move(ld));
        // m_d.link is a plain pointer whether the link was passed in or made here, so the other
        // methods need not tell the two apart; m_ownLink holds the ownership of one made here.
        m_d.link = m_ownLink.get();
    }
    if (m_d.link) m_d.link->Attach(*this);

    m_Timer1.setInterval(1000);
    connect(&m_Timer1, &QTimer::timeout, this, [this] { CnTimer1Timer(); });
    // Only configured here, not started; m_Timer1 is the one that runs from the start.
    m_tmr1Locked.setInterval(1000);
    connect(&m_tmr1Locked, &QTimer::timeout, this, [this] { lockTimerTick(); });
    m_Timer1.start();

    createCommon();
    // Must follow createCommon: the password is copied out of m_localIni here, so settings read
    // later would not reach the databases. The paper list is handed over as a pointer to the one
    // in g, so both sides work on the same list.
    if (!m_d.databases) {
        TDmDatabasesDeps dd;
        dd.session = &m_s;
        dd.way = m_d.way;
        dd.dataPath = m_d.dataPath;
        dd.kwBal = m_d.kwBal;
        dd.kwPhotoBal = m_d.kwPhotoBal;
        dd.tkBal = m_d.tkBal;
        dd.createDBAccess = m_d.createDBAccess;
        dd.config = m_d.config;
        dd.log = m_d.log;
        dd.kwDbPassword = m_localIni.KwDBPassword;
        dd.ePaperList = &g.qx_EPaperList;
        m_ownDatabases = std::make_unique<TDmDatabases>(std::move(dd));
        m_d.databases = m_ownDatabases.get();
    }
    if (!m_d.way.RoomLink()) createEpaper();
    else createExamRoom();
}

TdmMain::~TdmMain() {
    // The key lock outlives no data module: the keyboard goes back with it.
    if (m_tmr1Locked.isActive() && m_d.keyboardHooks) {
        // An exception must not leave a destructor, so a failed release ends as a log line and the
        // rest of the clean-up still runs.
        try {
            m_d.keyboardHooks(false);
        } catch (const std::exception&) {
            WriteLog(m_d.log, lt_Error, "TdmMain", "keyboard lock not released: " + CurrentExceptionText());
        }
    }
    if (m_hookInstalled && qApp) qApp->removeEventFilter(this);
    // The desktop-wide combinations go back to the desktop with the module.
    releaseHotKeys();
    // Ends the command server while the members that its callback uses still exist.
    m_commands.reset();
}

bool TdmMain::keyboardLeftAlone() const { return !m_d.way.HoldsKeyboard(); }

void TdmMain::createCommon() {
    app_path = m_d.appPath;
    // Later paths are made by plain appending, as in app_path + "log/stu.log", so "/opt/x" has to
    // become "/opt/x/". An empty path stays empty and gives relative paths.
    if (!app_path.empty() && app_path.back() != '/') app_path += '/';
    bConnectServerOK = false;
    g.qx_EPaperList.clear();
    // The settings first: the update replacement checks against their trusted list.
    if (auto ini = QX_ReadLocalIni(app_path)) m_localIni = *ini;
    // The result is not used: a replacement that fails does not stop the start.
    QX_Upgrade_Ostrel_exe();
    m_deviceId = GetDeviceID(app_path, m_s);
    g.qx_lstExcludeProcessName = {kGuardProgramName, "Quendra"};
    if (m_s.bHasKYExamModule && m_d.initKYExam) m_d.initKYExam();
}

// The start without the room's link. Record keeping, the log backup and the key blocker are
// switched on only for a run from an exam pack, and the server address is the local machine
// whatever ConfigSrv.ini says.
void TdmMain::createEpaper() {
    m_d.lockDown->ShowTaskBar(true);
    m_records.recording = m_d.way.FromExamPack();
    if (qApp) {
        qApp->installEventFilter(this);
        m_hookInstalled = true;
    }
    if (m_d.listenForCommands) {
        m_commands = std::make_unique<TLocalCommandServer>([this](int msg, qint64 w, qint64) {
            if (msg == WM_COMM) QX_WM_COMM2(w);
        });
        // A socket that cannot be opened is logged and the start goes on, only without commands
        // from outside. Messages other than WM_COMM are ignored by the callback.
        if (!m_commands->Listen(QString::fromStdString(QX_CommandSocketName(m_d.processes->CurrentPid())),
                                m_d.commandFolder))
            WriteLog(m_d.log, lt_Error, "TdmMain",
                     "command socket: " + m_commands->lastError().toStdString());
    }
    m_RecvPackList.Clear();
    // The backup deals with the previous stu.log before the log is pointed at that same path
    // below; the other way round, lines of this run could end up in the old log's backup.
    if (m_d.way.FromExamPack()) {
        bool ok = true;
        QX_BackupLog(app_path + "log/stu.log", app_path + "LogBak", m_clock.Now(), &ok);
        if (!ok) WriteLog(m_d.log, lt_Error, "TdmMain", "log backup failed");
    }
    if (m_d.log) {
        m_d.log->SetLogLevel(m_d.logLevel);
        m_d.log->SetLogFileSavePath(app_path + "log/stu.log");
    }
    // A failure here is only logged, because this path talks to no invigilator machine. The
    // configuration object is handed to the session as the last step, so a half-loaded one never
    // gets there.
    try {
        auto svr = std::make_shared<TConfigSvrInfo>(app_path, m_d.encrypt, m_d.way.EpaperConfig());
        svr->load(ResolveCaseInsensitive(app_path, "config/ConfigSrv.ini"), "");
        // Set after load, so that an address from the file does not win over the local one.
        svr->ServerIP = "127.0.0.1";
        m_s.g_LocalParam.SetConfigSvrInfo(svr);
    } catch (const std::exception& e) {
        WriteLog(m_d.log, lt_Error, "TdmMain", std::string("ConfigSrv.ini: ") + e.what());
    }
    m_s.g_LocalParam.SetServerAddr("127.0.0.1");
    readTableNames();
    m_dicfordd.clear();
    nExamProjectFontColor = 13927200;
    addQuitHotKey();
    if (m_d.way.FromExamPack()) EnableBlocker(true);
}

// A missing map is turned into an exception so that it ends in the same log line as an unreadable
// file. Either way the start goes on.
void TdmMain::readTableNames() {
    try {
        std::shared_ptr<TDB_TableInfo> map = m_d.tableNames();
        if (!map) throw std::runtime_error("no table-name map");
        map->ReadConfigFile(ResolveCaseInsensitive(app_path, "config/TableName.ini"), m_d.encrypt);
    } catch (const std::exception& e) {
        WriteLog(m_d.log, lt_Error, "TdmMain", std::string("TableName.ini: ") + e.what());
    }
}

// The start with the room's link. An unreadable server configuration or an empty server address
// shows a box, calls quit and returns early, so the hot-key scan, the quit combination and the key
// blocker are never reached. The constructor still completes in that case, and the object must
// stay usable until the quit takes effect.
void TdmMain::createExamRoom() {
    // The log file first: the steps below already log, and a log without its file refuses lines.
    bool ok = true;
    QX_BackupLog(app_path + "log/stu.log", app_path + "LogBak",
                 LogBackupStamp(m_s.QX_Now0, m_s.QX_Now, m_clock.Now()), &ok);
    if (m_d.log) {
        m_d.log->SetLogLevel(m_d.logLevel);
        m_d.log->SetLogFileSavePath(app_path + "log/stu.log");
    }
    // A run that ended without lifting its locks (a crash, a power cut) left them on.
    if (m_d.lockDown->RemoveLeftovers() == platform::LockResult::Failed)
        WriteLog(m_d.log, lt_Error, "TdmMain", "lock-down leftovers not removed");
    // A guard that was passed in takes over the firewall step; otherwise the method of this class
    // does it. The result is not used, so a refused entry does not stop the start.
    if (m_d.guard) m_d.guard->QX_InitFirewall();
    else QX_InitFirewall();
    // Comes after the leftovers were removed, so that the clean-up cannot take this run's own lock
    // for an old one. examAffairsFailed calls the same function with false to undo it.
    QX_Set_CtrlAltDel(*m_d.lockDown, true);
    g.bMockExam = g.bAutoLogin = g.bAutoExam = g.bAutoExaming = false;
    m_records.recording = true;
    m_d.lockDown->ShowTaskBar(true);
    if (qApp) {
        qApp->installEventFilter(this);
        m_hookInstalled = true;
    }
    if (m_d.listenForCommands) {
        m_commands = std::make_unique<TLocalCommandServer>([this](int msg, qint64 w, qint64) {
            if (msg == WM_COMM) QX_WM_COMM2(w);
        });
        if (!m_commands->Listen(QString::fromStdString(QX_CommandSocketName(m_d.processes->CurrentPid())),
                                m_d.commandFolder))
            WriteLog(m_d.log, lt_Error, "TdmMain",
                     "command socket: " + m_commands->lastError().toStdString());
    }
    try {
        auto svr = std::make_shared<TConfigSvrInfo>(app_path, m_d.encrypt, m_d.way.EpaperConfig());
        svr->load(ResolveCaseInsensitive(app_path, "config/ConfigSrv.ini"), "");
        m_s.g_LocalParam.SetConfigSvrInfo(svr);
        // An empty ServerIP raises no exception; the check after this block deals with it.
        m_s.g_LocalParam.SetServerAddr(svr->ServerIP);
    } catch (const std::exception& e) {
        // Without the server configuration the client cannot reach the invigilator: the examinee
        // is told so, rather than left at a start that never goes on.
        WriteLog(m_d.log, lt_Error, "TdmMain", std::string("ConfigSrv.ini: ") + e.what());
        m_d.showBox({nullptr, kServerConfigUnreadableText, "系统提示", 0, 1});
        if (m_d.quit) m_d.quit();
        return;
    }
    if (m_s.g_LocalParam.ServerAddr().empty()) {
        std::string err;
        std::string folder = app_path;
        // The program gets the folder without its trailing slash, so "/opt/x/" is passed as
        // "/opt/x". The size check keeps a bare "/" from becoming empty.
        if (folder.size() > 1 && folder.back() == '/') folder.pop_back();
        // Detached because this client quits right afterwards, while the started program is meant
        // to go on.
        if (auto pid = m_d.processes->Start({app_path + "Varnisk", folder}, app_path, &err))
            m_d.processes->Detach(*pid);
        else WriteLog(m_d.log, lt_Error, "TdmMain", "Varnisk: " + err);
        m_d.showBox({nullptr,
                     "程序检测到当前没有设置监考机IP地址，请等待监考老师设置了监考机IP地址后再运行！",
                     "系统提示", 0, 1});
        if (m_d.quit) m_d.quit();
        return;
    }
    DeleteIECache();  // no browser cache of ours to clear here: logged as unsupported
    readTableNames();
    m_dicfordd.clear();
    nExamProjectFontColor = 13927200;
    // The scan trial-grabs every combination and gives each back: it runs before this program
    // holds any of its own, so that none of them is given back with the trials.
    try {
        m_d.scanHotKeys();
    } catch (const std::exception& e) {
        WriteLog(m_d.log, lt_Error, "TdmMain", std::string("scanhotkeys: ") + e.what());
    }
    // Has its own try block, so a combination that another program already holds costs only this
    // shortcut and not the rest of the start.
    try {
        addHotKey(platform::kHotCtrl | platform::kVK_F12, [this] { ShowQuitForm(); });
    } catch (const std::exception& e) {
        WriteLog(m_d.log, lt_Error, "TdmMain",
                 std::string("Ctrl+F12 for the quit window not registered: ") + e.what());
    }
    // Placed behind both early returns, so a client that has to quit for want of a server address
    // has not blocked the keyboard.
    EnableBlocker(true);
    g.qx_dStartTimeSpan = GetStartTimeSpan(app_path);
    AddToLogRecList(0, "", m_clock.Now());
}

// ---------------- dispatch ----------------

void TdmMain::Update(const TPushFrame& frame) {
    // The earlier pack of this number goes even if the new frame is not stored later, so a reader
    // cannot take the old values for the answer to something newer.
    m_RecvPackList.DeletePack(frame.cmd);
    // The decision works on this snapshot instead of reading the session itself. reportCodes is
    // the exception: it is passed as a pointer to the session's own data.
    TDispatchState st;
    if (m_s.g_StuExamInfo) st.studentNo = m_s.g_StuExamInfo->StundentNo;
    st.handPapered = m_s.qx_bHandPapered;
    st.rules = m_d.way;
    st.verifyCode1 = m_s.sQX_VerifyCode1;
    st.reportCodes = &m_s.reportCodes;
    st.stepCurrent = m_s.qx_step_current;
    // May be null before the window exists; the decision learns that through mainWindowExists.
    QObject* main = m_d.mainWindow ? m_d.mainWindow() : nullptr;
    st.mainWindowExists = main != nullptr;
    // The parts are asked for only with frame 308, so other frames do not pay for the call.
    if (frame.cmd == 308 && m_d.parts) st.parts = m_d.parts();
    if (m_d.link) st.judgeTimeReply = [this](const TStringDict& r) { return m_d.link->JudgeTimeReply(r); };

    const TDispatchDecision d = QX_DecideUpdate(frame, st);
    // Only the link's lasting state is kept; the rest of the frame travels in its messages.
    if (d.qx_dtStartExamTime) m_s.qx_dtStartExamTime = *d.qx_dtStartExamTime;
    for (const auto& l : d.logs) WriteLog(m_d.log, lt_Debug, "TdmMain", l);
    // The message carries this frame's values: a push that arrives before the window handled
    // this one must not change what this one does.
    TInvigilatorPush values = QX_PushValues(d);
    values.frameCmd = frame.cmd;
    for (const auto& p : d.posts) QX_PostMessage(main, p.msg, p.wParam, p.lParam, values);
    // The report is sent while the log text is being chosen, so removing this log line would also
    // stop the report. Without a link the failure text is logged.
    if (d.sendState)
        WriteLog(m_d.log, lt_Debug, "TdmMain",
                 m_d.link && m_d.link->SendState(false) ? d.sendStateOkLog : d.sendStateFailLog);
    if (d.store) {
        m_RecvPackList.Store(frame.cmd, frame.values);
        // A number that answers a request is stored a second time together with its sequence
        // number, so that a reply can be told from an earlier one of the same number.
        if (RequestOfReply(frame.cmd) > 0) m_RecvPackList.StoreReply(frame.cmd, frame.seq, frame.values);
        // Whoever waits for this reply moves on from the event loop, never inside this dispatch.
        const auto [first, last] = m_replyWatchers.equal_range(frame.cmd);
        // Each watcher gets this frame's values: a later frame of the number stored meanwhile does
        // not answer it.
        for (auto it = first; it != last; ++it)
            QTimer::singleShot(0, this,
                               [then = std::move(it->second), values = frame.values] { then(values); });
        // Watchers are woken once and their functions have been moved out above, so the entries
        // must go; who wants another frame has to register again. As the calls are deferred, none
        // can register while the range is being walked, and Qt drops those still waiting if this
        // object is destroyed first.
        m_replyWatchers.erase(first, last);
    }
    // Handled last, when the frame's messages are posted and its reply is stored.
    if (d.quitMessage) {
        // An ending: it shows at once, in front of any queued notice, and those go to the log.
        m_d.presenter->ShowLastNotice(*d.quitMessage, 3, [this](const std::string& unread) {
            WriteLog(m_d.log, lt_Error, "TdmMain", "考生端退出，提示未读完：" + unread);
        });
        if (m_d.quit) m_d.quit();
    }
}

// ---------------- message box and records ----------------

bool TdmMain::msgbox(QWidget* owner, const std::string& text, const std::string& caption, int type,
                     int defaultButton) {
    // Other types show no box and return false, which a caller cannot tell from a refusal.
    if (type != 0 && type != 1 && type != 4) return false;
    return m_d.showBox({owner, text, caption, type, defaultButton}) == 1;
}

void TdmMain::AddToLogRecList(uint16_t operation, const std::string& remark, TDateTime time) {
    m_records.AddToLogRecList(operation, remark, time);
}

bool TdmMain::GetLogRecFromList(uint16_t& operation, TDateTime& time, std::string& remark) {
    return m_records.GetLogRecFromList(operation, time, remark);
}

std::string TdmMain::QX_GetCurrentLogList() { return m_records.QX_GetCurrentLogList(); }

// ---------------- clock and link ----------------

void TdmMain::CnTimer1Timer() {
    // Qt does not support exceptions that pass through its event loop, so a failing tick is logged
    // here and the next one comes a second later.
    try {
        m_clockUnit.Tick();
    } catch (const std::exception& e) {
        WriteLog(m_d.log, lt_Error, "TdmMain", std::string("CnTimer1Timer: ") + e.what());
    }
}

// On the e-paper path and without a link, done runs before this method returns; with a link it
// runs later from the event loop. Callers must cope with both orders.
void TdmMain::ConnectToServer(std::function<void(bool ok)> done) {
    if (!done) done = [](bool) {};
    if (!m_d.way.RoomLink()) return done(ConnectToServer_epaper());
    if (!m_d.link) {
        m_errorMsg = kLinkFailedText;
        return done(false);
    }
    // The link keeps bConnectServerOK: true once the socket is open, also when 101 does not come.
    m_d.link->ConnectToServer([this, done = std::move(done)](bool ok, const std::string& errorMsg) {
        // Set before done runs, so that the callback can already read the reason.
        m_errorMsg = errorMsg;
        done(ok);
    });
}

// Takes the place of the room connection: it fills in fixed values locally, sends nothing and
// cannot report a failure.
bool TdmMain::ConnectToServer_epaper() {
    sMachineNo = "111";
    sCHCName = kEpaperSlotTitle;
    m_s.g_LocalParam.SetSvrKsInfo("", "", 1, 0, 2, 1);
    if (m_s.g_StuExamInfo) {
        m_s.g_StuExamInfo->KDID.clear();
        m_s.g_StuExamInfo->KCHID.clear();
        m_s.g_StuExamInfo->KcID = 1;
        // Only a start by the launcher brings the invigilator password from the settings;
        // otherwise the value already in the exam info stays.
        if (m_d.way.StartedByLauncher()) m_s.g_StuExamInfo->jkypwd = m_localIni.PracticeInvigilatorPassword;
    }
    m_clockUnit.SetSystemtime(false, m_clock.Now());
    return true;
}

// True means that the paper key is at hand or that the link has accepted a reply. When this method
// answers without asking the link, settled is not called, so a caller must go on from the return
// value.
bool TdmMain::QX_HeartBeat2(int type, std::function<void()> settled) {
    if (!m_d.way.RoomLink()) {
        // The offline exam pack sets its own paper key at login.
        if (!m_d.way.FromExamPack() || EPaperKey.empty()) EPaperKey = m_localIni.EPaperKey;
        return true;
    }
    // Once the key is filled, no further heartbeat goes out from here, whatever the type.
    if (!EPaperKey.empty()) return true;
    if (!m_d.link) {
        m_errorMsg = kLinkFailedText;
        return false;
    }
    return m_d.link->QX_HeartBeat2(type, EPaperKey, m_errorMsg, std::move(settled));
}

// The process id keeps the names of clients running side by side apart: process 4321 listens on
// "qvtm-4321.sock".
std::string QX_CommandSocketName(int64_t pid) { return "qvtm-" + std::to_string(pid) + ".sock"; }

// The time checks belong to the exam-room link; the e-paper path has none and keeps its clock.
void TdmMain::VerifyTime(std::function<void()> done) {
    if (!done) done = [] {};
    if (m_d.link) m_d.link->VerifyTime(std::move(done));  // only exam-room runs have the link
    else done();
}

void TdmMain::VerifyTime2() {
    if (m_d.link) m_d.link->VerifyTime2();
}

// An empty result means either that there are no databases or that they have no picture; the
// caller cannot tell which.
std::optional<std::string> TdmMain::GetStudentPhoto(const std::string& permitCardId) {
    return m_d.databases ? m_d.databases->GetStudentPhoto(permitCardId) : std::nullopt;
}

// Replaces Ostrel with a downloaded Ostrel.New if its digest is in the settings' list. True also
// when there is nothing to replace. After a refused digest or a failed copy the new file stays
// where it is, so the next start tries again.
bool TdmMain::QX_Upgrade_Ostrel_exe() {
    try {
        const auto fresh = FindCaseInsensitive(app_path, "Ostrel.New");
        if (!fresh) return true;
        // A downloaded program runs with the client's rights: only a known build replaces it.
        int32_t err = -1;
        const std::string digest = UpperCase(m_d.encrypt->GetFileValidateCode(CN_Validate_MD5, *fresh, err));
        bool trusted = false;
        // Needs a digest that was computed without error and is not empty, so a blank entry in the
        // list cannot match a failed computation. With no entries at all no file passes.
        for (const auto& t : m_localIni.TrustedUpdateMD5)
            if (err == 0 && !digest.empty() && SameText(t, digest)) trusted = true;
        if (!trusted) {
            WriteLog(m_d.log, lt_Error, "TdmMain",
                     "update program not replaced: the digest " +
                         (digest.empty() ? std::string("(none)") : digest) + " of " + *fresh +
                         " is not trusted");
            return false;
        }
        // Each round ends the running copies and the next one looks again; the first look that
        // finds none leaves the loop. After 50 rounds the copy is tried anyway, and its error code
        // decides.
        for (int i = 0; i < 50; ++i) {
            bool running = false;
            for (const auto& p : m_d.processes->ListOwn())
                if (platform::NormalizeProcessName(p.exeName) == platform::NormalizeProcessName("Ostrel")) {
                    running = true;
                    m_d.processes->Terminate(p.pid);
                }
            if (!running) break;
        }
        std::error_code ec;
        fs::copy_file(*fresh, app_path + "Ostrel", fs::copy_options::overwrite_existing, ec);
        if (ec) return false;
        // Removed only after the copy has succeeded. An error here is ignored: the file is then
        // found again at the next start and copied once more.
        fs::remove(*fresh, ec);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

// Without a guard passed in, a temporary one does the work for this single call; its trace is gone
// afterwards except for what it wrote to start.log.
bool TdmMain::CheckAndEmptyUpPath() {
    if (m_d.guard) return m_d.guard->CheckAndEmptyUpPath();
    TDmGuardDeps d;
    d.processes = m_d.processes;
    d.appPath = app_path;
    d.timeText = [this] { return FormatDateTime("yyyy-mm-dd hh:nn:ss", m_clock.Now()); };
    d.sleep = m_d.sleep;
    d.testing = m_s.IsTesting;
    d.rules = m_d.way;
    return TDmGuard(std::move(d)).CheckAndEmptyUpPath();
}

bool TdmMain::QX_InitFirewall() {
    bool result = true;
    try {
        for (const char* name : {"Ostrel", kGuardProgramName, "Pravik"}) {
            const std::string path = app_path + name;
            const bool ok = m_d.lockDown->AddAllowedProgram(path) == platform::LockResult::Ok;
            WriteLog(m_d.log, ok ? lt_Debug : lt_Error, "TdmMain",
                     std::string("加入系统防火墙白名单") + (ok ? "成功" : "失败") + "：" + path);
            // The program was already submitted before the results are combined, so one refusal
            // does not keep the others from being added. An exception, in contrast, ends the loop.
            result = result && ok;
        }
    } catch (const std::exception& e) {
        WriteLog(m_d.log, lt_Error, "TdmMain", std::string("加入系统防火墙白名单出错：") + e.what());
        return false;
    }
    return result;
}

// ---------------- exam-affairs values ----------------

std::string TdmMain::GetEExamSpareValue() {
    // Test and e-paper runs answer from the exam info, which QX_GetSysSet fills, so that method
    // has to run first. Without exam info the answer is empty.
    if (m_s.IsTesting || !m_d.way.RoomLink())
        return m_s.g_StuExamInfo ? m_s.g_StuExamInfo->ExamSpareValue : std::string();
    return m_d.databases ? m_d.databases->GetEExamSpareValue() : std::string();
}

bool TdmMain::QX_GetSysSet() {
    if (m_s.IsTesting || !m_d.way.RoomLink()) {
        // Starts from the built-in value, which is also passed as the default for the pack's
        // entry. The result of the read is not checked here; QX_ExamPack_Read logs a failure
        // itself.
        std::string value = kEpaperExamSpareValue;
        if (m_d.way.FromExamPack() && m_s.g_StuExamInfo)
            QX_ExamPack_Read(m_s.g_StuExamInfo->PermitCardID, "ExamPack", "ExamSpareValue", value, value);
        if (m_s.g_StuExamInfo) m_s.g_StuExamInfo->ExamSpareValue = value;
        return true;
    }
    const bool ok = m_d.databases && m_d.databases->QX_GetSysSet();
    if (!ok) examAffairsFailed("获取考务信息出错，请重新启动考生端");
    return ok;
}

// The common ending when exam-affairs values cannot be had. The desktop is given back before quit
// is called: the task bar is shown, Ctrl+Alt+Del is released and Pravik is ended.
void TdmMain::examAffairsFailed(const std::string& text) {
    WriteLog(m_d.log, lt_Error, "TdmMain", text);
    m_d.presenter->ShowDelayMsg(text, 30, true);
    m_d.lockDown->ShowTaskBar(true);
    QX_Set_CtrlAltDel(*m_d.lockDown, false);
    for (const auto& p : m_d.processes->ListOwn())
        if (platform::NormalizeProcessName(p.exeName) == platform::NormalizeProcessName("Pravik"))
            m_d.processes->Terminate(p.pid);
    // Without the exam-affairs values this client cannot go on; it must not stay open unlocked.
    if (m_d.quit) m_d.quit();
}

// With a single module every order is the last. Without databases the exam info decides: if
// LastOrderID is 3, orders 3 and 4 count as last and 2 does not. Missing exam info gives false.
bool TdmMain::QX_IsLastStuOrderID(const std::string& permitCardId, int orderId) {
    if (!m_s.bMultiModuleExamMode) return true;
    if (m_d.databases) return m_d.databases->QX_IsLastStuOrderID(permitCardId, orderId);
    return m_s.g_StuExamInfo && orderId >= m_s.g_StuExamInfo->LastOrderID;
}

bool TdmMain::QX_ExamPack_Read(const std::string& id, const std::string& section, const std::string& item,
                               const std::string& def, std::string& value) {
    std::string err;
    // The error text goes to the log only; the caller just learns that the read failed.
    if (QX_ExamPackRead(m_d.dataPath, id, section, item, def, value, err)) return true;
    WriteLog(m_d.log, lt_Error, "TdmMain", err);
    return false;
}

bool TdmMain::QX_ExamPack_Save(const std::string& id, const std::string& section, const std::string& item,
                               const std::string& value) {
    std::string err;
    if (QX_ExamPackSave(m_d.dataPath, id, section, item, value, err)) return true;
    WriteLog(m_d.log, lt_Error, "TdmMain", err);
    return false;
}

// ---------------- databases ----------------

std::shared_ptr<IBAL> TdmMain::GetKwBal() { return m_d.databases->GetKwBal(); }
// These calls forward without a null check because the constructor makes the databases when none
// are passed in.
std::shared_ptr<IBAL> TdmMain::GetKwPhotoBal() { return m_d.databases->GetKwPhotoBal(); }
std::shared_ptr<IBAL> TdmMain::GetTKBal(bool reconnect) { return m_d.databases->GetTKBal(reconnect); }
bool TdmMain::GetAllStuPhoto(const std::string& folder) { return m_d.databases->GetAllStuPhoto(folder); }
std::string TdmMain::GetEPfType() { return m_d.databases->GetEPfType(); }
std::string TdmMain::GetModuleName(const std::string& moduleId) {
    return m_d.databases->GetModuleName(moduleId);
}

int TdmMain::QX_GetStuOrderID(const std::string& permitCardId, const std::string& moduleId) {
    // Zero is the normal answer here and no error, since orders matter only with several modules.
    if (!m_s.bMultiModuleExamMode) return 0;
    const int order = m_d.databases->QX_GetStuOrderID(permitCardId, moduleId);
    // With several modules an order must be positive, so 0 or less leads to a notice and the quit
    // sequence. The value is still returned, and callers must be ready for it while the client is
    // ending.
    if (order <= 0) {
        const std::string text = "获取考生考试信息出错，请重新启动考生端";
        WriteLog(m_d.log, lt_Error, "TdmMain", text);
        m_d.presenter->ShowDelayMsg(text, 30, true);
        m_d.lockDown->ShowTaskBar(true);
        if (m_d.quit) m_d.quit();
    }
    return order;
}

int TdmMain::QX_GetStuOrderIDInfo() {
    const int order = m_d.databases->QX_GetStuOrderIDInfo();
    // The query runs in both modes, but a missing order is a failure only with several modules.
    if (m_s.bMultiModuleExamMode && order <= 0) examAffairsFailed("获取考生考试信息出错，请重新启动考生端");
    return order;
}

// Returns false in both cases and ignores its argument; touch mode only decides which line is
// logged.
bool TdmMain::QX_SetReg_EdgeUI_AllowEdgeSwipe(bool) {
    if (!m_s.qx_bTouchMode) {
        WriteLog(m_d.log, lt_Debug, "TdmMain", "非平板模式，无需禁用平板侧边滑动弹出菜单");
        return false;
    }
    WriteLog(m_d.log, lt_Error, "TdmMain", "不能访问注册表");  // this desktop has no such policy to set
    return false;
}

}  // namespace qx
