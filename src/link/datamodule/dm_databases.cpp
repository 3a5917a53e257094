/*
 * Opens the exam-affairs, photo and question-bank databases on demand and answers questions about
 * settings, subject order, exam times and photos from them; free functions beside the class keep
 * single items of an examinee's ini file. A query method first asks one of the three connection
 * getters for its business access object, and the getter calls connect() only while that object
 * holds no access yet. Results go partly to the caller and partly into the shared session.
 * QX_GetStuOrderIDInfo sets the session's multi-module flag, on which QX_GetStuOrderID and
 * QX_IsLastStuOrderID depend, and fills the LastOrderID that the latter falls back to.
 */
#include "link/datamodule/dm_databases.h"

#include "base/convert.h"
#include "base/exception_text.h"
#include "base/paths.h"
#include "base/required.h"
#include "base/strings.h"
#include "model/config/config_svr_info.h"
#include "model/config/ini_reader_writer.h"
#include "model/config/qx_config.h"
#include "model/config/table_info.h"
#include "model/config/tk_config_info.h"
#include "model/exam/stu_exam_info.h"
#include "model/helpers/examinee_folders.h"
#include "model/material/common_math.h"
#include "model/services/session_state.h"
#include "paperbank/bal_intf.h"
#include "paperbank/data_set.h"
#include "paperbank/db_access.h"
#include "paperbank/sql_dialect.h"
#include "platform/platform_log.h"

#include <cstdio>
#include <filesystem>
#include <stdexcept>

namespace qx {

namespace fs = std::filesystem;

namespace {
// The error_code overload makes a path that cannot be examined count as "no file" instead of
// raising.
bool isFile(const std::string& f) {
    std::error_code ec;
    return fs::is_regular_file(f, ec);
}

// A file named by a package, kept inside the package's folder.
std::string packageFile(const std::string& folder, const std::string& name, const char* what) {
    // The name is judged in the form the package wrote it, before FromWinPath converts it and
    // before it is joined to the folder. The text in what only labels the error, so that the log
    // tells which package was at fault.
    const std::string n = Trim(name);
    if (n.empty()) throw std::runtime_error(std::string(what) + ": no database file named");
    if (!IsSafeRelativePath(n))
        throw std::runtime_error(std::string(what) + ": database file outside its folder: " + n);
    return ResolveCaseInsensitive(folder, FromWinPath(n));
}

// Physical table of a logical name as a quoted identifier; raises when the map gives none.
std::string tableOf(IBAL& b, const char* logical) {
    // A table name cannot be bound as a statement parameter, so it has to be pasted into the SQL
    // text; that is why it comes from the map and is quoted here. Raising on a missing map or name
    // keeps a statement with an empty table name from being sent; the calling query methods catch
    // and log it.
    TDB_TableInfo* map = b.GetDB_TableInfo();
    if (!map) throw EDatabaseError(std::string("No table-name map for ") + logical);
    const std::string name = map->ReadProperty(logical);
    if (name.empty()) throw EDatabaseError(std::string("No table name for ") + logical);
    return QuoteJetIdentifier(name);
}

// The admission number becomes both a folder and a file name, so each function that builds a path
// from one asks this first.
bool safeId(const std::string& id) { return IsPlainName(id); }

// <data>/UpPath/<adm>/ (an id that is not plain is refused before).
std::string ExamineeFolderOf(const std::string& dataPath, const std::string& id) {
    // The result ends in "/", and QX_ExamPackRead relies on that when it appends the file name
    // directly.
    return TExamineeFolders{.dataFolder = dataPath, .admissionNo = id}.Path(TExamineeFolder::Examinee);
}

// Precision 2 pads with a zero: 3 gives "03", 12 gives "12" and 123 stays "123". The result is
// part of the folder name TkData03, so the padding has to match the folders on disk. Sixteen bytes
// hold any 32-bit int with its sign.
std::string packageNumber(int n) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%-2.2d", n);
    return buf;
}
}  // namespace

