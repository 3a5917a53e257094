#include "richtext/qt/rules_page.h"

#include <QBuffer>
#include <QContextMenuEvent>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QMouseEvent>
#include <QStackedWidget>
#include <QStyle>
#include <QStyleOptionTabWidgetFrame>
#include <QTextDocument>
#include <QUrl>

#include "base/durable_file.h"

namespace qx {
namespace {

constexpr qint64 kMaxPlainPageBytes = 16 << 20;
constexpr qint64 kMaxResourceBytes = 16 << 20;
constexpr qint64 kMaxPagePicturePixels = 16LL << 20;

QString tabCaption(const QString& title) {
    return QStringLiteral("    ") + title.trimmed() + QStringLiteral("    ");
}

// The page's document asks the view for every resource. QTextDocument's own loader would read
// any local file a page names when the view has none to give.
class TPageDocument : public QTextDocument {
public:
    TPageDocument(const TRulesPageView* view, QObject* parent) : QTextDocument(parent), view_(view) {}
    QVariant loadResource(int type, const QUrl& name) override {
        QVariant v = view_->PageResource(type, name);
        if (type == QTextDocument::ImageResource && v.typeId() == QMetaType::QByteArray) {
            QByteArray bytes = v.toByteArray();
            QBuffer buf(&bytes);
            buf.open(QIODevice::ReadOnly);
            QImageReader reader(&buf);
            const QSize s = reader.size();
            if (!s.isValid() || static_cast<qint64>(s.width()) * s.height() > kMaxPagePicturePixels)
                return {};
            const QImage img = reader.read();
            return img.isNull() ? QVariant() : QVariant(img);
        }
        return v;
    }

private:
    const TRulesPageView* view_;
};

}  // namespace

TRulesPageView::TRulesPageView(QWidget* parent) : QTextBrowser(parent) {
    setDocument(new TPageDocument(this, this));
    setOpenLinks(false);
    setOpenExternalLinks(false);
    setContextMenuPolicy(Qt::NoContextMenu);
    viewport()->setContextMenuPolicy(Qt::NoContextMenu);
    setFrameShape(QFrame::NoFrame);
    // Links inside the page only move within it.
    connect(this, &QTextBrowser::anchorClicked, this, [this](const QUrl& url) {
        if (url.isRelative() && url.path().isEmpty() && url.hasFragment()) scrollToAnchor(url.fragment());
    });
}

bool TRulesPageView::LoadFile(const QString& fileName, QString* error) {
    mht_ = {};
    isMht_ = false;
    folder_.clear();
    clear();
    pendingHtml_.reset();
    const QFileInfo info(fileName);
    const QString suffix = info.suffix().toLower();
    std::string message;
    if (suffix == "mht" || suffix == "mhtml") {
        rtf::TMhtDocument doc;
        if (!rtf::ReadMhtFile(fileName.toStdString(), doc, message)) {
            if (error) *error = QString::fromStdString(message);
            return false;
        }
        ShowMht(std::move(doc));
        return true;
    }
    if (!info.isFile() || info.size() > kMaxPlainPageBytes) {
        if (error) *error = fileName + (info.isFile() ? " is too large" : " does not exist");
        return false;
    }
    std::string bytes;
    if (!ReadFileBytes(fileName.toStdString(), bytes, &message)) {
        if (error) *error = QString::fromStdString(message);
        return false;
    }
    folder_ = info.absoluteDir().canonicalPath();
    setPageHtml(QString::fromStdString(rtf::HtmlToUtf8(bytes, "")));
    return true;
}

void TRulesPageView::ShowMht(rtf::TMhtDocument doc) {
    folder_.clear();
    clear();
    pendingHtml_.reset();
    mht_ = std::move(doc);
    isMht_ = true;
    setPageHtml(QString::fromStdString(rtf::RootHtml(mht_)));
}

void TRulesPageView::setPageHtml(const QString& html) {
    pendingHtml_.reset();
    if (textWhenShown_ && !isVisible()) pendingHtml_ = html;
    else setHtml(html);
}

void TRulesPageView::EnsureText() {
    if (!pendingHtml_) return;
    const QString html = std::move(*pendingHtml_);
    pendingHtml_.reset();
    setHtml(html);
}

void TRulesPageView::showEvent(QShowEvent* e) {
    EnsureText();
    QTextBrowser::showEvent(e);
}

QVariant TRulesPageView::loadResource(int type, const QUrl& name) { return PageResource(type, name); }

QVariant TRulesPageView::PageResource(int type, const QUrl& name) const {
    if (isMht_) {
        const rtf::TMhtPart* p = mht_.Find(name.toString().toStdString());
        if (!p) p = mht_.Find(name.toString(QUrl::FullyDecoded).toStdString());
        if (!p) return {};
        if (type == QTextDocument::StyleSheetResource)
            return QString::fromStdString(rtf::HtmlToUtf8(p->data, p->charset));
        return QByteArray(p->data.data(), static_cast<qsizetype>(p->data.size()));
    }
    if (folder_.isEmpty()) return {};
    // Only files of the page's own folder (and below) are read; nothing from the network.
    if (!name.scheme().isEmpty() && name.scheme() != "file") return {};
    QString path = name.isLocalFile() ? name.toLocalFile() : name.path();
    path.replace('\\', '/');
    const QString canonical = QFileInfo(QDir(folder_).absoluteFilePath(path)).canonicalFilePath();
    if (canonical.isEmpty() || !canonical.startsWith(folder_ + '/')) return {};
    QFile f(canonical);
    if (f.size() > kMaxResourceBytes || !f.open(QIODevice::ReadOnly)) return {};
    const QByteArray bytes = f.readAll();
    if (type == QTextDocument::StyleSheetResource)
        return QString::fromStdString(rtf::HtmlToUtf8(bytes.toStdString(), ""));
    return bytes;
}

void TRulesPageView::contextMenuEvent(QContextMenuEvent* e) { e->accept(); }

void TRulesPageView::mousePressEvent(QMouseEvent* e) {
    if (e->button() == Qt::RightButton) return e->accept();
    QTextBrowser::mousePressEvent(e);
}

void TRulesPageView::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() == Qt::RightButton) return e->accept();
    QTextBrowser::mouseReleaseEvent(e);
}

