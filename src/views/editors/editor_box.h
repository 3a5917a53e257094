#pragma once
// An empty answer editor's stand-in. A long paper holds a hundred or more editors, each a text
// view with its scroll bars and document; until the examinee uses one, a box that looks exactly
// like the empty editor stands in its place (it paints a picture of a real empty editor of its
// size, made once per size). The first use makes the real editors: a click (passed on to the
// editor), the keyboard focus (Tab passes it on as into the editor), or the pointer coming over
// it (so hover looks and tool tips are the editor's own). The box is a text field to
// accessibility, as the editor is.
#include <QPixmap>
#include <QRect>
#include <QWidget>

#include <functional>

namespace qx {

class TEditorBox : public QWidget {
    Q_OBJECT
public:
    // sample makes a real empty editor as a child of the given parent (it is shown to nobody:
    // only its picture is taken); use makes the real editors in place of the box and returns the
    // widget standing where this box stands (nullptr when none was made).
    TEditorBox(QString kind, std::function<QWidget*(QWidget* parent)> sample, std::function<QWidget*()> use,
               QWidget* parent = nullptr);

    // Makes the real editors now (once); the widget now standing in the box's place.
    QWidget* Use();
    bool Used() const { return m_used; }
    // Where the editor's text area lies in the box (the whole box for a bare text field; below
    // the tool bar for a written answer): what accessibility reports as the text field.
    QRect TextRect();

protected:
    bool event(QEvent* e) override;
    void paintEvent(QPaintEvent* e) override;

private:
    struct TPicture {
        QPixmap picture;
        QRect text;
    };
    // The picture of an empty editor of this box's size and looks (made once per size).
    const TPicture& Picture();

    QString m_kind;
    std::function<QWidget*(QWidget*)> m_sample;
    std::function<QWidget*()> m_use;
    QWidget* m_real = nullptr;
    bool m_used = false;
};

}  // namespace qx
