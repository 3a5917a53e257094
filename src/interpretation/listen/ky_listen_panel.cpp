/*
 * Shows the replay check's window, a list of strips that share one audio facade and therefore one
 * loaded recording. TfrmKYExam_HT owns the strips, places them by hand in a scroll area and
 * prepares them in FormShow, where a strip decodes its recordings and keeps the result in msWave.
 * A click runs Select, which loads that copy back into the facade, marks the strip through the
 * panel's frmQuestRecord and CurrentQuestionID, and starts playback. A click in the waveform seeks
 * by percent. The panel's bLeftClick keeps two selections from overlapping.
 */
#include "interpretation/listen/ky_listen_panel.h"

#include <QApplication>
#include <QCursor>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

#include "interpretation/ky_exam.h"
#include "theme/theme.h"

namespace qx {

namespace {

// A new pixmap holds undefined pixels, so it is made transparent before the triangle is painted;
// the same goes for Speaker.
QPixmap Arrow(QColor c) {
    QPixmap pm(18, 18);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(c);
    p.setPen(Qt::NoPen);
    p.drawPolygon(QPolygon({QPoint(3, 2), QPoint(16, 9), QPoint(3, 16)}));
    return pm;
}

QPixmap Speaker() {
    QPixmap pm(24, 24);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(QColor(31, 132, 210));
    p.setPen(Qt::NoPen);
    p.drawPolygon(
        QPolygon({QPoint(3, 9), QPoint(8, 9), QPoint(14, 4), QPoint(14, 20), QPoint(8, 15), QPoint(3, 15)}));
    p.setPen(QPen(QColor(31, 132, 210), 2));
    p.setBrush(Qt::NoBrush);
    // Qt counts arc angles in sixteenths of a degree from three o'clock, so this arc runs from -60
    // to +60 degrees and opens to the left.
    p.drawArc(QRect(12, 6, 8, 12), -60 * 16, 120 * 16);
    return pm;
}

// TColor keeps blue in its high byte, so 0xD2841F is red 31, green 132, blue 210, the blue that
// Speaker paints with.
QPushButton* ButtonLabel(const QString& text, QWidget* parent) {
    auto* b = new QPushButton(text, parent);
    b->setFixedSize(124, 34);
    b->setCursor(Qt::PointingHandCursor);
    // $D2841F normal, $C97216 hovered, $AD6713 pressed (TColor values)
    b->setStyleSheet(QString("QPushButton{color:white;font-size:17px;border:none;background:%1;}"
                             "QPushButton:hover{background:%2;}QPushButton:pressed{background:%3;}"
                             "QPushButton:disabled{background:#9fb7cc;}" QX_FOCUS_MARK)
                         .arg(TColorToQColor(0xD2841F).name(), TColorToQColor(0xC97216).name(),
                              TColorToQColor(0xAD6713).name()));
    return b;
}

}  // namespace

// Nothing is decoded here: QX_RC_Replay_Init does that once the file list is set and the strip has
// its size.
TfrmQuestRecord::TfrmQuestRecord(TfrmKYExam_HT* panel, TKYExam* facade, QWidget* parent)
    : QWidget(parent), m_panel(panel), m_facade(facade) {
    setWindowTitle("考后试题回听");
    setFixedHeight(37);
    setAttribute(Qt::WA_StyledBackground, true);
    m_left = new QWidget(this);
    m_left->setAutoFillBackground(true);
    m_label = new QLabel(m_left);
    QFont f = m_label->font();
    f.setPixelSize(16);
    m_label->setFont(f);
    m_arrow1 = new QLabel(m_left);
    m_arrow1->setPixmap(Arrow(QColor(31, 132, 210)));
    m_arrow2 = new QLabel(m_left);
    m_arrow2->setPixmap(Arrow(QColor(200, 60, 40)));
    m_arrow1->hide();
    m_arrow2->hide();
    m_wave = new QLabel(this);
    m_wave->setStyleSheet("background:black;");
    // The waveform picture is drawn at one size and stretched to the label, so it still fills the
    // strip after a resize.
    m_wave->setScaledContents(true);
    m_shape = new QFrame(m_wave);
    m_shape->setStyleSheet("background:#800000;");
    m_shape->setGeometry(0, 0, 1, 37);
    Layout();
}

// Places the children from the strip's current size, so it must run again when the size or the
// label text changes. At a height of 37 the arrow sits at x 188, y 9, which leaves 10 pixels
// before the waveform. The waveform width is held at zero or more because a new strip can be
// narrower than 216 pixels.
void TfrmQuestRecord::Layout() {
    m_left->setGeometry(0, 0, 216, height());
    m_wave->setGeometry(216, 0, std::max(0, width() - 216), height());
    m_label->adjustSize();
    m_label->move(37, (height() - m_label->height()) / 2);
    m_arrow1->setGeometry(216 - 10 - 18, (height() - 18) / 2, 18, 18);
    m_arrow2->setGeometry(m_arrow1->geometry());
    m_shape->setFixedHeight(m_wave->height());
}

void TfrmQuestRecord::resizeEvent(QResizeEvent*) { Layout(); }

// Index 0 hides both arrows, 1 shows the blue one, 2 the red one; other values leave them as they
// are.
void TfrmQuestRecord::SetImgVisible(int index) {
    if (index == 0) {
        m_arrow1->hide();
        m_arrow2->hide();
    } else if (index == 1) {
        m_arrow1->show();
        m_arrow2->hide();
    } else if (index == 2) {
        m_arrow1->hide();
        m_arrow2->show();
    }
}

// Without an engine or a progress picture the previous waveform stays.
void TfrmQuestRecord::ShowWave() {
    if (m_facade && m_facade->Engine() && !m_facade->Engine()->imageRecordProgress.isNull())
        m_wave->setPixmap(QPixmap::fromImage(m_facade->Engine()->imageRecordProgress));
}

// The first run decodes MP3RecordList through the facade and backs the result up in msWave; later
// runs load that copy and skip the files. A strip without recordings gets its label but is not
// marked as failed.
void TfrmQuestRecord::QX_RC_Replay_Init() {
    m_label->setText(QString::fromStdString(m_QLabel));
    Layout();
    SetImgVisible(0);
    if (MP3RecordList.empty()) return;
    m_QMP3File = MP3RecordList.front();
    auto fail = [this] {
        // A strip that cannot be prepared is shown disabled instead of failing when chosen.
        m_PrepareFailed = true;
        setEnabled(false);
        m_left->setStyleSheet("background:#d0d0d0;");
        m_label->setStyleSheet("color:#808080;");
    };
    if (!m_facade) return fail();
    if (!msWave.empty()) {
        if (!m_facade->QX_RC_Replay_Restore2(&msWave)) return fail();
    } else {
        if (!m_facade->QX_RC_Replay_Restore(MP3RecordList)) return fail();
        if (!m_facade->QX_RC_Replay_Backup(&msWave)) return fail();
    }
    // The length is read while this strip's recording is the loaded one; preparing the next strip
    // replaces it.
    m_RecordLength = m_facade->QX_RC_Replay_TotalTime();
    Layout();
    // The strip may not have its final size yet, so at least 200 by 37 pixels are requested; a
    // zero width would leave no picture to scale.
    const QSize waveSize(std::max(m_wave->width(), 200), std::max(m_wave->height(), 37));
    if (!m_facade->QX_RC_Draw_Init(waveSize, m_RecordLength, true)) return fail();
    m_facade->QX_RC_Replay_Draw();
    ShowWave();
    m_left->setStyleSheet(QString("background:%1;").arg(palette().button().color().name()));
    m_label->setStyleSheet("color:black;");
}

// Makes this the chosen strip and starts its playback. Calls are ignored while another selection
// runs and on a strip that is locked or failed.
void TfrmQuestRecord::Select() {
    if (m_panel->bLeftClick || !m_CanPlay || m_PrepareFailed) return;
    m_panel->bLeftClick = true;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // The destructor resets the flag and the cursor on whichever return below is taken. It is
    // created after the first check, so a refused call leaves the running selection's flag alone.
    struct Restore {
        TfrmKYExam_HT* p;
        ~Restore() {
            p->bLeftClick = false;
            QApplication::restoreOverrideCursor();
        }
    } restore{m_panel};
    // A click on the strip that is already playing does not restart it.
    if (m_panel->frmQuestRecord == this && m_facade && m_facade->QX_RC_IsReplaying()) return;
    m_panel->frmQuestRecord = this;
    if (m_facade) m_facade->QX_RC_Replay_Stop();
    // The ID must change before the arrows are cleared: setSubfrmImage1Visible skips the strip
    // with the current ID, so with the old ID the previous strip would keep its arrow.
    m_panel->CurrentQuestionID = m_QuestionID;
    m_panel->setSubfrmImage1Visible(0);
    SetImgVisible(1);
    if (MP3RecordList.empty() || !m_facade) return;
    // The facade may still hold another strip's recording, so this strip's copy is loaded before
    // the length is read and the drawing set up.
    if (!m_facade->QX_RC_Replay_Restore2(&msWave)) return;
    m_RecordLength = m_facade->QX_RC_Replay_TotalTime();
    if (!m_facade->QX_RC_Draw_Init(m_wave->size(), m_RecordLength, false)) return;
    if (!m_facade->QX_RC_Replay()) sLastErrMsg = "录音回放失败，请重试!";
    update();
}

// Chooses the strip first when another one is current. False comes with a reason in sLastErrMsg,
// except when there is no facade.
bool TfrmQuestRecord::QX_RC_ReplayByPercent(int iPercent) {
    if (m_panel->frmQuestRecord != this) Select();
    if (!m_facade) return false;
    // Playback may have ended since the strip was chosen, so the drawing and the replay are
    // started again before the seek.
    if (!m_facade->QX_RC_IsReplaying()) {
        m_facade->QX_RC_Draw_Init(m_wave->size(), m_RecordLength, false);
        if (!m_facade->QX_RC_Replay()) {
            sLastErrMsg = "重新启动回放失败";
            return false;
        }
    }
    if (!m_facade->QX_RC_ReplayByPercent(iPercent)) {
        sLastErrMsg = "回放定位失败";
        return false;
    }
    return true;
}

// Clicks left of x 216 choose the strip, the others seek. With a 692-pixel waveform a click at x
// 562 gives 346 * 100 / 692 = 50 percent; dividing first would give zero.
void TfrmQuestRecord::mousePressEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) return;
    const QPoint p = e->position().toPoint();
    if (p.x() < 216) {
        Select();
    } else if (m_CanPlay && !m_PrepareFailed && m_wave->width() > 0) {
        QX_RC_ReplayByPercent((p.x() - 216) * 100 / m_wave->width());
    }
}

