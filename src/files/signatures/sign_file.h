#pragma once
// Signatures in the names of recorded answer files: eight decimal digits derived from the
// session's integrity factor, the admission number, the unsigned file name and the contents,
// put before the extension ("<main>_<8 digits><ext>"). The checking side and the signer of the
// answer-record class are members of TAnswerResult (answer_result.h).
#include "model/services/log_service.h"

#include <string>

namespace qx {

// The file name with the first occurrence of its extension text removed.
std::string get_file_main_name(const std::string& fileName);
// The eight signature digits of a digest text: its decimal digits in order, the first eight,
// padded with "0".
std::string QX_SignDigits(const std::string& digest);
// The signature of a file's present contents; fileName is the unsigned name without folder.
// False when the file cannot be read.
[[nodiscard]] bool QX_FileSignature(const std::string& factor, const std::string& sPermitcardID,
                                    const std::string& fileName, const std::string& filePath,
                                    std::string& signature);
// "<main>_<signature><ext>" of an unsigned name.
std::string QX_SignedName(const std::string& fileName, const std::string& signature);

// Signs srcFile: with bOnlyGenSignFileName only the signed name (without folder) is returned in
// dstFile; otherwise the file is moved to dstPath + signed name (copy, then delete) when dstPath
// is not empty, or renamed in its own folder, and dstFile receives the full new name. Failures
// are logged on log and left in QX_SignFileLastError().
[[nodiscard]] bool QX_SignFile(const std::string& sBeikaoCode, const std::string& sPermitcardID,
                               const std::string& srcFile, const std::string& dstPath, std::string& dstFile,
                               const ILogServicePtr& log, bool bOnlyGenSignFileName = false);
// The public helpers' last error text of the signing operation.
std::string QX_SignFileLastError();

}  // namespace qx
