#pragma once
// Where the calculator's notepad lines live between openings. The session keeps them in the
// examinee's note file; this plain-file store serves until then and in tools.
#include <string>
#include <vector>

namespace qx::calc {

class ICalcNoteStore {
public:
    virtual ~ICalcNoteStore() = default;
    // The saved lines; none when nothing was saved yet.
    virtual std::vector<std::string> LoadNote() = 0;
    // False when the lines could not be kept.
    virtual bool SaveNote(const std::vector<std::string>& lines) = 0;
};

// One UTF-8 line per notepad line, written durably.
class TCalcNoteFile : public ICalcNoteStore {
public:
    explicit TCalcNoteFile(std::string path) : m_path(std::move(path)) {}
    std::vector<std::string> LoadNote() override;
    bool SaveNote(const std::vector<std::string>& lines) override;
    const std::string& path() const { return m_path; }

private:
    std::string m_path;
};

}  // namespace qx::calc