void TfrmQuestRecord::mouseDoubleClickEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton || e->position().toPoint().x() >= 216) return;
    QX_RC_Replay_Init();
    Select();
}

// Another code, a set bQX_WM_KY or a missing facade returns without touching iQX_WM_KY.
void TfrmQuestRecord::QX_WM_KY(int code) {
    if (bQX_WM_KY || code != 7 || !m_facade) return;
    if (m_facade->QX_RC_Replay_Draw()) {
        ShowWave();
        iQX_WM_KY = 1;
    } else {
        sLastErrMsg = "录音回放失败：" + m_facade->LastErrMsg2();
        iQX_WM_KY = -1;
    }
}

// Stacks three bands: the notice with the time label, the scrolling strip list, and the volume
// slider with the buttons. The time text is just a starting value; nothing in this class counts it
// down.
TfrmKYExam_HT::TfrmKYExam_HT(TKYExam* facade, QWidget* parent) : QWidget(parent), m_facade(facade) {
    setWindowTitle("考生试题回听");
    resize(928, 454);
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);

    auto* top = new QWidget(this);
    top->setFixedHeight(65);
    top->setAutoFillBackground(true);
    top->setStyleSheet("background:#1f5f9e;");
    auto* th = new QHBoxLayout(top);
    th->setContentsMargins(12, 4, 12, 4);
    auto* info = new QLabel(
        "请确认作答录音是否能正常播放，若播放正常，点击“确认录音正常”按钮交卷；\n"
        "若发现录音失败或录音中出现强烈电流音，及时联系监考人员处理。",
        top);
    info->setStyleSheet("color:yellow;font-weight:bold;font-size:19px;");
    info->setWordWrap(true);
    th->addWidget(info, 1);
    auto* have = new QLabel("您有", top);
    lblHTLeftTime = new QLabel("180秒", top);
    auto* tail = new QLabel("的回听时间", top);
    for (QLabel* l : {have, lblHTLeftTime, tail}) {
        l->setStyleSheet("color:white;font-size:17px;");
        th->addWidget(l);
    }
    lblHTLeftTime->setStyleSheet("color:yellow;font-weight:bold;font-size:19px;");
    v->addWidget(top);

    scroll = new QScrollArea(this);
    scroll->setStyleSheet("QScrollArea{background:white;border:none;}");
    m_box = new QWidget;
    m_box->setStyleSheet("background:white;");
    scroll->setWidget(m_box);
    // PlaceStrips sizes m_box itself, so the scroll area must not resize it.
    scroll->setWidgetResizable(false);
    v->addWidget(scroll, 1);

    auto* bottom = new QWidget(this);
    bottom->setFixedHeight(50);
    bottom->setAutoFillBackground(true);
    bottom->setStyleSheet("background:white;");
    auto* bh = new QHBoxLayout(bottom);
    bh->setContentsMargins(10, 8, 10, 8);
    auto* speaker = new QLabel(bottom);
    speaker->setPixmap(Speaker());
    bh->addWidget(speaker);
    trackbarPlay = new QSlider(Qt::Horizontal, bottom);
    trackbarPlay->setRange(0, 100);
    trackbarPlay->setValue(50);
    trackbarPlay->setFixedWidth(140);
    trackbarPlay->setToolTip("拖动调整播放音量");
    bh->addWidget(trackbarPlay);
    bh->addStretch(1);
    pnlRollBack = new QWidget(bottom);
    auto* rh = new QHBoxLayout(pnlRollBack);
    rh->setContentsMargins(0, 0, 0, 0);
    rh->addWidget(new QLabel("管理员密码:  ", pnlRollBack));
    edtCode = new QLineEdit(pnlRollBack);
    edtCode->setMaxLength(4);
    edtCode->setFixedWidth(80);
    edtCode->setEchoMode(QLineEdit::Password);
    edtCode->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]{0,4}"), edtCode));
    rh->addWidget(edtCode);
    lblRollBack = ButtonLabel("回滚", pnlRollBack);
    rh->addWidget(lblRollBack);
    auto* rnd = new QLabel("随机码:  ", pnlRollBack);
    rnd->hide();
    lblRandomCode = new QLabel(pnlRollBack);
    lblRandomCode->hide();
    rh->addWidget(rnd);
    rh->addWidget(lblRandomCode);
    pnlRollBack->hide();
    bh->addWidget(pnlRollBack);
    btnReplayRecordTestRecord = ButtonLabel("试音", bottom);
    btnReplayRecordTestPlay = ButtonLabel("播放试音", bottom);
    btnReplayOK = ButtonLabel("确认录音正常", bottom);
    btnReplayFail = ButtonLabel("录音不正常", bottom);
    btnReplayRecordTestRecord->hide();
    btnReplayRecordTestPlay->hide();
    for (QPushButton* b : {btnReplayRecordTestRecord, btnReplayRecordTestPlay, btnReplayOK, btnReplayFail})
        bh->addWidget(b);
    v->addWidget(bottom);

    // Connected after setValue(50), so building the panel leaves the system volume alone and later
    // slider changes reach the facade.
    QObject::connect(trackbarPlay, &QSlider::valueChanged, this, [this](int value) {
        if (m_facade) m_facade->QX_AC_SetSystemVolume(value);
    });
    m_refresh.setInterval(2000);
    // Hides the arrows of the strips other than the current one at two-second intervals. Stopping
    // and restarting the timer counts the interval from the end of the work.
    QObject::connect(&m_refresh, &QTimer::timeout, this, [this] {
        m_refresh.stop();
        if (!bRefreshing) setSubfrmImage1Visible(0);
        m_refresh.start();
    });
    m_refresh.start();
}

