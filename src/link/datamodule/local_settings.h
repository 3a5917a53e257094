#pragma once
// The client's local settings files: config/local.ini and mock.ini beside the program.
#include <optional>
#include <string>
#include <vector>

namespace qx {

class TSessionState;

// The password the exam-affairs database was protected with; SQLite files carry none, so it only
// fills the connection string.
inline constexpr const char* kKwDbPasswordDefault = "bqxe.wimdrol.zqx";

struct TLocalIni {
    std::string deviceid;
    int iShowType2ChoiceMaxWidth = 0;
    int iStatusInterval = 15000;  // ms
    int StartTimeSpan = 5;
    // Settings in place of values that used to be built in (defaults unchanged).
    std::string EPaperKey = "Kq7vRt2mZx9";
    std::string PracticeInvigilatorPassword = "573";
    bool QuitHotKey = true;  // the quit hot key of the practice run
    // [sys] InvigilatorPasswordKey: deciphers the invigilator password the invigilator sends.
    std::string InvigilatorPasswordKey = "Kq7vRt2mZx9";
    // [sys] TrustedUpdateMD5 (separated by "," or ";"): digests of update programs that may
    // replace the installed one. Empty: no replacement.
    std::vector<std::string> TrustedUpdateMD5;
    // [sys] KwDBPassword: fills the exam-affairs connection string (SQLite files carry none).
    std::string KwDBPassword = kKwDbPasswordDefault;
};

// config/local.ini under appPath (found ignoring case); nullopt when the file does not exist.
// Clamps: ShowType2ChoiceMaxWidth below 0 → 0; StatusInterval limited to 1..15, times 1000;
// StartTimeSpan not a number → 5.
std::optional<TLocalIni> QX_ReadLocalIni(const std::string& appPath);

// Device id; fills iShowType2ChoiceMaxWidth and iStatusInterval of the session when the file
// exists, leaves them unchanged (and gives "") without it.
std::string GetDeviceID(const std::string& appPath, TSessionState& session);
// Writes [sys] deviceid; false when the file cannot be written.
[[nodiscard]] bool SaveDeviceID(const std::string& appPath, const std::string& deviceId);
int GetStartTimeSpan(const std::string& appPath);

// mock.ini [config] AutoExamInterval: 5 by default, 2 or less → 3, above 30 → 30. The interval,
// and in *found whether the file exists.
int QX_Load_MockConfig(const std::string& appPath, bool* found);

}  // namespace qx