// Judges by the first bytes only, not by decoding, so a damaged picture with a proper start still
// passes.
bool QX_IsKnownPicture(const std::string& b) {
    auto starts = [&](std::string_view sig) {
        return b.size() >= sig.size() && b.compare(0, sig.size(), sig) == 0;
    };
    // The signatures must hold no zero byte, because a string_view made from a literal ends at the
    // first one. "BM" is only two letters, which ordinary text could also begin with, so a minimum
    // size is asked for as well.
    return starts("\xFF\xD8\xFF") || starts("\x89PNG\r\n\x1A\n") || starts("GIF87a") || starts("GIF89a") ||
           (starts("BM") && b.size() >= 26);
}

bool QX_ExamPackRead(const std::string& dataPath, const std::string& id, const std::string& section,
                     const std::string& item, const std::string& def, std::string& value, std::string& err) {
    // Set before anything can fail, so that each way out with false leaves the default in value.
    value = def;
    if (!safeId(id)) {
        err = "exam pack: refused admission number " + id;
        return false;
    }
    // Exceptions end here: the caller gets false and a text in err, and does the logging itself,
    // since this free function has no log.
    try {
        TMemIniFile ini(ExamineeFolderOf(dataPath, id) + id + "_exampack.ini");
        value = ini.ReadString(section, item, def);
        return true;
    } catch (const std::exception& e) {
        err = std::string("QX_ExamPack_Read: ") + e.what();
        return false;
    }
}

bool QX_ExamPackSave(const std::string& dataPath, const std::string& id, const std::string& section,
                     const std::string& item, const std::string& value, std::string& err) {
    if (!safeId(id)) {
        err = "exam pack: refused admission number " + id;
        return false;
    }
    try {
        // The trailing delimiter is taken off for create_directories and put back as "/" when the
        // file name is built below.
        const std::string folder = ExcludeTrailingPathDelimiter(ExamineeFolderOf(dataPath, id));
        std::error_code ec;
        // On the first save the examinee's folder may not exist yet. An existing folder is no
        // error, and the error_code overload keeps a failure from raising at this point.
        fs::create_directories(folder, ec);
        TMemIniFile ini(folder + "/" + id + "_exampack.ini");
        // WriteString changes the copy in memory; UpdateFile writes it to disk. Without the second
        // call the item would be lost when ini goes out of scope.
        ini.WriteString(section, item, value);
        ini.UpdateFile();
        return true;
    } catch (const std::exception& e) {
        err = std::string("QX_ExamPack_Save: ") + e.what();
        return false;
    }
}

namespace {
// std::invalid_argument is a kind of std::logic_error, so a missing session is reported with the
// same base type as the other missing parts.
TSessionState& requiredSession(TSessionState* session) {
    if (!session) throw std::invalid_argument("TDmDatabases: no session given");
    return *session;
}

// Runs before the members are usable, so the methods below call the factories without testing them
// again. The log is not checked here: connect() tests it before handing it on.
TDmDatabasesDeps checkedDatabases(TDmDatabasesDeps d) {
    Required(d.kwBal, "TDmDatabasesDeps.kwBal");
    Required(d.kwPhotoBal, "TDmDatabasesDeps.kwPhotoBal");
    Required(d.tkBal, "TDmDatabasesDeps.tkBal");
    Required(d.createDBAccess, "TDmDatabasesDeps.createDBAccess");
    // dataPath() and kwFormat() use config without a null test in exactly these two cases.
    if (d.dataPath.empty() || !d.kwConnectFormat) Required(d.config, "TDmDatabasesDeps.config");
    if (!d.way.Settled()) throw std::logic_error("TDmDatabasesDeps.way is not bound");
    return d;
}
}  // namespace

// m_d is declared before m_s and so is initialised first; the session reference is taken from the
// dependencies already moved into m_d. Changing the declaration order would make m_s read an unset
// m_d.
TDmDatabases::TDmDatabases(TDmDatabasesDeps deps)
    : m_d(checkedDatabases(std::move(deps))), m_s(requiredSession(m_d.session)) {}

// The factory is called on each request and nothing is cached here. A connection is reused only if
// the factory hands back the same object again, because the open access is kept in that object.
std::shared_ptr<IBAL> TDmDatabases::bal(TWhich which) {
    switch (which) {
    case TWhich::Kw: return m_d.kwBal();
    case TWhich::Photo: return m_d.kwPhotoBal();
    case TWhich::Tk: return m_d.tkBal();
    }
    // Reached only by a value outside the enumeration; the getters turn the null into a logged
    // error.
    return nullptr;
}