// Deleting a strip also takes it out of m_box's children, so Qt does not delete it a second time.
TfrmKYExam_HT::~TfrmKYExam_HT() { FreeQuestionList(); }

// Adds a strip without decoding anything; FormShow prepares it later. An empty label falls back to
// the question ID.
void TfrmKYExam_HT::CreateQuestionList(const std::string& sQuestionID, const std::string& sQuestionLabel,
                                       const std::vector<std::string>& lstRecordFile) {
    auto* strip = new TfrmQuestRecord(this, m_facade, m_box);
    strip->m_QuestionID = sQuestionID;
    strip->m_QLabel = sQuestionLabel.empty() ? sQuestionID : sQuestionLabel;
    strip->MP3RecordList = lstRecordFile;
    strip->lblTKInfo()->setText(QString::fromStdString(strip->m_QLabel));
    QuestRecordList.push_back(strip);
    PlaceStrips(0);
    strip->show();
}

// Stacks the strips 47 pixels apart, 37 for the strip and 10 for the gap: three strips sit at y
// 10, 57 and 104 and need a box at least 151 high. Strips are 20 pixels narrower than the area, so
// leftMargin 0 puts them at x 10 and leftMargin 10 at x 5.
void TfrmKYExam_HT::PlaceStrips(int leftMargin) {
    // Geometry of hidden children is set at once but their resize events wait for a show.
    const int w = std::max(scroll->viewport()->width(), scroll->width() - 2 * scroll->frameWidth());
    const int n = static_cast<int>(QuestRecordList.size());
    m_box->resize(w, std::max(scroll->viewport()->height(), 10 + 47 * n));
    for (int i = 0; i < n; ++i) {
        TfrmQuestRecord* s = QuestRecordList[static_cast<size_t>(i)];
        const int sw = w - 20;
        s->setGeometry((w - sw - leftMargin) / 2, 10 + 47 * i, sw, 37);
        s->Layout();
    }
}

