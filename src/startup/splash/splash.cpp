/*
 * Prepares the two packages an exam start needs, the exam-affairs data (KW) and the question bank
 * (TK), behind a small progress window. startDownData takes a step tag: 0 fetches and unpacks the
 * exam-affairs data, 1 downloads the bank, 2 unpacks it, with a local-file route and an exam-room
 * route chosen by the run rules. Transfers and the bank's unpacking run on a worker while the
 * caller waits; the exam-affairs data is unpacked on the calling thread. The bodies share a cancel
 * flag, the last step text and the disk fault of the latest download. In the exam room, step 2
 * needs the file that step 1 stored.
 */
#include "startup/splash/splash.h"

#include "base/disk_cause.h"
#include "files/archive/compress_factory.h"
#include "files/archive/unpack_cause.h"

#include "appcore/background_work.h"
#include "appcore/main_queue.h"
#include "appcore/wait_until.h"
#include "base/paths.h"
#include "base/required.h"
#include "files/crypto/encrypt_factory.h"
#include "files/packages/unpack_tkdata.h"
#include "model/config/config_numbers.h"
#include "model/config/config_svr_info.h"
#include "model/config/ini_reader_writer.h"
#include "model/config/packet_describe.h"
#include "model/config/qx_config.h"
#include "model/contracts/compress_intf.h"
#include "model/contracts/encrypt_factory_intf.h"
#include "model/contracts/file_transfer_intf.h"
#include "model/exam/stu_exam_info.h"
#include "model/helpers/file_helpers.h"
#include "model/helpers/process_helpers.h"
#include "model/helpers/system_helpers.h"
#include "model/locator/quit_sequence.h"
#include "model/locator/qx_publib.h"
#include "model/material/common_math.h"
#include "model/services/message_presenter.h"
#include "model/services/session_state.h"
#include "startup/epaper.h"
#include "startup/splash/splash_pause.h"
#include "startup/steps/default_package.h"
#include "theme/theme.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <mutex>
#include <thread>

namespace qx {

namespace fs = std::filesystem;

namespace {
constexpr const char* kSource = "TfrmSplash";

// The error_code form keeps a path that cannot be examined from throwing; it counts as no file.
bool fileExists(const std::string& f) {
    std::error_code ec;
    return fs::is_regular_file(f, ec);
}
}  // namespace

// The unpacking asks from its worker; the GUI thread ends programs and quits, through the
// main-thread queue made with the first splash (on the GUI thread).
class TDeferredUnpackHost : public IUnpackHost {
public:
    // The pointers are copied under the lock and travel with the posted job, so a later
    // SetProcesses cannot change them halfway. They are tested inside the job, so a missing
    // service shows up on the main thread and not in the unpacking worker.
    void KillProcess(const std::string& exeName) override {
        platform::IProcesses* processes = nullptr;
        platform::ILockDown* lockDown = nullptr;
        {
            std::lock_guard<std::mutex> guard(m_quitMutex);
            processes = m_processes;
            lockDown = m_lockDown;
        }
        m_queue.post([exeName, processes, lockDown] {
            qx::KillProcess(Required(processes, "the splash's processes"),
                            Required(lockDown, "the splash's lock-down"), exeName);
        });
    }
    void QuitStuExam() override {
        std::function<void()> quit;
        {
            // A copy is posted, so the job still has its function when SetQuit replaces the member
            // before the job runs.
            std::lock_guard<std::mutex> guard(m_quitMutex);
            quit = m_quit;
        }
        m_queue.post([quit] { Required(quit, "the splash's quit sequence")(); });
    }
    // The quit sequence of the splash now unpacking (set on the GUI thread before its worker starts).
    void SetQuit(std::function<void()> quit) {
        std::lock_guard<std::mutex> guard(m_quitMutex);
        m_quit = std::move(quit);
    }
    // The services that end a program, of the splash now unpacking (set with its quit sequence).
    void SetProcesses(platform::IProcesses* processes, platform::ILockDown* lockDown) {
        std::lock_guard<std::mutex> guard(m_quitMutex);
        m_processes = processes;
        m_lockDown = lockDown;
    }

private:
    TMainQueue m_queue;
    // Guards the three members below, which the GUI thread sets and the unpacking worker reads.
    std::mutex m_quitMutex;
    std::function<void()> m_quit;
    platform::IProcesses* m_processes = nullptr;
    platform::ILockDown* m_lockDown = nullptr;
};

TDeferredUnpackHost& unpackHost() {
    // Made on the GUI thread by the first splash; kept to the end of the process.
    static auto* host = new TDeferredUnpackHost;
    return *host;
}

// Folders 0700 and files 0600 from folder down (links are left alone).
void keepPrivate(const std::string& folder) {
    std::error_code ec;
    fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace, ec);
    // An error of the walk itself ends the loop through ec. Changing one entry reports into its
    // own pec, so an entry that refuses does not stop the rest.
    for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code pec;
        // symlink_status describes the link and not its target, so a link matches neither branch
        // below.
        const auto st = it->symlink_status(pec);
        if (fs::is_directory(st))
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::replace, pec);
        else if (fs::is_regular_file(st))
            fs::permissions(it->path(), fs::perms::owner_read | fs::perms::owner_write,
                            fs::perm_options::replace, pec);
    }
}