// Gives the folder with its closing delimiter from either source. Only the configured path passes
// through FromWinPath, and an empty one raises, because relative file names would otherwise be
// looked up from the working directory.
std::string TDmDatabases::dataPath() const {
    if (!m_d.dataPath.empty()) return AddDirSuffix(m_d.dataPath);
    const std::string p = m_d.config->ClientDataPath();
    if (p.empty()) throw std::runtime_error("no client data folder configured");
    return AddDirSuffix(FromWinPath(p));
}

std::string TDmDatabases::kwFormat() const {
    std::string f = m_d.kwConnectFormat ? m_d.kwConnectFormat() : m_d.config->KWDBInfo().DBConnectString;
    // A blank template, even one of spaces only, would give an unusable connection string, so the
    // default replaces it.
    if (Trim(f).empty()) f = CN_TkDataDefaultConnect;
    return f;
}

// The access is given to b only after OpenConn has succeeded. If opening raises, b still has no
// access, and the next call of the getter tries again instead of returning a dead connection.
void TDmDatabases::connect(IBAL& b, int dbType, const std::string& format, const std::string& file,
                           const std::string& password) {
    std::shared_ptr<IDBAccess> access = m_d.createDBAccess(dbType);
    if (!access) throw std::runtime_error("no database access of type " + std::to_string(dbType));
    // The connection string holds the password: it goes to the access layer only, never to a log.
    access->OpenConn(QX_FormatConnectString(format, file, password));
    b.SetDBAccess(access);
    if (m_d.log) b.SetLog(m_d.log);
}

// Null means failure, with the reason in m_lastError and in the log; no exception leaves. The
// first successful call reads Config.ini and connects, later ones return at the GetDBAccess test
// without touching the file.
std::shared_ptr<IBAL> TDmDatabases::GetKwBal() {
    try {
        auto b = bal(TWhich::Kw);
        if (!b) throw std::runtime_error("no exam-affairs access object");
        if (b->GetDBAccess()) return b;
        const std::string folder = ResolveCaseInsensitive(dataPath(), "kw/kwdata/kwdata");
        TMemIniFile ini(ResolveCaseInsensitive(folder, "Config.ini"));
        const std::string fileName = ini.ReadString("KWData", "DBFileName", "");
        // A missing, blank or non-numeric type counts as 0.
        const int dbType = StrToIntDef(Trim(ini.ReadString("KwData", "DBType", "0")), 0);
        // [KwData] DBPasswd is not used: the password is the setting.
        connect(*b, dbType, kwFormat(), packageFile(folder, fileName, "exam affairs"), m_d.kwDbPassword);
        return b;
    } catch (const std::exception& e) {
        m_lastError = e.what();
        WriteLog(m_d.log, lt_Error, "TdmMain", std::string("异常：") + e.what());
        return nullptr;
    }
}

// Photos are optional, so a missing data folder, file name or file gives null without a log entry
// and leaves m_lastError unchanged. Only a real failure, such as a file that exists but cannot be
// opened, is reported as in GetKwBal.
std::shared_ptr<IBAL> TDmDatabases::GetKwPhotoBal() {
    try {
        auto b = bal(TWhich::Photo);
        if (!b) throw std::runtime_error("no photo access object");
        if (b->GetDBAccess()) return b;
        std::string data;
        try {
            data = dataPath();
        } catch (const std::exception&) {
            return nullptr;  // no data folder, so no photo file: nothing to report
        }
        const std::string folder = ResolveCaseInsensitive(data, "kw/kwdata/kwdata");
        TMemIniFile ini(ResolveCaseInsensitive(folder, "Config.ini"));
        const std::string fileName = ini.ReadString("PhotoData", "FileName", "");
        // Tested before packageFile, which raises on an empty name and would turn "no photos" into
        // a logged error.
        if (Trim(fileName).empty()) return nullptr;
        const std::string file = packageFile(folder, fileName, "photos");
        // Tested before connect() for the same reason: an absent photo file is a normal state, not
        // a failed connection.
        if (!isFile(file)) return nullptr;
        const int dbType = StrToIntDef(Trim(ini.ReadString("PhotoData", "DBType", "0")), 0);
        // The connection template is shared with the exam-affairs database, but the password comes
        // from the photo section of Config.ini.
        connect(*b, dbType, kwFormat(), file, ini.ReadString("PhotoData", "DBPasswd", ""));
        return b;
    } catch (const std::exception& e) {
        m_lastError = e.what();
        WriteLog(m_d.log, lt_Error, "TdmMain", std::string("异常：") + e.what());
        return nullptr;
    }
}

