/*
 * Checks exam pack names against digests, turns an encrypted zip into a folder under PacksRoot(),
 * and keeps a register ini with one section per pack file name. The free functions work on names
 * and digests, apart from the directory walk; TExamPackFiles adds the disk, cipher and unzip work.
 * PackFolder() derives its result from the pack's file name, so extraction and later look-ups
 * agree without a stored path. Extraction does not touch the register: the caller records the
 * examinee with a second call once extraction has succeeded.
 */
#include "startup/offline/exam_pack_files.h"

#include "base/clock.h"
#include "base/convert.h"
#include "base/datetime.h"
#include "base/paths.h"
#include "base/strings.h"
#include "files/crypto/cipher_md5.h"
#include "files/results/stu_rlt_file_verify.h"
#include "model/config/ini_reader_writer.h"
#include "model/contracts/compress_intf.h"
#include "model/contracts/encrypt_factory_intf.h"
#include "model/helpers/examinee_folders.h"
#include "model/material/common_math.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <system_error>

namespace qx {

namespace fs = std::filesystem;

void EnumFileList(const std::string& folder, const std::string& ext, std::vector<std::string>& list,
                  bool recursive, const std::string& prefix) {
    // A missing or unreadable folder sets ec, so the loop does not run and nothing is added. An
    // error while stepping ends the walk but keeps the names found so far.
    std::error_code ec;
    std::vector<std::string> files, dirs;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        std::error_code ec2;
        // ec2 is separate so that one entry whose status cannot be read does not end the walk;
        // such an entry counts as a file.
        if (it->is_directory(ec2)) {
            if (recursive) dirs.push_back(it->path().string());
            continue;
        }
        if (!ext.empty() && !SameText(ExtractFileExt(name), ext)) continue;
        if (!prefix.empty() && name.rfind(prefix, 0) != 0) continue;
        files.push_back(JoinPath(folder, name));
    }
    // The iterator's order is unspecified, so sorting makes the result repeatable. Sorting is per
    // folder: a folder's own files come first, then each sub-folder's block, and entries already
    // in list stay in front.
    std::sort(files.begin(), files.end());
    list.insert(list.end(), files.begin(), files.end());
    std::sort(dirs.begin(), dirs.end());
    for (const auto& d : dirs) EnumFileList(d, ext, list, recursive, prefix);
}

// Letters of the digest are skipped, not converted: "3fa91c07" with count 4 gives "3910", and with
// count 8 gives "39107000" because it holds just five decimal digits.
std::string QX_DigestDigits(const std::string& hexDigest, size_t count) {
    std::string digits;
    for (char c : hexDigest) {
        if (digits.size() >= count) break;
        if (c >= '0' && c <= '9') digits += c;
    }
    digits.resize(count, '0');
    return digits;
}

// The digest covers the prefix followed by the name without its sign part, since a sign cannot be
// included in its own digest. The result has eight digits.
std::string QX_ExamPack_ExpectedSign(const std::string& signPrefix, const std::string& baseName) {
    return QX_DigestDigits(MD5Print(MD5String(signPrefix + baseName)), 8);
}

std::string QX_ExamPack_ExpectedAuthCode(const std::string& examCode, const std::string& randomCode) {
    return QX_DigestDigits(MD5Print(MD5String(examCode + randomCode)), 4);
}

// Example: "A_B20231234_12345678.QXEPACK" gives examCode "1234" (the last four characters of the
// middle part), sign "12345678" and baseName "A_B20231234.QXEPACK". A middle part of four
// characters or fewer is taken whole.
TExamPackName QX_ExamPack_SplitName(const std::string& fileName) {
    TExamPackName n;
    const auto parts = SplitStrict(fileName, '_');
    if (parts.size() != 3) return n;
    const std::string ext = ExtractFileExt(fileName);
    n.examCode = parts[1].size() > 4 ? parts[1].substr(parts[1].size() - 4) : parts[1];
    // The extension is taken from the whole name and can be longer than the last part, as in
    // "a.b_c_d". The min keeps the unsigned subtraction from wrapping; the sign is then empty.
    n.sign = parts[2].substr(0, parts[2].size() - std::min(parts[2].size(), ext.size()));
    n.baseName = parts[0] + "_" + parts[1] + ext;
    n.valid = true;
    return n;
}