TfrmSplash::TfrmSplash(TSplashEnv env, QWidget* parent)
    : TfrmBase(parent, env.dataModule), m_env(std::move(env)) {
    setObjectName("frmSplash");
    setWindowTitle("数据下载");
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    QX_KeepFromMinimising(this);
    setFixedSize(304, 160);
    lblIPMsg = new QLabel(this);
    lblIPMsg->setGeometry(0, 20, 304, 24);
    lblIPMsg->setAlignment(Qt::AlignCenter);
    lblInfo = new QLabel(this);
    lblInfo->setGeometry(0, 60, 304, 24);
    lblInfo->setAlignment(Qt::AlignCenter);
    Gauge = new QProgressBar(this);
    Gauge->setGeometry(16, 100, 272, 22);
    // Pads the list to 24 entries, so that indexes 6 and 23 exist when they are assigned; entries
    // already there are kept up to that point.
    for (int i = lstLanguage.size(); i < 24; ++i) lstLanguage << QString();
    lstLanguage[6] = "当前服务器IP:";
    lstLanguage[23] = "下载数据失败，可能是网络连接问题，请与监考老师联系！";
    unpackHost().SetQuit(m_env.quit);  // made on the GUI thread
    unpackHost().SetProcesses(m_env.processes, m_env.lockDown);
    // An unpack function supplied in the environment takes precedence; the one built here is the
    // default.
    if (!m_env.unpack)
        // The window's own unpacking of the package list's file (or the one it fetched). The
        // cipher is set before a worker starts and left alone while it runs.
        m_env.unpack = [this](int n, const std::string& key, const TProgressFunc& progress) {
            static TEncryptFactory plain;  // a run that gives no cipher service
            TUnpackEnv ue;
            ue.session = &s();
            ue.commandLinePackage = !way().RoomLink();
            ue.presenter = &presenter();
            ue.host = &unpackHost();
            ue.encrypt = m_env.encrypt ? m_env.encrypt : &plain;
            ue.appPath = m_env.appPath;
            ue.tempFiles = m_env.tempFiles;
            ue.clock = m_env.clock;
            ue.compressors = m_env.compressors;
            TPackUnCompress unpacker(ue);
            // m_extPackFile is set before the worker starts and left alone while it runs.
            return unpacker.UnRarTkdata(n, progress, key, m_extPackFile);
        };
}

TfrmSplash::~TfrmSplash() {
    // The worker reports back to this window: it ends before the window goes.
    m_cancel = true;
}

TSessionState& TfrmSplash::s() const { return Required(m_env.session, "TSplashEnv.session"); }
const TRunRules& TfrmSplash::way() const {
    // An unbound rule set stops the run here, before it could pick the wrong one of the two
    // routes.
    if (!m_env.way.Settled()) throw std::logic_error("TSplashEnv.way is not bound");
    return m_env.way;
}

void TfrmSplash::CancelUnpack() {
    // The flag is set before the wake, so a pause that wakes finds the cancel already standing. A
    // running job learns of it at its next progress report.
    m_cancel = true;
    m_pauseWake.Wake();
}

IClock& TfrmSplash::clock() const { return Required(m_env.clock, "TSplashEnv.clock"); }
platform::IFileSystem& TfrmSplash::fileSystem() const {
    return Required(m_env.fileSystem, "TSplashEnv.fileSystem");
}
platform::ITempFiles& TfrmSplash::tempFiles() const {
    return Required(m_env.tempFiles, "TSplashEnv.tempFiles");
}
IMessagePresenter& TfrmSplash::presenter() const { return Required(m_env.presenter, "TSplashEnv.presenter"); }

void TfrmSplash::message(const std::string& text) { presenter().ShowDelayMsg(text, 6, true); }

void TfrmSplash::log(const std::string& text, bool error) {
    // Logging is optional: without a log service the text is dropped and the step goes on.
    if (!m_env.log) return;
    if (error) m_env.log->Error(kSource, text);
    else m_env.log->Debug(kSource, text);
}

void TfrmSplash::ShowCurrInfo(const std::string& text) {
    // Remembered because OnProgress leaves the label alone while this text is not empty.
    m_lastInfo = text;
    lblInfo->setText(QString::fromStdString(" " + text + " "));
    lblInfo->repaint();  // painted now: the step that follows may block this thread
}

void TfrmSplash::OnProgress(const std::string& text, int current, int count) {
    // The step text from ShowCurrInfo outranks the worker's own text. The bank's unpacking empties
    // m_lastInfo first, so that its reports do reach the label.
    if (m_lastInfo.empty()) lblInfo->setText(QString::fromStdString(text));
    // A count of zero or less means that the total is unknown. The scale is then 100, since a
    // maximum of 0 would turn the bar into a busy indicator.
    Gauge->setMaximum(count > 0 ? count : 100);
    Gauge->setValue(current);
}

bool TfrmSplash::startDownData(int tag) {
    if (way().RoomLink()) return examRoomBody(tag);
    switch (tag) {
    case 2: return epaperUnpack();
    case 0: return epaperKwData();
    // With local packages there is nothing to download, so tag 1 ends here and succeeds at once.
    default: return true;
    }
}