// With reconnect false an open connection is kept whatever the session now names as question bank.
// After the package number or its file changes, a caller has to pass true to get the new one.
std::shared_ptr<IBAL> TDmDatabases::GetTKBal(bool reconnect) {
    try {
        auto b = bal(TWhich::Tk);
        if (!b) throw std::runtime_error("no question-bank access object");
        if (reconnect) {
            if (auto a = b->GetDBAccess()) {
                try {
                    a->CloseConn();
                } catch (const std::exception&) {
                    // The connection is dropped below whatever its close said.
                    WriteLog(m_d.log, lt_Error, "TdmMain",
                             "question-bank connection not closed: " + CurrentExceptionText());
                }
            }
            // Emptying the access is what forces the new connection: the test below would
            // otherwise return the old, closed one.
            b->SetDBAccess(nullptr);
        }
        if (b->GetDBAccess()) return b;
        const auto& tk = m_s.g_LocalParam.TkConfigInfo();
        if (!tk) throw std::runtime_error("no question-bank configuration");
        const int num = m_s.g_LocalParam.SvrTKNum();
        // With number 3 the folder is <G_TkTmpDir>/tk/TkData03/tkdata. The file name and password
        // come from the question-bank configuration, the template from the server's entry for the
        // same number.
        const std::string folder =
            AddDirSuffix(m_s.G_TkTmpDir) + "tk/TkData" + packageNumber(num) + "/tkdata";
        std::string format;
        // No server information, no entry for this number or a blank template all end at the
        // default below. find is used so that looking up does not add an entry.
        if (const auto& svr = m_s.g_LocalParam.ConfigSvrInfo()) {
            auto it = svr->m_TkList.find(num);
            if (it != svr->m_TkList.end()) format = it->second.DBConnectString;
        }
        if (Trim(format).empty()) format = CN_TkDataDefaultConnect;
        connect(*b, tk->nDBType, format, packageFile(folder, tk->strDBFileName, "question bank"),
                tk->strDBPassword);
        return b;
    } catch (const std::exception& e) {
        m_lastError = e.what();
        WriteLog(m_d.log, lt_Error, "TdmMain", std::string("异常：") + e.what());
        return nullptr;
    }
}

// Gives the raw picture bytes, or nullopt when there is no photo database, no row, no picture or
// an unknown format. Callers cannot tell these apart by the result; only the unknown format and
// exceptions are logged here.
std::optional<std::string> TDmDatabases::GetStudentPhoto(const std::string& permitCardId) {
    try {
        auto b = GetKwPhotoBal();
        if (!b) return std::nullopt;
        auto ds = b->KW_GetPhotoInfo(permitCardId);
        if (!ds || ds->IsEmpty()) return std::nullopt;
        ds->First();
        auto f = ds->FindField("Picture");
        if (!f || f->IsNull()) return std::nullopt;
        // The picture may arrive as a blob or as text holding the bytes, depending on the value's
        // kind; other kinds become an empty string and so count as no photo.
        const TValue& v = f->Value();
        std::string bytes = v.kind() == TValue::Kind::Blob   ? v.blob().bytes
                            : v.kind() == TValue::Kind::Text ? v.text()
                                                             : std::string();
        if (bytes.empty()) return std::nullopt;
        if (!QX_IsKnownPicture(bytes)) {
            WriteLog(m_d.log, lt_Error, "TdmMain", "photo of " + permitCardId + ": unknown picture format");
            return std::nullopt;
        }
        return bytes;
    } catch (const std::exception& e) {
        WriteLog(m_d.log, lt_Error, "TdmMain", std::string("GetStudentPhoto: ") + e.what());
        return std::nullopt;
    }
}

