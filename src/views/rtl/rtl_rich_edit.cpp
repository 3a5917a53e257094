/*
 * An editor for right-to-left text that takes a sibling label along with it. PlaceLabel works out
 * the label's position from the editor's geometry, and syncLabel copies enabled state, direction
 * and visibility; the setters and event handlers call whichever of the two their change concerns.
 * Both first test the QPointer, because the label can be destroyed before the editor.
 */
#include "views/rtl/rtl_rich_edit.h"

#include "richtext/qt/rtf_text_document.h"
#include "theme/widget_style.h"

#include <QEvent>
#include <QImage>
#include <QLabel>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextImageFormat>

namespace qx {

namespace {
void setRightToLeft(QTextDocument* doc) {
    QTextOption o = doc->defaultTextOption();
    o.setTextDirection(Qt::RightToLeft);
    // In right-to-left text Qt swaps left and right alignment; AlignAbsolute makes AlignRight mean
    // the physical right edge.
    o.setAlignment(Qt::AlignRight | Qt::AlignAbsolute);
    doc->setDefaultTextOption(o);
}
}  // namespace

TXTRichEdit2::TXTRichEdit2(QWidget* parent) : QTextEdit(parent) {
    setLayoutDirection(Qt::RightToLeft);
    setRightToLeft(document());
    // Embedded pictures have no menu of their own here.
    setContextMenuPolicy(Qt::NoContextMenu);
    FEditLabel = new QLabel(parent);
    fillBackground(FEditLabel, Qt::white);
    syncLabel();
    PlaceLabel();
}

// The label is a child of the editor's parent, so deleting the editor alone would leave it
// standing. If the parent destroyed it first the pointer is null, and deleting null does nothing.
TXTRichEdit2::~TXTRichEdit2() { delete FEditLabel.data(); }

void TXTRichEdit2::SetLabelPosition(TLabelPosition value) {
    FLabelPosition = value;
    PlaceLabel();
}

void TXTRichEdit2::SetLabelSpacing(int value) {
    FLabelSpacing = value;
    PlaceLabel();
}

void TXTRichEdit2::SetLabelVisible(bool value) {
    FLabelVisible = value;
    syncLabel();
}

void TXTRichEdit2::PlaceLabel() {
    QLabel* l = FEditLabel.data();
    if (!l) return;
    const QRect r = geometry();
    QPoint at;
    // With the editor at x 100, 200 wide, and a spacing of 3, lpRight gives 100 + 200 + 3 = 303; a
    // label 40 wide at lpLeft gives 100 - 40 - 3 = 57. The sum is used because QRect::right() is
    // one less than left plus width.
    switch (FLabelPosition) {
    case TLabelPosition::lpAbove: at = QPoint(r.left(), r.top() - l->height() - FLabelSpacing); break;
    case TLabelPosition::lpBelow: at = QPoint(r.left(), r.top() + r.height() + FLabelSpacing); break;
    case TLabelPosition::lpLeft: at = QPoint(r.left() - l->width() - FLabelSpacing, r.top()); break;
    case TLabelPosition::lpRight: at = QPoint(r.left() + r.width() + FLabelSpacing, r.top()); break;
    }
    l->move(at);
}

void TXTRichEdit2::syncLabel() {
    QLabel* l = FEditLabel.data();
    if (!l) return;
    l->setEnabled(isEnabled());
    l->setLayoutDirection(layoutDirection());
    // Without a parent the label would be a window of its own: it shows only beside the editor.
    l->setVisible(FLabelVisible && parentWidget() && l->parentWidget() && !isHidden());
}

void TXTRichEdit2::SetBounds(int left, int top, int width, int height) {
    setGeometry(left, top, width, height);
    PlaceLabel();  // where it was chosen, whichever side that is
}

void TXTRichEdit2::SetParent(QWidget* parent) {
    setParent(parent);
    if (QLabel* l = FEditLabel.data()) {
        l->setParent(parent);
        PlaceLabel();
    }
    // Changing the parent hides a widget in Qt, so the editor is shown again, and syncLabel then
    // decides about the label.
    if (parent) show();
    syncLabel();
}

bool TXTRichEdit2::event(QEvent* e) {
    // The base class goes first, so that syncLabel reads the new state.
    const bool r = QTextEdit::event(e);
    switch (e->type()) {
    case QEvent::ShowToParent:
    case QEvent::HideToParent:
    case QEvent::EnabledChange:
    case QEvent::LayoutDirectionChange: syncLabel(); break;
    default: break;
    }
    return r;
}

void TXTRichEdit2::moveEvent(QMoveEvent* e) {
    QTextEdit::moveEvent(e);
    PlaceLabel();
}

void TXTRichEdit2::resizeEvent(QResizeEvent* e) {
    QTextEdit::resizeEvent(e);
    PlaceLabel();
}

bool TXTRichEdit2::SetRTFCode(const std::string& str) {
    try {
        QTextDocument loaded;
        if (!rtf::LoadRtf(str, &loaded)) return false;
        // Read into a document of its own first, so that a bad text leaves the content alone.
        if (!rtf::LoadRtf(str, document())) return false;
        setRightToLeft(document());
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

std::string TXTRichEdit2::RTFText() const { return rtf::SaveRtf(document()); }

void TXTRichEdit2::InsertBitmap(const QImage& bmp) {
    QTextDocument pic;
    if (!rtf::LoadRtf(rtf::BitmapToRTF(bmp), &pic)) return;
    // The picture travels as a named resource of its document: hand it over with its format.
    for (QTextBlock b = pic.begin(); b.isValid(); b = b.next())
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat f = it.fragment().charFormat();
            if (!f.isImageFormat()) continue;
            const QTextImageFormat img = f.toImageFormat();
            // The resource goes in before the image format that names it, so the picture can be
            // found as soon as it is laid out.
            document()->addResource(QTextDocument::ImageResource, QUrl(img.name()),
                                    pic.resource(QTextDocument::ImageResource, QUrl(img.name())));
            QTextCursor c = textCursor();
            c.insertImage(img);  // replaces the selection
            setTextCursor(c);
            return;
        }
}

bool TXTRichEdit2::Objectselected() const {
    const QTextCursor c = textCursor();
    if (!c.hasSelection() || c.selectionEnd() - c.selectionStart() != 1) return false;
    QTextCursor probe(document());
    // An embedded picture takes one character, and charFormat describes the character before the
    // cursor: for a selection from 4 to 5 the probe at 5 reads character 4.
    probe.setPosition(c.selectionEnd());
    return probe.charFormat().isImageFormat();
}

void TXTRichEdit2::Clear() {
    clear();
    setRightToLeft(document());
}

}  // namespace qx
