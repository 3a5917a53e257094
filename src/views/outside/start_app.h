#pragma once
// TStartApp: starts the outside program of an operation question. By the question's operation
// kind it prepares the examinee's material folder and opens it with the desktop, starts the
// office or paint program on the question's document, the listed program with its JSON command
// line, the browser or the mail server program. Programs come from the program list and the
// starter's settings (TStartAppSupport), else the desktop's default application; every start is
// an argument vector, and names that come from the package or the examinee must stay inside the
// material folder.
#include "model/config/config_svr_info.h"
#include "model/contracts/builder_interfaces.h"
#include "views/outside/start_app_support.h"

#include <functional>
#include <memory>
#include <string>

namespace qx {

class IMessagePresenter;

struct TStartAppDeps {
    platform::IProcesses* processes = nullptr;  // required (not owned)
    // A message box to the examinee (text, caption); without one, the message boxes' (then
    // required, not owned).
    std::function<void(const std::string& text, const std::string& caption)> showMessage;
    IMessagePresenter* messages = nullptr;
    // Runs fn after ms milliseconds on this thread; default: a single-shot timer.
    std::function<void(int ms, std::function<void()> fn)> later;
};

class TStartApp : public TStartAppBase {
public:
    // Throws std::invalid_argument without the process service or a way to show a message.
    explicit TStartApp(TStartAppDeps deps);
    ~TStartApp() override;

    void SetWorkDir(const std::string& AppDir, const std::string& StuDir,
                    const std::string& stuRootPath) override;
    // Always false, as callers expect: the outcome shows as the program or as a message.
    bool StartApp(TOperationQuestion* quest, TStuExamInfo* stuinfo) override;
    void Set_Log(ILogServicePtr value) override { m_sup.G_Log = std::move(value); }
    std::shared_ptr<IBAL> Get_Bal() override { return m_Bal; }
    void Set_Bal(std::shared_ptr<IBAL> value) override { m_Bal = std::move(value); }
    TQXConfig* Get_QXConfig() override { return m_sup.G_QXConfig; }
    void Set_QXConfig(TQXConfig* value) override { m_sup.G_QXConfig = value; }
    TDB_TableInfo* Get_DB_TableInfo() override { return m_DBTableInfo; }
    void Set_DB_TableInfo(TDB_TableInfo* value) override { m_DBTableInfo = value; }
    void Set_TK_DATA_Info(const TTKData& value) override { m_TkDataInfo = value; }
    void Set_Encrypt(std::shared_ptr<IEncryptFactory> value) override;
    // Drops the proxy of later starts.
    void ExitApp() override;

    // The program text of an operation kind: a fixed word, a program path or name, or empty.
    std::string GetOpPathByOpId(int OpType);
    // Opens the question's document (its name deciphered from the bank's step parameters).
    void OpenSpecialOp(TOperationQuestion* quest, const std::string& appPath,
                       const std::string& materialPath);
    // The paint program on filesPath, then its watcher once it runs (checked every 500 ms, 10 times).
    void OpenMsPaint(const std::string& filesPath, const std::string& ansFilesPath,
                     TOperationQuestion* question);
    // The listed program's command-line text (JSON) for a question.
    static std::string VirtualParams(int OpType, const std::string& appDir, const std::string& materialFolder,
                                     const std::string& questionId, const std::string& studentNo, int opTime);

    TStartAppSupport& Support() { return m_sup; }
    const std::string& AppDir() const { return m_AppDir; }
    const std::string& StuDir() const { return m_StuDir; }

private:
    void commonStart(const std::string& program);
    void virtualStart(const std::string& program, TOperationQuestion* quest, TStuExamInfo* stuinfo);
    void imageEditor(const std::string& program, const std::string& historyFile);
    // Opens a folder or file with the desktop's default application.
    bool openWithDesktop(const std::string& path);
    bool startMaximised(const std::string& program, const std::vector<std::string>& args);
    void message(const std::string& text, const std::string& caption);

    TStartAppDeps m_d;
    TStartAppSupport m_sup;
    std::string m_AppDir, m_StuDir, m_StuRootPath;
    std::shared_ptr<IBAL> m_Bal;
    TDB_TableInfo* m_DBTableInfo = nullptr;
    std::shared_ptr<IEncryptFactory> m_Encrypt;
    TTKData m_TkDataInfo;
    std::shared_ptr<bool> m_alive;  // pending paint checks end with the starter
};

// Lets a container make the starter under the class name "TStartApp" (interface "IStartApp"),
// over the given processes and message boxes (not owned; they outlive the registration).
void RegisterStartAppClass(platform::IProcesses& processes, IMessagePresenter& messages);

}  // namespace qx
