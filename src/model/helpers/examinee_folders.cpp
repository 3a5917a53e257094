#include "model/helpers/examinee_folders.h"

#include "base/paths.h"

#include <filesystem>

namespace qx {

namespace {

// base/name with name a known name: an existing folder of any spelling, else the canonical one.
std::string known(const std::string& base, const std::string& name) {
    if (auto found = FindCaseInsensitive(ExcludeTrailingPathDelimiter(base), name)) {
        std::error_code ec;
        if (std::filesystem::is_directory(*found, ec)) return AddDirSuffix(*found);
    }
    return AddDirSuffix(JoinPath(base, CanonicalName(name)));
}

// One path component, with no control character either.
bool plain(const std::string& id) {
    if (!IsPlainName(id)) return false;
    for (char c : id)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return false;
    return true;
}

}  // namespace

std::string ExamineeFoldersRoot(const std::string& dataFolder) {
    if (dataFolder.empty()) return {};
    return known(dataFolder, "UpPath");
}

std::string TExamineeFolders::Path(TExamineeFolder kind, const std::string& stamp) const {
    const bool data = !dataFolder.empty(), program = !programFolder.empty();
    const bool adm = plain(admissionNo), stu = plain(studentNo), chc = plain(sessionId);
    const bool stamped = plain(stamp);
    switch (kind) {
    case TExamineeFolder::Examinee:
        if (!data || !adm) return {};
        return ExamineeFoldersRoot(dataFolder) + admissionNo + "/";
    case TExamineeFolder::ExamineeBackup:
        if (!data || !adm || !stamped) return {};
        return known(ExamineeFoldersRoot(dataFolder), "_BACKUP") + admissionNo + "_" + stamp + "/";
    case TExamineeFolder::UploadQueue:
        if (!program || !chc || !adm) return {};
        return known(programFolder, "UpPath") + sessionId + "/" + admissionNo + "/";
    case TExamineeFolder::AnswerBackup:
        if (!program || !chc || !stu) return {};
        return known(programFolder, "AnsPath") + sessionId + "/" + studentNo + "/";
    case TExamineeFolder::HandedIn:
        if (!program || !chc || !adm) return {};
        return known(programFolder, "UPPATH_Ok") + sessionId + "/" + admissionNo + "/";
    case TExamineeFolder::HandedInBackup:
        if (!program || !chc || !adm || !stamped) return {};
        return known(known(programFolder, "UPPATH_Ok") + sessionId, "_BACKUP") + admissionNo + "_" + stamp +
               "/";
    case TExamineeFolder::Data:
        if (!data || !stu) return {};
        return AddDirSuffix(dataFolder) + studentNo + "/";
    case TExamineeFolder::DataBackup:
        if (!data || !stu || !stamped) return {};
        return known(dataFolder, "_BAKCUP") + studentNo + "_" + stamp + "/";
    case TExamineeFolder::DataCopy:
        if (!data || !stu) return {};
        return known(dataFolder, "bak") + studentNo + "/";
    case TExamineeFolder::Result:
        if (!data || !stu) return {};
        return AddDirSuffix(dataFolder) + studentNo + "jg/";
    case TExamineeFolder::DiskFile:
        if (!data || !stu) return {};
        return AddDirSuffix(dataFolder) + studentNo + ".qx";
    case TExamineeFolder::PackageFile:
        if (!data || !stu) return {};
        return AddDirSuffix(dataFolder) + studentNo + ".stu";
    }
    return {};
}

std::string ExamineeWorkFolder(const std::string& clientDataPath, const std::string& programFolder,
                               const std::string& studentNo) {
    const std::string data = clientDataPath.empty() ? programFolder : clientDataPath;
    return TExamineeFolders{.dataFolder = data, .studentNo = studentNo}.Path(TExamineeFolder::Data);
}

}  // namespace qx
