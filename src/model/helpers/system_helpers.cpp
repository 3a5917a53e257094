/*
 * Gathers system chores: names, session time, waits, picture type detection and the choice of a
 * data folder. Requests that have no counterpart on this system are logged through one helper and
 * answered with false. Picture classes are derived from the first bytes of a file and fall back on
 * its extension when the bytes are unknown. For the data folder, ForceClientPath tries the
 * configured path first and turns to GetDyncClentDataPath for a substitute. The installed delay
 * waiter is the one changeable state kept here, guarded by a mutex.
 */
#include "model/helpers/system_helpers.h"

#include "base/clock.h"
#include "base/paths.h"
#include "base/strings.h"
#include "model/services/message_presenter.h"
#include "platform/platform_log.h"
#include "platform/storage/file_system.h"
#include "platform/system/system_info.h"
#include "platform/system/environment.h"

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <thread>

namespace qx {
namespace {

void unsupported(const std::string& source, const std::string& what) {
    platform::log(lt_Info, source, what + ": unsupported on this system");
}

// Ticks of steady_clock per second, taken from its period. With a nanosecond clock this is
// 1000000000, so fs_10000 becomes 100000 ticks and fs_1000 becomes 1000000.
constexpr double kCountsPerSecond = static_cast<double>(std::chrono::steady_clock::period::den) /
                                    static_cast<double>(std::chrono::steady_clock::period::num);

std::mutex g_waiterMutex;
std::function<void(uint32_t)> g_waiter;

}  // namespace

const double fs_1000000 = kCountsPerSecond / 1000000.0;
const double fs_100000 = kCountsPerSecond / 100000.0;
const double fs_10000 = kCountsPerSecond / 10000.0;
const double fs_1000 = kCountsPerSecond / 1000.0;

std::string getOsVersionEx(platform::ISystemInfo& system) { return system.OsName(); }

std::string GetOsVersion() { return {}; }

std::string DeleteChar(const std::string& strTemp) {
    std::string r;
    for (char c : strTemp)
        if (c != ' ' && c != '\r' && c != '\n') r += c;
    return r;
}

std::string GetSysComputerName(platform::ISystemInfo& system) {
    std::string name = system.ComputerName();
    // The cut comes before the blanks are removed, so a long name that holds blanks ends up
    // shorter than 31 characters.
    if (name.size() > 31) name.resize(31);
    return DeleteChar(name);
}

bool DeleteIECache() {
    unsupported("DeleteIECache", "clearing the browser cache");
    return false;
}

bool SetOutLookInfo(const std::string&) {
    unsupported("SetOutLookInfo", "preparing the mail account");
    return false;
}

bool SubstRemove(char Drive) {
    unsupported("SubstRemove", std::string("removing SUBST drive ") + Drive);
    return false;
}

std::string SubstQuery(char) { return {}; }

bool SetSystemtime(TSessionState& s, IClock& clock, bool bForce, TDateTime ATime) {
    platform::log(lt_Debug, "", "SetSystemtime in");
    // QX_Now0 equal to 0 means that no server time has been taken yet. Later unforced calls leave
    // the session values alone but still set the program's clock below.
    if (s.QX_Now0 == 0 || bForce) {
        s.QX_Now0 = ATime;
        s.QX_Now = ATime;
        s.QX_DT1 = clock.TickCount();
    }
    // Read from the operating system rather than from clock, so the log shows how far the server
    // time is from the machine's own time.
    TDateTime local = toDateTime(std::chrono::system_clock::now());
    clock.SetNow(ATime);
    platform::log(
        lt_Info, "SetSystemtime",
        "system time change requested: server time=" + FormatDateTime("yyyy-mm-dd hh:nn:ss", ATime) +
            ", local time=" + FormatDateTime("yyyy-mm-dd hh:nn:ss", local) +
            "; the program's clock follows, the system clock is left as it is");
    platform::log(lt_Debug, "", "SetSystemtime out");
    return true;
}

void SetDelayWaiter(std::function<void(uint32_t ms)> waiter) {
    std::lock_guard<std::mutex> lock(g_waiterMutex);
    g_waiter = std::move(waiter);
}

void Delay(uint32_t nDelayTimeout) {
    // The waiter is copied under the lock and called after its release. It may run events that
    // call Delay or SetDelayWaiter again, and holding this non-recursive mutex meanwhile would
    // deadlock.
    std::function<void(uint32_t)> waiter;
    {
        std::lock_guard<std::mutex> lock(g_waiterMutex);
        waiter = g_waiter;
    }
    if (waiter) return waiter(nDelayTimeout);
    std::this_thread::sleep_for(std::chrono::milliseconds(nDelayTimeout));
}

void delay_10000(uint16_t delay_count) {
    // The target is in steady_clock ticks: with a nanosecond clock a delay_count of 5 gives 5 x
    // 100000 = 500000 ticks, which is 500 microseconds. The loop below keeps the thread busy, so
    // it suits short waits; a count of 0 returns at once.
    auto target = static_cast<int64_t>(std::llround(delay_count * fs_10000));
    auto start = std::chrono::steady_clock::now().time_since_epoch().count();
    while (std::chrono::steady_clock::now().time_since_epoch().count() - start < target) {}
}

TImageType CheckImageType(const std::string& FileName) {
    std::ifstream f(FileName, std::ios::binary);
    if (!f) return TImageType::IT_Error;
    // Unsigned, because signature bytes such as 0xFF and 0x89 would turn negative in a signed char
    // and not equal the table values.
    unsigned char b[2] = {0, 0};
    f.read(reinterpret_cast<char*>(b), 2);
    std::streamsize n = f.gcount();
    if (n == 0) return TImageType::IT_Error;
    if (n < 2) return TImageType::IT_None;
    struct Sig {
        unsigned char a, b;
        TImageType type;
    };
    // No two rows share the same pair of bytes, so their order does not affect the result.
    static const Sig table[] = {
        {'B', 'M', TImageType::IT_Bmp},   {0xFF, 0xD8, TImageType::IT_JPEG}, {'G', 'I', TImageType::IT_GIF},
        {0x0A, 0x05, TImageType::IT_PCX}, {0x89, 0x50, TImageType::IT_PNG},  {'8', 'B', TImageType::IT_PSD},
        {0x59, 0xA6, TImageType::IT_RAS}, {0x01, 0xDA, TImageType::IT_SGI},  {'I', 'I', TImageType::IT_TIFF}};
    for (const Sig& s : table)
        if (b[0] == s.a && b[1] == s.b) return s.type;
    return TImageType::IT_None;
}

TGraphicClass GetGraphicClassFromExtName(const std::string& strExtName) {
    return SameText(strExtName, ".ico") ? TGraphicClass::Icon : TGraphicClass::None;
}

TGraphicClass GetGraphicClassFromFile(const std::string& strFileName) {
    switch (CheckImageType(strFileName)) {
    case TImageType::IT_Bmp: return TGraphicClass::Bitmap;
    case TImageType::IT_JPEG: return TGraphicClass::JPEGImage;
    case TImageType::IT_PNG: return TGraphicClass::PngImage;
    case TImageType::IT_TIFF: return TGraphicClass::WICImage;
    // Icon files begin with zero bytes that match no signature, so the extension decides here.
    // Recognised types without a case of their own, such as GIF, end in None, as does a file that
    // cannot be read.
    case TImageType::IT_None: return GetGraphicClassFromExtName(ExtractFileExt(strFileName));
    default: return TGraphicClass::None;
    }
}

std::string CompressTypeToName(int nType) {
    switch (nType) {
    case 1: return "rar";
    case 2: return "zip";
    case 3: return "7z";
    case 4: return "qxzip";
    default: return {};
    }
}

std::vector<std::string> DataFolderCandidates() {
    const std::string xdg = platform::EnvironmentText("XDG_DATA_HOME");
    const std::string home = platform::EnvironmentText("HOME");
    std::string base;
    // A relative value is ignored, since the folder would then depend on the working directory.
    // With XDG_DATA_HOME unset and HOME "/home/u" the base is "/home/u/.local/share"; with neither
    // absolute the list is empty.
    if (!xdg.empty() && xdg[0] == '/') base = xdg;
    else if (!home.empty() && home[0] == '/') base = home + "/.local/share";
    if (base.empty()) return {};
    return {JoinPath(base, "QVTMPractice")};
}

std::string GetDyncClentDataPath(platform::IFileSystem& fs, const std::vector<std::string>& candidates) {
    for (const std::string& c : candidates) {
        if (Trim(c).empty()) continue;
        auto volume = fs.VolumeOf(c);
        // An unknown volume is treated like an unsuitable one and the next candidate is tried.
        if (!volume || volume->kind != platform::VolumeKind::Fixed) continue;
        auto free = fs.FreeSpace(c);
        // The limit itself is not enough: exactly 204800000 free bytes is rejected.
        if (!free || *free <= kMinDataFolderFree) continue;
        std::string folder = JoinPath(c, "StudentData");
        // CreateDirectories gives a value that tests true on failure. The folder is made as part
        // of the choice, so a successful search leaves it on disk.
        if (fs.CreateDirectories(folder)) continue;
        return AddDirSuffix(folder);
    }
    return {};
}

bool ForceClientPath(platform::IFileSystem& fs, const std::string& ClientDataPath,
                     const std::function<void(const std::string&)>& setClientDataPath,
                     IMessagePresenter& messages, const std::vector<std::string>& candidates) {
    if (!ClientDataPath.empty()) {
        if (fs.TypeOf(ClientDataPath) == platform::EntryType::Directory) return true;
        // A true test means failure here too, so a successful creation returns at once and a
        // failed one goes on to the substitutes.
        if (!fs.CreateDirectories(ClientDataPath)) return true;
    }
    std::string other = GetDyncClentDataPath(fs, candidates);
    if (!other.empty()) {
        // The new path is handed over before the final check, so the callback may have run even
        // when the result is false.
        if (setClientDataPath) setClientDataPath(other);
        return fs.TypeOf(other) == platform::EntryType::Directory;
    }
    messages.ShowMessageBox("磁盘剩余空间不足200M, 系统启动失败!", "请检查电脑硬盘空间", TMsgIcon::Error);
    return false;
}

}  // namespace qx