// Copies the run's paper file into the temporary tk folder under the name the package list gives
// for the bank number, then unpacks it with the paper key. An empty key or an unknown bank number
// ends the step before any file is touched.
bool TfrmSplash::epaperUnpack() {
    TSessionState& ss = s();
    const std::string key = m_env.paperKey ? m_env.paperKey() : std::string();
    if (key.empty()) return false;
    const int n = ss.g_LocalParam.SvrTKNum();
    const TTKData* pkg = QX_FindPackage(ss.g_LocalParam, n);
    if (!pkg) {
        message("题库编号不存在，题库编号：" + std::to_string(n));
        log(" 从ConfigSrv.ini读出的题库编号不存在!", true);
        return false;
    }
    std::error_code ec;
    const std::string folder = AddDirSuffix(ss.G_TkTmpDir) + "tk/";
    fs::create_directories(folder, ec);
    const std::string target = folder + pkg->TKName;
    ss.strLocalTKFileName = target;
    fs::copy_file(m_env.paperFile, target, fs::copy_options::overwrite_existing, ec);
    // A failed copy also starts the quit sequence, unlike the other failures here, which return
    // false and leave the next move to the caller.
    if (ec) {
        presenter().ShowMessageBox("拷贝电子试卷到临时目录失败。", "提示信息", TMsgIcon::Information);
        if (m_env.quit) m_env.quit();
        return false;
    }
    if (!fileExists(target)) {
        // Nothing to unpack: going on would only fail further down with a less clear reason.
        message("本地题库文件不存：" + pkg->TKName);
        return false;
    }
    // Both are emptied for the run that follows: the first lets the unpacker's texts show, the
    // second makes it take the package list's file and not one fetched for a subject.
    m_lastInfo.clear();
    m_extPackFile.clear();
    if (DoRunUnRarTkdataPro(n, key)) return true;
    const auto desc = ss.g_LocalParam.TKPackDescribe();
    // The message and the restored desktop belong to a missing package description or compress
    // type 0. With another type the failure is logged and returned without a message.
    if (!desc || desc->CompressType() == 0) {
        log("解压电子试卷失败, 系统将退出!", true);
        message("解压电子试卷失败, 系统将退出！");
        if (m_env.restoreDesktop) m_env.restoreDesktop();
    }
    log("解压电子试卷失败", true);
    return false;
}

// Runs one job on a worker, waits for it and hands back its result, so that callers can stay plain
// sequential code. The job gets a wrapped progress callback, which is also its way to hear of a
// cancel: a job that makes no reports runs to its end. latestOnly is for jobs whose older reports
// may be dropped in favour of newer ones.
template <class R>
R TfrmSplash::runOnWorker(const std::function<R(const TProgressFunc&)>& work, bool latestOnly) {
    // Cleared for each job, so that a cancel meant for an earlier one does not stop this one.
    m_cancel = false;
    // Reports reach the window on the GUI thread; the window's cancel reaches the job at its next
    // report.
    TBackgroundWork<R> worker(
        [this](const std::string& info, int at, int count, bool&) { OnProgress(info, at, count); },
        latestOnly);
    auto* cancel = &m_cancel;
    worker.Start([work, cancel](const TProgressFunc& progress) {
        return work([&progress, cancel](const std::string& info, int at, int count, bool& stop) {
            progress(info, at, count, stop);
            // A stop already asked for stands; the window's flag can add a stop but cannot
            // withdraw one.
            stop = stop || cancel->load();
        });
    });
    worker.Wait(-1, clock());
    return worker.TakeResult();  // an error raised inside reaches the caller here
}

// Unpacks bank number n with the key on a worker and returns whether it succeeded. Without an
// unpack function it fails at once. The reports are not thinned out here, in contrast to
// transfers.
bool TfrmSplash::DoRunUnRarTkdataPro(int n, const std::string& key) {
    if (!m_env.unpack) return false;
    // The job captures this copy, the number and the key by value, so it does not depend on the
    // locals of this call.
    auto unpack = m_env.unpack;
    const auto t0 = std::chrono::steady_clock::now();
    const bool ok = runOnWorker<bool>(
        [unpack, n, key](const TProgressFunc& progress) {
            try {
                return unpack(n, key, progress);
            } catch (const std::exception&) {
                return false;  // an error inside still ends the wait, with a failure
            }
        },
        false);
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
    // The figure is the whole wait in milliseconds, and it is logged for failed runs as well.
    log("QXDEBUG: DEC TK " + std::to_string(ms));
    return ok;
}

int TfrmSplash::transferOnWorker(const std::function<int(const TProgressFunc&)>& work) {
    // A transfer reports far more often than the window can show: the latest report wins.
    return runOnWorker<int>(work, true);
}

