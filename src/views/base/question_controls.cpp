/*
 * Operates the widgets of one question the way an examinee does and reads the answer back as a
 * string. Choices go through click() and texts through TypeText. Counting blanks or editors first
 * makes those that were put off, so each setter checks its index against the count before it
 * touches the vector.
 */
#include "views/base/question_controls.h"

#include <algorithm>

#include "model/exam/question.h"
#include "records/answer_values.h"
#include "views/base/quest_show_base.h"
#include "views/editors/rich_editor.h"

namespace qx {

TQuestionControls::TQuestionControls(TfrmQuestShowBase& view, TQuestion* q) : question(q), m_view(view) {}

std::string TQuestionControls::QuestionId() const {
    return question ? question->Get_QuestionKey() : std::string();
}

int TQuestionControls::OptionCount() const { return static_cast<int>(options.size()); }

bool TQuestionControls::MultipleChoice() const { return optionKind == TOptionKind::Multi; }

void TQuestionControls::ChooseOptions(const std::vector<int>& indexes) {
    // Indexes outside the options match nothing. An empty list clears a multiple choice but leaves
    // a single or judge choice as it was.
    auto wanted = [&](int i) { return std::find(indexes.begin(), indexes.end(), i) != indexes.end(); };
    // Clicks as the examinee's: clear what should not be chosen (multiple choice), then choose.
    if (optionKind == TOptionKind::Multi) {
        for (int i = 0; i < OptionCount(); ++i)
            if (options[i] && options[i]->isChecked() && !wanted(i)) options[i]->click();
    }
    // A click toggles a multiple-choice option, so one already checked is skipped: with 0 and 2
    // checked and {2, 3} wanted, only 0 and then 3 are clicked.
    for (int i = 0; i < OptionCount(); ++i)
        if (options[i] && wanted(i) && !options[i]->isChecked()) options[i]->click();
}

int TQuestionControls::BlankCount() const {
    EnsureEditors();
    return static_cast<int>(blanks.size());
}

void TQuestionControls::SetBlank(int index, const std::string& text) {
    if (index < 0 || index >= BlankCount() || !blanks[index]) return;
    blanks[index]->TypeText(QString::fromStdString(text));
}

int TQuestionControls::EditorCount() const {
    EnsureEditors();
    return static_cast<int>(editors.size());
}

void TQuestionControls::SetEditorText(int index, const std::string& text) {
    if (index < 0 || index >= EditorCount() || !editors[index]) return;
    editors[index]->TypeText(QString::fromStdString(text));
}

bool TQuestionControls::HasDoneBox() const { return doneBox != nullptr; }

void TQuestionControls::SetDone(bool done) {
    if (doneBox && doneBox->isChecked() != done) doneBox->click();
}

std::string TQuestionControls::CurrentAnswer() const {
    std::vector<bool> checked;
    // A destroyed button counts as unchecked but keeps its place, so positions still match the
    // options.
    for (const auto& b : options) checked.push_back(b && b->isChecked());
    switch (optionKind) {
    case TOptionKind::Single: return SingleChoiceValue(checked);
    case TOptionKind::Multi: return MultiChoiceValue(checked);
    case TOptionKind::Judge:
        if (checked.size() >= 2 && checked[0]) return "1";
        if (checked.size() >= 2 && checked[1]) return "0";
        return {};
    case TOptionKind::None: break;
    }
    // Only TOptionKind::None gets here. Blanks win over editors, and editors over the done box; of
    // several editors only the first is reported.
    EnsureEditors();
    if (!blanks.empty()) {
        std::vector<std::string> texts;
        for (const auto& e : blanks) texts.push_back(e ? m_view.EditorValue(e) : std::string());
        return FillReportedValue(texts);
    }
    if (!editors.empty()) return editors[0] ? m_view.EditorValue(editors[0]) : std::string();
    if (doneBox) return doneBox->isChecked() ? "true" : "false";
    return {};
}

}  // namespace qx
