#pragma once
// The paper choice of a practice package that holds several papers: the module's papers by title,
// "预览 " takes the selected one (the list data set then stands on it), "关闭" gives up.
#include <QDialog>

#include <string>
#include <vector>

class QLabel;
class QListWidget;
class QPushButton;

namespace qx {

class TDataSet;
class IMessagePresenter;

class TfrmSelectPaper : public QDialog {
public:
    explicit TfrmSelectPaper(QWidget* parent = nullptr);

    // The window made on first use and kept; the lists keep their content when ds is nullptr
    // (switching papers from the main window). A preset paper id stands selected. True when a
    // paper was chosen.
    static bool QX_Show(TDataSet* dsPaper, const std::string& presetPaperId = {});
    // The kept window (nullptr before the first QX_Show).
    static TfrmSelectPaper* Instance();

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
    IMessagePresenter* presenter = nullptr;  // nullptr: MessagePresenter()

private:
    TDataSet* ds = nullptr;  // not owned
};

}  // namespace qx