TExamPackFiles::TExamPackFiles(TExamPackSettings settings, IClock& clock, IEncryptFactory& encrypt,
                               IFileCompressFactory& compress, const TStuRltFileVerifyExt& resultChecker,
                               TShowMsg showMsg)
    : m_settings(std::move(settings)),
      m_clock(clock),
      m_encrypt(encrypt),
      m_compress(compress),
      m_resultChecker(resultChecker),
      m_showMsg(std::move(showMsg)) {}

std::string TExamPackFiles::PacksRoot() const {
    return AddDirSuffix(JoinPath(m_settings.appPath, "ExamPack"));
}

// The directory of packFile is ignored, so packs with the same file name in different places share
// one folder.
std::string TExamPackFiles::PackFolder(const std::string& packFile) const {
    return AddDirSuffix(JoinPath(PacksRoot(), ChangeFileExt(ExtractFileName(packFile), "")));
}

std::string TExamPackFiles::RegisterFile() const { return JoinPath(m_settings.appPath, kExamPackRegister); }

std::string TExamPackFiles::stuFolder(const std::string& permitCardId) const {
    return TExamineeFolders{.dataFolder = m_settings.clientDataPath, .admissionNo = permitCardId}.Path(
        TExamineeFolder::Examinee);
}

// Two independent conditions: the sign must match the pack's own name, and authCode must match the
// exam code in that name together with randomCode. A malformed name is reported here, while a
// wrong sign or code gives false without a text, leaving the message to the caller.
bool TExamPackFiles::QX_ExamPack_CheckFileSign(const std::string& packFile, const std::string& authCode,
                                               const std::string& randomCode) {
    const std::string name = ExtractFileName(packFile);
    const TExamPackName n = QX_ExamPack_SplitName(name);
    if (!n.valid) {
        show("单机作答包文件名非法：" + name);
        return false;
    }
    if (n.sign != QX_ExamPack_ExpectedSign(m_settings.signPrefix, n.baseName)) return false;
    return authCode == QX_ExamPack_ExpectedAuthCode(n.examCode, randomCode);
}

// Any non-empty value under the pack's section counts as registered; the time written by
// QX_ExamPack_WriteStudent is not evaluated.
bool TExamPackFiles::QX_ExamPack_CheckStudent(const std::string& packFile, const std::string& permitCardId) {
    try {
        TMemIniFile ini(RegisterFile());
        return !ini.ReadString(ExtractFileName(packFile), permitCardId, "").empty();
    } catch (const std::exception& e) {
        show(std::string("读取单机作答记录文件出错：") + e.what());
        return false;
    }
}

// Unpacks the whole pack, not one examinee's part, so a later examinee of the same pack finds the
// folder and skips straight to the file checks. False without a text means that the pack has no
// ini for this examinee, which lets the caller try the next pack.
bool TExamPackFiles::QX_ExamPack_ExtractStudent(const std::string& packFile, const std::string& permitCardId,
                                                bool& resumed) {
    resumed = false;
    // The admission number names files and a work folder: one plain name only.
    if (!IsPlainName(permitCardId)) {
        show("抽取单机作答包出错：准考证号不合法");
        return false;
    }
    try {
        std::error_code ec;
        fs::create_directories(PacksRoot(), ec);
        const std::string target = PackFolder(packFile);
        if (!fs::is_directory(target)) {
            const std::string work = AddDirSuffix(JoinPath(
                m_settings.tempPath, permitCardId + FormatDateTime("yyyymmddhhnnss", m_clock.Now())));
            fs::create_directories(work, ec);
            if (!fs::is_directory(work)) {
                show("创建临时目录失败");
                return false;
            }
            auto dropWork = [&] {
                std::error_code e2;
                fs::remove_all(work, e2);
            };
            // Decryption works in place, so it is done on a copy; the pack beside the program
            // stays encrypted and can be extracted again.
            const std::string copy = JoinPath(work, ExtractFileName(packFile));
            fs::copy_file(packFile, copy, fs::copy_options::overwrite_existing, ec);
            if (ec) {
                dropWork();
                show("拷贝文件到临时目录失败");
                return false;
            }
            int32_t err = 0;
            if (!m_encrypt.DecryptFile(CN_Encrypt_AES, copy, m_settings.packKey, 1, err) || err != 0) {
                dropWork();
                show("解密离线考试包失败");
                return false;
            }
            auto zip = m_compress.CreateIFileCompress("ZIP");
            // Unpack into a fresh folder first, so a failed unpack leaves no half pack behind
            // that a later login would take for a complete one.
            const std::string partial = ExcludeTrailingPathDelimiter(target) + ".part";
            fs::remove_all(partial, ec);
            fs::create_directories(partial, ec);
            // A factory that returns no ZIP object is treated like a failed unpack through the -1.
            const int32_t rc = zip ? zip->qx_decompress_all(copy, m_settings.zipPassword, partial, {}) : -1;
            // The decrypted archive is no longer needed whatever the outcome, so it goes before rc
            // is tested.
            dropWork();
            if (rc != 0) {
                fs::remove_all(partial, ec);
                show("解压考生离线考试包失败");
                return false;
            }
            // The ".part" folder lies beside the target, so this is a rename within one directory,
            // and the final name appears after unpacking has succeeded. The is_directory test
            // above relies on that.
            fs::rename(partial, ExcludeTrailingPathDelimiter(target), ec);
            if (ec) {
                fs::remove_all(partial, ec);
                show("解压考生离线考试包失败");
                return false;
            }
        }
        // Checked for a folder found from earlier as well as for one just unpacked, because a
        // pack's existence says nothing about this examinee.
        if (!fs::exists(JoinPath(target, permitCardId + ".ini"))) return false;
        resumed = fs::exists(JoinPath(target, permitCardId + ".stu"));
        return true;
    } catch (const std::exception& e) {
        show(std::string("抽取单机作答包出错：") + e.what());
        return false;
    }
}

