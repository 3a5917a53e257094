#pragma once
// Makes offline exam packs for tests the way a pack producer does: the content folder zipped
// with the pack password, the zip enciphered with the pack key, the file named
// "<free>_<...examcode>_<sign>.QXEPACK" with the sign of its base name.
#include "startup/offline/exam_pack_files.h"

#include <map>
#include <string>

namespace qx::test {

// Content of a pack: file name -> bytes.
using TPackContent = std::map<std::string, std::string>;

// A typical pack content: ExamPack.ini (admin password enciphered unless empty) and one
// examinee file per admission number, each with two subjects whose paper files are included.
TPackContent SamplePackContent(const TExamPackSettings& s, const std::string& adminPwd,
                               const std::vector<std::string>& permitCardIds,
                               const std::string& certNo = "C123");

// Writes the pack into folder and returns its full path.
std::string MakeExamPack(const std::string& folder, const std::string& freePart,
                         const std::string& secondPart, const TPackContent& content,
                         const TExamPackSettings& s);

}  // namespace qx::test
