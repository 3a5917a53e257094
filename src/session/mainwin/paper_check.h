/*
 * Declares two windows that show a paper's questions as lists of buttons, a dialog and an
 * embeddable panel, both working on an IMainFormModel. Each keeps two button vectors and one
 * private builder that receives the target box and vector as arguments, so the same code can fill
 * either list. The dialog uses stock QToolButtons, while the panel uses a custom widget that
 * carries its question's id and hands itself to a callback. Neither window owns the model, which
 * must outlive both.
 */
#pragma once
// The paper check (modal: the unanswered questions, eight a row, obligatory and elective apart
// in the A/B layout; a click goes to the question) and the question list side panel (every
// question, five a row, answered pictures and marks).
#include "model/services/log_service.h"
#include "session/mainwin/main_form_model.h"

#include <QDialog>
#include <QWidget>

#include <functional>
#include <vector>

class QGroupBox;
class QLabel;
class QPushButton;
class QScrollArea;
class QToolButton;

namespace qx {

class TfrmPaperCheck : public QDialog {
public:
    TfrmPaperCheck(IMainFormModel& model, QWidget* parent = nullptr);

    bool twoLists() const { return m_two; }
    const std::vector<QToolButton*>& buttons1() const { return m_BtnList1; }
    const std::vector<QToolButton*>& buttons2() const { return m_btnList2; }
    int m_quest1Total = 0, m_quest2Total = 0;

    QLabel *Label1 = nullptr, *lblA = nullptr, *lblB = nullptr, *lblA_Ok = nullptr, *lblB_Ok = nullptr;
    QPushButton* btnCancel = nullptr;
    QGroupBox *gb1 = nullptr, *gb2 = nullptr;

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;

private:
    // Works on the list chosen by the caller: buttons and total are references to that list's own
    // vector and counter, so they must belong together with box and okLabel.
    void buildList(const std::vector<mainwin::TListQuestion>& list, QGroupBox* box, QLabel* okLabel,
                   std::vector<QToolButton*>& buttons, int& total, int boxHeight);

    IMainFormModel& m_model;
    bool m_two = false;
    std::vector<QToolButton*> m_BtnList1, m_btnList2;
    QPoint m_dragFrom;
};

// One owner-drawn question button: picture by state, centred number, a red "?" for a mark.
class TQuestStateButton : public QWidget {
public:
    explicit TQuestStateButton(QWidget* parent = nullptr);
    // A plain public field: assigning it does not repaint, so code that changes the state from
    // outside has to call update() as well.
    int m_BtnState = 3;  // 1 hovered or released, 2 pressed, 3 normal
    void setMark(int v);
    int mark() const { return m_mark; }
    void setText(const QString& t);
    QString text() const { return m_text; }
    void setAnswered(bool a);
    bool answered() const { return m_answered; }
    std::string questionId;
    // Empty until the owner sets it, and calling an empty std::function throws, so test it before
    // the call.
    std::function<void(TQuestStateButton*)> onClick;

protected:
    void paintEvent(QPaintEvent*) override;
    void enterEvent(QEnterEvent*) override;
    void leaveEvent(QEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    int m_mark = 0;
    bool m_answered = false;
    QString m_text;
};

class TfrmQuestionList : public QWidget {
public:
    TfrmQuestionList(IMainFormModel& model, std::function<void()> onQuestOrderChange = {},
                     QWidget* parent = nullptr, ILogServicePtr log = {});
    void ShowList();
    void RefreshBtnState();
    std::function<void(int mark)> ChangeView;
    const std::vector<TQuestStateButton*>& buttons1() const { return m_BtnList1; }
    const std::vector<TQuestStateButton*>& buttons2() const { return m_btnList2; }
    QLabel *Label1 = nullptr, *Label2 = nullptr, *lblAutoMove = nullptr;
    QScrollArea *pnla = nullptr, *pnlb = nullptr;

protected:
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    // Takes the layout choice as an argument, since this class, unlike the dialog, stores no such
    // flag.
    void build(const std::vector<mainwin::TListQuestion>& list, QScrollArea* box, bool two,
               std::vector<TQuestStateButton*>& buttons);

    IMainFormModel& m_model;
    std::function<void()> m_onQuestOrderChange;
    ILogServicePtr m_log;
    std::vector<TQuestStateButton*> m_BtnList1, m_btnList2;
};

}  // namespace qx
