#pragma once
// System chores: operating system and computer name, the clock, waits, picture types by their
// first bytes, archive names, and the choice of the examinee data folder.
#include "base/datetime.h"
#include "model/services/session_state.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace qx {

class IClock;
class IMessagePresenter;
namespace platform {
class IFileSystem;
class ISystemInfo;
}  // namespace platform

// The operating system's name ("Linux").
std::string getOsVersionEx(platform::ISystemInfo& system);
// The name of a known desktop system version: there is none to report here, so always "".
std::string GetOsVersion();
// The computer's name (at most 31 characters) without blanks, CR or LF.
std::string GetSysComputerName(platform::ISystemInfo& system);
std::string DeleteChar(const std::string& strTemp);

// There is no browser cache or mail-account store to prepare here: both report unsupported
// (False), log it and touch nothing.
bool DeleteIECache();
bool SetOutLookInfo(const std::string& strOutlookPath);
// SUBST drives do not exist here: removal is unsupported (False), the query always "".
bool SubstRemove(char Drive);
std::string SubstQuery(char Drive);

// Takes a server time: on the first call (QX_Now0 still 0) or when forced, QX_Now0 = QX_Now = ATime
// and QX_DT1 = the tick count. The operating system's clock is never changed: the program's own
// clock is set and the request logged. True.
bool SetSystemtime(TSessionState& s, IClock& clock, bool bForce, TDateTime ATime);

// Waits nDelayTimeout ms while the program's events keep running: through the waiter the program
// installs (its one nested wait), else by sleeping (there is no event loop below the windows).
void Delay(uint32_t nDelayTimeout);
void SetDelayWaiter(std::function<void(uint32_t ms)> waiter);
// Busy-waits delay_count x 100 microseconds on the high-resolution clock.
void delay_10000(uint16_t delay_count);
// Counts of the high-resolution clock per microsecond, 10 us, 100 us and millisecond.
extern const double fs_1000000, fs_100000, fs_10000, fs_1000;

enum class TImageType {
    IT_None = 0,
    IT_Error,
    IT_Bmp,
    IT_JPEG,
    IT_GIF,
    IT_PCX,
    IT_PNG,
    IT_PSD,
    IT_RAS,
    IT_SGI,
    IT_TIFF
};
// By the first two bytes. An empty or unreadable file gives IT_Error, a one-byte file IT_None.
TImageType CheckImageType(const std::string& FileName);

// The picture classes the GUI layer loads a file with.
enum class TGraphicClass { None, Bitmap, JPEGImage, PngImage, WICImage, Icon };
TGraphicClass GetGraphicClassFromFile(const std::string& strFileName);
TGraphicClass GetGraphicClassFromExtName(const std::string& strExtName);

// 1 "rar", 2 "zip", 3 "7z", 4 "qxzip", anything else "".
std::string CompressTypeToName(int nType);

// Free bytes a data folder's file system must have more than.
constexpr uint64_t kMinDataFolderFree = 204800000;
// Where a data folder may go when the configured one cannot be made: the per-user data folder.
std::vector<std::string> DataFolderCandidates();
// The first candidate on a fixed (local, not removable, not network) file system with more than
// kMinDataFolderFree bytes free where candidate/StudentData can be made: that folder with a
// final "/"; "" when none qualifies.
std::string GetDyncClentDataPath(platform::IFileSystem& fs, const std::vector<std::string>& candidates);
// Makes sure the examinee data folder exists: the configured one, made when missing, else one
// from GetDyncClentDataPath (handed to setClientDataPath). When none can be had the user is told
// "磁盘剩余空间不足200M, 系统启动失败!" through messages and the result is False.
bool ForceClientPath(platform::IFileSystem& fs, const std::string& ClientDataPath,
                     const std::function<void(const std::string&)>& setClientDataPath,
                     IMessagePresenter& messages,
                     const std::vector<std::string>& candidates = DataFolderCandidates());

}  // namespace qx
