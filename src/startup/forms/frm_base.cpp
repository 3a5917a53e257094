/*
 * Shows a message, given as text or by its index in lstLanguage, in the data module's box, or in
 * the derived window's own presenter when there is none.
 */
#include "startup/forms/frm_base.h"

#include "link/datamodule/dm_main.h"
#include "model/services/message_presenter.h"

namespace qx {

TfrmBase::TfrmBase(QWidget* parent, TDataModuleRef dataModuleRef)
    : QDialog(parent), m_dataModule(std::move(dataModuleRef)) {
    setWindowTitle("基础窗口");
}

bool TfrmBase::ShowMes(int MesID) {
    if (MesID < 0 || MesID >= lstLanguage.size()) return false;
    return ShowMessage(lstLanguage[MesID]);
}

bool TfrmBase::ShowMessage(const QString& strMsg) {
    if (TdmMain* dm = dataModule()) return dm->msgbox(this, strMsg.toStdString(), "信息提示", 1, 1);
    // This path returns false whatever the user presses.
    MessageBoxes().ShowMessageBox(strMsg.toStdString(), "信息提示", TMsgIcon::Warning);
    return false;
}

}  // namespace qx
