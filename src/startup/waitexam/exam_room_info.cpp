/*
 * Reads two things from the exam-affairs database, a session's start time and the list of rules
 * pages, and builds the text that explains a failed read. Both readers run one query and take the
 * fields by name from the returned data set. The start-time reader turns a missing connection, an
 * empty result or an exception into a message for the examinee and a text for the log, while the
 * page reader lets exceptions pass to its caller.
 */
#include "startup/waitexam/exam_room_info.h"

#include "base/datetime.h"
#include "base/paths.h"
#include "model/config/ini_reader_writer.h"
#include "model/material/common_math.h"
#include "paperbank/data_set.h"
#include "paperbank/db_access.h"

#include <filesystem>

namespace qx {
namespace {
// The error_code overload keeps a failed lookup from throwing, so a path that cannot be examined
// counts as a missing file.
bool fileExists(const std::string& f) {
    std::error_code ec;
    return std::filesystem::is_regular_file(f, ec);
}
}  // namespace

std::string QX_KwFileCheckText(const std::string& clientDataPath, IEncryptFactory* encrypt) {
    const std::string dir = ResolveCaseInsensitive(AddDirSuffix(clientDataPath), "kw/kwdata/kwdata") + "/";
    const std::string config = ResolveCaseInsensitive(dir, "Config.ini");
    if (!fileExists(config)) return "考务配置文件不存在：" + config;
    TIniReaderWriter ini(encrypt);
    ini.LoadFile(config);
    const std::string name = ini.ReadString("KWData", "DBFileName", "");
    // A name that is not plain is joined only for the message and is never looked up on disk.
    const std::string db = IsPlainName(name) ? ResolveCaseInsensitive(dir, name) : dir + name;
    if (!IsPlainName(name) || !fileExists(db)) return "考务数据文件不存在：" + db;
    return {};
}

TExamStartTimeRead QX_ReadExamStartTime(IDBAccess* db, int kcId, const std::string& clientDataPath,
                                        IEncryptFactory* encrypt) {
    TExamStartTimeRead r;
    const std::string failed = "获取考试信息失败，请重启考生端";
    if (!db) {
        r.message = failed;
        r.logText = "获取考务数据接口失败。" + QX_KwFileCheckText(clientDataPath, encrypt);
        return r;
    }
    try {
        int err = 0;
        auto ds = db->QueryBySql("select * from tExamTime where KcID = :KcID", {{"KcID", kcId}}, err);
        if (!ds || ds->IsEmpty()) {
            r.message = "获取考试信息失败：不能获取 " + std::to_string(kcId) + " 场次的考务信息。";
            r.logText = r.message;
            return r;
        }
        ds->First();
        r.start = ds->FieldByName("StartTime").AsDateTime();
        // Set last, so that an exception while the field is read leaves ok false.
        r.ok = true;
    } catch (const std::exception& e) {
        r.message = failed;
        r.logText =
            "获取考试信息失败，请重启考生端。" + QX_KwFileCheckText(clientDataPath, encrypt) + e.what();
    }
    return r;
}

bool QX_ReadProtocolConfig(IDBAccess& db, std::vector<TRulesFile>& rows) {
    rows.clear();
    int err = 0;
    auto ds = db.QueryBySql("select * from tExamFile order by orderno ", nullptr, err);
    if (!ds) return false;
    for (ds->First(); !ds->Eof(); ds->Next()) {
        TRulesFile f{ds->FieldByName("FileFactName").AsString(), ds->FieldByName("filetitle").AsString()};
        // A page is a file of the rules folder, never a path elsewhere.
        if (IsPlainName(f.file)) rows.push_back(f);
    }
    // If every row was dropped, the read counts as failed and the caller can fall back to its
    // default page.
    return !rows.empty();
}

}  // namespace qx
