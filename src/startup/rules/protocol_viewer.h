#pragma once
// The exam-rules viewer: a small stay-on-top window in the bottom right corner with one tab per
// rules page. The page list comes from the exam-affairs database (table tExamFile); without it
// the default page beside the program is shown.
#include "model/services/log_service.h"
#include "richtext/qt/rules_page.h"

#include <QLabel>
#include <QWidget>

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace qx {

struct TProtocolPage {
    std::string file;   // name inside the page folder
    std::string title;  // tab title
};

struct TProtocolEnv {
    // The page list in table order; nullopt when it could not be read. Default: tExamFile through
    // the exam-affairs access object.
    std::function<std::optional<std::vector<TProtocolPage>>()> readPages;
    std::string pageFolder;  // with a final "/"; default: <client data>/KW/KWData/kwdata/
    std::string appPath;     // folder of "ProtocolDef.mht"; default: the program folder
    // Message boxes (caption "提示"); default: the message presenter.
    std::function<void(const std::string& text)> showBox;
    ILogServicePtr log;
};

// The list as the exam-affairs database gives it; nullopt when there is no database access (the
// reason logged; a box only outside the practice path) or no rows.
std::optional<std::vector<TProtocolPage>> QX_ReadExamFileTable(const ILogServicePtr& log);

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

// The viewer of the run, made hidden on first use; shown and raised with AShow.
void ProtocolExecute(bool AShow, const ILogServicePtr& log);
void ProtocolClose();
TfrmProtocol* frmProtocol();

}  // namespace qx
