#pragma once
// A picture that acts as a button (mark, previous, next, connection, calculator): click, double
// click and pointer enter/leave, and the role of the picture it shows. It takes the keyboard focus
// (Tab), shows it with a frame, and Space or Enter acts as a click.
#include <QLabel>

#include "views/base/pictures.h"

namespace qx {

class TPictureButton : public QLabel {
    Q_OBJECT
public:
    explicit TPictureButton(QWidget* parent = nullptr);

    void SetPicture(TViewPicture p);
    TViewPicture Picture() const { return m_picture; }

signals:
    void clicked();
    void doubleClicked();
    void entered();
    void left();

protected:
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void enterEvent(QEnterEvent* e) override;
    void leaveEvent(QEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;

private:
    TViewPicture m_picture = TViewPicture::img00;
};

}  // namespace qx
