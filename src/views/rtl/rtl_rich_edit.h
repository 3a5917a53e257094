#pragma once
// TXTRichEdit2: a rich-text editor laid out right to left, for the question text of Arabic
// modules, with a caption label bound to it. The label lives beside the editor in the same
// parent, follows its visibility, enabled state and direction, and is placed by position and
// spacing whenever the editor moves or is resized.
#include <QLabel>
#include <QPointer>
#include <QTextEdit>

#include <string>

class QImage;

namespace qx {

class TXTRichEdit2 : public QTextEdit {
public:
    enum class TLabelPosition { lpAbove, lpBelow, lpLeft, lpRight };

    explicit TXTRichEdit2(QWidget* parent = nullptr);
    ~TXTRichEdit2() override;

    // nullptr once the label has been destroyed elsewhere.
    QLabel* EditLabel() const { return FEditLabel.data(); }
    TLabelPosition LabelPosition() const { return FLabelPosition; }
    void SetLabelPosition(TLabelPosition value);
    int LabelSpacing() const { return FLabelSpacing; }
    void SetLabelSpacing(int value);
    bool LabelVisible() const { return FLabelVisible; }
    void SetLabelVisible(bool value);

    // Loads RTF through the rich-text layer; false (content unchanged) when it cannot be read.
    bool SetRTFCode(const std::string& str);
    // The content as RTF.
    std::string RTFText() const;
    // Replaces the selection by the picture (its RTF picture group, read back through the
    // rich-text layer).
    void InsertBitmap(const QImage& bmp);
    // True when the selection is exactly one embedded picture.
    bool Objectselected() const;
    void Clear();

    void SetBounds(int left, int top, int width, int height);
    // The label moves to the same parent and is shown with the editor.
    void SetParent(QWidget* parent);
    // Puts the label where LabelPosition says (nothing when it is gone).
    void PlaceLabel();

protected:
    bool event(QEvent* e) override;
    void moveEvent(QMoveEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    void syncLabel();

    QPointer<QLabel> FEditLabel;
    TLabelPosition FLabelPosition = TLabelPosition::lpRight;
    int FLabelSpacing = 3;
    bool FLabelVisible = true;
};

}  // namespace qx
