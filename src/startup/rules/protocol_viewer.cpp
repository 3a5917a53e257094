/*
 * Loads the exam rules as tabs of a stay-on-top window, taking the page list from a database table
 * and falling back to one default page. The viewer builds the window on its first call and keeps
 * it, so closing only hides it and the loaded tabs survive. Loading is started either by the
 * window's first activation or by ProtocolExecute, whichever comes first. Both set FInited before
 * they load, which keeps the load to one run per window.
 */
#include "startup/rules/protocol_viewer.h"

#include "base/exception_text.h"
#include "base/required.h"
#include "model/services/session_state.h"
#include "paperbank/bal_intf.h"
#include "paperbank/data_set.h"
#include "paperbank/db_access.h"
#include "theme/widget_style.h"

#include <QGuiApplication>
#include <QScreen>
#include <QShortcut>
#include <QVBoxLayout>

#include <algorithm>
#include <filesystem>

namespace qx {

// The result has three forms: an empty list in a test run, nullopt when nothing could be read, and
// otherwise at least one page. ShowStuProtocol answers the first two alike, with the default page.
std::optional<std::vector<TProtocolPage>> QX_ReadExamFileTable(
    const TSessionState& ss, const TRunRules& way, const std::function<std::shared_ptr<IBAL>()>& kwBal,
    const ILogServicePtr& log, const std::function<void(const std::string&)>& showBox) {
    // A test run returns before kwBal is called, so it needs no database and raises no box.
    if (ss.IsTesting) return std::vector<TProtocolPage>{};
    std::shared_ptr<IDBAccess> db;
    try {
        if (auto bal = kwBal()) db = bal->GetDBAccess();
    } catch (const std::exception&) {
        // Told as no database below.
        WriteLog(log, lt_Error, "TfrmStuProtocol.FormShow",
                 "database access failed: " + CurrentExceptionText());
    }
    if (!db) {
        WriteLog(log, lt_Debug, "TfrmStuProtocol.FormShow ", " 数据库访问失败，返回NIL!");
        // The practice path has no exam-affairs database: its default page is the normal case.
        if (way.ExamAffairs()) showBox("数据库访问失败！");
        return std::nullopt;
    }
    int err = 0;
    auto ds = db->QueryBySql("select * from tExamFile order by orderno ", nullptr, err);
    if (!ds) return std::nullopt;
    std::vector<TProtocolPage> pages;
    for (ds->First(); !ds->Eof(); ds->Next())
        pages.push_back(
            {ds->FieldByName("FileFactName").AsString(), ds->FieldByName("filetitle").AsString()});
    // A table without rows counts as unreadable, so the caller never has to tell the two apart.
    if (pages.empty()) return std::nullopt;
    return pages;
}

TfrmProtocol::TfrmProtocol(QWidget* parent, TProtocolEnv env) : QWidget(parent), m_env(std::move(env)) {
    setObjectName("frmProtocol");
    setWindowTitle("考场规则");
    setWindowFlags(Qt::Window | Qt::WindowStaysOnTopHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMaximizeButtonHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    resize(532, 304);
    fillBackground(this, Qt::white);
    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(0);
    pgInsr = new TRulesPages(this);
    pgInsr->setFont(QFont("Tahoma", 10));
    // Stays hidden until ShowStuProtocol has at least one tab to show.
    pgInsr->hide();
    lay->addWidget(pgInsr, 1);
    footer =
        new QLabel(QString::fromStdString(Required(m_env.session, "TProtocolEnv.session").qx_version), this);
    footer->setFixedHeight(41);
    footer->setAlignment(Qt::AlignCenter);
    lay->addWidget(footer);
    // A kiosk draws no title bar: Escape is the keyboard's way out, as in the other tool windows.
    connect(new QShortcut(QKeySequence(Qt::Key_Escape), this), &QShortcut::activated, this, &QWidget::close);
}

// The file name is appended directly, so appPath must end with a separator. False means that no
// default page was added.
bool TfrmProtocol::LoadDefaultPro() {
    const std::string file = m_env.appPath + "ProtocolDef.mht";
    if (!std::filesystem::exists(file)) return false;
    return pgInsr->ReadAndShow_ExamProtocol("考场规则", QString::fromStdString(file));
}

int TfrmProtocol::ShowStuProtocol() {
    // These lists record what was listed, not what was loaded: three rows with one missing file
    // give three names but two tabs, so their indexes need not match the tab indexes.
    FileFactName1.clear();
    FileTitle1.clear();
    std::optional<std::vector<TProtocolPage>> pages;
    try {
        pages = m_env.readPages();
    } catch (const std::exception& e) {
        // pages is still nullopt here, so a failed read continues to the default page.
        WriteLog(m_env.log, lt_Debug, "TfrmProtocol", e.what());
    }
    if (pages && !pages->empty()) {
        pgInsr->ClearPages();
        for (const auto& p : *pages) {
            FileFactName1.push_back(p.file);
            FileTitle1.push_back(p.title);
            // A listed file that is missing adds no tab.
            pgInsr->ReadAndShow_ExamProtocol(QString::fromStdString(p.title),
                                             QString::fromStdString(m_env.pageFolder + p.file));
        }
        if (pgInsr->count() == 0) LoadDefaultPro();
    } else if (!LoadDefaultPro() && !Required(m_env.session, "TProtocolEnv.session").IsTesting) {
        m_env.showBox("读取协议配置信息失败！");
    }
    if (pgInsr->count() > 0) {
        pgInsr->setCurrentIndex(0);
        pgInsr->show();
    }
    return pgInsr->count();
}

// Runs at each showing, so a window the user has moved returns to its corner when it is shown
// again.
void TfrmProtocol::showEvent(QShowEvent* e) {
    QWidget::showEvent(e);
    if (QScreen* s = screen() ? screen() : QGuiApplication::primaryScreen()) {
        // Bottom right, above the exam window's bottom bar: its buttons stay in reach while the
        // rules are read.
        const QRect screenArea = s->availableGeometry();
        const QRect a = m_env.toolBand ? m_env.toolBand(screenArea) : screenArea;
        // QRect::right() is the last pixel inside, hence the + 1: with right 1919 and a frame 540
        // wide, x is 1380 and the window covers 1380 to 1919. The max keeps the title bar on the
        // screen when the band is lower than the window.
        move(a.right() - frameGeometry().width() + 1,
             std::max(screenArea.top(), a.bottom() - frameGeometry().height() + 1));
    }
}

bool TfrmProtocol::event(QEvent* e) {
    if (e->type() == QEvent::WindowActivate && !FInited) {
        // Set before loading, so that another activation during the load, for instance after a
        // message box, does not start a second one.
        FInited = true;
        ShowStuProtocol();
    }
    return QWidget::event(e);
}

TProtocolViewer::TProtocolViewer(std::function<TProtocolEnv()> makeEnv) : m_makeEnv(std::move(makeEnv)) {}

TProtocolViewer::~TProtocolViewer() = default;

// With AShow false the window is only prepared. The environment is asked for once, when the window
// is made; later calls reuse it.
void TProtocolViewer::ProtocolExecute(bool AShow) {
    if (!m_window) m_window = std::make_unique<TfrmProtocol>(nullptr, m_makeEnv());
    if (!AShow) return;
    if (!m_window->isVisible()) m_window->show();
    m_window->raise();
    m_window->activateWindow();
    // Offscreen and some desktops never activate a window: the pages still load on first showing.
    if (!m_window->FInited) {
        m_window->FInited = true;
        m_window->ShowStuProtocol();
    }
}

void TProtocolViewer::ProtocolClose() {
    if (m_window && m_window->isVisible()) m_window->close();
}

}  // namespace qx
