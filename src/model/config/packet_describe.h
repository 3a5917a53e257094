#pragma once
// The package descriptor "Describe.ini" that travels in the outer archive of a question-bank or
// exam-affairs package: which inner file to open, how it is packed and how to check it.
#include "model/contracts/encrypt_factory_intf.h"
#include "model/services/log_service.h"

#include <string>

namespace qx {

class TPacketDescribe {
public:
    // The cipher service for enciphered descriptors; none: plain descriptors only.
    // A descriptor that cannot be read is told to log (none: not told).
    explicit TPacketDescribe(IEncryptFactory* factory = nullptr, ILogServicePtr log = nullptr)
        : m_factory(factory), m_log(std::move(log)) {}

    // Reads section aSection (matched in lower case: "tkdata", "kwdata") of the file. A missing
    // file changes nothing. An error while reading (an entry that does not decipher) is swallowed:
    // the fields read so far keep their values. Always False: callers judge by the fields, and a
    // CompressType of 0 tells them that no descriptor was read.
    bool Load(const std::string& aFileName, const std::string& aSection);

    const std::string& ProjectName() const { return m_ProjectName; }
    const std::string& PackageName() const { return m_PackageName; }
    int CompressType() const { return m_CompressType; }
    const std::string& CompressPass() const { return m_CompressPass; }
    int VerifyClassify() const { return m_VerifyClassify; }
    const std::string& VerifyValue() const { return m_VerifyValue; }
    const std::string& PublishDate() const { return m_PublishDate; }

private:
    IEncryptFactory* m_factory;
    ILogServicePtr m_log;
    std::string m_ProjectName;
    std::string m_PackageName;   // file name of the inner package
    int m_CompressType = 0;      // archive kind of the inner package; 0: none was read
    std::string m_CompressPass;  // archive password
    int m_VerifyClassify = 0;    // check-code kind of the inner package (1 CRC-32, 2 MD5)
    std::string m_VerifyValue;   // expected check code
    std::string m_PublishDate;
};

}  // namespace qx
