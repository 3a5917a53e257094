#pragma once
// Base of the start-up windows (the splash derives from it): its messages go through the data
// module's central message box.
#include <QDialog>
#include <QStringList>

namespace qx {

class TfrmBase : public QDialog {
public:
    explicit TfrmBase(QWidget* parent = nullptr);
    // Item MesID of lstLanguage, as a warning with OK and Cancel; true for OK.
    bool ShowMes(int MesID);
    bool ShowMessage(const QString& strMsg);

    QStringList lstLanguage{"信息提示", "考试系统"};
};

}  // namespace qx
