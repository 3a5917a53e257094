#pragma once
// Exam-rules pages: a browser for one page (an MHT file with its parts as resources, or an
// .htm/.html file with the pictures of its own folder), and the tab control that holds the pages
// of the rules windows. Pages come from paper and exam-affairs packages: no scripts, no network,
// no file outside the page's own folder, no context menu, and links do not navigate away.
#include <QTabWidget>
#include <QTextBrowser>

#include <optional>

#include "richtext/core/mht_reader.h"

namespace qx {

class TRulesPageView : public QTextBrowser {
public:
    explicit TRulesPageView(QWidget* parent = nullptr);

    // Shows the page; false with the reason when the file cannot be read or is not a page.
    bool LoadFile(const QString& fileName, QString* error = nullptr);
    // Shows an MHT page already read (as LoadFile shows the same file).
    void ShowMht(rtf::TMhtDocument doc);

    // With true, LoadFile and ShowMht keep the page's text until the view is first shown (or
    // EnsureText is called): a page that is never opened is never laid out.
    void SetTextWhenShown(bool later) { textWhenShown_ = later; }
    // Sets a kept text now.
    void EnsureText();

    // A resource the page names: a part of the MHT file, or a file inside a plain page's folder;
    // null for anything else (other files, the network).
    QVariant PageResource(int type, const QUrl& name) const;

protected:
    QVariant loadResource(int type, const QUrl& name) override;
    void showEvent(QShowEvent* e) override;
    void contextMenuEvent(QContextMenuEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;

private:
    void setPageHtml(const QString& html);

    bool textWhenShown_ = false;
    std::optional<QString> pendingHtml_;  // the text kept until the view is shown
    rtf::TMhtDocument mht_;
    bool isMht_ = false;
    QString folder_;  // canonical folder of a plain page
};

class TRulesPages : public QTabWidget {
public:
    explicit TRulesPages(QWidget* parent = nullptr);

    // Adds the page of fileName when the file exists, as a tab captioned by the trimmed title
    // framed by four blanks on each side, makes it the active page and shows the control.
    // False, and no tab, when the file is missing or cannot be shown (error says which).
    bool ReadAndShow_ExamProtocol(const QString& title, const QString& fileName, QString* error = nullptr);

    // Removes and frees every page.
    void ClearPages();

    // The page's view, its text set.
    TRulesPageView* PageView(int index) const;

    // Points the pages added from now on are zoomed in by (QTextEdit::zoomIn), before their text.
    void SetPageZoom(int points) { pageZoom_ = points; }

    // With true, a page added while the control already has one does not become the active page,
    // and its text is laid out only when the examinee opens it.
    void SetLaterPagesOpenedLazily(bool lazy) { lazyLaterPages_ = lazy; }

private:
    int pageZoom_ = 0;
    bool lazyLaterPages_ = false;
};

}  // namespace qx
