#pragma once
// The paper choice of a practice package that holds several papers: the module's papers by title,
// "预览 " takes the selected one (the list data set then stands on it), "关闭" gives up.
#include <QDialog>

#include <string>
#include <vector>

class QLabel;
class QPaintEvent;
class QListWidget;
class QPushButton;

namespace qx {

class TDataSet;
class IMessagePresenter;
class TSessionState;

class TfrmSelectPaper : public QDialog {
public:
    TfrmSelectPaper(IMessagePresenter& presenter, TSessionState& session, QWidget* parent = nullptr);

    // Shows the window modally for the examinee's module. The lists keep their content when ds is
    // nullptr (switching papers from the main window, which keeps the window). A preset paper id
    // stands selected. True when a paper was chosen.
    bool QX_Show(TDataSet* dsPaper, const std::string& presetPaperId = {});

    void loadpaperlist();
    void ClearPaperList();
    void SetDataSet(TDataSet* dsPaper) { ds = dsPaper; }
    void SetModuleName(const std::string& name);
    // The id of the selected paper; empty without a selection.
    std::string ChosenPaperID() const;
    // Selects the paper with this id when the list holds it.
    void SelectPaperID(const std::string& id);
    // "预览 " or a double click: needs a selection, then moves the data set and closes with OK.
    void btnPreviewClick();

    QListWidget* lstPaperList = nullptr;
    std::vector<std::string> lstPaperList2;  // paper ids in the same order
    QLabel* lblModuleName = nullptr;
    QPushButton* btnPreview = nullptr;
    QPushButton* btnClose = nullptr;

private:
    IMessagePresenter& m_presenter;
    TSessionState& m_session;
    TDataSet* ds = nullptr;  // not owned

protected:
    // A border of its own: without a window manager (kiosk) the window has no frame.
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace qx