// Writing again for the same pack and examinee replaces the earlier time.
bool TExamPackFiles::QX_ExamPack_WriteStudent(const std::string& packFile, const std::string& permitCardId) {
    try {
        TMemIniFile ini(RegisterFile());
        ini.WriteString(ExtractFileName(packFile), permitCardId,
                        FormatDateTime("yyyy-mm-dd hh:nn:ss", m_clock.Now()));
        ini.UpdateFile();
        return true;
    } catch (const std::exception& e) {
        show(std::string("写入单机作答记录文件出错：") + e.what());
        return false;
    }
}

// The key is fixed, so the register holds one factor, that of the latest call. It is encrypted
// with the register key, the same one DecipherValue() uses.
bool TExamPackFiles::QX_ExamPack_WriteBeiKaoFactor(const std::string& factor) {
    try {
        int32_t err = 0;
        const std::string value =
            m_encrypt.Encrypt(CN_Encrypt_AES, factor, m_settings.registerKey, err, false);
        // Thrown so that a cipher error takes the same message path as a failed file write, and
        // before the register is opened, leaving the old value in place.
        if (err != 0) throw std::runtime_error(m_encrypt.GetErrorCodeInfo(err));
        TMemIniFile ini(RegisterFile());
        ini.WriteString("ExamPack", "BeiKaoFactor", value);
        ini.UpdateFile();
        return true;
    } catch (const std::exception& e) {
        show(std::string("写入单机作答记录文件出错2：") + e.what());
        return false;
    }
}

// Looks first for a file of the subject's own, then at the order id inside the common "Paper.qtx".
std::string TExamPackFiles::qx_modulepaper(const std::string& permitCardId, const std::string& orderId) {
    if (!IsPlainName(permitCardId)) return "0";
    const std::string folder = stuFolder(permitCardId);
    char own[32];
    // The number is padded to at least two digits: "3" gives "Paper03.qtx" and "12" gives
    // "Paper12.qtx". Text that is not a number looks for "Paper00.qtx".
    std::snprintf(own, sizeof own, "Paper%.2d.qtx", StrToIntDef(Trim(orderId), 0));
    if (fs::exists(JoinPath(folder, own))) return "1";
    TPaperInfo info;
    if (!m_resultChecker.ReadPaperInfo(JoinPath(folder, "Paper.qtx"), info, true)) return "0";
    return std::to_string(info.OrderID) == Trim(orderId) ? "1" : "0";
}

int TExamPackFiles::qx_PaperOrderID(const std::string& permitCardId) {
    if (!IsPlainName(permitCardId)) return 0;
    TPaperInfo info;
    if (!m_resultChecker.ReadPaperInfo(JoinPath(stuFolder(permitCardId), "Paper.qtx"), info, true)) return 0;
    return info.OrderID;
}

// An empty result can also be the true plain text, so callers cannot tell it from a failure.
std::string TExamPackFiles::DecipherValue(const std::string& value) {
    int32_t err = 0;
    std::string plain = m_encrypt.Decrypt(CN_Encrypt_AES, value, m_settings.registerKey, err, false);
    return err == 0 ? plain : std::string();
}

}  // namespace qx
