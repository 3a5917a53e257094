#pragma once
// The exam-rules viewer: a small stay-on-top window in the bottom right corner with one tab per
// rules page. The page list comes from the exam-affairs database (table tExamFile); without it
// the default page beside the program is shown.
#include "model/services/log_service.h"
#include "richtext/qt/rules_page.h"
#include "session/assembly/exam_session_roles.h"

#include <QLabel>
#include <QRect>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace qx {

struct TProtocolPage {
    std::string file;   // name inside the page folder
    std::string title;  // tab title
};

class IBAL;
class TSessionState;
class TRunRules;

// What the run gives the viewer; every part is required.
struct TProtocolEnv {
    TSessionState* session = nullptr;  // required: the run's way, the version and the test switch
    // The page list in table order; nullopt when it could not be read (the run reads tExamFile
    // through the exam-affairs access object).
    std::function<std::optional<std::vector<TProtocolPage>>()> readPages;
    std::string pageFolder;  // with a final "/": <client data>/KW/KWData/kwdata/
    std::string appPath;     // folder of "ProtocolDef.mht": the program folder
    // Message boxes (caption "提示").
    std::function<void(const std::string& text)> showBox;
    ILogServicePtr log;  // the run's log
    // The part of the screen's area the window may cover (the exam window's room between its
    // header and bottom bar); the whole area when not given.
    std::function<QRect(const QRect& area)> toolBand;
};

// The list as the exam-affairs database (kwBal, may throw or give none) gives it; nullopt when
// there is no database access (the reason logged; showBox only outside the practice path) or no rows.
std::optional<std::vector<TProtocolPage>> QX_ReadExamFileTable(
    const TSessionState& ss, const TRunRules& way, const std::function<std::shared_ptr<IBAL>()>& kwBal,
    const ILogServicePtr& log, const std::function<void(const std::string&)>& showBox);

class TfrmProtocol : public QWidget {
public:
    explicit TfrmProtocol(QWidget* parent = nullptr, TProtocolEnv env = {});
    // Loads the pages (once); the number of tabs.
    int ShowStuProtocol();
    bool LoadDefaultPro();

    bool FInited = false;
    TRulesPages* pgInsr;
    QLabel* footer;
    std::vector<std::string> FileFactName1, FileTitle1;

protected:
    void showEvent(QShowEvent* e) override;
    bool event(QEvent* e) override;

private:
    TProtocolEnv m_env;
};

// The viewer of a run: made hidden on first use with the environment the run gives then; shown
// and raised with AShow.
class TProtocolViewer : public IRulesViewer {
public:
    explicit TProtocolViewer(std::function<TProtocolEnv()> makeEnv);
    ~TProtocolViewer() override;
    TProtocolViewer(const TProtocolViewer&) = delete;
    TProtocolViewer& operator=(const TProtocolViewer&) = delete;

    void ProtocolExecute(bool AShow) override;
    void ProtocolClose() override;
    TfrmProtocol* frmProtocol() const { return m_window.get(); }

private:
    std::function<TProtocolEnv()> m_makeEnv;
    std::unique_ptr<TfrmProtocol> m_window;
};

}  // namespace qx
