#pragma once
// The surface a question is drawn into: a column of blocks (read-only rich-text blocks sized to
// their content, and panels of real widgets), with named checkpoints ("S12", "T3_QT2") that a
// view scrolls to. A view puts one or more pages into its scroll area.
#include <QColor>
#include <QMap>
#include <QPointer>
#include <QTextCursor>
#include <QWidget>

#include <memory>
#include <string>

namespace qx::rtf {
class TLightText;
}

class QVBoxLayout;

namespace qx {

// Read-only rich text that is exactly as high as its content at its width. A plain widget that
// paints its own document: a paper holds hundreds of these, and a full text editor per stem and
// option made building and zooming a paper slow. It offers the part of a text view's interface
// the views use (document, selection, copy).
class TRichTextBlock : public QWidget {
    Q_OBJECT
public:
    explicit TRichTextBlock(QWidget* parent = nullptr);
    ~TRichTextBlock() override;

    // Loads RTF; false (and the block empty) when it is not RTF.
    bool LoadRtf(const std::string& rtf);
    // RTF when the text is RTF, else the text as it stands (banks keep short options as text).
    bool LoadRtfOrText(const std::string& text);
    // The zoom in points already applied to the text.
    int AppliedZoom() const { return m_appliedZoom; }
    // Brings every character size to its loaded size + zoom.
    void ApplyZoom(int zoom);
    // The colour behind the text (the palette's base colour until set).
    void SetBackground(const QColor& c);
    QColor Background() const {
        return m_background.isValid() ? m_background : palette().color(QPalette::Base);
    }

    // The block's document. Plain text is laid out and drawn without one until something asks
    // for it (a selection, this call); the document then holds the same text at the same zoom.
    QTextDocument* document() const;
    // Whether the text is drawn without a document (for tests).
    bool IsLight() const { return m_light != nullptr; }
    QString toPlainText() const;
    void setPlainText(const QString& text);
    void clear();
    // The selection (a cursor without one when nothing is selected).
    QTextCursor textCursor() const { return m_cursor; }
    void setTextCursor(const QTextCursor& cursor);
    // Qt::TextSelectableByMouse and Qt::TextSelectableByKeyboard are honoured; the text is
    // never editable.
    void setTextInteractionFlags(Qt::TextInteractionFlags flags);
    Qt::TextInteractionFlags textInteractionFlags() const { return m_flags; }
    // Copies the selected text to the clipboard.
    void copy() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    void clicked();

protected:
    bool event(QEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;

private:
    void FitHeight();
    int ContentHeight() const;
    int PositionAt(const QPointF& p) const;
    void Loaded();
    // Drops the document: the next text is light until a document is asked for.
    void DropDocument();
    // Makes the document (from the light text's source) when there is none.
    void EnsureDocument() const;
    void ZoomDocument(int delta) const;
    mutable QTextDocument* m_doc = nullptr;
    mutable QTextCursor m_cursor;
    // The light text and where it came from (RTF, or plain text), for the document made later.
    mutable std::unique_ptr<rtf::TLightText> m_light;
    std::string m_rtfSource;
    QString m_plainSource;
    bool m_sourceIsRtf = false;
    qreal m_lightHeight = 0;
    int m_lightWidth = -1;  // the width the light text is laid out at; -1: to be laid out
    bool m_directionSet = false;
    Qt::TextInteractionFlags m_flags = Qt::NoTextInteraction;
    int m_appliedZoom = 0;
    QColor m_background;  // invalid: the palette's base colour
    // The text is laid out once the block is first sized (a block made on a page that is not
    // shown yet is sized when the page is shown); until then it takes no height.
    bool m_sized = false;
    bool m_selecting = false;
};

class TQuestionPage : public QWidget {
    Q_OBJECT
public:
    explicit TQuestionPage(QWidget* parent = nullptr);

    // Adds a block at the end (the page takes it).
    void AddBlock(QWidget* block);
    // A rich-text block with the stem or text; the block is returned.
    TRichTextBlock* AddText(const std::string& rtf);
    // A line of plain text in the page's colour (headings).
    QWidget* AddHeading(const QString& text, bool rightToLeft = false);
    // Empty space of n lines (the scroll-up area).
    void AddSpace(int height);
    // Names the place where the next block starts. A page inside other pages (a question's own
    // page within the paper) names the place in each of them too.
    void AddCheckpoint(const std::string& name);
    // The vertical position of a checkpoint on this page; -1 when the page has none of that name.
    int CheckpointTop(const std::string& name) const;
    // The vertical position on this page of a widget inside it, however deep, with every layout
    // on the way brought up to date; -1 when the widget is not inside the page.
    int TopOf(const QWidget* w) const;
    // The margins around the blocks (8 pixels; a page inside a page takes none).
    void SetMargins(int margins);
    bool HasCheckpoint(const std::string& name) const {
        return m_checkpoints.contains(QString::fromStdString(name));
    }
    // Removes every block and checkpoint.
    void Clear();
    int BlockCount() const;
    QColor PageColor() const;
    void SetPageColor(const QColor& c);

signals:
    void cleared();

private:
    QVBoxLayout* m_layout = nullptr;
    QMap<QString, QPointer<QWidget>> m_checkpoints;  // the marker placed at each checkpoint
};

}  // namespace qx
