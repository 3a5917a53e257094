/*
 * Ties a recorded answer file to its session, candidate, name and contents by putting digits into
 * its name, and later checks them. Both signers and the checker go through QX_FileSignature, so
 * they hash the same parts in the same order. A signer hashes the file under its unsigned name and
 * then moves it; the checker cuts the digits out of the name, hashes again and compares.
 * qx_VerifyFileQtxi applies that check to the recordings listed in index records. The free signer
 * keeps its error in one shared text, while the class members hand theirs to the caller.
 */
#include "files/signatures/sign_file.h"

#include "base/durable_file.h"
#include "base/paths.h"
#include "base/strings.h"
#include "files/answers/answer_constants.h"
#include "files/answers/answer_result.h"
#include "files/crypto/cipher_md5.h"
#include "files/results/stu_rlt_file_verify_public.h"

#include <unistd.h>
#include <filesystem>
#include <mutex>

namespace qx {
namespace fs = std::filesystem;

namespace {

// Guards the one error text that all threads share; QX_SignFileLastError copies it out under the
// same lock.
std::mutex g_errMutex;
std::string g_publicLastError;

void setPublicError(const std::string& text) {
    std::lock_guard<std::mutex> lock(g_errMutex);
    g_publicLastError = text;
}

// The error_code overload turns a failed lookup into false instead of an exception; a folder gives
// false as well.
bool isFile(const std::string& path) {
    std::error_code ec;
    return fs::is_regular_file(path, ec);
}

// Durable copy of src over dst (dst replaced atomically).
bool copyDurable(const std::string& src, const std::string& dst) {
    // The whole file is read into memory before dst is touched, so an unreadable source leaves dst
    // as it was.
    std::string bytes;
    return ReadFileBytes(src, bytes) && WriteFileDurable(dst, bytes);
}

// A file-system move: a rename, or a durable copy and delete across file systems. deleted tells
// whether the source is gone.
bool moveDurable(const std::string& src, const std::string& dst, bool& deleted) {
    // deleted has a meaning only when the function returns true. After a rename nothing is left at
    // src; only the copy path can leave it behind, when unlink fails.
    deleted = true;
    if (RenameDurable(src, dst)) return true;
    if (!copyDurable(src, dst)) return false;
    deleted = ::unlink(src.c_str()) == 0;
    return true;
}

void setClassError(std::string* error, const std::string& text) {
    if (error) *error = text;
}

}  // namespace

std::string get_file_main_name(const std::string& fileName) {
    std::string ext = ExtractFileExt(fileName);
    std::string name = fileName;
    if (ext.empty()) return name;
    size_t pos = name.find(ext);
    if (pos != std::string::npos) name.erase(pos, ext.size());
    return name;
}

// Letters of the printed digest are dropped: "3f9a07" gives "3907", which is padded to "39070000".
std::string QX_SignDigits(const std::string& digest) {
    std::string sig;
    for (char c : digest) {
        if (sig.size() == cst_sign_length) break;
        if (c >= '0' && c <= '9') sig += c;
    }
    sig.resize(cst_sign_length, '0');
    return sig;
}

// The contents are hashed first, and that printed digest ends the text of the second hash, after
// the factor, the admission number and the unsigned name. This order and the printed form are part
// of the format: changing either would make files signed earlier fail the check. signature is
// written only on success.
bool QX_FileSignature(const std::string& factor, const std::string& sPermitcardID,
                      const std::string& fileName, const std::string& filePath, std::string& signature) {
    // The digest is taken over the bytes as read, the same bytes a move copies.
    std::string bytes;
    if (!ReadFileBytes(filePath, bytes)) return false;
    const std::string d1 = MD5Print(MD5StringA(bytes));
    const std::string d2 = MD5Print(MD5String(factor + sPermitcardID + fileName + d1));
    signature = QX_SignDigits(d2);
    return true;
}

std::string QX_SignedName(const std::string& fileName, const std::string& signature) {
    return get_file_main_name(fileName) + "_" + signature + ExtractFileExt(fileName);
}

std::string QX_SignFileLastError() {
    std::lock_guard<std::mutex> lock(g_errMutex);
    return g_publicLastError;
}

// dstPath is joined to the name as plain text, so it must end with a separator. dstFile is emptied
// first, but once a target is built it keeps that name even if the move fails, so only the return
// value tells success.
bool QX_SignFile(const std::string& sBeikaoCode, const std::string& sPermitcardID, const std::string& srcFile,
                 const std::string& dstPath, std::string& dstFile, const ILogServicePtr& log,
                 bool bOnlyGenSignFileName) {
    dstFile.clear();
    try {
        if (!isFile(srcFile)) {
            setPublicError("签名原文件不存在：" + srcFile);
            WriteLog(log, lt_Error, "QX_SignFile",
                     "QX_SignFile ERROR qx_renamefile QXDEBUG：" + QX_SignFileLastError());
            return false;
        }
        const std::string name = ExtractFileName(srcFile);
        std::string sig;
        if (!QX_FileSignature(sBeikaoCode, sPermitcardID, name, srcFile, sig))
            throw std::runtime_error("无法读取文件：" + srcFile);
        const std::string signedName = QX_SignedName(name, sig);
        // A name-only call still needs a readable file, because the contents enter the signature;
        // the file itself stays where it is.
        if (bOnlyGenSignFileName) {
            dstFile = signedName;
            return true;
        }
        if (!dstPath.empty()) {
            // qx_movefile: the copy replaces an existing target atomically, so a failed copy
            // leaves any earlier signed file in place.
            dstFile = dstPath + signedName;
            if (!copyDurable(srcFile, dstFile)) {
                setPublicError("拷贝并重命名失败：" + dstFile);
                WriteLog(log, lt_Error, "QX_SignFile",
                         "QX_SignFile ERROR qx_movefile QXDEBUG：" + QX_SignFileLastError());
                return false;
            }
            // The original goes only after the durable copy has succeeded, so a failure at any
            // step leaves at least one complete file. A failed delete sets the error text although
            // the call returns true.
            if (::unlink(srcFile.c_str()) != 0) {
                // The signed copy is complete, so the recording stays signed and listed; the
                // unsigned original left behind is reported, not hidden.
                setPublicError("删除原文件失败：" + srcFile);
                WriteLog(log, lt_Error, "QX_SignFile",
                         "QX_SignFile ERROR qx_movefile QXDEBUG：" + QX_SignFileLastError());
            }
            return true;
        }
        // qx_renamefile: the rename replaces an existing target atomically.
        dstFile = ExtractFilePath(srcFile) + signedName;
        if (!RenameDurable(srcFile, dstFile)) {
            setPublicError("重命名失败：" + dstFile);
            WriteLog(log, lt_Error, "QX_SignFile",
                     "QX_SignFile ERROR qx_renamefile QXDEBUG：" + QX_SignFileLastError());
            return false;
        }
        return true;
    } catch (const std::exception& e) {
        // The unreadable-file exception thrown above also ends here, so it is stored and logged
        // like the other failures.
        setPublicError(std::string("生成文件签名失败：") + e.what());
        WriteLog(log, lt_Error, "QX_SignFile", "QX_SignFile ERROR QXDEBUG：" + QX_SignFileLastError());
        return false;
    }
}

// --- the answer-record class's signer and checkers ---

bool TAnswerResult::QX_SignFile(const std::string& sExamTask, const std::string& sPermitcardID,
                                const std::string& srcFile, const std::string& dstPath, std::string& dstFile,
                                std::string* error) {
    // Computes the same name as the free signer but writes no log. error may be null, and dstFile
    // keeps its old value until a target name has been built.
    try {
        if (!isFile(srcFile)) {
            setClassError(error, "签名原文件不存在：" + srcFile);
            return false;
        }
        const std::string name = ExtractFileName(srcFile);
        std::string sig;
        if (!QX_FileSignature(sExamTask, sPermitcardID, name, srcFile, sig))
            throw std::runtime_error("无法读取文件：" + srcFile);
        const std::string signedName = QX_SignedName(name, sig);
        if (!dstPath.empty()) {
            dstFile = dstPath + signedName;
            bool deleted = true;
            // Tries a rename first and copies only when that fails, whereas the free signer copies
            // whenever a target folder is given.
            if (!moveDurable(srcFile, dstFile, deleted)) {
                setClassError(error, "移动并重命名失败：" + dstFile);
                return false;
            }
            // The move counts as done, so the caller can get true together with an error text.
            if (!deleted) setClassError(error, "删除原文件失败：" + srcFile);
            return true;
        }
        dstFile = ExtractFilePath(srcFile) + signedName;
        if (!RenameDurable(srcFile, dstFile)) {
            setClassError(error, "重命名失败：" + dstFile);
            return false;
        }
        return true;
    } catch (const std::exception& e) {
        setClassError(error, std::string("生成文件签名失败：") + e.what());
        return false;
    }
}

// Takes the signed name apart, rebuilds the unsigned one and signs again. For "a_b_c_12345678.mp3"
// the last piece is "12345678.mp3", the unsigned name becomes "a_b_c.mp3", and the digits computed
// for it must give back the full name.
bool TAnswerResult::QX_CheckSignFile(const std::string& sBeikaoCode, const std::string& sPermitcardID,
                                     const std::string& sFile, std::string* error) {
    try {
        if (!isFile(sFile)) {
            setClassError(error, "文件不存在：" + sFile);
            return false;
        }
        const std::string name = ExtractFileName(sFile);
        const std::string ext = ExtractFileExt(name);
        std::vector<std::string> parts = SplitDelimited(name, '_');
        // Four pieces mean that the unsigned name itself has exactly two underscores. The last
        // piece must be as long as the digits plus the extension: 8 + 4 = 12 for ".mp3".
        if (parts.size() != 4 || parts[3].size() != ext.size() + cst_sign_length) {
            setClassError(error, "文件签名无效：" + sFile);
            return false;
        }
        std::string unsignedName = name;
        const std::string tail = "_" + parts[3];
        size_t pos = unsignedName.find(tail);
        if (pos == std::string::npos) {
            // The pieces came from quoting or blanks: the name is not one this system signs.
            setClassError(error, "文件签名无效：" + sFile);
            return false;
        }
        unsignedName.replace(pos, tail.size(), ext);
        std::string sig;
        if (!QX_FileSignature(sBeikaoCode, sPermitcardID, unsignedName, sFile, sig))
            throw std::runtime_error("无法读取文件：" + sFile);
        // A mismatch returns false without writing error; the text is set only when the check
        // could not be carried out or the name has the wrong form.
        return get_file_main_name(unsignedName) + "_" + sig + ext == name;
    } catch (const std::exception& e) {
        setClassError(error, std::string("生成文件签名失败：") + e.what());
        return false;
    }
}

// Goes on after a bad index file or recording, so one call gathers all findings. Each finding
// starts with "#" and comes with a false result, so a true result leaves the findings empty.
bool TAnswerResult::qx_VerifyFileQtxi(const std::string& sBeiKaoFactor, const std::string& sAnswerPath,
                                      const std::string& sPermitcardID, const std::string& sIndexExt,
                                      std::vector<std::string>* fileList, std::string* findingsOut) {
    std::string ignored;
    std::string& out = findingsOut ? *findingsOut : ignored;
    out.clear();
    try {
        if (sBeiKaoFactor.empty()) {
            out = "#考务参数无效";
            return false;
        }
        bool result = true;
        std::string findings;
        std::vector<std::string> local;
        std::vector<std::string>& list = fileList ? *fileList : local;
        // The caller's list may already hold entries; they are kept, and only those appended from
        // here on are checked.
        const size_t first = list.size();
        EnumFileList(sAnswerPath, sIndexExt, list, {}, true);
        for (size_t i = first; i < list.size(); ++i) {
            const std::string indexFile = list[i];
            TAnswerResult rec(sBeiKaoFactor);
            if (!rec.LoadFromFile(indexFile, false, 0)) {
                findings += "#无效文件：" + indexFile;
                result = false;
                continue;
            }
            std::vector<std::string> items = SplitDelimited(rec.FRemark, '#');
            // Item 0 is the text before the first "#" and is not a file name: "#a#b" splits into
            // an empty item, "a" and "b".
            for (size_t k = 1; k < items.size(); ++k) {
                const std::string& item = items[k];
                // A listed name is a file beside its index file, never a path elsewhere.
                bool plainName = item != "." && item != ".." && item.find('/') == std::string::npos &&
                                 item.find('\\') == std::string::npos;
                const std::string recording = ExtractFilePath(indexFile) + item;
                if (!plainName) {
                    findings += "#无效文件：" + item;
                    result = false;
                } else if (item.empty() || !isFile(recording)) {
                    // An empty item, as between two adjacent "#", is reported as a missing file.
                    findings += "#缺少文件：" + item;
                    result = false;
                } else if (!QX_CheckSignFile(sBeiKaoFactor, sPermitcardID, recording)) {
                    findings += "#无效文件：" + item;
                    result = false;
                }
            }
        }
        out = findings;
        return result;
    } catch (const std::exception& e) {
        // The exception text replaces the findings gathered so far, which were held in a local
        // string until the end.
        out = e.what();
        return false;
    }
}

}  // namespace qx
