#pragma once
// The data module's databases: the exam-affairs, photo and question-bank connections (each a
// business access object its owner hands over, connected on first use) and the exam-affairs
// queries of login, waiting and hand-in.
//
// Every value that comes from outside (admission numbers, module ids, parameter names) is bound as
// a statement parameter; table names come from the table-name map as quoted identifiers. File
// names read from the exam-affairs and question-bank packages must stay inside their package
// folder. Failures are logged and reported by result, never raised.
#include "link/datamodule/dm_halves.h"
#include "link/datamodule/local_settings.h"
#include "model/config/qx_config.h"
#include "model/services/log_service.h"
#include "model/services/run_way.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace qx {

class IDBAccess;
class TSessionState;

// Every part marked required is checked when the object is made (std::logic_error names it).
struct TDmDatabasesDeps {
    TSessionState* session = nullptr;  // required
    TRunRules way;                     // required: the way the run settled
    // The client data folder with a trailing "/"; empty: the configuration's ClientDataPath.
    std::string dataPath;
    // Required: the three business access objects (made without a database).
    std::function<std::shared_ptr<IBAL>()> kwBal, kwPhotoBal, tkBal;
    // Required: a new unconnected access object of a database type.
    std::function<std::shared_ptr<IDBAccess>(int dbType)> createDBAccess;
    // The [KWDB] DBConnectString template (file, password); none: the configuration's.
    std::function<std::string()> kwConnectFormat;
    // The client configuration; required when dataPath or kwConnectFormat is not given.
    TQXConfig* config = nullptr;
    std::string kwDbPassword = kKwDbPasswordDefault;  // [sys] KwDBPassword of local.ini
    ILogServicePtr log;
    // The e-paper ids of a multi-subject examinee (the data module's qx_EPaperList); may be null.
    std::vector<std::string>* ePaperList = nullptr;
};

class TDmDatabases : public IDmDatabases {
public:
    explicit TDmDatabases(TDmDatabasesDeps deps);

    std::shared_ptr<IBAL> GetKwBal() override;
    std::shared_ptr<IBAL> GetKwPhotoBal() override;
    std::shared_ptr<IBAL> GetTKBal(bool reconnect) override;
    std::optional<std::string> GetStudentPhoto(const std::string& permitCardId) override;
    bool GetAllStuPhoto(const std::string& folder) override;
    std::string GetEExamSpareValue() override;
    std::string GetEPfType() override;
    bool QX_GetSysSet() override;
    int QX_GetStuOrderID(const std::string& permitCardId, const std::string& moduleId) override;
    // Sets bMultiModuleExamMode (off in an automatic test run). The order id; 0 or less when the
    // examinee's subject, its times or its e-paper cannot be found (the caller then stops).
    int QX_GetStuOrderIDInfo() override;
    bool QX_IsLastStuOrderID(const std::string& permitCardId, int orderId) override;
    std::string GetModuleName(const std::string& moduleId) override;
    bool QX_ExamPack_Read(const std::string& permitCardId, const std::string& section,
                          const std::string& item, const std::string& def, std::string& value) override;
    [[nodiscard]] bool QX_ExamPack_Save(const std::string& permitCardId, const std::string& section,
                                        const std::string& item, const std::string& value) override;

    // Why the last connection failed (never holds a password).
    const std::string& lastError() const { return m_lastError; }

private:
    enum class TWhich { Kw, Photo, Tk };
    std::shared_ptr<IBAL> bal(TWhich which);
    std::string dataPath() const;
    std::string kwFormat() const;
    // Opens file with the template and hands the access to b; raises on failure.
    void connect(IBAL& b, int dbType, const std::string& format, const std::string& file,
                 const std::string& password);
    // The examinee record's setValue of a tSysSet parameter; nullopt without a row.
    std::optional<std::string> sysSetValue(const std::string& paramName, bool& haveAccess);

    TDmDatabasesDeps m_d;
    TSessionState& m_s;
    std::string m_lastError;
};

// One item of <dataPath>UpPath/<id>/<id>_exampack.ini. False (value = def) for an admission number
// that would leave that folder, or when the file cannot be read or written; err says why.
bool QX_ExamPackRead(const std::string& dataPath, const std::string& permitCardId, const std::string& section,
                     const std::string& item, const std::string& def, std::string& value, std::string& err);
[[nodiscard]] bool QX_ExamPackSave(const std::string& dataPath, const std::string& permitCardId,
                                   const std::string& section, const std::string& item,
                                   const std::string& value, std::string& err);
// True for picture content this client can show: JPEG, PNG, GIF or BMP.
bool QX_IsKnownPicture(const std::string& bytes);

}  // namespace qx
