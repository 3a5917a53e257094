#pragma once
// What a shown question offers to an automatic answerer (the mock exam, the automatic test mode):
// its options, blanks, editors and done box, to read and to set. Setting goes the same way as the
// examinee's own click or typing, so the answer is reported and saved as if typed; a view builds
// one of these per question instead of callers sniffing widget classes. GUI thread only.
#include <string>
#include <vector>

namespace qx {

class IAnswerControls {
public:
    virtual ~IAnswerControls() = default;

    // The question (or sub-question) these controls answer.
    virtual std::string QuestionId() const = 0;

    // Choice and judge options, in display order; 0 when the question has none.
    virtual int OptionCount() const = 0;
    virtual bool MultipleChoice() const = 0;
    // Chooses exactly these options (0-based), as clicks would.
    virtual void ChooseOptions(const std::vector<int>& indexes) = 0;

    // Fill-in blanks; 0 when none.
    virtual int BlankCount() const = 0;
    virtual void SetBlank(int index, const std::string& text) = 0;

    // Written-answer editors; 0 when none.
    virtual int EditorCount() const = 0;
    virtual void SetEditorText(int index, const std::string& text) = 0;

    // The "done" box of operation and subjective rows.
    virtual bool HasDoneBox() const = 0;
    virtual void SetDone(bool done) = 0;

    // The answer value the controls hold now, as it would be saved.
    virtual std::string CurrentAnswer() const = 0;
};

// Handed out by a view: the controls of the question shown now and of every question it holds.
class IAnswerControlsProvider {
public:
    virtual ~IAnswerControlsProvider() = default;
    virtual IAnswerControls* CurrentAnswerControls() = 0;
    virtual std::vector<IAnswerControls*> AllAnswerControls() = 0;
};

}  // namespace qx