// Returns 0 once the file has arrived and another value otherwise; -1 stands until an attempt
// gives a result of its own. With a time-out, the loop gives up when the minimum number of
// attempts has been made and the deadline has passed, so a short time-out still gets its minimum.
// Callers read downloadDiskFault afterwards to decide whether another call makes sense.
int TfrmSplash::Download(const std::string& serverFile, const std::string& localFile, int timeoutSeconds) {
    std::error_code ec;
    // Removed first, so that an old copy cannot pass for the new file when the attempts fail.
    fs::remove(localFile, ec);
    int result = -1;
    downloadAttempts = 0;
    IClock& clock = this->clock();
    // TDateTime counts days, so the seconds are divided by 86400: 300 seconds add about 0.00347. A
    // negative time-out counts as 0.
    const TDateTime deadline =
        clock.Now() + static_cast<double>(timeoutSeconds > 0 ? timeoutSeconds : 0) / 86400.0;
    if (!m_env.transfer) return result;
    // Each attempt is bounded by the caller's time-out as well as by the transfer's stall limit.
    TTransferLimits limits;
    limits.deadlineSeconds = timeoutSeconds > 0 ? timeoutSeconds : 0;
    limits.stallSeconds = m_env.ftpStallSeconds;
    IFileTransferClient* transfer = m_env.transfer;
    const std::string host = m_env.host;
    const int port = m_env.port;
    downloadDiskFault.clear();
    for (;;) {
        ++downloadAttempts;
        const uint64_t attemptStart = clock.MonotonicMs();
        // The size the server declares, heard from the worker's progress reports.
        auto declared = std::make_shared<std::atomic<int64_t>>(0);
        // An attempt that throws is treated as a failed one: result still holds a value other than
        // 0, because 0 would have left the loop, and the checks below decide whether to go on.
        try {
            result = transferOnWorker([=](const TProgressFunc& progress) {
                const TProgressFunc seen = [progress, declared](const std::string& info, int current,
                                                                int count, bool& cancel) {
                    // Reports without a size are passed over, so they cannot wipe out a size
                    // already heard.
                    if (count > 0) declared->store(count);
                    if (progress) progress(info, current, count, cancel);
                };
                return transfer->DownloadFile(host, port, serverFile, localFile, seen, limits);
            });
        } catch (const std::exception& e) {
            log(std::string("TfrmSplash.Download ,catch exception: ") + e.what());
        }
        if (result == 0) break;
        // Tested before the disk and the attempt count, so a cancelled transfer is neither
        // examined nor repeated.
        if (m_cancel) break;  // the window is being closed
        // A disk that cannot take the file fails every attempt at once and no server can mend it:
        // the caller says so instead of retrying.
        downloadDiskFault =
            DiskFaultOfFolders({ExtractFilePath(localFile)}, static_cast<uint64_t>(declared->load()));
        if (!downloadDiskFault.empty()) {
            log(" 下载失败：" + downloadDiskFault + "，不再重试：" + serverFile, true);
            break;
        }
        // Without a deadline the minimum number of attempts is the bound, so a dead server ends it.
        if (downloadAttempts >= kDownloadMinAttempts && (timeoutSeconds <= 0 || clock.Now() > deadline))
            break;
        // A server that refuses at once is asked again no more than once a second (by the run's
        // clock, and never longer than that on the wall clock); the window's cancel ends the pause.
        const auto gap = static_cast<uint64_t>(std::max(0, m_env.attemptGapMs));
        // Time spent in the attempt counts towards the gap: with a gap of 1000 ms, a refusal after
        // 200 ms leaves a pause of 800 ms, and an attempt of 1000 ms or more is followed at once.
        // Testing spent < gap first also keeps the unsigned subtraction from wrapping.
        const uint64_t spent = clock.MonotonicMs() - attemptStart;
        if (spent < gap && PauseUnlessCancelled([this] { return m_cancel.load(); }, m_pauseWake,
                                                static_cast<int>(gap - spent), clock, static_cast<int>(gap)))
            break;
    }
    return result;
}

bool TfrmSplash::EmptyTempFile() {
    std::vector<std::string> folders;
    for (int k = 1; k <= 10; ++k) {
        char buf[16];
        // The precision pads to two digits, so the names run from tkdata01 to tkdata10.
        std::snprintf(buf, sizeof buf, "%-2.2d", k);
        folders.push_back(m_env.clientDataPath + "tk/tkdata" + buf);
    }
    folders.push_back(m_env.clientDataPath + "kw/kwdata");
    for (const std::string& f : folders) {
        std::error_code ec;
        const auto start = std::chrono::steady_clock::now();
        // Deleting is repeated because a file in use can make one pass fail and the next succeed.
        // Each folder has its own three seconds, and a missing one skips the loop. steady_clock
        // keeps a change of the system time from stretching or cutting the limit.
        while (fs::exists(f, ec) &&
               std::chrono::steady_clock::now() - start < std::chrono::milliseconds(3000))
            Deltree(fileSystem(), f, true, false);
        // One folder that stays ends the clearing, since the steps after it would mix old and new
        // data.
        if (fs::exists(f, ec)) {
            log(" 无法删除目录：" + f, true);
            return false;
        }
    }
    return true;
}