// True when at least one photo was written. Rows without a picture or with a refused number are
// skipped, so true does not mean that every examinee has a file, and an exception midway gives
// false although earlier files remain.
bool TDmDatabases::GetAllStuPhoto(const std::string& folder) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    // The result of creating the folder is not decisive: what counts is that a directory is there
    // afterwards, whether new or old.
    if (!fs::is_directory(folder, ec)) return false;
    try {
        auto b = GetKwPhotoBal();
        if (!b || !b->GetDBAccess()) return false;
        auto ds = b->GetDBAccess()->QueryBySql("select * from " + tableOf(*b, "tStuPhoto"));
        bool saved = false;
        for (ds->First(); !ds->Eof(); ds->Next()) {
            auto pic = ds->FindField("Picture");
            auto id = ds->FindField("PermitCardID");
            if (!pic || !id || pic->IsNull()) continue;
            const std::string name = Trim(id->AsString());
            // The admission number names the file: it must not reach another folder.
            if (!safeId(name)) {
                WriteLog(m_d.log, lt_Error, "TdmMain",
                         "photo not saved: admission number " + name + " is not a file name");
                continue;
            }
            // The extension is fixed and the content is not examined, so a PNG from the database
            // also ends up under a .jpg name.
            pic->SaveToFile(AddDirSuffix(folder) + name + ".jpg");
            saved = true;
        }
        return saved;
    } catch (const std::exception& e) {
        WriteLog(m_d.log, lt_Error, "TdmMain", std::string("GetAllStuPhoto: ") + e.what());
        return false;
    }
}

// haveAccess separates the two meanings of nullopt: false means no database, true means the
// parameter has no row. It is set before the query, so it is also true when the query raises.
// Exceptions pass to the callers, which log them under their own names.
std::optional<std::string> TDmDatabases::sysSetValue(const std::string& paramName, bool& haveAccess) {
    haveAccess = false;
    auto b = GetKwBal();
    if (!b || !b->GetDBAccess()) return std::nullopt;
    haveAccess = true;
    auto ds =
        b->GetDBAccess()->QueryBySql("select setValue from " + tableOf(*b, "tSysSet") + " where ParamName=?",
                                     nlohmann::json::array({paramName}));
    if (ds->IsEmpty()) return std::nullopt;
    ds->First();
    return ds->FieldByName("setValue").AsString();
}

// No database, no row and a failed query all give an empty string.
std::string TDmDatabases::GetEExamSpareValue() {
    try {
        bool access = false;
        return sysSetValue("EExamSpareValue", access).value_or("");
    } catch (const std::exception& e) {
        WriteLog(m_d.log, lt_Error, "TdmMain", std::string("GetEExamSpareValue: ") + e.what());
        return {};
    }
}

// Three outcomes: a row holding " 1 " gives "1", a missing row gives "0", and no database or a
// failed query gives an empty string. A caller can thus tell "not set" from "not known".
std::string TDmDatabases::GetEPfType() {
    try {
        bool access = false;
        auto v = sysSetValue("EPfType", access);
        if (!access) return {};
        return v ? Trim(*v) : std::string("0");
    } catch (const std::exception& e) {
        WriteLog(m_d.log, lt_Error, "TdmMain", std::string("GetEPfType: ") + e.what());
        return {};
    }
}

// True means that the table could be read and has rows, even if EExamSpareValue is not among them;
// ExamSpareValue then keeps its old content.
bool TDmDatabases::QX_GetSysSet() {
    try {
        auto b = GetKwBal();
        if (!b || !b->GetDBAccess()) return false;
        auto ds = b->GetDBAccess()->QueryBySql("select * from " + tableOf(*b, "tSysSet"));
        if (ds->IsEmpty()) return false;
        for (ds->First(); !ds->Eof(); ds->Next())
            if (ds->FieldByName("ParamName").AsString() == "EExamSpareValue") {
                if (m_s.g_StuExamInfo)
                    m_s.g_StuExamInfo->ExamSpareValue = ds->FieldByName("SetValue").AsString();
                break;
            }
        return true;
    } catch (const std::exception& e) {
        WriteLog(m_d.log, lt_Error, "TdmMain", std::string("QX_GetSysSet: ") + e.what());
        return false;
    }
}

