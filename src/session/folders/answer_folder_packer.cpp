/*
 * Checks an examinee's answer folder, packs a copy of it and proves the archive by unpacking it.
 * Compressqx is the entry point: it runs CompressqxSteps and afterwards clears work files, also
 * when a step fails or throws. The steps refresh the operation-question files, call
 * DirectoryIsWhole, copy the folder, take a code list of the copy, compress it and compare that
 * list with one made from the unpacked archive. The first failing step ends the run with 10 and
 * leaves its text in m_ErrMessage. Compressqx and its steps share a time stamp, which names the
 * archive copy.
 */
#include "session/folders/answer_folder_packer.h"

#include <filesystem>
#include <memory>
#include <system_error>
#include <thread>

#include "base/datetime.h"
#include "base/durable_file.h"
#include "base/paths.h"
#include "base/strings.h"
#include "files/answers/answer_file_rw.h"
#include "model/config/ini_reader_writer.h"
#include "model/contracts/compress_intf.h"
#include "model/contracts/encrypt_factory_intf.h"
#include "model/exam/paper.h"
#include "model/exam/question.h"
#include "model/exam/stu_exam_info.h"
#include "model/helpers/examinee_folders.h"
#include "platform/storage/temp_files.h"
#include "session/folders/folder_utils.h"

namespace fs = std::filesystem;

