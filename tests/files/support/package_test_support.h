/*
 * Builds a two-layer package on disk from a recipe of plain values, and records log lines for
 * tests to look up. The work runs from the inside out: the database's check code goes into
 * TKConfig.ini, the inner folder is packed, the code of that archive goes into Describe.ini, and
 * the outer folder is zipped under the recipe's key. Each code covers bytes already on disk, so
 * this order has to stay. A test changes one recipe field to get a package with a single
 * difference.
 */
#pragma once
// Paper packages built by hand for the unpacking tests, so that each can be broken in one place,
// and a log service that records its lines.
#include "files/support/archive_test_support.h"

#include "files/archive/compress_factory.h"
#include "files/crypto/encrypt_factory.h"
#include "model/helpers/system_helpers.h"
#include "model/services/log_service.h"

#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace qxtest {

// Records "Type|Source|Text" lines.
class RecordingLog : public qx::TLogServiceBase {
public:
    void Debug(const std::string& s, const std::string& d) override { add("Debug", s, d); }
    void Info(const std::string& s, const std::string& d) override { add("Info", s, d); }
    void Warn(const std::string& s, const std::string& d) override { add("Warn", s, d); }
    void Error(const std::string& s, const std::string& d) override { add("Error", s, d); }
    void Fatal(const std::string& s, const std::string& d) override { add("Fatal", s, d); }
    // Returns a copy made under the lock, so the caller can walk it while other threads go on
    // logging.
    std::vector<std::string> Lines() {
        std::lock_guard<std::mutex> g(m_lock);
        return m_lines;
    }

private:
    void add(const char* type, const std::string& s, const std::string& d) {
        std::lock_guard<std::mutex> g(m_lock);
        m_lines.push_back(std::string(type) + "|" + s + "|" + d);
    }
    std::mutex m_lock;
    std::vector<std::string> m_lines;
};

using IniKeys = std::vector<std::pair<std::string, std::string>>;

// Sets a key (keeping its place), or removes it when value is "<none>".
inline void setKey(IniKeys& keys, const std::string& key, const std::string& value) {
    // Only the first match is handled, and the return matters because erase makes the iterator
    // invalid. Removing a key that is not there does nothing.
    for (auto it = keys.begin(); it != keys.end(); ++it)
        if (it->first == key) {
            if (value == "<none>") keys.erase(it);
            else it->second = value;
            return;
        }
    if (value != "<none>") keys.emplace_back(key, value);
}

inline std::string iniText(const std::string& section, const IniKeys& keys) {
    std::string t = "[" + section + "]\r\n";
    for (const auto& [k, v] : keys) t += k + "=" + v + "\r\n";
    return t;
}

// A package: an outer zip holding Describe.ini, the inner package and files of its own; the inner
// package holding TKConfig.ini, the database and files of its own. Check codes are computed
// unless given.
struct PackageRecipe {
    std::string key = "Kq7vRt2mZx9";
    bool withDescribe = true;
    IniKeys describe = {{"ProjectName", "练习"}, {"PackageName", "tkdata.qx"},
                        {"CompressType", "2"},   {"CompressPass", "inner-pw"},
                        {"VerifyClassify", "2"}, {"PublishDate", "2026-01-05"}};
    IniKeys data = {{"DBFileName", "TKData.db"}, {"VerifyClassify", "2"}, {"PaperType", "0"}};
    IniKeys config = {{"QuestionEncrypt", "AES"}};
    bool withTkConfig = true;
    bool withDb = true;
    // The explicit length keeps the zero byte: the visible text is 15 characters, and the
    // constructor would otherwise stop there.
    std::string db = std::string("SQLite format 3\0", 16) + "practice question bank";
    std::map<std::string, std::string> innerFiles;  // relative path -> bytes
    std::map<std::string, std::string> outerFiles;
};

// A missing key and a key with an empty value both give an empty string.
inline std::string valueOf(const IniKeys& keys, const std::string& key) {
    for (const auto& [k, v] : keys)
        if (k == key) return v;
    return {};
}

// Builds the package file; the check codes go in unless the recipe sets VerifyValue itself.
inline void buildPackage(PackageRecipe recipe, const std::string& scratch, const std::string& file) {
    // The recipe was taken by value, so the check codes added below do not reach the caller's
    // copy.
    qx::TEncryptFactory enc;
    const std::string inner = scratch + "/inner", outer = scratch + "/outer";
    fs::remove_all(inner);
    fs::remove_all(outer);
    fs::create_directories(inner);
    fs::create_directories(outer);
    const std::string dbName = valueOf(recipe.data, "DBFileName");
    // A database name that is empty or holds a slash goes into the configuration only; no file is
    // written for it.
    if (recipe.withDb && !dbName.empty() && dbName.find('/') == std::string::npos)
        writeFile(inner + "/" + dbName, recipe.db);
    int32_t err = 0;
    // Runs after the database is written and before TKConfig.ini is composed. VerifyClassify must
    // be numeric when no code is given, since std::stoi throws otherwise.
    if (valueOf(recipe.data, "VerifyValue").empty())
        setKey(
            recipe.data, "VerifyValue",
            enc.GetFileValidateCode(static_cast<uint8_t>(std::stoi(valueOf(recipe.data, "VerifyClassify"))),
                                    inner + "/" + dbName, err));
    if (recipe.withTkConfig)
        writeFile(inner + "/TKConfig.ini", iniText("data", recipe.data) + iniText("config", recipe.config));
    // Extra files come last, so an entry named TKConfig.ini replaces the generated one.
    for (const auto& [rel, bytes] : recipe.innerFiles) writeFile(inner + "/" + rel, bytes);

    const std::string packageName = valueOf(recipe.describe, "PackageName");
    const int type = std::stoi(valueOf(recipe.describe, "CompressType"));
    std::string archiverName = qx::CompressTypeToName(type);
    // These types are packed as zip, while Describe.ini still declares the number the recipe gave.
    if (archiverName.empty() || archiverName == "rar" || archiverName == "7z") archiverName = "zip";
    auto archiver = qx::TFileCompressFactory().CreateIFileCompress(archiverName);
    const std::string innerFile =
        outer + "/" + (packageName.empty() ? std::string("tkdata.qx") : packageName);
    if (packageName.find('/') == std::string::npos)
        archiver->qx_compress_directory(inner, innerFile, valueOf(recipe.describe, "CompressPass"), nullptr);
    // The code is taken over the finished inner archive, so packing must come first.
    if (valueOf(recipe.describe, "VerifyValue").empty())
        setKey(
            recipe.describe, "VerifyValue",
            enc.GetFileValidateCode(
                static_cast<uint8_t>(std::stoi(valueOf(recipe.describe, "VerifyClassify"))), innerFile, err));
    if (recipe.withDescribe) writeFile(outer + "/Describe.ini", iniText("TKData", recipe.describe));
    // An entry here with the inner package's name replaces that package after its code was taken,
    // which gives a mismatch on purpose-built input.
    for (const auto& [rel, bytes] : recipe.outerFiles) writeFile(outer + "/" + rel, bytes);
    // Clears a package left by an earlier build, so the archiver starts without an existing file;
    // a missing one is no error.
    fs::remove(file);
    qx::TFileCompressFactory().CreateIFileCompress("zip")->qx_compress_directory(outer, file, recipe.key,
                                                                                 nullptr);
}

}  // namespace qxtest
