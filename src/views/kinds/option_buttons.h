#pragma once
// Option buttons of choice questions. A vertical single-choice option stays chosen when clicked
// again; the horizontal one (a cancellable option) is cleared by a second click. Neither is
// grouped by Qt: the view keeps one option chosen itself, so restoring never reports.
#include <QCheckBox>
#include <QRadioButton>

namespace qx {

class TQXOptionRadio : public QRadioButton {
public:
    explicit TQXOptionRadio(const QString& text, QWidget* parent = nullptr) : QRadioButton(text, parent) {
        setAutoExclusive(false);
    }

protected:
    void nextCheckState() override { setChecked(true); }
};

// A second click on the chosen option clears it.
class TQXRadioButton : public QRadioButton {
public:
    explicit TQXRadioButton(const QString& text, QWidget* parent = nullptr) : QRadioButton(text, parent) {
        setAutoExclusive(false);
    }

protected:
    void nextCheckState() override { setChecked(!isChecked()); }
};

}  // namespace qx
