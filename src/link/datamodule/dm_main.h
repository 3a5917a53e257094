#pragma once
// TdmMain: the client's application-wide data module. One instance, owned by the run and made by
// the start-up steps: reply store and push dispatch, the message hook (close
// request from our own programs, touch swipe, Ctrl+F10/F11/F12), hot keys, the lock-down switch,
// the central message box, the event records, the internal clock and the e-paper forms of the
// server link and heartbeat.
#include "base/clock.h"
#include "link/datamodule/dm_halves.h"
#include "link/datamodule/dm_ref.h"
#include "link/datamodule/event_records.h"
#include "link/datamodule/internal_clock.h"
#include "link/datamodule/local_command_server.h"
#include "link/datamodule/local_settings.h"
#include "link/datamodule/push_dispatch.h"
#include "link/datamodule/reply_store.h"
#include "model/contracts/client_intf.h"
#include "model/services/log_service.h"
#include "model/services/run_way.h"

#include <QObject>
#include <QRect>
#include <QTimer>

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

class QWidget;

namespace qx {

// Shown when config/ConfigSrv.ini cannot be read (too large, or not a valid file).
inline constexpr const char* kServerConfigUnreadableText =
    "服务配置文件无法读取，考生端不能连接监考机，请与监考老师联系！";

class TSessionState;
class IEncryptFactory;
class IMessagePresenter;
class TDB_TableInfo;
class TQXConfig;
class ICommunicateClient;
class IProtocolResolveClient;
class IDBAccess;
namespace platform {
class IHotKeys;
class ILockDown;
class IProcesses;
}  // namespace platform

// One request to the central message box.
struct TMsgBoxRequest {
    QWidget* owner = nullptr;
    std::string text, caption;
    int type = 0;           // 0 information + OK, 1 warning + OK/Cancel, 4 question + Yes/No
    int defaultButton = 1;  // 2: the second button
};

struct TdmMainDeps {
    std::string appPath;               // program folder with a trailing "/"
    // Required (not owned; the constructor throws std::invalid_argument without one, as it does
    // without any part below marked required).
    TSessionState* session = nullptr;
    // Required: the way the run settled (practice, exam room, offline pack); read instead of the
    // session's, so the module goes the way its maker chose.
    TRunRules way;
    IClock* clock = nullptr;
    platform::IHotKeys* hotKeys = nullptr;
    platform::ILockDown* lockDown = nullptr;
    platform::IProcesses* processes = nullptr;
    ILogServicePtr log;  // none on the e-paper path unless the locator gives one
    std::string logLevel;
    std::function<void()> quit;  // the quit sequence
    // The invigilator password dialogs (lift the restrictions / quit); true when passed.
    std::function<bool(const std::string&password)> callDisableLimt, callQuitStuExam;
    // The main exam window (frmmain), nullptr until it exists, and its part list.
    std::function<QObject*()> mainWindow;
    std::function<std::vector<TPartLock>()> parts;
    // Required: the keyboard hooks of the lock-down (install: true).
    std::function<void(bool install)> keyboardHooks;
    // Required: lists the key combinations other programs hold, before the first lock (exam-room
    // path).
    std::function<void()> scanHotKeys;
    // Required: the message windows (the delayed messages before the module ends the run).
    IMessagePresenter* presenter = nullptr;
    // Required: the run's table-name map (the same one on every call), into which the module reads
    // config/TableName.ini.
    std::function<std::shared_ptr<TDB_TableInfo>()> tableNames;
    // Required: the client configuration (link ports, data folder, exam-affairs connect string).
    TQXConfig* config = nullptr;
    // Required unless link is given: what the module's own exam-room link is made from.
    std::function<std::shared_ptr<ICommunicateClient>()> makeTransport;
    std::function<std::shared_ptr<IProtocolResolveClient>()> makeProtocol;
    // Required unless databases is given: the three business access objects and the database
    // accesses of the module's own databases.
    std::function<std::shared_ptr<IBAL>()> kwBal, kwPhotoBal, tkBal;
    std::function<std::shared_ptr<IDBAccess>(int dbType)> createDBAccess;
    // Shows a box; returns 1 for OK/Yes. Default: a QMessageBox.
    std::function<int(const TMsgBoxRequest&)> showBox;
    std::function<void()> initKYExam;  // the interpretation facade's Init(0)
    IDmExamRoomLink* link = nullptr;   // nullptr on the exam-room path: the module's own UDP link
    IDmDatabases* databases = nullptr;
    IDmGuard* guard = nullptr;
    // Waits while the message loop runs (the guard daemon's tries); default: real time.
    std::function<void(int ms)> sleep;
    // Folder of the command socket (empty: the user's runtime folder); listenForCommands false
    // leaves it closed (tests that do not need it).
    QString commandFolder;
    bool listenForCommands = true;
    // The client data folder (the configuration's ClientDataPath) with a trailing "/".
    std::string dataPath;
    // Required: the cipher service (server configuration, table-name map, digests of update
    // programs, the link's invigilator password); not owned.
    IEncryptFactory* encrypt = nullptr;
    // Required: the answer records' state, whose event list every recorded event joins.
    TAnswerLogState* answerLog = nullptr;
};

// The fixed spare value of the e-paper runs' examinee.
inline constexpr const char* kEpaperExamSpareValue = "6688";

// The data module's exam-mode flags and lists. A push's values travel in its message, and the
// link's lasting state (the reported check code, the give-up reply, the pushed start time) is the
// session's (TSessionState): nothing here is written by a push.
struct TDmGlobals {
    bool bMockExam = false, bAutoLogin = false, bAutoExam = false, bAutoExaming = false;
    int iExamMode = 0;
    int iAutoExamInterval = 5;
    int qx_dStartTimeSpan = 5;
    std::vector<std::string> qx_EPaperList;
    std::vector<std::string> qx_lstExcludeProcessName;
};

inline constexpr const char* kLinkFailedText = "与监考机通信失败，请确认监考员是否开启监考服务！";
inline constexpr const char* kEpaperSlotTitle = "电子试卷练习";

class TdmMain : public QObject, public IDataModule {
public:
    // DataModuleCreate: both paths' common steps, then the path's own.
    explicit TdmMain(TdmMainDeps deps);
    ~TdmMain() override;