void TRulesPageView::mouseDoubleClickEvent(QMouseEvent* e) {
    if (e->button() == Qt::RightButton) return e->accept();
    QTextBrowser::mouseDoubleClickEvent(e);
}

TRulesPages::TRulesPages(QWidget* parent) : QTabWidget(parent) {
    setContextMenuPolicy(Qt::NoContextMenu);
    hide();  // shown once a page is added
}

bool TRulesPages::ReadAndShow_ExamProtocol(const QString& title, const QString& fileName, QString* error) {
    if (!QFileInfo(fileName).isFile()) {
        if (error) *error = fileName + " does not exist";
        return false;
    }
    // In its tab, with its zoom, before the text comes: the page takes its final font first and
    // lays its text out once (a font or zoom change afterwards lays all of it out again).
    auto* view = new TRulesPageView;
    const bool later = lazyLaterPages_ && count() > 0;
    view->SetTextWhenShown(later);
    const int index = addTab(view, tabCaption(title));
    if (pageZoom_ != 0) view->zoomIn(pageZoom_);
    // And at the width it is shown at: a page keeps a default size until the control lays it out,
    // which a hidden control does only when it shows, and a page laid out at another width is laid
    // out again (at a narrow one, more than once as its scroll bar comes and goes).
    if (auto* stack = findChild<QStackedWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        QRect area = stack->geometry();
        if (!isVisible()) {
            QStyleOptionTabWidgetFrame option;
            initStyleOption(&option);
            area = style()->subElementRect(QStyle::SE_TabWidgetTabContents, &option, this);
        }
        if (!area.isEmpty()) {  // a control not yet given its size leaves its pages as they are
            if (!isVisible()) stack->setGeometry(area);
            view->resize(area.size());
            view->document()->setPageSize(QSizeF(area.width(), -1));
        }
    }
    if (!view->LoadFile(fileName, error)) {
        removeTab(index);
        delete view;
        return false;
    }
    setVisible(true);
    if (!later) setCurrentIndex(index);
    return true;
}

void TRulesPages::ClearPages() {
    while (count() > 0) {
        QWidget* w = widget(0);
        removeTab(0);
        delete w;
    }
}

TRulesPageView* TRulesPages::PageView(int index) const {
    auto* view = dynamic_cast<TRulesPageView*>(widget(index));
    if (view) view->EnsureText();
    return view;
}

}  // namespace qx
