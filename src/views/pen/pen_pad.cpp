/*
 * Shows a handwriting pad that can sit in a host page or cover the screen. Pen records wait in a
 * locked queue until pen_msg_proc takes them as a batch on the GUI thread, hands them to the
 * model, and then rebuilds the picture or adds just the stroke in progress. The model holds pages,
 * scale and pan; the canvas holds the picture that the drawing surface paints. A replay draws into
 * that same canvas, so while it runs the queue is left unread and resizing does not redraw.
 * StopReplay then repaints the page and catches up with the queue.
 */
#include "views/pen/pen_pad.h"

#include "model/helpers/system_helpers.h"
#include "model/helpers/view_helpers.h"
#include "theme/widget_style.h"
#include "views/pen/pen_tablet_device.h"

#include <QButtonGroup>
#include <QColorDialog>
#include <QDir>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QShortcut>
#include <QTimer>

#include <cmath>

namespace qx::pen {
using namespace qx::platform;

namespace {
constexpr int kTopBar = 50;
constexpr int kSetupBar = 56;
constexpr uint32_t kWhite = 0x00FFFFFF;
constexpr uint32_t kGrey = 0x00808080;
// A plain global without a lock: the constructor reads it, pen_msg_proc and bt_clearClick write
// it, and they must stay on the GUI thread.
QString g_lastPenPage;

// Puts red in the lowest byte and blue in the third, the reverse of QRgb, and drops alpha: pure
// red gives 0x000000FF, pure blue 0x00FF0000.
uint32_t toWin(const QColor& c) {
    return uint32_t(c.red()) | uint32_t(c.green()) << 8 | uint32_t(c.blue()) << 16;
}
}  // namespace

// The drawing surface: shows the canvas's picture and takes the mouse for panning and stopping
// a replay.
class TPenSurface : public QWidget {
public:
    // Without tracking, move events arrive only while a button is held, so hovering does not hide
    // the setup bar in mouseMoveEvent.
    explicit TPenSurface(TfrmPen_TStudy* pad) : QWidget(pad), m_pad(pad) { setMouseTracking(false); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.drawImage(0, 0, m_pad->m_canvas->Image());
    }
    void mousePressEvent(QMouseEvent* e) override {
        // A press during a replay is spent on stopping it and does not start a pan.
        if (m_pad->m_inPlay) {
            m_pad->StopReplay();
            return;
        }
        m_pad->m_old = e->position().toPoint();
        // At scale 1 the page already fills the surface, so a drag would only push it out of view.
        m_pad->in_move = m_pad->m_model.draw_scale == 2;
    }
    void mouseMoveEvent(QMouseEvent* e) override {
        m_pad->pnlSetup->hide();
        if (!m_pad->in_move) return;
        const QPoint now = e->position().toPoint();
        m_pad->m_model.PanBy(now.x() - m_pad->m_old.x(), now.y() - m_pad->m_old.y());
        // The start point moves along, so PanBy gets the step since the last event: going from x
        // 100 to 104 to 110 pans by 4 and then by 6, not by 4 and 10.
        m_pad->m_old = now;
        m_pad->redraw();
    }
    void mouseReleaseEvent(QMouseEvent*) override { m_pad->in_move = false; }

private:
    TfrmPen_TStudy* m_pad;
};

QString TfrmPen_TStudy::LastPenPage() { return g_lastPenPage; }
void TfrmPen_TStudy::ResetLastPenPage() { g_lastPenPage.clear(); }

// The order of steps matters: BuildUi makes Image1 before the canvas and the default device use
// it, and the device starts after the queue, the canvas and the loaded pages exist, because
// records may arrive from then on. m_ownClock is declared before m_clock, so the reference binds
// to a clock that already exists; a clock passed in is not owned here and must outlive the pad.
TfrmPen_TStudy::TfrmPen_TStudy(QWidget* parent, QSize size, const QString& penDataFile, ILogServicePtr log,
                               std::unique_ptr<IPenDevice> device, IClock* clock)
    : QWidget(parent),
      m_log(std::move(log)),
      m_ownClock(clock ? nullptr : std::make_unique<SystemClock>()),
      m_clock(clock ? *clock : *m_ownClock),
      m_model(m_clock,
              [log = m_log](const std::string& line) { WriteLog(log, lt_Info, "TfrmPen_TStudy", line); }),
      pnlParent(parent) {
    setObjectName("frmPen");
    resize(size);
    // The pen's thread touches nothing of Qt: it only appends under the queue's lock, and the first
    // record of a batch hands the collection to the GUI thread through the main-thread queue.
    m_queue =
        std::make_unique<TPenEventQueue>(m_clock, [this] { m_mainQueue.post([this] { pen_msg_proc(); }); });
    BuildUi(parent != nullptr);
    // The callbacks look up Image1 when they run, so the canvas gets the surface's size of that
    // moment, not the size at construction.
    m_canvas = std::make_unique<TPenCanvas>([this] { return Image1->size(); },
                                            [this](const QImage&) { Image1->update(); });
    m_canvas->SetAntialiasing(true);
    m_confirmClear = [this] {
        return QMessageBox::question(this, QStringLiteral("清除确认"),
                                     QStringLiteral("确认清除当前页面的内容吗?"),
                                     QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
    };

    // A pad given no file (a stand-alone pad) keeps its strokes in the user's data folder.
    QString path = penDataFile;
    // If no folder can be made, the path stays empty: no journal is set and write_page has nothing
    // to write to, so the strokes last only as long as the pad.
    if (path.isEmpty()) {
        const auto folders = qx::DataFolderCandidates();
        if (!folders.empty() && QDir().mkpath(QString::fromStdString(folders.front())))
            path = QString::fromStdString(folders.front()) + "/abc.dat";
    }
    m_model.SetPenDataFile(path.toStdString());
    // Pads whose stroke files share a folder append to the same journal.
    if (!path.isEmpty()) m_model.SetJournal((QFileInfo(path).absolutePath() + "/pen_data.msg").toStdString());
    std::string error;
    // A missing or too short file simply gives an empty pad without a message. An unreadable one
    // has its own result value and is noticed here by its error text.
    if (m_model.load_page(g_lastPenPage.toStdString(), &error) == PenLoad::Damaged || !error.empty())
        ShowError(QStringLiteral("笔迹文件已损坏，未能读入：") + QString::fromStdString(error));

    if (parent && parent->layout()) parent->layout()->addWidget(this);
    // ToPen reads the scale and pan at the time of the call, so the default device need not be
    // told about zooming or panning.
    m_device = device ? std::move(device)
                      : std::make_unique<TQtTabletPenDevice>(Image1, [this](QPointF p) { return ToPen(p); });
    if (!m_device->Start(m_queue.get())) ShowError(QStringLiteral("笔设备未能启动"));
    QX_FormResize();
    update_page_button();
}

TfrmPen_TStudy::~TfrmPen_TStudy() {
    // No callback may run into a pad being destroyed. Every stroke is already on disk.
    if (m_device) m_device->Stop();
}

// embedded decides only which of btnDock and bt_exit is shown. Both are created either way,
// because IsFullScreenPad reads btnDock's text in a stand-alone pad too.
void TfrmPen_TStudy::BuildUi(bool embedded) {
    pnlOp = new QWidget(this);
    pnlOp->setObjectName("pnlOp");
    pnlOp->setAutoFillBackground(true);
    auto* bar = new QHBoxLayout(pnlOp);
    bar->setContentsMargins(8, 6, 8, 6);
    auto button = [&](const char* name, const QString& text) {
        auto* b = new QPushButton(text, pnlOp);
        b->setObjectName(name);
        b->setMinimumHeight(34);
        bar->addWidget(b);
        return b;
    };
    btnSetup = button("btnSetup", QStringLiteral("设置"));
    bt_page_pre = button("bt_page_pre", QStringLiteral("< 前一页"));
    bt_page_next = button("bt_page_next", QStringLiteral("后一页 >"));
    btnDock = button("btnDock", QStringLiteral("全屏"));
    bt_scale = button("bt_scale", QStringLiteral("放大"));
    bt_clear = button("bt_clear", QStringLiteral("清除"));
    bt_play = button("bt_play", QStringLiteral("回放"));
    bt_exit = button("bt_exit", QStringLiteral("退出"));
    Label1 = new QLabel(pnlOp);
    Label1->setObjectName("Label1");
    Label1->setStyleSheet("color: #b00000;");
    bar->addWidget(Label1, 1);
    btnDock->setVisible(embedded);
    bt_exit->setVisible(!embedded);

    pnlSetup = new QWidget(this);
    pnlSetup->setObjectName("pnlSetup");
    pnlSetup->setAutoFillBackground(true);
    auto* setup = new QHBoxLayout(pnlSetup);
    setup->setContentsMargins(8, 2, 8, 2);
    Panel2 = new QPushButton(QStringLiteral("颜色"), pnlSetup);
    Panel2->setObjectName("Panel2");
    Panel2->setStyleSheet("background: black; color: white;");
    setup->addWidget(Panel2);
    // Builds a titled row of buttons captioned 1 to 3 with ids 0 to 2. The first is checked, which
    // for the width agrees with the model's starting lineWidth of 1.
    auto group = [&](const char* name, const QString& title, QButtonGroup*& g) {
        auto* box = new QGroupBox(title, pnlSetup);
        box->setObjectName(name);
        auto* row = new QHBoxLayout(box);
        row->setContentsMargins(6, 0, 6, 0);
        g = new QButtonGroup(box);
        for (int i = 0; i < 3; ++i) {
            auto* r = new QRadioButton(QString::number(i + 1), box);
            g->addButton(r, i);
            row->addWidget(r);
        }
        g->button(0)->setChecked(true);
        setup->addWidget(box);
    };
    group("rg_width", QStringLiteral("线宽"), rg_width);
    group("rg_play", QStringLiteral("回放速度"), rg_play);
    setup->addStretch(1);
    pnlSetup->hide();

    Image1 = new TPenSurface(this);
    Image1->setObjectName("Image1");
    // Qt no longer erases the background before paintEvent, which avoids flicker but relies on the
    // canvas picture covering the whole surface.
    Image1->setAttribute(Qt::WA_OpaquePaintEvent);

    m_playTimer = new QTimer(this);
    connect(m_playTimer, &QTimer::timeout, this, [this] { ReplayStep(); });
    connect(btnSetup, &QPushButton::clicked, this, [this] {
        pnlSetup->setVisible(!pnlSetup->isVisible());
        // Image1 is created later and starts at the same height, so without this the bar would
        // open behind the drawing.
        pnlSetup->raise();
    });
    connect(bt_page_pre, &QPushButton::clicked, this, &TfrmPen_TStudy::bt_page_preClick);
    connect(bt_page_next, &QPushButton::clicked, this, &TfrmPen_TStudy::bt_page_nextClick);
    connect(btnDock, &QPushButton::clicked, this, &TfrmPen_TStudy::btnDockClick);
    connect(bt_scale, &QPushButton::clicked, this, &TfrmPen_TStudy::bt_scaleClick);
    connect(bt_clear, &QPushButton::clicked, this, &TfrmPen_TStudy::bt_clearClick);
    connect(bt_play, &QPushButton::clicked, this, &TfrmPen_TStudy::bt_playClick);
    connect(bt_exit, &QPushButton::clicked, this, &QWidget::close);
    // The full-screen pad covers the page: Escape brings it back into the page as its button does.
    // Only while the focus is in this pad: a page holds several, and Escape means other things there.
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    escape->setContext(Qt::WidgetWithChildrenShortcut);
    connect(escape, &QShortcut::activated, this, [this] {
        if (IsFullScreenPad()) btnDockClick();
    });
    // Ids 0 to 2 become widths 1 to 3. A stroke under way keeps its width, since the model copies
    // it at pen-down.
    connect(rg_width, &QButtonGroup::idClicked, this, [this](int id) { m_model.lineWidth = id + 1; });
    connect(Panel2, &QPushButton::clicked, this, [this] {
        const QColor c = QColorDialog::getColor(bgrToQColor(m_model.ccolor), this, QStringLiteral("颜色"));
        // A cancelled dialog returns an invalid colour; the old one then stays.
        if (!c.isValid()) return;
        m_model.ccolor = toWin(c);
        Panel2->setStyleSheet(
            QString("background: %1; color: %2;").arg(c.name(), c.lightness() < 128 ? "white" : "black"));
    });
}

// The inverse of the model's ToPixels: takes off the pan, then divides by the scale. With
// draw_scale 2, qx_rDrawScale 0.1 and move_dx 40, pixel 240 becomes (240 - 40) / 0.2 = 1000 pen
// units. Change the two together, or new strokes will not appear under the pen.
QPointF TfrmPen_TStudy::ToPen(QPointF p) const {
    const double s = m_model.draw_scale * m_model.qx_rDrawScale;
    // The scale is 0 while the drawing has no width; the origin is returned instead of dividing by
    // it.
    if (s <= 0) return {};
    return {(p.x() - m_model.move_dx) / s, (p.y() - m_model.move_dy) / s};
}

void TfrmPen_TStudy::resizeEvent(QResizeEvent*) { QX_FormResize(); }

void TfrmPen_TStudy::QX_FormResize() {
    // Image1 is the last child widget BuildUi makes, so this test covers the two bars as well.
    if (!Image1) return;
    pnlOp->setGeometry(0, 0, width(), kTopBar);
    pnlSetup->setGeometry(0, kTopBar, width(), kSetupBar);
    // The drawing keeps its proportions and may leave space unused: a pad of 1000 by 650 has 600
    // rows below the top bar and gets a drawing of 1000 by 566.
    const TImageFit fit = QX_FitImage(width(), height() - kTopBar);
    // The widget keeps at least one pixel, while the model is told the true fit, which can be 0 by
    // 0.
    Image1->setGeometry(0, kTopBar, std::max(fit.width, 1), std::max(fit.height, 1));
    m_model.SetImageSize(fit.width, fit.height);
    if (pnlSetup->isVisible()) pnlSetup->raise();
    // A redraw in mid-replay would show the finished page at once; StopReplay redraws at the new
    // size instead.
    if (m_canvas && !m_inPlay) redraw();
}

// The text stays until the next error replaces it. The tooltip carries it too, for when the label
// is too narrow.
void TfrmPen_TStudy::ShowError(const QString& text) {
    Label1->setText(text);
    Label1->setToolTip(text);
}

// Runs from the main-thread queue and also straight from StopReplay, so finding nothing to take is
// a normal case.
void TfrmPen_TStudy::pen_msg_proc() {
    if (m_inPlay) return;  // the queue keeps the events until the replay ends
    const auto batch = m_queue->TakeBatch();
    if (batch.empty()) return;
    for (const auto& line : m_queue->TakeLog()) WriteLog(m_log, lt_Info, "TfrmPen_TStudy", line);
    // The model moves the pan by itself when a zoomed stroke nears an edge. What is already drawn
    // then sits at the old offset, so a change found after Process calls for a full redraw.
    const int dx = m_model.move_dx, dy = m_model.move_dy;
    const auto b = m_model.Process(batch, true);
    const bool panned = dx != m_model.move_dx || dy != m_model.move_dy;
    g_lastPenPage = QString::fromStdString(m_model.LastPageName());
    if (b.moved) pnlSetup->hide();
    // A finished stroke is redrawn from its reduced points, which replace the raw ones shown while
    // writing. Mere growth can be drawn over the present picture, which is cheaper.
    if (b.strokesFinished > 0 || b.pageChanged || panned) {
        redraw();
        update_page_button();
    } else if (b.moved) {
        redraw_current_lines();
    }
    if (b.saveFailed) {
        ShowError(QStringLiteral("笔迹未能保存：") + QString::fromStdString(b.saveError));
        emit saveFailed(QString::fromStdString(b.saveError));
    } else if (b.strokesFinished > 0) {
        // Signals go out once for a batch, not once for a stroke: three strokes finished together
        // give one strokeSaved and one strokesChanged.
        emit strokeSaved(QString::fromStdString(m_model.PenDataFile()));
        emit strokesChanged();
    }
}

// Call it between RenderingBegin or RenderingBegin_x and RenderingEnd. Points come in pen units
// and are converted with the current scale and pan, while the width goes to the canvas unchanged
// at both zooms. Fewer than two points draw nothing.
void TfrmPen_TStudy::DrawLine(const std::vector<TPenPoint>& pts, int width, uint32_t color, int style, bool) {
    if (pts.size() < 2) return;
    m_canvas->SetPenWidth(width).SetPenColorWin(color, 255, true);
    // Style 1, which pm_proc_down gives new strokes, is drawn solid; other values are dotted.
    if (style == 1) m_canvas->LineStippleEnd();
    else m_canvas->LineStipple(TLineStippleStyle::lssDot, 2);
    std::vector<QPointF> px;
    px.reserve(pts.size());
    for (const TPenPoint& p : pts) {
        double x, y;
        m_model.ToPixels(p.x, p.y, x, y);
        px.emplace_back(x, y);
    }
    m_canvas->BeginLines();
    for (size_t i = 1; i < px.size(); ++i)
        m_canvas->Lines(px[i - 1].x(), px[i - 1].y(), px[i].x(), px[i].y());
    m_canvas->EndLines();
    // Wide segments that meet at an angle leave a notch on the outside of the corner, which a dot
    // at the shared point fills.
    if (width > 1) {  // round the joints
        m_canvas->BeginPixels();
        for (const QPointF& p : px) m_canvas->Pixels(p.x(), p.y());
        m_canvas->EndPixels();
    }
}

void TfrmPen_TStudy::DrawFrame() {
    // The frame grows with the zoom and moves with the pan. The 1 taken off below keeps its far
    // edges on the last pixel: a width of 1000 without pan spans x 0 to 999.
    const int W = m_model.imageWidth * m_model.draw_scale, H = m_model.imageHeight * m_model.draw_scale;
    m_canvas->SetPenWidth(1).SetPenColorWin(kGrey, 255, true).LineStipple(TLineStippleStyle::lssDot, 2);
    m_canvas->FrameRect(m_model.move_dx, m_model.move_dy, W - 1 + m_model.move_dx, H - 1 + m_model.move_dy);
    m_canvas->LineStippleEnd();
}

// Rebuilds the picture from the model alone, so it is right after whatever change of page, zoom,
// pan or size. Without a current page the picture is left plain white.
void TfrmPen_TStudy::redraw() {
    m_canvas->SetAntialiasing(true);
    m_canvas->RenderingBegin(kWhite);
    if (const x_page_data* page = m_model.CurrentPage()) {
        DrawFrame();
        const x_line_data& cur = m_model.CurrentLine();
        // Uses the same limit as pm_proc_up, which drops strokes of two points or fewer.
        if (cur.points.size() > 2) DrawLine(cur.points, cur.line_width, cur.line_color, 1, true);
        for (const x_line_data& l : page->lines)
            DrawLine(l.points, l.line_width, l.line_color, l.line_style, true);
    }
    m_canvas->RenderingEnd();
}

// Draws over the picture already there, so finished strokes are not drawn again while the pen
// moves. The stroke in progress is drawn from its first point, not just its new part.
void TfrmPen_TStudy::redraw_current_lines() {
    if (!m_model.CurrentPage()) return;
    const x_line_data& cur = m_model.CurrentLine();
    m_canvas->SetAntialiasing(true);
    m_canvas->RenderingBegin_x();
    DrawLine(cur.points, cur.line_width, cur.line_color, 1, true);
    m_canvas->RenderingEnd();
}

// The buttons do not follow the model by themselves; call this after a change in the number of
// pages or in the shown one.
void TfrmPen_TStudy::update_page_button() {
    bt_page_pre->setEnabled(m_model.CanPagePrev());
    bt_page_next->setEnabled(m_model.CanPageNext());
}

void TfrmPen_TStudy::bt_scaleClick() {
    m_model.ToggleZoom();
    const bool zoomed = m_model.draw_scale == 2;
    // The caption names what the next click will do, not the present state.
    bt_scale->setText(zoomed ? QStringLiteral("缩小") : QStringLiteral("放大"));
    Image1->setCursor(zoomed ? Qt::OpenHandCursor : Qt::ArrowCursor);
    redraw();
}

void TfrmPen_TStudy::bt_page_preClick() {
    if (m_model.PagePrev()) redraw();
    update_page_button();
}

void TfrmPen_TStudy::bt_page_nextClick() {
    if (m_model.PageNext()) redraw();
    update_page_button();
}

void TfrmPen_TStudy::bt_clearClick() {
    // A missing confirmation function counts as a refusal, so nothing is removed without a yes.
    if (!m_confirmClear || !m_confirmClear()) return;
    std::string error;
    m_model.ClearCurrentPage(&error);
    // The pen's next point must open its page again, whichever page was removed.
    m_queue->ForgetPage();
    // Clearing the last page empties the model's name. The shared copy must follow, or a pad built
    // later would create the removed page again.
    g_lastPenPage = QString::fromStdString(m_model.LastPageName());
    if (!error.empty()) ShowError(QStringLiteral("笔迹未能保存：") + QString::fromStdString(error));
    else emit strokesChanged();
    update_page_button();
    redraw();
}

void TfrmPen_TStudy::bt_playClick() {
    if (m_inPlay || !m_model.CurrentPage()) return;
    m_inPlay = true;
    m_playLine = 0;
    // m_playPoint is the end point of the next segment, so 1 means the line from point 0 to point
    // 1.
    m_playPoint = 1;
    m_canvas->SetAntialiasing(true);
    m_canvas->RenderingBegin(kWhite);
    DrawFrame();
    m_canvas->RenderingEnd();
    const int item = std::max(rg_play->checkedId(), 0);
    // The speed is read once here; choosing another during a replay takes effect at the next one.
    m_playTimer->start(static_cast<int>(std::lround(ReplayDelayMs(item, m_model.draw_scale))));
}

// One timer tick draws one segment. The page is looked up afresh each time, because a pointer kept
// between ticks could outlive it.
void TfrmPen_TStudy::ReplayStep() {
    const x_page_data* page = m_model.CurrentPage();
    // Moves past strokes with no segment left: a stroke of 4 points is drawn with m_playPoint at
    // 1, 2 and 3 and left at 4. Strokes of one point or none are skipped at once.
    while (page && m_playLine < page->lines.size() && page->lines[m_playLine].points.size() <= m_playPoint) {
        ++m_playLine;
        m_playPoint = 1;
    }
    if (!page || m_playLine >= page->lines.size()) {
        StopReplay();
        return;
    }
    const x_line_data& l = page->lines[m_playLine];
    m_canvas->RenderingBegin_x();
    DrawLine({l.points[m_playPoint - 1], l.points[m_playPoint]}, l.line_width, l.line_color, l.line_style,
             true);
    m_canvas->RenderingEnd();
    ++m_playPoint;
}

void TfrmPen_TStudy::StopReplay() {
    if (!m_inPlay) return;
    m_playTimer->stop();
    // Must be cleared before pen_msg_proc, which returns at once while it is set. That call is
    // needed because the notice for records queued during the replay was already turned away.
    m_inPlay = false;
    redraw();
    pen_msg_proc();
}

// The caption is the state itself, so this string must stay the same as the one btnDockClick sets.
bool TfrmPen_TStudy::IsFullScreenPad() const { return btnDock->text() == QStringLiteral("退出全屏"); }

void TfrmPen_TStudy::btnDockClick() {
    if (m_dockAfter) return;  // already on its way back into the page
    std::string error;
    // A failed save is reported but does not keep the pad from changing places.
    if (!m_model.write_page(&error))
        ShowError(QStringLiteral("笔迹未能保存：") + QString::fromStdString(error));
    if (IsFullScreenPad()) {
        QWidget* page = pnlParent ? pnlParent->window() : nullptr;
        // Waiting makes sense only if this pad holds the keys and a visible page window can take
        // them; otherwise the pad docks at once.
        if (page && page != this && page->isVisible() && isActiveWindow()) {
            // The page's window takes the keys first, and the pad docks once it holds them: a
            // window that goes while it holds the keys leaves them to no one where no window
            // manager hands them on, and its late focus-out would undo a hand-over made after it.
            m_dockAfter = page;
            page->installEventFilter(this);
            page->activateWindow();
            // A desktop that does not hand them over does not keep the pad on the screen.
            QTimer::singleShot(1000, this, [this] {
                if (m_dockAfter) DockIntoPage();
            });
            return;
        }
        DockIntoPage();
        return;
    }
    btnDock->setText(QStringLiteral("退出全屏"));
    QScreen* screen = pnlParent ? pnlParent->screen() : this->screen();
    // Changing the parent hides the widget, so it has to be shown again below. The geometry is set
    // first so that it opens on the host panel's screen.
    setParent(nullptr, Qt::Window | Qt::FramelessWindowHint);
    setGeometry(screen ? screen->geometry() : QRect(0, 0, 1366, 768));
    showFullScreen();
    btnDock->setFocus(Qt::OtherFocusReason);
    QX_FormResize();
    redraw();
}

bool TfrmPen_TStudy::eventFilter(QObject* watched, QEvent* event) {
    // Docking is put off to the next turn of the event loop, so that the window finishes handling
    // its activation first. The pad may have docked by then, hence the second test of m_dockAfter.
    if (watched == m_dockAfter && event->type() == QEvent::WindowActivate)
        QTimer::singleShot(0, this, [this] {
            if (m_dockAfter) DockIntoPage();
        });
    return QWidget::eventFilter(watched, event);
}

void TfrmPen_TStudy::DockIntoPage() {
    if (m_dockAfter) m_dockAfter->removeEventFilter(this);
    // Once this is null, the one-second timer of the same wait finds nothing left to do.
    m_dockAfter = nullptr;
    btnDock->setText(QStringLiteral("全屏"));
    // The guarded pointer is null when the host panel was destroyed meanwhile; with no page to
    // return to, the pad closes.
    if (!pnlParent) {
        close();
        return;
    }
    // This hides the pad again until show. A layout in the host sets its geometry; without one it
    // fills the panel.
    setParent(pnlParent, Qt::Widget);
    if (pnlParent->layout()) pnlParent->layout()->addWidget(this);
    else setGeometry(pnlParent->rect());
    show();
    // The keys stay on the button that moved the pad, now in the page again.
    btnDock->setFocus(Qt::OtherFocusReason);
    QX_FormResize();
    redraw();
}

}  // namespace qx::pen