    // ---- reply store and dispatch ----
    void Update(const TPushFrame& frame);
    const TStringDict* GetPack(int cmd) const override { return m_RecvPackList.GetPack(cmd); }
    void DeletePack(int cmd) override { m_RecvPackList.DeletePack(cmd); }
    const TStringDict* GetReply(int cmd, int seq) const override { return m_RecvPackList.GetReply(cmd, seq); }
    void DeleteReply(int cmd, int seq) override { m_RecvPackList.DeleteReply(cmd, seq); }
    void OnReply(int cmd, std::function<void(const TTextDict&)> then) override {
        m_replyWatchers.emplace(cmd, std::move(then));
    }

    // ---- message box and event records ----
    bool msgbox(QWidget* owner, const std::string& text, const std::string& caption, int type,
                int defaultButton);
    bool msgbox(const std::string& text, const std::string& caption, int type, int defaultButton) override {
        return msgbox(nullptr, text, caption, type, defaultButton);
    }
    void AddToLogRecList(uint16_t operation, const std::string& remark, TDateTime time) override;
    bool GetLogRecFromList(uint16_t& operation, TDateTime& time, std::string& remark) override;
    std::string QX_GetCurrentLogList() override;
    TEventRecords& eventRecords() { return m_records; }

    // ---- lock-down and hot keys ----
    void EnableBlocker(bool on) override;
    void DisableBlocker();
    void ShowQuitForm();
    bool QuitFormFileExists() const { return m_PswFormShow; }
    // Registers the first free Shift+F1..F12 for the main window's handler; the code, 0 for none.
    uint32_t SetActiveHotKey(std::function<void()> handler) override;
    bool lockTimerActive() const { return m_tmr1Locked.isActive(); }
    // Hot-key items now in the in-program hook (code → handler).
    const std::map<uint32_t, std::function<void()>>& hotKeyItems() const { return m_hotKeys; }
    uint32_t ActiveHotKey = 0;

    // ---- clock and link ----
    void CnTimer1Timer();
    TInternalClock& internalClock() { return m_clockUnit; }
    // The e-paper paths answer at once; the exam-room path when reply 101 has come or its bound
    // passed (m_errorMsg holds the reason of a failure).
    void ConnectToServer(std::function<void(bool ok)> done) override;
    bool ConnectToServer_epaper();
    bool QX_HeartBeat2(int type) override { return QX_HeartBeat2(type, {}); }
    // Does not wait: see IDmExamRoomLink::QX_HeartBeat2; settled runs when the reply has come.
    bool QX_HeartBeat2(int type, std::function<void()> settled);
    // The time checks with the room server: 509 once (the confirmation), 520 at most every 10 s
    // while waiting. Nothing on the e-paper path.
    // done runs once the 509 check has settled (at once on the e-paper path).
    void VerifyTime(std::function<void()> done = {});
    void VerifyTime2();
    std::optional<std::string> GetStudentPhoto(const std::string& permitCardId) override;
    // Puts a waiting Ostrel.New in place of the update program, only when its MD5 is on the
    // trusted list (TrustedUpdateMD5); true when nothing waits or it was replaced.
    bool QX_Upgrade_Ostrel_exe();
    // Lets the update program, the guard daemon and the exam-room client through the firewall;
    // false when one of them could not be added.
    bool QX_InitFirewall();
    // Start-up clean-up: asks a running guard daemon to quit (ends it when it does not) and keeps
    // the trace in start.log beside the program outside the e-paper path. Through deps.guard when
    // one is given.
    bool CheckAndEmptyUpPath();