namespace qx {

namespace {

// Uses the overload that does not throw, so a path that cannot be examined counts as missing.
bool Exists(const std::string& p) {
    std::error_code ec;
    return fs::exists(p, ec);
}

// A private temporary file removed when the guard goes out of scope.
struct TTempFileGuard {
    std::string path;
    ~TTempFileGuard() {
        // The path stays empty until a temporary file was really made, and then there is nothing
        // to remove.
        if (!path.empty()) {
            std::error_code ec;
            fs::remove(path, ec);
        }
    }
};

}  // namespace

bool TAnswerFolderPacker::DirectoryIsWhole(const std::string& number, std::string& errorText) {
    // Sets the caller's text, logs a separate one and returns false, so that each check below can
    // end in a single return.
    auto fail = [&](const std::string& text, const std::string& log) {
        errorText = text;
        WriteLog(m_log, lt_Error, "TSaveOrHandPaper", log);
        return false;
    };
    // Tested before the number is used to build any path.
    if (!IsPlainName(number)) return fail(" 考生目录名不正确", " 考生目录名不正确！" + number);
    const std::string folder =
        TExamineeFolders{.dataFolder = m_settings.ClientDataPath, .studentNo = number}.Path(
            TExamineeFolder::Data);
    if (folder.empty()) return fail(" 考生目录名不正确", " 考生目录名不正确！" + number);
    const std::string answerFile = folder + m_settings.AnswerFileName;
    if (m_settings.AnswerFileName.empty() || !Exists(answerFile))
        return fail(" answer.zdb 加密文件不存在", " answer.zdb 加密文件不存在！");

    // The deciphered copy holds the answers in clear: a private file, removed on every path.
    TTempFileGuard copy;
    std::string bytes;
    if (auto tmp = m_temp.MakeTempFile(number, ".zdb")) copy.path = *tmp;
    if (copy.path.empty() || !ReadFileBytes(answerFile, bytes) || !WriteFileDurable(copy.path, bytes))
        return fail(" answer.zdb 复制加密文件失败", " answer.zdb 复制加密文件失败！");
    int32_t err = 0;
    // Deciphering happens in place, which is why it is given the copy: the examinee's own file
    // must stay enciphered for the check code below and for packing. Success needs both a true
    // result and a zero error code.
    if (!m_encrypt.DecryptFile(m_settings.AnswerCipher, copy.path, m_settings.EncryptPass, 1, err) ||
        err != 0)
        return fail(" answer.zdb 解密失败", "answer.zdb 解密失败！");
    std::unique_ptr<TStuPaper> paper;
    try {
        TAnswerFileReadWrite rw(m_log);
        if (!rw.Read(copy.path, paper) || !paper || !paper->StuInfo())
            return fail(" answer.zdb 解析失败", "answer.zdb 解析失败！");
    } catch (const std::exception& e) {
        return fail(" answer.zdb 解析失败", std::string("answer.zdb 解析失败！") + e.what());
    }
    // Catches a readable answer file that belongs to another examinee and lies in the wrong
    // folder.
    if (paper->StuInfo()->PermitCardID != number)
        return fail(" 答案准考证与目录名不匹配", " 答案准考证与目录名不匹配！");
    if (!Exists(folder + "log/paper.log")) return fail(" paper.log  不存在", " paper.log  不存在！");
    const std::string paperInfo = folder + "PaperInfo.zdb";
    if (!Exists(paperInfo)) return fail("paperinfo.zdb  不存在 !", " paperinfo.zdb  不存在！");
    const std::string verifyIni = folder + "Verify.ini";
    if (!Exists(verifyIni)) return fail("Verify.ini  不存在 !", " Verify.ini  不存在！");

    TMemIniFile ini(verifyIni);
    const uint8_t type = static_cast<uint8_t>(ValidateNameToTypeID(m_settings.AnswerFileVerifyType));
    err = 0;
    const std::string paperCode = m_encrypt.GetFileValidateCode(type, paperInfo, err);
    // The test for an empty code must stay. A missing INI entry reads as "", so a code that could
    // not be computed would otherwise equal it and pass.
    if (paperCode.empty() || paperCode != ini.ReadString("comm", "Paperinfo", ""))
        return fail(" PaperInfo.zdb 校验码判断失败 !", " PaperInfo.zdb 校验码判断失败！");
    err = 0;
    // Computed over the enciphered answer file, not over the deciphered copy.
    const std::string answerCode = m_encrypt.GetFileValidateCode(type, answerFile, err);
    if (answerCode.empty() || answerCode != ini.ReadString("comm", "Answer", ""))
        return fail(m_settings.AnswerFileName + " 校验码判断失败 !",
                    m_settings.AnswerFileName + "  校验码判断失败！");

    std::string missing;
    if (TPaper* p = paper->Paper()) {
        for (const auto& q : p->QuestionList) {
            // Only questions of kind 5 need a folder of their own. It is looked for in the inner
            // folder named after the number, which CompressqxSteps fills beforehand unless the
            // disk is "virtual".
            if (!q || q->QuestionType != 5) continue;
            // A question id that would leave the folder counts as missing.
            const std::string dir = folder + number + "/" + q->QuestionID;
            std::error_code ec;
            if (IsPlainName(q->QuestionID) && fs::is_directory(dir, ec)) continue;
            // The loop goes on after a missing folder, so the caller gets all of them in one
            // message.
            WriteLog(m_log, lt_Error, "TSaveOrHandPaper", "  操作题目录不存在:[" + dir + "]");
            missing += ",\"" + dir + "\"\r\n";
        }
    }
    if (!missing.empty()) {
        // Each item begins with a comma, and substr(1) drops the first one: ,"a" and ,"b" become
        // "a" and ,"b" on separate lines.
        errorText = "操作题目录不存在：" + missing.substr(1);
        return false;
    }
    return true;
}

int TAnswerFolderPacker::Compressqx(const std::string& stundentNo) {
    m_ErrMessage.clear();
    // Taken once and passed on, because the removal below must name the same "tmp.qx" file that
    // the steps created.
    const std::string stamp = FormatDateTime("yyyymmddhhnnss", toDateTime(std::chrono::system_clock::now()));
    if (!IsPlainName(stundentNo)) {
        m_ErrMessage = "考生号不正确";
        WriteLog(m_log, lt_Error, "TSaveOrHandPaper",
                 "TSaveOrHandPaper.Compressqx QXDEBUG: 压缩QX文件出错：" + m_ErrMessage);
        return 10;
    }
    // Starts as a failure; only a completed run of the steps can turn it into 0.
    int result = 10;
    try {
        result = CompressqxSteps(stundentNo, stamp);
    } catch (const std::exception& e) {
        WriteLog(m_log, lt_Error, "TSaveOrHandPaper",
                 std::string("TSaveOrHandPaper.Compressqx QXDEBUG: 压缩QX文件出错：") + e.what());
        result = 10;
    }
    const std::string root = m_settings.ClientDataPath;
    // From here on the clearing runs after success, failure and exception alike. The results are
    // ignored, so a leftover that cannot be deleted does not change the outcome.
    RemoveTree(
        ExcludeTrailingPathDelimiter(
            TExamineeFolders{.dataFolder = root, .studentNo = stundentNo}.Path(TExamineeFolder::Result)),
        true);
    std::error_code ec;
    fs::remove(JoinPath(root, "tmp.qx" + stamp), ec);
    RemoveTree(JoinPath(root, "tmp"), true);
    return result;
}

int TAnswerFolderPacker::CompressqxSteps(const std::string& no, const std::string& stamp) {
    const std::string root = m_settings.ClientDataPath;
    const std::string dataFolder = ExcludeTrailingPathDelimiter(
        TExamineeFolders{.dataFolder = root, .studentNo = no}.Path(TExamineeFolder::Data));
    auto fail = [&](const std::string& text) {
        m_ErrMessage = text;
        return 10;
    };
    if (dataFolder.empty()) return fail("考生号不正确");
    // The inner folder is emptied before copying so that files no longer in the real folder do not
    // survive. This has to precede DirectoryIsWhole, which looks for the operation-question
    // folders there.
    if (m_settings.StuDirectoryDisk != "virtual") {
        const std::string inner = JoinPath(dataFolder, no);
        RemoveTree(inner, true);
        std::error_code ec;
        fs::create_directories(inner, ec);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        CopyDirectoryFiles(JoinPath(m_settings.StuRealDir, no), inner);
    }
    std::string error;
    if (!DirectoryIsWhole(no, error)) return fail(error);

    const std::string copyDir = CheckAndCreateDir(root, no + "jg");
    std::error_code ec;
    // create_directories returns true only when it made something. That fits here, because
    // CheckAndCreateDir returns a path that is free. Entries whose names begin with "." are not
    // copied and so never reach the archive.
    if (copyDir.empty() || !fs::create_directories(copyDir, ec) || !CopyDirectoryFiles(dataFolder, copyDir))
        return fail("作答文件复制失败");
    // Taken from the copy rather than the data folder, so it describes exactly the files handed to
    // the compressor.
    const std::string codes = GetCodeList(copyDir);
    if (codes.empty()) return fail("获取源校验码失败！");

    // Set before compressing, so the name is also filled in after a failure; it stands for a
    // proved archive only when the result is 0.
    m_qxFileName = JoinPath(root, no + m_settings.CompressFileName);
    fs::remove(m_qxFileName, ec);
    if (!m_compress.qx_compress_directory(copyDir, m_qxFileName, m_settings.CompressPass, {}))
        return fail("压缩qx文件失败");

    const std::string archiveCopy = JoinPath(root, "tmp.qx" + stamp);
    fs::copy_file(m_qxFileName, archiveCopy, fs::copy_options::overwrite_existing, ec);
    const std::string unpackDir = CheckAndCreateDir(root, "tmp");
    // ec still holds the result of copy_file, since CheckAndCreateDir works with an error code of
    // its own. The next call overwrites it, so the test cannot move further down.
    if (ec || unpackDir.empty()) return fail("学生作答包解压验证失败");
    fs::create_directories(unpackDir, ec);
    // Here 0 means success, whereas qx_compress_directory reports success as true.
    if (m_compress.qx_decompress_all(archiveCopy, m_settings.CompressPass, unpackDir, {}) != 0)
        return fail("学生作答包解压验证失败");
    // The lists can be compared although the folders differ, because their paths are relative. A
    // missing, additional or changed file makes them unequal.
    if (GetCodeList(AddDirSuffix(unpackDir)) != codes) return fail("解压qx文件校验失败！");
    return 0;
}

}  // namespace qx
