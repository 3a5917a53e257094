#pragma once
// The widgets of one shown question, registered by its renderer: options, blanks, editors and
// the done box. The view finds widgets here; automatic answerers use it as IAnswerControls.
#include <QAbstractButton>
#include <QCheckBox>
#include <QPointer>
#include <QPushButton>

#include <functional>
#include <string>
#include <vector>

#include "model/contracts/answer_controls_intf.h"

namespace qx {

class TfrmQuestShowBase;
class TQuestion;
class TQXRichEdit;
class TPictureButton;

enum class TOptionKind { None, Single, Multi, Judge };

class TQuestionControls : public IAnswerControls {
public:
    TQuestionControls(TfrmQuestShowBase& view, TQuestion* q);

    // The question key ("<kind>-<id>", or the sub-question's key).
    std::string QuestionId() const override;
    int OptionCount() const override;
    bool MultipleChoice() const override;
    void ChooseOptions(const std::vector<int>& indexes) override;
    int BlankCount() const override;
    void SetBlank(int index, const std::string& text) override;
    int EditorCount() const override;
    void SetEditorText(int index, const std::string& text) override;
    bool HasDoneBox() const override;
    void SetDone(bool done) override;
    std::string CurrentAnswer() const override;

    TQuestion* question;
    TOptionKind optionKind = TOptionKind::None;
    std::vector<QPointer<QAbstractButton>> options;  // option order
    std::vector<QPointer<TQXRichEdit>> blanks;       // kind 10: every blank of the group
    std::vector<QPointer<TQXRichEdit>> editors;
    QPointer<QCheckBox> doneBox;
    QPointer<QWidget> penPad;  // the pen pad of a written answer (kind 9 with the pen)
    QPointer<QPushButton> redoButton;
    QPointer<TPictureButton> icon;
    // Makes the blanks or editors of a question drawn without them (a long paper makes them on
    // first use); everything that reads blanks or editors calls EnsureEditors first.
    mutable std::function<void()> makeEditors;
    void EnsureEditors() const {
        if (!makeEditors) return;
        const std::function<void()> make = std::move(makeEditors);
        makeEditors = nullptr;
        make();
    }

private:
    TfrmQuestShowBase& m_view;
};

}  // namespace qx