// Unpacks in two stages. The outer archive yields Describe.ini and an inner package, and the inner
// one is opened after its check code has matched the value in the description. A refusal at either
// stage tells the examinee, writes to the log and starts the quit sequence, if there is one. Both
// stages run on the calling thread.
bool TfrmSplash::UnRarKwdata() {
    log("ufrmSplash.UnRarKwdata in ");
    const std::string root = m_env.clientDataPath;
    // Returns false itself, so a refusal fits in one return statement. The two texts are separate
    // because the log also carries paths and result codes.
    auto fail = [this](const std::string& text, const std::string& logText) {
        message(text);
        log(logText, true);
        if (m_env.quit) m_env.quit();
        return false;
    };
    auto zip = m_env.compress ? m_env.compress->CreateIFileCompress("zip") : nullptr;
    // The name is looked up without regard to case, since the file system may tell KwData.qx from
    // kwdata.qx.
    const std::string outer = ResolveCaseInsensitive(root, "KW/KwData.qx");
    const std::string unpacked = root + "KW/KWData/";
    bool ok = false;
    int32_t rc = -1;
    // Up to five tries, but only while the failure may clear (a read or write fault, an error
    // raised): what the package holds gives the same refusal every time.
    for (int i = 0; i < 5 && !ok && zip; ++i) {
        try {
            // Leftovers of an earlier run or a broken try are cleared, so that they do not mix
            // with the files unpacked now.
            Deltree(fileSystem(), unpacked, false, false);
            rc = zip->qx_decompress_all(
                outer, m_env.kwArchivePassword, unpacked,
                [this](const std::string& t, int at, int n, bool&) { OnProgress(t, at, n); });
            ok = rc == 0;
            if (!ok && !UnpackMayClear("zip", rc)) break;
        } catch (const std::exception& e) {
            log(std::string("TfrmSplash.UnRarKwdata  ") + e.what(), true);
        }
    }
    if (!ok) {
        // rc is still -1 when no try gave a result. The log text below therefore adds the
        // archive's own wording for positive codes and leaves it out otherwise.
        const std::string cause = UnpackDiskCause("zip", rc, root);
        const std::string text =
            "考务包解压失败" + (cause.empty() ? std::string() : "：" + cause) + ",请与监考老师联系！";
        return fail(text,
                    text + " " + outer + (rc > 0 ? "：" + ArchiveResultText("zip", rc) : std::string()));
    }
    const std::string describe = unpacked + "Describe.ini";
    if (!fileExists(describe))
        return fail("考务包描述文件不存在，解压异常，请重新启动或请联系监考老师！",
                    "考务包描述文件不存在 " + describe);
    TPacketDescribe desc(m_env.encrypt, m_env.log);
    desc.Load(describe, "KWData");
    // An empty value has to be refused here: the code computed below is empty for a missing inner
    // file, and the two would then match.
    if (desc.VerifyValue().empty())
        return fail("考务包描述文件无验证码", "ufrmSplash.UnRarKwdata 考务包描述文件无验证码！ " + describe);
    // The name is read from the package and appended to a folder path. Refusing a slash as well
    // leaves a plain file name inside the unpacked folder.
    if (!IsSafeRelativePath(desc.PackageName()) || desc.PackageName().find('/') != std::string::npos)
        return fail("考务包描述文件不存在，解压异常，请重新启动或请联系监考老师！",
                    "inner package name refused");
    const std::string inner = unpacked + desc.PackageName();
    int32_t err = 0;
    // A missing inner package or cipher service gives an empty code, which cannot equal the value
    // tested above.
    const std::string code = fileExists(inner) && m_env.encrypt
                                 ? m_env.encrypt->GetFileValidateCode(desc.VerifyClassify(), inner, err)
                                 : "";
    if (code != desc.VerifyValue()) {
        ShowMessage("下载考务数据CRC值校验失败！请与监考老师及时联系！");
        log("下载考务数据CRC值校验失败 " + inner, true);
        if (m_env.quit) m_env.quit();
        return false;
    }
    ShowCurrInfo("正在读取考务数据...");
    std::error_code ec;
    fs::remove(unpacked + "kwdata/kwdata", ec);
    auto innerZip = m_env.compress
                        ? m_env.compress->CreateIFileCompress(CompressTypeToName(desc.CompressType()))
                        : nullptr;
    ok = false;
    const std::string innerType = CompressTypeToName(desc.CompressType());
    // The retry rule of the outer archive applies again, now with the type and password from the
    // description.
    for (int i = 0; i < 5 && !ok && innerZip; ++i) {
        Deltree(fileSystem(), unpacked + "kwdata/", false, false);
        rc = innerZip->qx_decompress_all(inner, desc.CompressPass(), unpacked + "kwdata/", nullptr);
        ok = rc == 0;
        if (!ok && !UnpackMayClear(innerType, rc)) break;
    }
    if (!ok) {
        const std::string cause = UnpackDiskCause(innerType, rc, root);
        const std::string text =
            "考务数据解压失败" + (cause.empty() ? std::string() : "：" + cause) + ",请与监考老师联系！";
        // Without an unpacker for the described type, rc is still the outer archive's 0, so the
        // result text is added when innerZip exists.
        return fail(
            text, text + " " + inner + (innerZip ? "：" + ArchiveResultText(innerType, rc) : std::string()));
    }
    // The exam-affairs data holds every examinee's certificate number and the session's keys:
    // readable by this user only.
    keepPrivate(root + "KW");
    log("ufrmSplash.UnRarKwdata out ");
    return true;
}

// Takes the exam-affairs package from the run's package folder. A local copy with the same code as
// the source is unpacked as it stands; otherwise the file is copied again first.
bool TfrmSplash::epaperKwData() {
    std::error_code ec;
    const std::string source = m_env.examPackPath + "KwData.qx";
    int32_t err = 0;
    // Gives an empty string for a missing file or an absent cipher service.
    auto md5 = [&](const std::string& f) {
        return fileExists(f) && m_env.encrypt ? m_env.encrypt->GetFileValidateCode(2, f, err) : std::string();
    };
    const std::string expected = md5(source);
    fs::create_directories(m_env.clientDataPath + "KW", ec);
    const std::string local = m_env.clientDataPath + "KW/KwData.qx";
    // Two empty codes would be equal without saying anything about the files, so an empty one
    // leads to a fresh copy.
    if (!expected.empty() && md5(local) == expected) {
        ShowCurrInfo("正在解压考务包...");
        return UnRarKwdata();
    }
    ShowCurrInfo("正在下载考务包...");
    fs::remove(local, ec);
    fs::copy_file(source, local, fs::copy_options::overwrite_existing, ec);
    if (ec) {
        message("拷贝考务失败");
        log(" 拷贝考务失败 ,src:" + source + " , dst:" + local, true);
        return false;
    }
    // The new copy is compared with its source before anything is unpacked from it.
    if (md5(local) != expected) {
        message("下载考务数据CRC值校验失败！请与监考老师及时联系！");
        return false;
    }
    ShowCurrInfo("正在解压考务包...");
    return UnRarKwdata();
}

