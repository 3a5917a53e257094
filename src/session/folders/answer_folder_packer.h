#pragma once
// Checks that an examinee's answer folder is complete and consistent, packs it into the answer
// archive and proves the archive by unpacking it again and comparing the MD5 list file by file.
#include <functional>
#include <string>

#include "model/services/log_service.h"
#include "session/clock/exam_clocks.h"

namespace qx {

class IEncryptFactory;
class IFileCompress;
namespace platform {
class ITempFiles;
}

// The configuration values the packer reads.
struct TAnswerFolderSettings {
    std::string ClientDataPath;        // root of the examinee folders
    std::string StuDirectoryDisk;      // "virtual" when the examinee folder is used in place
    std::string StuRealDir;            // real examinee folder otherwise
    std::string AnswerFileName;        // enciphered JSON answer file in the examinee folder
    std::string CompressFileName;      // name suffix of the answer archive
    std::string CompressPass;          // archive password
    std::string AnswerFileVerifyType;  // check-code type name
    std::string EncryptPass;           // answer-file key
    uint8_t AnswerCipher = 0;          // answer-file cipher code
};

class TAnswerFolderPacker {
public:
    // temp: where the deciphered copy of the answer file is made.
    TAnswerFolderPacker(IEncryptFactory& encrypt, IFileCompress& compress, platform::ITempFiles& temp,
                        TAnswerFolderSettings settings, ILogServicePtr log = {})
        : m_encrypt(encrypt),
          m_compress(compress),
          m_temp(temp),
          m_settings(std::move(settings)),
          m_log(std::move(log)) {}

    // Ordered checks of the folder ClientDataPath + number; the first failure's text in errorText
    // (only missing operation-question folders are gathered together).
    bool DirectoryIsWhole(const std::string& number, std::string& errorText);
    // 0 when the folder of stundentNo was packed into m_qxFileName and proved; 10 otherwise with
    // the reason in m_ErrMessage. Work folders and the archive copy are removed in every case.
    int Compressqx(const std::string& stundentNo);

    std::string m_qxFileName;
    std::string m_ErrMessage;

private:
    int CompressqxSteps(const std::string& no, const std::string& stamp);

    IEncryptFactory& m_encrypt;
    IFileCompress& m_compress;
    platform::ITempFiles& m_temp;
    TAnswerFolderSettings m_settings;
    ILogServicePtr m_log;
};

}  // namespace qx
