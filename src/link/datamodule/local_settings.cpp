/*
 * Reads the client's ini files, fills in defaults for missing values and limits some of the
 * numbers. QX_ReadLocalIni turns config/local.ini into one TLocalIni; GetDeviceID and
 * GetStartTimeSpan each call it afresh, so an edited file takes effect at their next call.
 * SaveDeviceID writes one key of the same file, while mock.ini is read on its own. A file that
 * cannot be loaded is treated like a missing one.
 */
#include "link/datamodule/local_settings.h"

#include "base/convert.h"
#include "base/paths.h"
#include "base/strings.h"
#include "model/config/ini_reader_writer.h"
#include "model/services/session_state.h"

#include <algorithm>
#include <filesystem>

namespace qx {

namespace {
std::string localIniPath(const std::string& appPath) {
    return ResolveCaseInsensitive(appPath, "config/local.ini");
}
bool exists(const std::string& f) {
    std::error_code ec;
    return std::filesystem::is_regular_file(f, ec);
}
int readInt(const TMemIniFile& ini, const char* sec, const char* key, int def) {
    // The default goes in as text for a missing key and again as the fallback for a value that is
    // not a number.
    return StrToIntDef(Trim(ini.ReadString(sec, key, std::to_string(def))), def);
}
}  // namespace

std::optional<TLocalIni> QX_ReadLocalIni(const std::string& appPath) {
    const std::string path = localIniPath(appPath);
    if (!exists(path)) return std::nullopt;
    TMemIniFile ini;
    try {
        ini = TMemIniFile(path);
    } catch (const std::exception&) {
        return std::nullopt;  // unreadable: as if missing
    }
    TLocalIni r;
    r.deviceid = ini.ReadString("sys", "deviceid", "");
    r.iShowType2ChoiceMaxWidth = std::max(0, readInt(ini, "display", "ShowType2ChoiceMaxWidth", 0));
    // Limited before the change to milliseconds: 60 becomes 15 and then 15000, 0 becomes 1 and
    // then 1000, so the interval is never zero.
    r.iStatusInterval = std::clamp(readInt(ini, "sys", "StatusInterval", 15), 1, 15) * 1000;
    r.StartTimeSpan = readInt(ini, "StartTimeSpan", "StartTimeSpan", 5);
    r.EPaperKey = ini.ReadString("epaper", "EPaperKey", r.EPaperKey);
    r.PracticeInvigilatorPassword =
        ini.ReadString("epaper", "InvigilatorPassword", r.PracticeInvigilatorPassword);
    r.QuitHotKey = readInt(ini, "epaper", "QuitHotKey", 1) != 0;
    r.InvigilatorPasswordKey = ini.ReadString("sys", "InvigilatorPasswordKey", r.InvigilatorPasswordKey);
    r.KwDBPassword = ini.ReadString("sys", "KwDBPassword", r.KwDBPassword);
    std::string digests = ini.ReadString("sys", "TrustedUpdateMD5", "");
    std::replace(digests.begin(), digests.end(), ';', ',');
    // With both separators made commas, "a; b,,c" yields a, b and c: each piece is trimmed and
    // empty ones are skipped. After the last piece start becomes size + 1, which ends the loop.
    for (size_t start = 0; start <= digests.size();) {
        size_t end = digests.find(',', start);
        if (end == std::string::npos) end = digests.size();
        const std::string d = Trim(digests.substr(start, end - start));
        if (!d.empty()) r.TrustedUpdateMD5.push_back(d);
        start = end + 1;
    }
    return r;
}

std::string GetDeviceID(const std::string& appPath, TSessionState& s) {
    const auto ini = QX_ReadLocalIni(appPath);
    if (!ini) return {};
    s.iShowType2ChoiceMaxWidth = ini->iShowType2ChoiceMaxWidth;
    s.iStatusInterval = ini->iStatusInterval;
    return ini->deviceid;
}

bool SaveDeviceID(const std::string& appPath, const std::string& deviceId) {
    try {
        std::error_code ec;
        std::filesystem::create_directories(ResolveCaseInsensitive(appPath, "config"), ec);
        TMemIniFile ini(localIniPath(appPath));
        ini.WriteString("sys", "deviceid", deviceId);
        ini.UpdateFile();
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

int GetStartTimeSpan(const std::string& appPath) {
    const auto ini = QX_ReadLocalIni(appPath);
    return ini ? ini->StartTimeSpan : 5;
}

int QX_Load_MockConfig(const std::string& appPath, bool* found) {
    const std::string path = ResolveCaseInsensitive(appPath, "mock.ini");
    if (found) *found = exists(path);
    if (!exists(path)) return 5;
    try {
        TMemIniFile ini(path);
        return std::clamp(readInt(ini, "config", "AutoExamInterval", 5), 3, 30);  // 2 or less becomes 3
    } catch (const std::exception&) {
        // An unreadable file is reported as not found, whatever the check above put there.
        if (found) *found = false;
        return 5;
    }
}

}  // namespace qx
