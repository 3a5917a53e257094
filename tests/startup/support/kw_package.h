#pragma once
// An exam-affairs package as the invigilator publishes it, made from the exam-affairs sample
// database: the database with a start time for session 12 and two rules pages, its Config.ini,
// packed into the inner package, described by Describe.ini and packed with the outer archive's
// password into KwData.qx.
#include "files/compress_factory.h"
#include "files/encrypt_factory.h"
#include "fixtures/kw_sample.h"
#include "model/config/table_info.h"
#include "paperbank/db_access.h"

#include <filesystem>
#include <fstream>
#include <string>

namespace qxtest {

struct TKwPackage {
    std::string file;        // KwData.qx
    std::string md5;         // its check value, as the server configuration gives it
    double startTime = 0;    // StartTime of session 12
};

inline constexpr const char* kKwRulesPage1 =
    "<html><body><h2>考场规则</h2><p>一、考生凭准考证和身份证件进入考场，对号入座。</p>"
    "<p>二、考试开始后，考生不得离开座位，遇有问题举手示意。</p></body></html>";
inline constexpr const char* kKwRulesPage2 =
    "<html><body><h2>操作说明</h2><p>点击题号切换试题，作答后系统自动保存。</p></body></html>";

// Makes the package in work (a folder of its own); startTime is written into the database.
inline TKwPackage MakeKwPackage(const std::string& work, double startTime,
                                const std::string& archivePassword = "Kq7vRt2mZx9") {
    namespace fs = std::filesystem;
    const std::string src = work + "/kwsrc/";
    fs::create_directories(src);
    auto map = qx::TDB_TableInfo::CreateInstance();
    qx::MakeKwSampleDatabase(src + "kw.db", *map);
    qx::FillKwSampleRows(src + "kw.db", *map);
    {
        auto db = qx::TDBAccessFactory().CreateDBAccess(0);
        db->OpenConn(src + "kw.db");
        db->ExecuteSql("update tExamTime set StartTime = :t where KcID = 12", {{"t", startTime}});
        db->ExecuteSql("insert into tExamFile (FileFactName, filetitle, orderno) values "
                       "('rules2.htm', '操作说明', 2), ('rules1.htm', '考场规则', 1), ('../outside.htm', '外部', 3)");
        db->CloseConn();
    }
    std::ofstream(src + "Config.ini") << "[KWData]\r\nDBFileName=kw.db\r\n";
    std::ofstream(src + "rules1.htm") << kKwRulesPage1;
    std::ofstream(src + "rules2.htm") << kKwRulesPage2;
    qx::TFileCompressFactory zips;
    qx::TEncryptFactory enc;
    const std::string outerSrc = work + "/kwouter/";
    fs::create_directories(outerSrc);
    zips.CreateIFileCompress("zip")->qx_compress_directory(src, outerSrc + "kwdata.zip", "inner-pass", nullptr);
    int32_t err = 0;
    const std::string innerMd5 = enc.GetFileValidateCode(2, outerSrc + "kwdata.zip", err);
    std::ofstream(outerSrc + "Describe.ini") << "[kwdata]\r\nPackageName=kwdata.zip\r\nCompressType=2\r\n"
                                                "CompressPass=inner-pass\r\nVerifyClassify=2\r\nVerifyValue="
                                             << innerMd5 << "\r\n";
    TKwPackage p;
    p.file = work + "/KwData.qx";
    zips.CreateIFileCompress("zip")->qx_compress_directory(outerSrc, p.file, archivePassword, nullptr);
    p.md5 = enc.GetFileValidateCode(2, p.file, err);
    p.startTime = startTime;
    return p;
}

}  // namespace qxtest
