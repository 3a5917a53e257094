#include "tools/calc/calc_note_store.h"

#include "base/durable_file.h"

namespace qx::calc {

std::vector<std::string> TCalcNoteFile::LoadNote() {
    std::string bytes;
    std::vector<std::string> lines;
    if (!ReadFileBytes(m_path, bytes)) return lines;
    size_t start = 0;
    while (start < bytes.size()) {
        size_t end = bytes.find('\n', start);
        if (end == std::string::npos) end = bytes.size();
        std::string line = bytes.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(std::move(line));
        start = end + 1;
    }
    return lines;
}

bool TCalcNoteFile::SaveNote(const std::vector<std::string>& lines) {
    std::string bytes;
    for (const std::string& l : lines) bytes += l + "\n";
    return WriteFileDurable(m_path, bytes);
}

}  // namespace qx::calc
