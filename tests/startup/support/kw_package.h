#pragma once
// An exam-affairs package as the invigilator publishes it, made from the exam-affairs sample
// database: the database with a start time for session 12 and two rules pages, its Config.ini,
// packed into the inner package, described by Describe.ini and packed with the outer archive's
// password into KwData.qx.
#include "files/archive/compress_factory.h"
#include "files/crypto/encrypt_factory.h"
#include "fixtures/kw_package.h"
#include "fixtures/kw_sample.h"
#include "paperbank/db_access.h"

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace qxtest {

struct TKwPackage {
    std::string file;      // KwData.qx
    std::string md5;       // its check value, as the server configuration gives it
    double startTime = 0;  // StartTime of session 12
};

inline constexpr const char* kKwRulesPage1 =
    "<html><body><h2>考场规则</h2><p>一、考生凭准考证和身份证件进入考场，对号入座。</p>"
    "<p>二、考试开始后，考生不得离开座位，遇有问题举手示意。</p></body></html>";
inline constexpr const char* kKwRulesPage2 =
    "<html><body><h2>操作说明</h2><p>点击题号切换试题，作答后系统自动保存。</p></body></html>";

// Makes the package in work (a folder of its own); startTime is written into the database.
inline TKwPackage MakeKwPackage(const std::string& work, double startTime,
                                const std::string& archivePassword = "Kq7vRt2mZx9") {
    qx::TKwPackageSource source;
    source.archivePassword = archivePassword;
    source.innerPassword = "inner-pass";
    source.files = {{"rules1.htm", kKwRulesPage1}, {"rules2.htm", kKwRulesPage2}};
    source.fillDatabase = [startTime](const std::string& dbFile, const qx::TDB_TableInfo& map) {
        qx::FillKwSampleRows(dbFile, map);
        auto db = qx::TDBAccessFactory().CreateDBAccess(0);
        db->OpenConn(dbFile);
        db->ExecuteSql("update tExamTime set StartTime = :t where KcID = 12", {{"t", startTime}});
        db->ExecuteSql(
            "insert into tExamFile (FileFactName, filetitle, orderno) values "
            "('rules2.htm', '操作说明', 2), ('rules1.htm', '考场规则', 1), ('../outside.htm', '外部', 3)");
        db->CloseConn();
    };
    const qx::TKwPackageMade made = qx::MakeKwPackageFrom(work, source);
    TKwPackage p;
    p.file = made.file;
    p.md5 = made.md5;
    p.startTime = startTime;
    return p;
}

// An exam-affairs package around a given inner package: Describe.ini names it with its check
// value, its archive kind (2 zip, 4 the packed format) and password, and the outer archive holds
// both and any further files. Made in work (a folder of its own) as work/KwData.qx.
inline TKwPackage MakeKwPackageAround(const std::string& work, const std::string& innerFile, int compressType,
                                      const std::string& innerPassword,
                                      const std::vector<std::pair<std::string, std::string>>& files = {},
                                      const std::string& archivePassword = "Kq7vRt2mZx9") {
    namespace fs = std::filesystem;
    const std::string outer = work + "/kwouter/";
    fs::remove_all(outer);
    fs::create_directories(outer);
    const std::string name = compressType == 4 ? "kwdata.qx" : "kwdata.zip";
    fs::copy_file(innerFile, outer + name);
    qx::TEncryptFactory enc;
    int32_t err = 0;
    std::ofstream(outer + "Describe.ini", std::ios::binary)
        << "[kwdata]\r\nPackageName=" << name << "\r\nCompressType=" << compressType
        << "\r\nCompressPass=" << innerPassword
        << "\r\nVerifyClassify=2\r\nVerifyValue=" << enc.GetFileValidateCode(2, innerFile, err) << "\r\n";
    for (const auto& [file, content] : files) std::ofstream(outer + file, std::ios::binary) << content;
    TKwPackage p;
    p.file = work + "/KwData.qx";
    fs::remove(p.file);
    if (!qx::TFileCompressFactory().CreateIFileCompress("zip")->qx_compress_directory(
            outer, p.file, archivePassword, nullptr))
        throw std::runtime_error("cannot pack " + p.file);
    p.md5 = enc.GetFileValidateCode(2, p.file, err);
    return p;
}

}  // namespace qxtest