    // ---- exam-affairs values that the e-paper path answers without a database ----
    std::string GetEExamSpareValue();
    // False when the exam-affairs values cannot be read: the message is shown for 30 s, the
    // desktop restored, the exam-room client program ended, and this client quits.
    bool QX_GetSysSet();
    bool QX_IsLastStuOrderID(const std::string& permitCardId, int orderId);
    // The three database connections, opened on first use; nullptr when they cannot be opened.
    std::shared_ptr<IBAL> GetKwBal();
    std::shared_ptr<IBAL> GetKwPhotoBal();
    std::shared_ptr<IBAL> GetTKBal(bool reconnect = false);
    bool GetAllStuPhoto(const std::string& folder);
    std::string GetEPfType();
    // The examinee's subject order; 0 or less shows the message for 30 s, restores the desktop
    // and quits. 0 in single-subject mode.
    int QX_GetStuOrderID(const std::string& permitCardId, const std::string& moduleId);
    // The examinee's subject order, times and e-paper; in multi-subject mode a result of 0 or
    // less ends the run as QX_GetSysSet does.
    int QX_GetStuOrderIDInfo();
    std::string GetModuleName(const std::string& moduleId);
    // One item of <data>/UpPath/<id>/<id>_exampack.ini; false for an id that would leave that
    // folder, or when the file cannot be read or written.
    bool QX_ExamPack_Read(const std::string& permitCardId, const std::string& section,
                          const std::string& item, const std::string& def, std::string& value);
    [[nodiscard]] bool QX_ExamPack_Save(const std::string& permitCardId, const std::string& section,
                                        const std::string& item, const std::string& value);
    // The tablet edge-swipe policy: not a setting of this desktop; logged, false.
    bool QX_SetReg_EdgeUI_AllowEdgeSwipe(bool enable);

    // ---- message hook ----
    // A message from another program of ours (2135: wParam 1 closes the client).
    void QX_WM_COMM2(qint64 wParam);
    QString commandSocket() const { return m_commands ? m_commands->fullServerName() : QString(); }
    QRect qx_rect;  // swipe area of the one-question view
    bool qx_bWin7After = false;
    bool bMouseDown = false;
    int x0 = 0, y0 = 0;

    // ---- fields ----
    std::string m_errorMsg;
    std::string app_path;
    std::string sMachineNo, EPaperKey, sPubMachineNo, sExamProject, sCHCName;
    uint32_t nExamProjectFontColor = 0;
    bool bConnectServerOK = false;
    TStringDict m_dicfordd;
    int m_AnsCount = 0;
    std::string m_deviceId;
    TLocalIni m_localIni;  // the settings in force (defaults without the file)
    TDmGlobals g;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void createCommon();
    void createEpaper();
    void createExamRoom();
    // Reads config/TableName.ini into the map the run hands (tableNames).
    void readTableNames();
    void addQuitHotKey();
    void releaseHotKeys();
    bool addHotKey(uint32_t code, std::function<void()> handler);
    void lockTimerTick();
    void examAffairsFailed(const std::string& text);
    bool keyboardLeftAlone() const;

    TdmMainDeps m_d;
    std::unique_ptr<IDmExamRoomLink> m_ownLink;
    std::unique_ptr<IDmDatabases> m_ownDatabases;
    TSessionState& m_s;
    IClock& m_clock;
    TInternalClock m_clockUnit;
    TReplyStore m_RecvPackList;
    // OnReply's, by command number.
    std::multimap<int, std::function<void(const TTextDict&)>> m_replyWatchers;
    TEventRecords m_records;
    std::map<uint32_t, std::function<void()>> m_hotKeys;
    std::set<uint32_t> m_grabbedHotKeys;  // registered desktop-wide, given back at the end
    std::unique_ptr<TLocalCommandServer> m_commands;
    QTimer m_Timer1, m_tmr1Locked;
    bool m_PswFormShow = false;
    bool m_hookInstalled = false;
};

// The name of the client's command socket (in the user's runtime folder): what the guard daemon
// and our other programs are given to reach this client.
std::string QX_CommandSocketName(int64_t pid);

// Hot-key code of a key event's key and modifiers (0 for keys without a virtual-key code here).
uint32_t QX_HotKeyCode(int qtKey, Qt::KeyboardModifiers modifiers);

}  // namespace qx