// ---------------- exam-room bodies ----------------

std::string TfrmSplash::md5(const std::string& file) {
    // A missing file and an absent cipher service both give an empty string, so a caller has to
    // rule out an empty expected value before it takes equality as a match.
    int32_t err = 0;
    return fileExists(file) && m_env.encrypt ? m_env.encrypt->GetFileValidateCode(2, file, err)
                                             : std::string();
}

// True means that the cancel ended the pause, on which the retry loops leave; false means that it
// ran its full length.
bool TfrmSplash::pause() {
    // Kept a wait: the pause sits between two attempts inside one download body, whose result the
    // start-up steps and the next subject take as its return value; a timer would need each body
    // split into continuations. The splash stays live meanwhile, showing the retry; the window's
    // cancel wakes the pause and ends it.
    return PauseUnlessCancelled([this] { return m_cancel.load(); }, m_pauseWake, m_env.retryPauseMs, clock());
}

// Sets up what the three exam-room bodies share: the time limit, the transfer account and the
// server line. Success hides the window, while a failed body leaves it showing.
bool TfrmSplash::examRoomBody(int tag) {
    log("TfrmSplash.startDownData in ");
    i_download_timeout = autoTesting() ? 480 : 300;
    if (m_env.transfer) m_env.transfer->SetAccount(m_env.ftpUser, m_env.ftpPassword);
    lblIPMsg->setText(" " + lstLanguage.value(6) + QString::fromStdString(s().g_LocalParam.ServerAddr()) +
                      " ");
    bool ok = true;
    switch (tag) {
    case 0: ok = examRoomKwData(); break;
    case 1: ok = examRoomTkDownload(); break;
    case 2: ok = examRoomTkUnpack(); break;
    // An unknown tag does no work and counts as success.
    default: break;
    }
    if (!ok) return false;
    if (tag == 1 || tag == 2) {
        // This also empties m_lastInfo, so later progress reports may write to the label again.
        ShowCurrInfo("");
        log("TfrmSplash.startDownData out ");
    }
    hide();
    log("TfrmSplash.startDownData out ");
    return true;
}

// Fetches the server configuration into a temporary file, puts it in place of the current one and
// applies it. The current file is not touched until a complete download exists, and a false return
// means that the new configuration was not taken over.
bool TfrmSplash::DownLoadAndUpdateConfigSrv() {
    // Set here as well as in examRoomBody, so that the method also works when it is called on its
    // own.
    i_download_timeout = autoTesting() ? 480 : 300;
    ShowCurrInfo("正在更新服务配置文件...");
    const std::string name = autoTesting() ? "ConfigSrv-test.ini" : "ConfigSrv.ini";
    const std::string dest = AddDirSuffix(m_env.appPath) + "config/" + name;
    std::error_code ec;
    fs::create_directories(AddDirSuffix(m_env.appPath) + "config", ec);
    if (fileExists(dest)) {
        // This is a copy and not a rename, so the current file stays usable during the download.
        // The catch at the end restores from it.
        fs::copy_file(dest, dest + ".bk", fs::copy_options::overwrite_existing, ec);
        log(" 下载前，改名" + dest + ".bk");
    }
    const std::string tmp = GetTmpFileName(tempFiles());
    const std::string server = autoTesting() ? "Test/ConfigSrv-test.ini" : "ksd/config/ConfigSrv.ini";
    // Without a temporary name nothing is downloaded, and -1 leads into the failure branch.
    const int rc = tmp.empty() ? -1 : Download(server, tmp, i_download_timeout);
    if (rc != 0) {
        message(downloadDiskFault.empty() ? std::string("更新服务配置文件失败！")
                                          : "更新服务配置文件失败：" + downloadDiskFault);
        log(" 下载 服务配置文件失败：src:" + server + "dst:" + tmp + " ,download return " +
                std::to_string(rc),
            true);
        if (!tmp.empty()) fs::remove(tmp, ec);
        return false;
    }
    // Written beside the old one and renamed over it, so a failed copy never leaves half a file.
    const std::string part = dest + ".part";
    fs::copy_file(tmp, part, fs::copy_options::overwrite_existing, ec);
    if (!ec) fs::rename(part, dest, ec);
    // ec speaks for both steps, since the rename is skipped after a failed copy.
    if (ec) {
        fs::remove(part, ec);
        message("下载后复制服务配置文件失败！");
        log(" 下载后复制服务配置文件失败,src:[" + tmp + " ],dst:[" + dest + "]", true);
        fs::remove(tmp, ec);
        return false;
    }
    fs::remove(tmp, ec);
    try {
        // Reading the exam project and applying the configuration share one catch, so an error in
        // either puts the backup in place again. Both callbacks are optional.
        if (fileExists(dest) && m_env.setExamProject) {
            TIniReaderWriter ini(m_env.encrypt);
            ini.LoadFile(dest);
            m_env.setExamProject(ini.ReadString("KWDB", "ExamProject", ""));
        }
        if (m_env.applyServerConfig) m_env.applyServerConfig(name);
    } catch (const std::exception& e) {
        // A file that cannot be read (too large, not an INI file) is told, and the previous one
        // is put back so that the next start still has the invigilator's address.
        if (fileExists(dest + ".bk"))
            fs::copy_file(dest + ".bk", dest, fs::copy_options::overwrite_existing, ec);
        // A number out of its range is named to the examinee too: it is what the room must mend.
        message(dynamic_cast<const EConfigRange*>(&e) ? "更新服务配置文件失败：" + std::string(e.what())
                                                      : std::string("更新服务配置文件失败！"));
        log(" 下载的服务配置文件无法读取：" + dest + "：" + e.what(), true);
        return false;
    }
    return true;
}

