#pragma once
// The pen pad: handwriting of a written answer. Pen events come from a device on its own thread,
// are queued under a lock and processed here, on the GUI thread, in batches; finished strokes are
// kept on the pen's pages and written to the ".qtxd" file after every stroke. The examinee can
// browse, zoom, pan, replay and clear pages, change colour and width, and show the pad full screen.
#include "appcore/main_queue.h"
#include "base/clock.h"
#include "model/services/log_service.h"
#include "platform/input/pen_device.h"
#include "views/pen/pen_canvas.h"
#include "views/pen/pen_pad_model.h"
#include "views/pen/pen_queue.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

class QButtonGroup;
class QLabel;
class QPushButton;
class QTimer;

namespace qx::pen {

class TPenSurface;

class TfrmPen_TStudy : public QWidget {
    Q_OBJECT
public:
    // parent: the host panel (the pad is docked in it; none: a window of its own); size: the
    // pad's size; penDataFile: the ".qtxd" file, whose folder also takes the journal
    // "pen_data.msg" (empty: "abc.dat" in the user's data folder); log: the question views' log,
    // which takes the pad's lines. device: the pen (none: the tablet events of the drawing surface).
    TfrmPen_TStudy(QWidget* parent, QSize size, const QString& penDataFile, ILogServicePtr log,
                   std::unique_ptr<qx::platform::IPenDevice> device = nullptr, IClock* clock = nullptr);
    ~TfrmPen_TStudy() override;

    TPenPadModel& Model() { return m_model; }
    const TPenCanvas& Canvas() const { return *m_canvas; }
    // The page the pen reported last, in any pad of this program; a new pad selects it.
    static QString LastPenPage();
    // Forgets it (a new examinee's first pad starts on no page).
    static void ResetLastPenPage();
    // Replaces the confirmation asked before a page is cleared (tests).
    void SetConfirmClear(std::function<bool()> confirm) { m_confirmClear = std::move(confirm); }
    bool InPlay() const { return m_inPlay; }
    bool IsFullScreenPad() const;

public slots:
    void pen_msg_proc();
    void redraw();
    void QX_FormResize();
    void bt_scaleClick();
    void bt_page_preClick();
    void bt_page_nextClick();
    void bt_clearClick();
    void bt_playClick();
    void btnDockClick();
    void StopReplay();

signals:
    // A finished stroke is on disk in path.
    void strokeSaved(const QString& path);
    void saveFailed(const QString& reason);
    // The strokes on disk changed (a stroke finished or a page cleared, and saved).
    void strokesChanged();

protected:
    void resizeEvent(QResizeEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    friend class TPenSurface;
    void BuildUi(bool embedded);
    void DrawFrame();
    void DrawLine(const std::vector<TPenPoint>& pts, int width, uint32_t color, int style, bool pan);
    void redraw_current_lines();
    void update_page_button();
    void ReplayStep();
    void ShowError(const QString& text);
    QPointF ToPen(QPointF widgetPos) const;
    void DockIntoPage();

    ILogServicePtr m_log;
    std::unique_ptr<IClock> m_ownClock;
    IClock& m_clock;
    TPenPadModel m_model;
    // Declared before the pen's queue and device: it outlives every notification they send.
    TMainQueue m_mainQueue;
    std::unique_ptr<TPenEventQueue> m_queue;
    std::unique_ptr<qx::platform::IPenDevice> m_device;
    std::unique_ptr<TPenCanvas> m_canvas;
    QPointer<QWidget> pnlParent;
    QWidget* pnlOp = nullptr;
    QWidget* pnlSetup = nullptr;
    TPenSurface* Image1 = nullptr;
    QPushButton *btnSetup = nullptr, *bt_page_pre = nullptr, *bt_page_next = nullptr, *btnDock = nullptr,
                *bt_scale = nullptr, *bt_clear = nullptr, *bt_play = nullptr, *bt_exit = nullptr,
                *Panel2 = nullptr;
    QLabel* Label1 = nullptr;
    QButtonGroup *rg_width = nullptr, *rg_play = nullptr;
    std::function<bool()> m_confirmClear;
    // Replay: stroke and segment reached; pen events wait in the queue meanwhile.
    bool m_inPlay = false;
    QTimer* m_playTimer = nullptr;
    size_t m_playLine = 0, m_playPoint = 0;
    // Panning with the mouse while zoomed.
    bool in_move = false;
    QPoint m_old;
    // The full-screen pad waits for the page's window to take the keys before it docks.
    QPointer<QWidget> m_dockAfter;
};

}  // namespace qx::pen