// Zero stands for "no order": single-module mode, no database, no matching row or a failed query.
int TDmDatabases::QX_GetStuOrderID(const std::string& permitCardId, const std::string& moduleId) {
    if (!m_s.bMultiModuleExamMode) return 0;
    try {
        auto b = GetKwBal();
        if (!b || !b->GetDBAccess()) return 0;
        auto ds = b->GetDBAccess()->QueryBySql("select OrderID from " + tableOf(*b, "tStuInfoSpecialty") +
                                                   " where PermitcardID=? and ModuleID=?",
                                               nlohmann::json::array({permitCardId, moduleId}));
        if (ds->IsEmpty()) return 0;
        ds->First();
        return ds->FieldByName("OrderID").AsInteger();
    } catch (const std::exception& e) {
        WriteLog(m_d.log, lt_Error, "TdmMain", std::string("QX_GetStuOrderID: ") + e.what());
        return 0;
    }
}

int TDmDatabases::QX_GetStuOrderIDInfo() {
    // Set before the first return, because the other order methods read the flag even when this
    // one gives up early.
    m_s.bMultiModuleExamMode = !m_s.IsTesting;
    if (!m_s.bMultiModuleExamMode) return 0;
    TStuExamInfo* stu = m_s.g_StuExamInfo.get();
    if (!stu) return 0;
    try {
        // Cleared first so that an early exit does not leave the order id of a previous lookup in
        // the record.
        stu->OrderID = 0;
        auto b = GetKwBal();
        if (!b || !b->GetDBAccess()) return 0;
        IDBAccess& db = *b->GetDBAccess();
        auto ds = db.QueryBySql("select ModuleID,OrderID,SpecialtySubjectCode from " +
                                    tableOf(*b, "tStuInfoSpecialty") + " where PermitcardID=?",
                                nlohmann::json::array({stu->PermitCardID}));
        if (!ds->IsEmpty()) {
            // Each row of the examinee is one module, so the row count is the module count.
            m_s.iMultiModuleExamMode_ModuleCount = ds->RecordCount();
            bool found = false;
            for (ds->First(); !ds->Eof(); ds->Next())
                if (ds->FieldByName("ModuleID").AsString() == stu->ModuleID) {
                    stu->OrderID = ds->FieldByName("OrderID").AsInteger();
                    stu->SpecialtySubjectCode = ds->FieldByName("SpecialtySubjectCode").AsString();
                    found = true;
                    break;
                }
            if (!found) {
                WriteLog(m_d.log, lt_Error, "TdmMain",
                         "subject " + stu->ModuleID + " of examinee " + stu->PermitCardID + " not found");
                return 0;
            }
            // The examinee's own row has been read by now, so the cursor may move. Sorted by
            // OrderID, the last row holds the highest one: rows 2, 3, 1 give LastOrderID 3.
            ds->SetSort("OrderID");
            ds->Last();
            stu->LastOrderID = ds->FieldByName("OrderID").AsInteger();
        } else if (!stu->ChangeKCHInfo.empty()) {
            m_s.iMultiModuleExamMode_ModuleCount = stu->ModuleCount;
            stu->OrderID = stu->OrderID0;
        }
        // The times depend on the session and the order id, not on the examinee, so this can run
        // only after OrderID has been settled above.
        auto times = db.QueryBySql("select TotalTimes,AheadTimes from " + tableOf(*b, "tExamTimeSpecialty") +
                                       " where KcID=? and OrderID=?",
                                   nlohmann::json::array({stu->KcID, stu->OrderID}));
        if (times->IsEmpty()) {
            WriteLog(m_d.log, lt_Error, "TdmMain",
                     "no exam times for session " + std::to_string(stu->KcID) + " subject " +
                         std::to_string(stu->OrderID));
            return 0;
        }
        times->First();
        stu->ExamLength2 = times->FieldByName("TotalTimes").AsInteger();
        stu->AheadTimes2 = times->FieldByName("AheadTimes").AsInteger();
        // EPaperID holds one id per subject, parted by "|", and order ids count from 1. With
        // "A|B|C" and OrderID 2 the list has three parts and index 1 gives "B". An OrderID of 4
        // would lie past the end and is refused. In exam-pack mode the id is left as it is.
        if (!m_d.way.FromExamPack() && stu->OrderID > 0) {
            std::vector<std::string> local;
            // A reference, so that the split list reaches the data module when it gave one; local
            // only serves when it did not.
            std::vector<std::string>& list = m_d.ePaperList ? *m_d.ePaperList : local;
            list = SplitStrict(stu->EPaperID, '|');
            if (static_cast<size_t>(stu->OrderID) > list.size()) {
                WriteLog(m_d.log, lt_Error, "TdmMain",
                         "no e-paper for subject " + std::to_string(stu->OrderID));
                return 0;
            }
            // From here on EPaperID names this subject's paper alone; the full list remains only
            // in list.
            stu->EPaperID = list[static_cast<size_t>(stu->OrderID) - 1];
        }
        return stu->OrderID;
    } catch (const std::exception& e) {
        WriteLog(m_d.log, lt_Error, "TdmMain", std::string("QX_GetStuOrderIDInfo: ") + e.what());
        return 0;
    }
}