void TfrmKYExam_HT::resizeEvent(QResizeEvent*) {
    // Activating the layout first gives the scroll area its new size, which PlaceStrips reads.
    if (layout()) layout()->activate();
    PlaceStrips(bFirstShow ? 0 : 10);
}

// The layout and the strips get their sizes before QX_RC_Replay_Init, which derives the picture
// size from them. Strips are prepared in list order, one after another, in the calling thread.
void TfrmKYExam_HT::FormShow() {
    if (!bFirstShow) return;
    bFirstShow = false;
    bRefreshing = false;
    if (layout()) layout()->activate();
    PlaceStrips(10);
    for (TfrmQuestRecord* s : QuestRecordList) {
        s->m_CanPlay = true;
        s->show();
        s->QX_RC_Replay_Init();
    }
}

void TfrmKYExam_HT::SetCanPlay(bool value) {
    for (TfrmQuestRecord* s : QuestRecordList) s->m_CanPlay = value;
}

// Clears frmQuestRecord too, as it would otherwise point at a deleted strip. CurrentQuestionID
// keeps its value.
void TfrmKYExam_HT::FreeQuestionList() {
    for (TfrmQuestRecord* s : QuestRecordList) delete s;
    QuestRecordList.clear();
    frmQuestRecord = nullptr;
}

// The strip with the current ID is left out, so it keeps its arrow. bRefreshing tells the timer
// that a pass is under way.
void TfrmKYExam_HT::setSubfrmImage1Visible(int imgIndex) {
    if (QuestRecordList.empty()) return;
    bRefreshing = true;
    for (TfrmQuestRecord* s : QuestRecordList)
        if (s->m_QuestionID != CurrentQuestionID) s->SetImgVisible(imgIndex);
    bRefreshing = false;
}

}  // namespace qx
