#include "startup/rules/protocol_viewer.h"

#include "base/exception_text.h"
#include "model/config/qx_config.h"
#include "model/locator/qx_publib.h"
#include "model/services/message_presenter.h"
#include "model/services/session_state.h"
#include "paperbank/bal_intf.h"
#include "paperbank/data_set.h"
#include "paperbank/db_access.h"
#include "theme/widget_style.h"

#include <QGuiApplication>
#include <QScreen>
#include <QVBoxLayout>

#include <filesystem>

namespace qx {

std::optional<std::vector<TProtocolPage>> QX_ReadExamFileTable(const ILogServicePtr& log) {
    TSessionState& ss = Session();
    if (ss.IsTesting) return std::vector<TProtocolPage>{};
    std::shared_ptr<IDBAccess> db;
    try {
        if (auto bal = TQXPubLib::Instance().GetKWBal()) db = bal->GetDBAccess();
    } catch (const std::exception&) {
        // Told as no database below.
        WriteLog(log, lt_Error, "TfrmStuProtocol.FormShow",
                 "database access failed: " + CurrentExceptionText());
    }
    if (!db) {
        WriteLog(log, lt_Debug, "TfrmStuProtocol.FormShow ", " 数据库访问失败，返回NIL!");
        // The practice path has no exam-affairs database: its default page is the normal case.
        if (!ss.EPAPER.bEpaperMode || ss.EPAPER.bEpaperMode3)
            MessagePresenter().ShowMessageBox("数据库访问失败！", "提示", TMsgIcon::Information);
        return std::nullopt;
    }
    int err = 0;
    auto ds = db->QueryBySql("select * from tExamFile order by orderno ", nullptr, err);
    if (!ds) return std::nullopt;
    std::vector<TProtocolPage> pages;
    for (ds->First(); !ds->Eof(); ds->Next())
        pages.push_back(
            {ds->FieldByName("FileFactName").AsString(), ds->FieldByName("filetitle").AsString()});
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
    pgInsr->hide();
    lay->addWidget(pgInsr, 1);
    footer = new QLabel(QString::fromStdString(Session().qx_version), this);
    footer->setFixedHeight(41);
    footer->setAlignment(Qt::AlignCenter);
    lay->addWidget(footer);
    if (!m_env.readPages) m_env.readPages = [log = m_env.log] { return QX_ReadExamFileTable(log); };
    if (m_env.pageFolder.empty()) {
        const TQXConfig* cfg = TQXPubLib::Instance().GetQxConfig();
        if (cfg) m_env.pageFolder = cfg->ClientDataPath() + "KW/KWData/kwdata/";
    }
    if (m_env.appPath.empty()) m_env.appPath = TQXPubLib::Instance().AppPath();
    if (!m_env.showBox)
        m_env.showBox = [](const std::string& t) {
            MessagePresenter().ShowMessageBox(t, "提示", TMsgIcon::Information);
        };
}

bool TfrmProtocol::LoadDefaultPro() {
    const std::string file = m_env.appPath + "ProtocolDef.mht";
    if (!std::filesystem::exists(file)) return false;
    return pgInsr->ReadAndShow_ExamProtocol("考场规则", QString::fromStdString(file));
}

int TfrmProtocol::ShowStuProtocol() {
    FileFactName1.clear();
    FileTitle1.clear();
    std::optional<std::vector<TProtocolPage>> pages;
    try {
        pages = m_env.readPages();
    } catch (const std::exception& e) {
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
    } else if (!LoadDefaultPro() && !Session().IsTesting) {
        m_env.showBox("读取协议配置信息失败！");
    }
    if (pgInsr->count() > 0) {
        pgInsr->setCurrentIndex(0);
        pgInsr->show();
    }
    return pgInsr->count();
}

void TfrmProtocol::showEvent(QShowEvent* e) {
    QWidget::showEvent(e);
    if (QScreen* s = screen() ? screen() : QGuiApplication::primaryScreen()) {
        const QRect a = s->availableGeometry();
        move(a.right() - frameGeometry().width() + 1, a.bottom() - frameGeometry().height() + 1);
    }
}

bool TfrmProtocol::event(QEvent* e) {
    if (e->type() == QEvent::WindowActivate && !FInited) {
        FInited = true;
        ShowStuProtocol();
    }
    return QWidget::event(e);
}

namespace {
TfrmProtocol* g_protocol = nullptr;
}

TfrmProtocol* frmProtocol() { return g_protocol; }

void ProtocolExecute(bool AShow, const ILogServicePtr& log) {
    if (!g_protocol) {
        TProtocolEnv env;
        env.log = log;
        g_protocol = new TfrmProtocol(nullptr, std::move(env));
    }
    if (!AShow) return;
    if (!g_protocol->isVisible()) g_protocol->show();
    g_protocol->raise();
    g_protocol->activateWindow();
    // Offscreen and some desktops never activate a window: the pages still load on first showing.
    if (!g_protocol->FInited) {
        g_protocol->FInited = true;
        g_protocol->ShowStuProtocol();
    }
}

void ProtocolClose() {
    if (g_protocol && g_protocol->isVisible()) g_protocol->close();
}

}  // namespace qx
