#include "session/mainwin/ope_hint.h"

#include "model/services/message_presenter.h"
#include "platform/system/desktop.h"
#include "richtext/qt/rtf_text_document.h"
#include "theme/theme.h"
#include "theme/widget_style.h"

#include <QDir>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QTextBrowser>
#include <QVBoxLayout>
#include <QWindow>

#include <stdexcept>
#include <utility>

namespace qx {

using namespace mainwin;

Tfrmopehint::Tfrmopehint(IMainFormModel& model, IMessagePresenter& messages, TOpenFolder open,
                         QWidget* appWindow)
    : QWidget(nullptr),
      openFolder(std::move(open)),
      m_model(model),
      m_messages(messages),
      m_appWindow(appWindow) {
    if (!openFolder) throw std::invalid_argument("Tfrmopehint: no way to open the material folder given");
    // A top-level window of its own, so it stays visible while the exam window is minimised.
    setWindowFlags(Qt::Tool | Qt::WindowStaysOnTopHint);
    setWindowTitle("操作题提示");
    setMinimumSize(350, 348);
    resize(350, 348);
    setFont(QX_Font("微软雅黑", 10));
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(8, 8, 8, 8);
    rv = new QTextBrowser(this);
    rv->setReadOnly(true);
    rv->setOpenLinks(false);
    rv->setContextMenuPolicy(Qt::NoContextMenu);
    root->addWidget(rv, 1);
    auto* grid = new QGridLayout;
    lblHint = new QLabel("考生文件夹：", this);
    lblPath = new QLabel(this);
    lblPath->setWordWrap(true);
    lblPath->setTextInteractionFlags(Qt::TextSelectableByMouse);
    lbl1 = new QLabel("剩余时间：", this);
    lblLeftTime = new QLabel("00:00:00", this);
    lblLeftTime->setFont(QX_Font("微软雅黑", 11, true));
    lbl2 = new QLabel("请注意及时保存", this);
    setTextColour(lbl2, QColor(0xD3, 0x2F, 0x2F));
    grid->addWidget(lblHint, 0, 0, Qt::AlignTop);
    grid->addWidget(lblPath, 0, 1);
    grid->addWidget(lbl1, 1, 0);
    grid->addWidget(lblLeftTime, 1, 1);
    grid->addWidget(lbl2, 2, 0, 1, 2);
    grid->setColumnStretch(1, 1);
    root->addLayout(grid);
    auto* buttons = new QHBoxLayout;
    btnOpenMaterial = new QPushButton("打开素材", this);
    btnchange = new QPushButton("界面切换", this);
    btnExit = new QPushButton("关闭", this);
    for (QPushButton* b : {btnOpenMaterial, btnchange, btnExit}) buttons->addWidget(b);
    root->addLayout(buttons);
    connect(btnOpenMaterial, &QPushButton::clicked, this, [this] { OpenMaterialClick(); });
    connect(btnchange, &QPushButton::clicked, this, [this] { ChangeClick(); });
    connect(btnExit, &QPushButton::clicked, this, &QWidget::hide);
    // Escape closes it as its button does.
    connect(new QShortcut(QKeySequence(Qt::Key_Escape), this), &QShortcut::activated, this, &QWidget::hide);
    tmr1.setInterval(1000);
    connect(&tmr1, &QTimer::timeout, this, [this] { TimerTick(); });
    tmr1.start();
    PlaceInRoom();
    TimerTick();
    TieToApp(true);
}

// Under a window manager a full-screen window with the focus is stacked above windows that only
// ask to stay on top (openbox puts it in a layer of its own), which hid the hint behind the exam
// window. Tied to the exam window (transient for it) the hint stays above it; while the exam
// window is minimised it is untied, so that it stays visible beside the operation program.
void Tfrmopehint::TieToApp(bool tie) {
    QWidget* app = m_appWindow ? m_appWindow->window() : nullptr;
    if (!app || !app->windowHandle()) return;
    winId();
    QWindow* own = windowHandle();
    QWindow* want = tie ? app->windowHandle() : nullptr;
    if (!own || own->transientParent() == want) return;
    const bool shown = isVisible();
    if (shown) hide();  // the window manager reads the tie when the window is mapped
    own->setTransientParent(want);
    if (shown) show();
}

THintPath Tfrmopehint::currentPath() const {
    return OpeHintPath(m_model.ExamineeFolder(), m_model.CurOpeQuestID(), m_kind);
}

void Tfrmopehint::showquesthint(const std::string& questid) {
    const TMainFormHint h = m_model.HintQuestion(questid);
    if (!h.found) return;
    m_questId = questid;
    m_kind = h.kind;
    rtf::LoadRtf(h.descriptionRtf, rv->document());
    m_path = currentPath();
    if (m_model.CurOpeQuestID() != "0" && m_path.valid)
        lblPath->setText(QString::fromStdString(m_path.label));
    TimerTick();
}

void Tfrmopehint::OpenMaterialClick() {
    if (m_model.CurOpeQuestID() == "0") return;
    m_path = currentPath();
    if (!m_path.valid || !QDir(QString::fromStdString(m_path.folder)).exists()) {
        m_messages.ShowMessageBox("素材不存在", "提示", TMsgIcon::Information);
        return;
    }
    const platform::DesktopResult opened = openFolder(m_path.folder);
    // Without a program to show the folder the examinee is told where the material lies.
    if (opened == platform::DesktopResult::Unsupported)
        m_messages.ShowMessageBox("没有可以打开素材文件夹的程序，素材在：" + m_path.label, "提示",
                                  TMsgIcon::Information);
    else if (opened == platform::DesktopResult::Failed)
        m_messages.ShowMessageBox("打开素材失败，素材在：" + m_path.label, "提示", TMsgIcon::Information);
}

void Tfrmopehint::ChangeClick() {
    if (m_appState) {
        TieToApp(false);
        if (m_appWindow) m_appWindow->showMinimized();
        m_appState = false;
    } else {
        if (m_appWindow) {
            m_appWindow->showMaximized();
            m_appWindow->raise();
        }
        TieToApp(true);
        m_appState = true;
    }
}

QRect Tfrmopehint::currentRoom() const {
    const QScreen* s = screen() ? screen() : QGuiApplication::primaryScreen();
    if (!s) return {};
    const QRect whole = s->geometry();
    const QRect inRoom = room ? room(whole).intersected(whole) : whole;
    const QSize frame = frameGeometry().size();
    return inRoom.width() >= frame.width() && inRoom.height() >= frame.height() ? inRoom : whole;
}

void Tfrmopehint::PlaceInRoom() {
    const QRect a = currentRoom();
    if (a.isEmpty()) return;
    const QSize frame = frameGeometry().size();
    move(a.right() + 1 - frame.width() - 2, a.bottom() + 1 - frame.height() - 2);
}

void Tfrmopehint::TimerTick() {
    lblLeftTime->setText(QString::fromStdString(FormatHMS(m_model.LeftSeconds())));
    // Wherever the examinee drags it, the hint stays in its room (under a window manager its
    // frame is known only once it is shown).
    if (isVisible() && !isMaximized()) {
        const QRect a = currentRoom();
        if (!a.isEmpty()) {
            const TTilePos p = KeepInsideScreen(x() - a.left(), y() - a.top(), frameGeometry().width(),
                                                frameGeometry().height(), a.width(), a.height());
            if (p.left + a.left() != x() || p.top + a.top() != y()) move(p.left + a.left(), p.top + a.top());
        }
    }
}

void Tfrmopehint::mousePressEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton) m_dragFrom = e->globalPosition().toPoint() - pos();
}

void Tfrmopehint::mouseMoveEvent(QMouseEvent* e) {
    if (e->buttons() & Qt::LeftButton) move(e->globalPosition().toPoint() - m_dragFrom);
}

}  // namespace qx
