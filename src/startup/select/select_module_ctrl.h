#pragma once
// The rules of the module choice: the module list of the question bank, the papers or paper
// parameters offered for a module by the bank's mode row, and what confirming stores in the
// examinee's paper tactic.
#include "model/contracts/progress.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qx {

class IBAL;
class IEncryptFactory;
class IMessagePresenter;
class TStuPaperTactic;

// One entry of a list: its title and its id as the bank writes it ("01" keeps its zero).
struct TSelectItem {
    std::string title;
    std::string id;
};

struct TSelectModuleEnv {
    std::function<std::shared_ptr<IBAL>(const TProgressFunc& progress)> getTKBal;
    std::shared_ptr<IEncryptFactory> encrypt;
    std::string questionEncrypt;  // the question bank's cipher name and key for the mode row
    std::string questionBaseKey;
    int chcId = 0;  // session id (does not filter the mode row)
    TStuPaperTactic* tactic = nullptr;
    IMessagePresenter* presenter = nullptr;           // required
    std::function<uint32_t(uint32_t n)> randomBelow;  // required: the draw between the two lists
};

class TSelectModuleCtrl {
public:
    // Throws std::invalid_argument without a presenter or a random draw.
    explicit TSelectModuleCtrl(TSelectModuleEnv env);

    // The bank's modules; false (after "获取模块列表失败！") when the list cannot be read.
    bool LoadModules(const TProgressFunc& progress, std::vector<TSelectItem>& modules);
    // The papers (type 0) or paper parameters (type 1) offered for the module; false with its
    // message when the bank or the mode row cannot be read (the list is then left as it was).
    bool ModuleChosen(const std::string& moduleId, std::vector<TSelectItem>& items);
    // Confirming: paper mode needs a list item, module mode a module; true when the tactic was
    // stored and the window may close.
    bool Confirm(bool paperMode, std::optional<std::string> paperItemId, std::optional<std::string> moduleId);

    int StuGetPaperType() const;

private:
    void message(const std::string& text);
    TSelectModuleEnv m_env;
};

}  // namespace qx
