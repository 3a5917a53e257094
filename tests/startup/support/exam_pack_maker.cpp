/*
 * Builds an offline exam pack on disk. One function gives sample content as a map of names to
 * bytes; the other writes such a map to a work folder, zips it, enciphers the zip, signs the name
 * and moves the result into place. Both should get the same settings, which hold the keys.
 */
#include "exam_pack_maker.h"

#include "base/paths.h"
#include "files/archive/compress_factory.h"
#include "files/crypto/encrypt_factory.h"

#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace qx::test {

namespace fs = std::filesystem;

TPackContent SamplePackContent(const TExamPackSettings& s, const std::string& adminPwd,
                               const std::vector<std::string>& permitCardIds, const std::string& certNo) {
    TEncryptFactory enc;
    int32_t err = 0;
    const std::string admin =
        adminPwd.empty() ? std::string() : enc.Encrypt(CN_Encrypt_AES, adminPwd, s.registerKey, err);
    TPackContent c;
    // The first three bytes are the UTF-8 byte order mark, which a reader must skip to find
    // [data].
    c["ExamPack.ini"] =
        "\xEF\xBB\xBF[data]\r\ntask=T1\r\nchcid=7\r\nkmcount=2\r\nmodule=01,02\r\ndeltime=120\r\nauthcode="
        "9876\r\n"
        "adminpwd=" +
        admin + "\r\nreexam=0\r\nexamcode=2026\r\n";
    // A repeated number overwrites its own entry, so it yields one file.
    for (const auto& adm : permitCardIds) {
        c[adm + ".ini"] =
            "\xEF\xBB\xBF[data]\r\nExamLength=90\r\nKChID=K01\r\nKcID=3\r\nStuName=练习考生\r\nSex=男\r\n"
            "certificateName=身份证\r\ncertificateNo=" +
            certNo +
            "\r\nTKFileName=paper1.qxk,paper2.qxk\r\nTKKey=PK\r\nModuleID=01,02\r\n"
            "ModuleName=科目一,科目二\r\nExamProject=P\r\nBeiKaoFactor=F9\r\nOrderID=1,2\r\n"
            "OrderID2=0\r\nPaper=0,0\r\nPaperOrderID=0\r\nExamMode=1\r\nExamPack=0\r\n";
    }
    c["paper1.qxk"] = "paper one";
    c["paper2.qxk"] = "paper two";
    return c;
}

std::string MakeExamPack(const std::string& folder, const std::string& freePart,
                         const std::string& secondPart, const TPackContent& content,
                         const TExamPackSettings& s) {
    // Lies inside folder, so the final rename normally stays on one file system. Leftovers of a
    // stopped run are cleared first.
    const fs::path work = fs::path(folder) / (".packwork_" + freePart + secondPart);
    fs::remove_all(work);
    fs::create_directories(work / "content");
    for (const auto& [name, bytes] : content)
        std::ofstream(work / "content" / name, std::ios::binary) << bytes;
    const std::string zip = (work / "pack.zip").string();
    auto arc = TFileCompressFactory().CreateIFileCompress("ZIP");
    if (!arc->qx_compress_directory((work / "content").string(), zip, s.zipPassword, nullptr))
        throw std::runtime_error("zip failed");
    TEncryptFactory enc;
    int32_t err = 0;
    // Enciphers the zip in place, so the rename below moves the enciphered file.
    if (!enc.EncryptFile(CN_Encrypt_AES, zip, s.packKey, 1, err)) throw std::runtime_error("encipher failed");
    // The sign covers the name without itself: parts A and B sign "A_B" plus the extension, giving
    // "A_B_<sign>" plus the extension.
    const std::string base = freePart + "_" + secondPart + kExamPackExt;
    const std::string name =
        freePart + "_" + secondPart + "_" + QX_ExamPack_ExpectedSign(s.signPrefix, base) + kExamPackExt;
    const fs::path target = fs::path(folder) / name;
    fs::rename(zip, target);
    fs::remove_all(work);
    return target.string();
}

}  // namespace qx::test