// Clears the old folders, renews the server configuration, then reuses or downloads the
// exam-affairs package and unpacks it. The configuration has to come first: it supplies the
// expected check value and the ids in the download path.
bool TfrmSplash::examRoomKwData() {
    TSessionState& ss = s();
    if (!EmptyTempFile()) {
        message("清空临时文件失败！");
        log("call EmptyTempFile, 清空临时文件失败 ", true);
        return false;
    }
    if (!DownLoadAndUpdateConfigSrv()) return false;
    const auto& svr = ss.g_LocalParam.ConfigSvrInfo();
    const std::string expected = svr ? svr->KwVerifyValue : std::string();
    std::error_code ec;
    fs::create_directories(m_env.clientDataPath + "KW", ec);
    const std::string local = m_env.clientDataPath + "KW/KwData.qx";
    // A package left by an earlier start is reused when its code matches, which saves the
    // download; a test run downloads regardless.
    std::string actual = md5(local);
    const bool testing = autoTesting();
    // A package is taken only with the check value the server configuration gives for it, in
    // every kind of run.
    if (actual != expected || expected.empty() || testing) {
        ShowCurrInfo("正在下载考务包...");
        fs::remove(local, ec);
        const std::string server =
            testing ? "/TEST/KwData-TEST.qx"
                    : "/Kwdata/" + ss.g_LocalParam.SvrKDID() + ss.g_LocalParam.SvrKCHID() + "/KwData.qx";
        bool downloaded = false;
        // Each of these three attempts is a whole Download with its own inner retries. downloaded
        // describes the latest attempt: a file that arrived with the wrong code leaves it true, so
        // a failed transfer and a failed check end in different messages.
        for (int attempt = 1; attempt <= 3; ++attempt) {
            if (Download(server, local, i_download_timeout) != 0) {
                downloaded = false;
                if (!downloadDiskFault.empty()) break;
                ShowCurrInfo("下载考务包失败，正在重试... " + std::to_string(attempt));
            } else {
                downloaded = true;
                actual = md5(local);
                if (!expected.empty() && actual == expected) break;
                ShowCurrInfo("下载考务包,校验验证码失败，正在重试... " + std::to_string(attempt));
                log("下载考务包后，校验验证码失败，正在重试... " + std::to_string(attempt), true);
            }
            // Pauses follow attempts 1 and 2; after the third there is nothing left to wait for.
            if (attempt < 3 && pause()) break;  // the window is being closed
        }
        if (!downloaded) {
            // The finding of Download goes first. Without one the folder is examined again, so
            // that the message can still name a disk cause.
            const std::string fault =
                !downloadDiskFault.empty() ? downloadDiskFault : DiskFaultOfFolders({ExtractFilePath(local)});
            message("下载失败" + (fault.empty() ? std::string() : "：" + fault) + "：" + server);
            log(" 下载考务文件失败 ,src:" + server + " , dst:" + local, true);
            return false;
        }
        // Tested again after the loop, which also ends when the attempts run out or the pause is
        // cancelled.
        if (expected.empty() || actual != expected) {
            message("下载考务数据CRC值校验失败！请与监考老师及时联系！");
            log("下载考务数据CRC值校验失败 " + local, true);
            return false;
        }
    }
    ShowCurrInfo("正在解压考务包...");
    return UnRarKwdata();
}

