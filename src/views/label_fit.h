#pragma once
#include <QLabel>

namespace qx {

// Shrinks a label's font point by point (not below minPoints) until its text fits the label's
// width. A label whose font starts at or below minPoints keeps its size.
void QX_AdjustLabelFontSize(QLabel* aLabel, int minPoints = 7);

// A plain-text label that never shows a line cut at its edge: a line wider than the label is
// drawn elided ("…"), the whole text goes to the tooltip, and the accessible name is what the
// examinee reads on the screen. text() stays the whole text; SetFullText sets it (a text set with
// setText is elided when the label next paints). With word wrap on, or SetWrapBeforeEliding and a
// line too wide, a text whose wrapped lines fit the label's height is shown whole.
class TElidedLabel : public QLabel {
public:
    explicit TElidedLabel(QWidget* parent = nullptr) : QLabel(parent) {}
    explicit TElidedLabel(const QString& text, QWidget* parent = nullptr) : QLabel(text, parent) {}

    // Sets the text and elides it again; use it in place of setText.
    void SetFullText(const QString& text);
    // Elides the text again for the current font and width (after a font change by hand).
    void Refit();
    // Word wrap is switched on only while a line is too wide for the label (a title on one line
    // while it fits, else on as many lines as the label's height holds, else elided).
    void SetWrapBeforeEliding(bool on);
    bool Elided() const { return m_elided; }
    // The text as drawn: the whole text, or its lines elided.
    const QString& Shown() const { return m_shown; }

protected:
    void resizeEvent(QResizeEvent* e) override;
    void changeEvent(QEvent* e) override;
    void paintEvent(QPaintEvent* e) override;

private:
    QString wrappedLines(const QString& text, int width) const;

    QString m_from;  // the text the elision was made from
    QString m_shown;
    bool m_elided = false;
    bool m_wrapFirst = false;
};

}  // namespace qx
