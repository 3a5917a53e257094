#pragma once
// The stand-alone add-time and rollback windows of the offline exam pack: with no invigilator
// machine, an administrator enters the seconds, a reason and the administrator password on the
// examinee's machine; a confirmed request is stored in the pack record for the main window.
#include "model/services/log_service.h"

#include <QDialog>

#include <functional>
#include <string>

class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTextEdit;

namespace qx {

struct TExamPackRecord;
class IMessagePresenter;

enum class TSingleExamKind { AddTime, Rollback };

// The fixed switches of the stand-alone windows.
inline constexpr bool qx_bSingleExamAuthUseAdminPwd = true;
inline constexpr bool qx_bSingleExamAuthUseRandomCode = false;

// The confirmation's checks in their order: the message to show and the field to focus
// (0 seconds, 1 reason, 2 code), or focus -1 when the request may be stored.
struct TSingleExamCheck {
    std::string message;
    int focus = -1;
};
TSingleExamCheck QX_SingleExamCheck(TSingleExamKind kind, const std::string& secondsText,
                                    const std::string& reason, const std::string& code,
                                    const std::string& expectedCode);

class TfrmSingleExamRequest : public QDialog {
public:
    // presenter: the refusals, shown for some seconds; randomString: the random code of each
    // request (decimal digits of the given length; required).
    TfrmSingleExamRequest(TSingleExamKind kind, TExamPackRecord& pack, IMessagePresenter& presenter,
                          std::function<std::string(int length)> randomString, QWidget* parent = nullptr);

    // Shows the window modally for the examinee; true when the administrator confirmed (the
    // seconds are then in seAddTime). examLengthMinutes caps the seconds.
    bool QX_Show(const std::string& permitCardId, int examLengthMinutes, const ILogServicePtr& log);

    std::function<std::string(int length)> randomString;

    TSingleExamKind Kind() const { return m_kind; }
    const std::string& PermitCardId() const { return qx_sPermitcardID; }

    QLabel* lblTitle = nullptr;
    QPushButton* btnClose = nullptr;
    QSpinBox* seAddTime = nullptr;
    QTextEdit* mmoReason = nullptr;
    QLineEdit* edtCode = nullptr;
    QLabel* lblRandomCode0 = nullptr;
    QLabel* lblRandomCode = nullptr;
    QPushButton* btnOK = nullptr;

    // The confirmation (btnOK's click); also called by tests.
    void btnOKClick();

protected:
    void showEvent(QShowEvent* e) override;

private:
    std::string expectedCode() const;

    TSingleExamKind m_kind;
    TExamPackRecord& m_pack;
    IMessagePresenter& m_presenter;
    std::string qx_sPermitcardID;
};

class TfrmSingleExamAddTime : public TfrmSingleExamRequest {
public:
    TfrmSingleExamAddTime(TExamPackRecord& pack, IMessagePresenter& presenter,
                          std::function<std::string(int length)> randomString, QWidget* parent = nullptr)
        : TfrmSingleExamRequest(TSingleExamKind::AddTime, pack, presenter, std::move(randomString), parent) {}
};

class TfrmSingleExamRollback : public TfrmSingleExamRequest {
public:
    TfrmSingleExamRollback(TExamPackRecord& pack, IMessagePresenter& presenter,
                           std::function<std::string(int length)> randomString, QWidget* parent = nullptr)
        : TfrmSingleExamRequest(TSingleExamKind::Rollback, pack, presenter, std::move(randomString), parent) {
    }
};

}  // namespace qx
