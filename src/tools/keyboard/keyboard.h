#pragma once
// The on-screen keyboard: digits and letters typed with the mouse or a touch screen into one
// edit box. It never takes the focus: the edit keeps it, and each key is delivered to the edit
// as if typed.
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <vector>

class QLineEdit;
class QPushButton;

namespace qx {

class TfrmKeyBoard : public QWidget {
public:
    explicit TfrmKeyBoard(QLineEdit* edit);
    ~TfrmKeyBoard() override;

    // Places the keyboard clear of the edit's box (screenGeometry: the desktop it is shown on)
    // and shows it without activating it.
    void ShowFor(const QRect& screenGeometry);
    // Where a keyboard of that size goes on the screen: below, above, right or left of the box
    // that holds the edit (its fields and buttons), the first that lies on the screen; below the
    // edit where none does.
    static QPoint PlaceClearOf(const QRect& screen, const QWidget* edit, QSize size);
    void CloseKeyboard();
    // Runs once when the keyboard is hidden (the close button, Enter, Escape or its form hiding).
    std::function<void()> OnHidden;

    // The key with that tag: 0-9 digits, 11-36 letters A-Z, 37 Backspace, 38 Caps Lock.
    QPushButton* key(int tag) const;
    QPushButton* closeButton() const { return m_close; }
    // A key's release, as a click delivers it. A key pressed types even where its release is
    // reported off it: a program that holds the pointer on a press (a desktop's grab) lets the
    // release through later with the pointer's new place, after the examinee has moved on.
    void KeyUp(int tag);

    bool bCapsLock = false;
    int isClose = 0;
    bool isMove = false;

protected:
    void paintEvent(QPaintEvent* e) override;
    void changeEvent(QEvent* e) override;
    void hideEvent(QHideEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    void sendChar(QChar c);
    void SetFormActive();
    void keepFocusInEdit();

    QPointer<QLineEdit> m_edit;
    std::vector<QPushButton*> m_keys;  // by tag
    QPushButton* m_close = nullptr;
    QPointer<QPushButton> m_pressed;  // the key under the left button while it is down
    QTimer m_refresh;
    bool m_dragging = false;
    QPoint m_dragOffset;
};

// Shows the keyboard for the edit and returns at once; the keyboard keeps the mouse to itself
// while open. When it is closed the edit's text is set again so that its change handling runs
// once, and the keyboard is freed. False: the OK result, which no key gives, never comes.
// The composition root hands it to the windows as their TKeyboardOpener.
bool ShowModalKeyBoard(QLineEdit* edit);

// The keyboard now shown, nullptr when none.
TfrmKeyBoard* frmKeyBoard();

}  // namespace qx