// Fetches the bank file of one paper or, in a multi-module exam, a file for each subject from the
// current one onwards. examRoomTkUnpack builds the same local names, so the two have to change
// together.
bool TfrmSplash::examRoomTkDownload() {
    TSessionState& ss = s();
    const int n = ss.g_LocalParam.SvrTKNum();
    const TTKData* pkg = QX_FindPackage(ss.g_LocalParam, n);
    // The name becomes part of a local path, so one that is not plain is refused like an unknown
    // bank number.
    if (!pkg || !IsPlainName(pkg->TKName)) {
        message("题库编号不存在，题库编号：" + std::to_string(n));
        log(" 从ConfigSrv.ini读出的题库编号不存在!", true);
        return false;
    }
    ShowCurrInfo("正在进行校验题库(" + pkg->TKName + ")...");
    std::error_code ec;
    const std::string folder = AddDirSuffix(ss.G_TkTmpDir) + "tk/";
    fs::create_directories(folder, ec);
    const TStuExamInfo* stu = ss.g_StuExamInfo.get();
    const std::string ePaperId = stu ? stu->EPaperID : std::string();
    // The parts are joined without separators: ids "12" and "03" with session 4 give
    // /tkdata/12034/.
    const std::string room = "/tkdata/" + ss.g_LocalParam.SvrKDID() + ss.g_LocalParam.SvrKCHID() +
                             std::to_string(ss.g_LocalParam.SvrChCID()) + "/";
    // Serves both modes with up to three Download calls and a pause between them. A disk fault
    // ends it at once with its own message; running out of attempts or a cancelled pause ends in
    // the general one.
    const auto fetch = [&](const std::string& server, const std::string& local) {
        ShowCurrInfo("正在下载题库数据(" + pkg->TKName + ")...");
        for (int attempt = 1; attempt <= 3; ++attempt) {
            if (Download(server, local, i_download_timeout) == 0) return true;
            if (!downloadDiskFault.empty()) {
                Gauge->setValue(0);
                message("下载题库数据失败：" + downloadDiskFault);
                log(" 下载题库文件失败,src:" + server + " , dst:" + local, true);
                return false;
            }
            ShowCurrInfo("下载题库数据失败，正在重试... " + std::to_string(attempt));
            log("下载题库数据失败，正在重试... " + std::to_string(attempt), true);
            if (attempt < 3 && pause()) break;  // the window is being closed
        }
        Gauge->setValue(0);
        message(lstLanguage.value(23).toStdString());
        log(" 下载题库文件失败,src:" + server + " , dst:" + local, true);
        return false;
    };
    // A single paper is stored on the server under its paper id and locally under the package
    // list's name, where the unpacking looks for it.
    if (!ss.bMultiModuleExamMode) {
        const std::string server = autoTesting() ? "/Test/" + ePaperId : room + ePaperId;
        return fetch(server, folder + pkg->TKName);
    }
    const std::vector<std::string> papers =
        m_env.ePaperList ? m_env.ePaperList() : std::vector<std::string>();
    const std::string code = m_env.sessionCode ? m_env.sessionCode() : std::string();
    // OrderID counts from 1, and the max keeps a lower value from indexing before the list. With
    // OrderID 2 and three papers, j takes 2 and 3 and reads papers[1] and papers[2]. An empty list
    // skips the loop and returns true.
    for (int j = std::max(1, stu ? stu->OrderID : 1); j <= static_cast<int>(papers.size()); ++j) {
        char suffix[16];
        // The number is padded to two digits: for package "tk.dat", code "A1" and subject 3 the
        // local file is "tk.dat.A103".
        std::snprintf(suffix, sizeof suffix, "%.2d", j);
        const std::string local = folder + pkg->TKName + "." + code + suffix;
        // A subject's file fetched by an earlier call is kept, and the gauge jumps to its end as
        // if it had just been loaded.
        if (fileExists(local)) {
            Gauge->setValue(Gauge->maximum());
            continue;
        }
        const std::string server = autoTesting() ? "/Test/" + ePaperId : room + papers[j - 1];
        // The first subject that fails ends the step; files already fetched stay and are skipped
        // on the next call.
        if (!fetch(server, local)) return false;
    }
    return true;
}

// Finds the file that the download step stored and unpacks it with the paper key. An empty key, an
// unknown bank number or a missing file ends it with false before the worker starts.
bool TfrmSplash::examRoomTkUnpack() {
    TSessionState& ss = s();
    const std::string key = m_env.paperKey ? m_env.paperKey() : std::string();
    if (key.empty()) return false;
    const int n = ss.g_LocalParam.SvrTKNum();
    const TTKData* pkg = QX_FindPackage(ss.g_LocalParam, n);
    if (!pkg || !IsPlainName(pkg->TKName)) {
        message("题库编号不存在，题库编号：" + std::to_string(n));
        log(" 从ConfigSrv.ini读出的题库编号不存在!", true);
        return false;
    }
    const std::string folder = AddDirSuffix(ss.G_TkTmpDir) + "tk/";
    std::string local = folder + pkg->TKName;
    // Emptied first, since the path of the preceding subject would send the unpacker to the wrong
    // file.
    m_extPackFile.clear();
    if (ss.bMultiModuleExamMode) {
        char suffix[16];
        // OrderID picks the current subject's file, with the same two-digit form as in the
        // download: 3 gives "03". Without examinee data the suffix is "00".
        std::snprintf(suffix, sizeof suffix, "%.2d", ss.g_StuExamInfo ? ss.g_StuExamInfo->OrderID : 0);
        local += "." + (m_env.sessionCode ? m_env.sessionCode() : std::string()) + suffix;
        m_extPackFile = local;
    }
    // Outside multi-module mode this stores an empty name, and the unpacker takes the package
    // list's file.
    ss.strLocalTKFileName = m_extPackFile;
    if (!fileExists(local)) {
        // Nothing to unpack: the caller asks again.
        message("本地题库文件不存：" + pkg->TKName);
        return false;
    }
    // Emptied so that the unpacker's own texts replace the last step text on the label.
    m_lastInfo.clear();
    if (DoRunUnRarTkdataPro(n, key)) return true;
    const auto desc = ss.g_LocalParam.TKPackDescribe();
    if (!desc || desc->CompressType() == 0) {
        log("解压电子试卷失败, 系统将退出!", true);
        message("解压电子试卷失败, 系统将退出！");
        if (m_env.restoreDesktop) m_env.restoreDesktop();
    }
    log("解压电子试卷失败", true);
    return false;
}

}  // namespace qx
