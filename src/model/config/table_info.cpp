/*
 * Keeps a map from lower-cased logical table names to physical names. InitProperty first maps each
 * listed name to itself; renames from the ini file or a data set come after it, because
 * SetProperty changes registered names and never adds one. ReadProperty folds case the same way,
 * so lookups see the latest rename.
 */
#include "model/config/table_info.h"

#include "base/codepage.h"
#include "base/paths.h"
#include "base/strings.h"
#include "model/config/ini_reader_writer.h"

#include <unistd.h>

#include <filesystem>
#include <memory>
#include <stdexcept>

namespace qx {

TDB_TableInfo::TDB_TableInfo(std::string appPath, IEncryptFactory* factory)
    : m_AppPath(AddDirSuffix(appPath)) {
    m_TableNameList.reserve(64);
    InitProperty();
    std::string name = ResolveCaseInsensitive(m_AppPath, "config/tablename.ini");
    ReadConfigFile(name, factory);
}

TDB_TableInfo::TDB_TableInfo() {
    m_TableNameList.reserve(64);
    InitProperty();
}

std::shared_ptr<TDB_TableInfo> TDB_TableInfo::Load(const std::string& appPath, IEncryptFactory* factory) {
    // Checked outside the try block, so std::invalid_argument reaches the caller as it is instead
    // of being turned into EIniError.
    if (appPath.empty()) throw std::invalid_argument("table-name map: no program folder given");
    const std::string& folder = appPath;
    try {
        return std::make_shared<TDB_TableInfo>(folder, factory);
    } catch (const std::exception& e) {
        throw EIniError("the table-name map " + AddDirSuffix(folder) +
                        "config/tablename.ini cannot be read: " + e.what());
    }
}

void TDB_TableInfo::InitProperty() {
    m_TableNameList.clear();
// For example, tPaper is stored under the key "tpaper" with the value "tPaper". Calling this again
// discards earlier renames.
#define QX_TABLE_REGISTER(n) m_TableNameList[LowerCase(#n)] = #n;
    QX_DB_TABLE_NAMES(QX_TABLE_REGISTER)
#undef QX_TABLE_REGISTER
}

std::string TDB_TableInfo::ReadProperty(const std::string& name) const {
    auto it = m_TableNameList.find(LowerCase(name));
    return it == m_TableNameList.end() ? std::string() : it->second;
}

bool TDB_TableInfo::SetProperty(const std::string& name, const std::string& physicalName) {
    auto it = m_TableNameList.find(LowerCase(name));
    if (it == m_TableNameList.end()) return false;
    it->second = physicalName;
    return true;
}

void TDB_TableInfo::ReadConfigFile(const std::string& fileName, IEncryptFactory* factory) {
    std::error_code ec;
    // A missing file is no error and leaves the map as it was; the error_code overload keeps a
    // failing file check from throwing.
    if (fileName.empty() || !std::filesystem::is_regular_file(fileName, ec)) return;
    TIniReaderWriter ini(factory);
    ini.LoadFile(fileName);
    std::vector<std::string> keys;
    ini.ReadSection("DBTableName", keys);
    for (const auto& key : keys) {
        std::string value = ini.ReadString("DBTableName", key, "");
        // An empty entry keeps the current name, and the result is ignored, so unregistered keys
        // are skipped.
        if (!value.empty()) SetProperty(key, value);
    }
}

bool TDB_TableInfo::UpdateTableNameFromDataSet(const TTableNameDataSet* dataSet) {
    // No rows means nothing to rename and counts as success, even if the columns are missing.
    if (!dataSet || dataSet->records.empty()) return true;
    int src = -1, alias = -1;
    for (size_t i = 0; i < dataSet->fields.size(); ++i) {
        if (SameText(dataSet->fields[i], "sourceName")) src = static_cast<int>(i);
        if (SameText(dataSet->fields[i], "AliasName")) alias = static_cast<int>(i);
    }
    if (src < 0 || alias < 0) return false;
    for (const auto& rec : dataSet->records) {
        auto field = [&](int i) {
            // A row shorter than the field list yields "" instead of reading past its end.
            return static_cast<size_t>(i) < rec.size() ? rec[static_cast<size_t>(i)] : "";
        };
        SetProperty(field(src), field(alias));
    }
    return true;
}

}  // namespace qx
