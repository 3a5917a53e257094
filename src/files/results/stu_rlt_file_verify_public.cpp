/*
 * Connects the result checks to the shared folder listing and temporary-file services, and cuts
 * text at a delimiter. A path made by GetTempFile can be handed to TTempFileGuard, whose
 * destructor unlinks it unless release() has emptied it first.
 */
#include "files/results/stu_rlt_file_verify_public.h"

#include "base/paths.h"
#include "base/strings.h"
#include "files/answers/answer_result.h"
#include "platform/storage/temp_files.h"

#include <unistd.h>

namespace qx {
void EnumFileInQueue(const std::string& curDir, const std::string& fileExt,
                     std::vector<std::string>& fileList) {
    if (fileExt.empty()) return;
    TAnswerResult::EnumFileList(curDir, fileExt, fileList, {}, true);
}

std::vector<std::string> SpliteString(const std::string& source, const std::string& Delimiter) {
    std::vector<std::string> out;
    // An empty delimiter would match at start without moving past it, so the loop below would
    // never end.
    if (Delimiter.empty()) {
        out.push_back(source);
        return out;
    }
    size_t start = 0;
    for (size_t pos; (pos = source.find(Delimiter, start)) != std::string::npos;
         start = pos + Delimiter.size())
        out.push_back(source.substr(start, pos - start));
    // With "||" as delimiter, "a||b||" gives "a", "b" and an empty last piece.
    out.push_back(source.substr(start));
    return out;
}

std::optional<std::string> TRltFileVerifyPublic::GetTempFile(platform::ITempFiles& tempFiles,
                                                             const std::string& sFileName) {
    std::string suffix =
        sFileName.empty() ? std::string(".kk") : "_" + ExtractFileName(FromWinPath(sFileName));
    return tempFiles.MakeTempFile("qxt", suffix);
}

TTempFileGuard::~TTempFileGuard() {
    if (!m_path.empty()) ::unlink(m_path.c_str());
}

}  // namespace qx
