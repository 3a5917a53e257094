#pragma once
// What the waiting window reads from the exam-affairs database on the exam-room path: the start
// time of the examinee's session (tExamTime) and the list of rules pages (tExamFile).
#include <string>
#include <vector>

namespace qx {

class IDBAccess;
class IEncryptFactory;

struct TExamStartTimeRead {
    bool ok = false;
    double start = 0;     // the session's start time
    std::string message;  // shown to the examinee on failure
    std::string logText;  // logged on failure (with the data-file check text)
};

// "StartTime" of the first row of tExamTime for the session kcId; db nullptr means no access.
// encrypt reads an enciphered exam-affairs configuration for the failure text.
TExamStartTimeRead QX_ReadExamStartTime(IDBAccess* db, int kcId, const std::string& clientDataPath,
                                        IEncryptFactory* encrypt);

// Why the exam-affairs data may be unreadable: "考务配置文件不存在：<path>" when
// kw/kwdata/kwdata/Config.ini is missing, else "考务数据文件不存在：<path>" when the database it names
// is missing, else "".
std::string QX_KwFileCheckText(const std::string& clientDataPath, IEncryptFactory* encrypt);

struct TRulesFile {
    std::string file;   // FileFactName: a file in KW/KWData/kwdata/
    std::string title;  // filetitle
};
// The rules pages in their order; false when none could be read (rows holding a file name that
// would leave the rules folder are left out).
bool QX_ReadProtocolConfig(IDBAccess& db, std::vector<TRulesFile>& rows);

}  // namespace qx