// Outside multi-module mode the one subject is the last. Otherwise the highest OrderID in the
// database decides: with rows 1, 2 and 3, order 2 gives false and 3 gives true. A missing row set
// also counts as last.
bool TDmDatabases::QX_IsLastStuOrderID(const std::string& permitCardId, int orderId) {
    if (!m_s.bMultiModuleExamMode) return true;
    // The LastOrderID found by QX_GetStuOrderIDInfo is the substitute when the database cannot be
    // asked. Without an examinee record it is 0, so any order id from 0 up counts as last.
    const int last = m_s.g_StuExamInfo ? m_s.g_StuExamInfo->LastOrderID : 0;
    try {
        auto b = GetKwBal();
        if (!b || !b->GetDBAccess()) return orderId >= last;
        auto ds = b->GetDBAccess()->QueryBySql("select OrderID from " + tableOf(*b, "tStuInfoSpecialty") +
                                                   " where PermitcardID=? order by OrderID",
                                               nlohmann::json::array({permitCardId}));
        if (ds->IsEmpty()) return true;
        ds->Last();
        return orderId >= ds->FieldByName("OrderID").AsInteger();
    } catch (const std::exception& e) {
        WriteLog(m_d.log, lt_Error, "TdmMain", std::string("QX_IsLastStuOrderID: ") + e.what());
        return orderId >= last;
    }
}

// Besides returning the title, this updates the examinee's languageid and the session's qx_bArab.
// Both change only if the result has a languageid column and an examinee record exists.
std::string TDmDatabases::GetModuleName(const std::string& moduleId) {
    try {
        auto b = GetTKBal(false);
        if (!b) return {};
        auto ds = b->TK_GetModuleName(moduleId);
        if (!ds || ds->IsEmpty()) return {};
        ds->First();
        if (auto lang = ds->FindField("languageid"); lang && m_s.g_StuExamInfo) {
            const std::string v = Trim(lang->AsString());
            // Blank or non-numeric text becomes 0, which also switches qx_bArab off.
            m_s.g_StuExamInfo->languageid = v.empty() ? 0 : StrToIntDef(v, 0);
            m_s.qx_bArab = m_s.g_StuExamInfo->languageid == 4;
        }
        return ds->FieldByName("moduletitle").AsString();
    } catch (const std::exception& e) {
        WriteLog(m_d.log, lt_Error, "TdmMain", std::string("GetModuleName: ") + e.what());
        return {};
    }
}

bool TDmDatabases::QX_ExamPack_Read(const std::string& id, const std::string& section,
                                    const std::string& item, const std::string& def, std::string& value) {
    std::string err;
    try {
        // dataPath() is evaluated inside the try because it raises when no folder is configured.
        // In that case QX_ExamPackRead never ran, so the handler sets the default itself.
        if (QX_ExamPackRead(dataPath(), id, section, item, def, value, err)) return true;
    } catch (const std::exception& e) {
        value = def;
        err = e.what();
    }
    // Reached only after a failure, with err filled by the function or by the handler.
    WriteLog(m_d.log, lt_Error, "TdmMain", err);
    return false;
}

// The same pattern as the read: the free function does the work and this wrapper adds the data
// folder and the log entry.
bool TDmDatabases::QX_ExamPack_Save(const std::string& id, const std::string& section,
                                    const std::string& item, const std::string& value) {
    std::string err;
    try {
        if (QX_ExamPackSave(dataPath(), id, section, item, value, err)) return true;
    } catch (const std::exception& e) {
        err = e.what();
    }
    WriteLog(m_d.log, lt_Error, "TdmMain", err);
    return false;
}

}  // namespace qx
