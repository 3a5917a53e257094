#pragma once
// Base of the start-up windows (the splash derives from it): its messages go through the data
// module's central message box, else through the message boxes the window is given.
#include "link/datamodule/dm_ref.h"

#include <QDialog>
#include <QStringList>

namespace qx {

class IMessagePresenter;

class TfrmBase : public QDialog {
public:
    // dataModule: the run's data module, whose message box is the run's; without one the window's
    // MessageBoxes.
    explicit TfrmBase(QWidget* parent = nullptr, TDataModuleRef dataModule = {});
    // Item MesID of lstLanguage, as a warning with OK and Cancel; true for OK.
    bool ShowMes(int MesID);
    bool ShowMessage(const QString& strMsg);

    QStringList lstLanguage{"信息提示", "考试系统"};

protected:
    TdmMain* dataModule() const { return m_dataModule ? m_dataModule() : nullptr; }
    // Where a message goes without a data module.
    virtual IMessagePresenter& MessageBoxes() const = 0;

private:
    TDataModuleRef m_dataModule;
};

}  // namespace qx
