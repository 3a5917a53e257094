#pragma once
// Option buttons of choice questions. A vertical single-choice option stays chosen when clicked
// again; the horizontal one (a cancellable option) is cleared by a second click. Neither is
// grouped by Qt: the view keeps one option chosen itself, so restoring never reports.
#include <QCheckBox>
#include <QRadioButton>

namespace qx {

// The size a button of this caption, font and style asks for, shared by every such button: a
// paper holds hundreds of options captioned "A." to "D.", and each button measured its caption
// anew through a full text layout. `own` works the size out when it is not known yet.
QSize SharedOptionSizeHint(const QAbstractButton* b, QSize (*own)(const QAbstractButton*));

class TQXOptionRadio : public QRadioButton {
public:
    explicit TQXOptionRadio(const QString& text, QWidget* parent = nullptr) : QRadioButton(text, parent) {
        setAutoExclusive(false);
    }
    QSize sizeHint() const override { return SharedOptionSizeHint(this, &OwnSizeHint); }

protected:
    void nextCheckState() override { setChecked(true); }

private:
    static QSize OwnSizeHint(const QAbstractButton* b) {
        return static_cast<const TQXOptionRadio*>(b)->QRadioButton::sizeHint();
    }
};

// A second click on the chosen option clears it.
class TQXRadioButton : public QRadioButton {
public:
    explicit TQXRadioButton(const QString& text, QWidget* parent = nullptr) : QRadioButton(text, parent) {
        setAutoExclusive(false);
    }
    QSize sizeHint() const override { return SharedOptionSizeHint(this, &OwnSizeHint); }

protected:
    void nextCheckState() override { setChecked(!isChecked()); }

private:
    static QSize OwnSizeHint(const QAbstractButton* b) {
        return static_cast<const TQXRadioButton*>(b)->QRadioButton::sizeHint();
    }
};

// A multiple-choice option: a check box that shares its size as above.
class TQXOptionCheck : public QCheckBox {
public:
    explicit TQXOptionCheck(const QString& text, QWidget* parent = nullptr) : QCheckBox(text, parent) {}
    QSize sizeHint() const override { return SharedOptionSizeHint(this, &OwnSizeHint); }

private:
    static QSize OwnSizeHint(const QAbstractButton* b) {
        return static_cast<const TQXOptionCheck*>(b)->QCheckBox::sizeHint();
    }
};

}  // namespace qx
