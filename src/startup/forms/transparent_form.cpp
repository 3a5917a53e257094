#include "startup/forms/transparent_form.h"

#include "theme/theme.h"

#include <QEvent>
#include <QLabel>
#include <QVBoxLayout>

#include <stdexcept>
#include <utility>

namespace qx {

TTTransparentForm::TTTransparentForm(std::function<void(int)> exit) : exitProcess(std::move(exit)) {
    if (!exitProcess) throw std::invalid_argument("transparent form: no way to end the program given");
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

void TTTransparentForm::mouseDoubleClickEvent(QMouseEvent*) { exitProcess(1); }

bool TTTransparentForm::eventFilter(QObject* o, QEvent* e) {
    if (o == Panel1 && e->type() == QEvent::MouseButtonDblClick) {
        mouseDoubleClickEvent(nullptr);
        return true;
    }
    return QWidget::eventFilter(o, e);
}

TTTransparentForm* CreateTransparentForm(const std::function<void(int)>& exitProcess) {
    static TTTransparentForm* overlay = nullptr;
    if (!overlay) overlay = new TTTransparentForm(exitProcess);
    return overlay;
}

}  // namespace qx
