#pragma once
// The authorisation panel of the offline-pack login: the random code of the run, the invigilator's
// four-digit authorisation code and a "确定" label that works as a button.
#include <QLabel>
#include <QLineEdit>
#include <QWidget>

#include <functional>
#include <string>

namespace qx {

class TExamPackAuthPanel : public QWidget {
public:
    explicit TExamPackAuthPanel(const std::string& randomCode, QWidget* parent = nullptr);

    // Called with the entered code on "确定" or Enter.
    std::function<void(const std::string& code)> onConfirm;
    // A click into the code box (the login window's touch keyboard and cream colour).
    std::function<void(QLineEdit*)> onEditClicked;

    void btnAuthClick();

    QLabel* lblRandomCode0 = nullptr;
    QLabel* lblRandomCode = nullptr;
    QLabel* lblAuth = nullptr;
    QLineEdit* edtAuth = nullptr;
    QLabel* btnAuth = nullptr;  // "确定"

    static constexpr uint32_t kHoverColor = 11364115;
    static constexpr uint32_t kNormalColor = 14255387;

protected:
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    void setButtonColor(uint32_t tcolor);
};

}  // namespace qx
