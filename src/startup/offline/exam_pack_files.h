#pragma once
// Offline exam packs on disk: finding the pack files beside the program, their file sign and the
// authorisation code, extracting one examinee's pack into the pack folder, the pack register
// "qxsingleexam.ini", and what the examinee's stored paper says. Failures are shown through the
// delayed-message hook (6 s) and give false; nothing here throws.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace qx {

class IClock;
class IEncryptFactory;
class IFileCompressFactory;
class TStuRltFileVerifyExt;

inline constexpr const char* kExamPackExt = ".QXEPACK";
inline constexpr const char* kExamPackRegister = "qxsingleexam.ini";

// The fixed keys are settings whose defaults are the values the pack producer uses.
struct TExamPackSettings {
    std::string appPath;                      // the program's folder
    std::string clientDataPath;               // the configuration's client data path
    std::string tempPath;                     // the system temp folder
    std::string signPrefix = "QXEP";          // fixed prefix of the file sign
    std::string packKey = "Tx5qLm3";          // AES key of the pack file
    std::string zipPassword = "Kq7vRt2mZx9";  // password of the zip inside
    std::string registerKey = "Kq7vRt2mZx9";  // AES key of "adminpwd" and the stored factor
    std::string defaultAdminPwd = "573";      // invigilator password when the pack has none
};

// Every file directly in folder whose extension equals ext ignoring case (all files when ext is
// empty) and whose name begins with prefix (when given), as full paths; sub-folders too when
// recursive. Sorted by name.
void EnumFileList(const std::string& folder, const std::string& ext, std::vector<std::string>& list,
                  bool recursive, const std::string& prefix = {});

// The decimal digits of a hexadecimal digest text in order, cut at count and padded with "0".
std::string QX_DigestDigits(const std::string& hexDigest, size_t count);
// The sign a pack file's base name must carry, and the authorisation code of an exam code and
// the random code shown on the window.
std::string QX_ExamPack_ExpectedSign(const std::string& signPrefix, const std::string& baseName);
std::string QX_ExamPack_ExpectedAuthCode(const std::string& examCode, const std::string& randomCode);

struct TExamPackName {
    bool valid = false;
    std::string examCode, sign, baseName;
};
// Splits "<free>_<...examcode>_<sign><ext>"; not exactly three parts: invalid.
TExamPackName QX_ExamPack_SplitName(const std::string& fileName);

class TExamPackFiles {
public:
    using TShowMsg = std::function<void(const std::string& text, int seconds)>;
    // resultChecker: the run's, which reads the examinees' paper files.
    TExamPackFiles(TExamPackSettings settings, IClock& clock, IEncryptFactory& encrypt,
                   IFileCompressFactory& compress, const TStuRltFileVerifyExt& resultChecker,
                   TShowMsg showMsg);

    const TExamPackSettings& Settings() const { return m_settings; }
    // The folder "ExamPack/" beside the program, and one pack's folder (named like the pack file
    // without its extension), with a final separator.
    std::string PacksRoot() const;
    std::string PackFolder(const std::string& packFile) const;
    std::string RegisterFile() const;

    bool QX_ExamPack_CheckFileSign(const std::string& packFile, const std::string& authCode,
                                   const std::string& randomCode);
    bool QX_ExamPack_CheckStudent(const std::string& packFile, const std::string& permitCardId);
    // resumed: set when the pack holds the examinee's resume marker.
    bool QX_ExamPack_ExtractStudent(const std::string& packFile, const std::string& permitCardId,
                                    bool& resumed);
    bool QX_ExamPack_WriteStudent(const std::string& packFile, const std::string& permitCardId);
    bool QX_ExamPack_WriteBeiKaoFactor(const std::string& factor);
    // "1" when the examinee's paper of that order id is stored, else "0".
    std::string qx_modulepaper(const std::string& permitCardId, const std::string& orderId);
    // The order id of the examinee's stored "Paper.qtx", 0 when it cannot be read.
    int qx_PaperOrderID(const std::string& permitCardId);
    // Deciphers a value of the pack (AES with the register key); empty on failure.
    std::string DecipherValue(const std::string& value);

private:
    std::string stuFolder(const std::string& permitCardId) const;
    void show(const std::string& text) {
        if (m_showMsg) m_showMsg(text, 6);
    }

    TExamPackSettings m_settings;
    IClock& m_clock;
    IEncryptFactory& m_encrypt;
    IFileCompressFactory& m_compress;
    const TStuRltFileVerifyExt& m_resultChecker;
    TShowMsg m_showMsg;
};

}  // namespace qx
