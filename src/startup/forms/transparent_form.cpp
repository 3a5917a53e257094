#include "startup/forms/transparent_form.h"

#include "platform/process/processes.h"
#include "theme/theme.h"

#include <QEvent>
#include <QLabel>
#include <QVBoxLayout>

namespace qx {

TTTransparentForm::TTTransparentForm() {
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    setWindowTitle("正在测试。。。。。");
    setWindowOpacity(100.0 / 255.0);
    setWindowState(Qt::WindowMaximized);
    auto* l = new QVBoxLayout(this);
    Panel1 = new QLabel("********正在自动测试********", this);
    Panel1->setAlignment(Qt::AlignCenter);
    Panel1->setFont(QX_Font("微软雅黑", 24, true));
    Panel1->installEventFilter(this);
    l->addWidget(Panel1);
}

void TTTransparentForm::mouseDoubleClickEvent(QMouseEvent*) {
    if (exitProcess) exitProcess(1);
    else platform::Processes().ExitCurrent(1);
}

bool TTTransparentForm::eventFilter(QObject* o, QEvent* e) {
    if (o == Panel1 && e->type() == QEvent::MouseButtonDblClick) {
        mouseDoubleClickEvent(nullptr);
        return true;
    }
    return QWidget::eventFilter(o, e);
}

TTTransparentForm* CreateTransparentForm() {
    static TTTransparentForm* overlay = nullptr;
    if (!overlay) overlay = new TTTransparentForm;
    return overlay;
}

}  // namespace qx
