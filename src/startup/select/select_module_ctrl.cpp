/*
 * Holds the rules behind the module choice, apart from any window. LoadModules reads the modules
 * from the question bank, ModuleChosen turns the bank's mode row into a list of papers or paper
 * parameters, and Confirm writes the picked id into the examinee's tactic. The type settled in
 * ModuleChosen is stored in that tactic too, where StuGetPaperType reads it back. Failed reads and
 * missing choices are told through the presenter and returned as false.
 */
#include "startup/select/select_module_ctrl.h"

#include "base/strings.h"
#include "model/config/qx_config.h"
#include "model/contracts/encrypt_factory_intf.h"
#include "model/services/local_param.h"
#include "model/services/message_presenter.h"
#include "model/services/session_state.h"
#include "paperbank/bal_intf.h"
#include "paperbank/data_set.h"

#include <stdexcept>

namespace qx {

TSelectModuleCtrl::TSelectModuleCtrl(TSelectModuleEnv env) : m_env(std::move(env)) {
    // Checked once here, because message and ModuleChosen use the presenter and the draw without
    // testing them again.
    if (!m_env.presenter) throw std::invalid_argument("module choice: the message presenter is required");
    if (!m_env.randomBelow) throw std::invalid_argument("module choice: the random draw is required");
}

void TSelectModuleCtrl::message(const std::string& text) {
    m_env.presenter->ShowMessageBox(text, "提示", TMsgIcon::Information);
}

int TSelectModuleCtrl::StuGetPaperType() const { return m_env.tactic ? m_env.tactic->StuGetPaperType : 0; }

bool TSelectModuleCtrl::LoadModules(const TProgressFunc& progress, std::vector<TSelectItem>& modules) {
    modules.clear();
    auto bal = m_env.getTKBal ? m_env.getTKBal(progress) : nullptr;
    auto ds = bal ? bal->TK_GetModuleList() : nullptr;
    if (!ds) {
        message("获取模块列表失败！");
        return false;
    }
    for (ds->First(); !ds->Eof(); ds->Next())
        modules.push_back(
            {ds->FieldByName("moduletitle").AsString(), ds->FieldByName("moduleid").AsString()});
    return true;
}

bool TSelectModuleCtrl::ModuleChosen(const std::string& moduleId, std::vector<TSelectItem>& items) {
    const std::string& module = moduleId;
    auto bal = m_env.getTKBal ? m_env.getTKBal({}) : nullptr;
    if (!bal) {
        message("获取题库失败！");
        return false;
    }
    auto mode = bal->TK_GetPaperParaToExamOfMode(m_env.chcId);
    if (!mode) {
        message("获取试卷参数失败！");
        return false;
    }
    // No mode row counts as success: items and the stored type stay as they were.
    if (mode->IsEmpty()) return true;
    mode->First();
    int type = mode->FieldByName("getpapertype").AsInteger();
    std::string papers = mode->FieldByName("paper").AsString();
    std::string params = mode->FieldByName("paperparameter").AsString();
    if (m_env.encrypt) {
        const uint8_t code = TQXConfig::EncryTypeNameToCode(m_env.questionEncrypt);
        int32_t err = 0;
        papers = m_env.encrypt->Decrypt(code, papers, m_env.questionBaseKey, err);
        params = m_env.encrypt->Decrypt(code, params, m_env.questionBaseKey, err);
    }
    // The row separates ids with bars and the list queries get commas: "3|5|8" becomes "3,5,8".
    papers = ReplaceAll(papers, "|", ",");
    params = ReplaceAll(params, "|", ",");
    // Types 0 and 1 name their list directly; a higher value leaves it to the draw, where 0 means
    // papers and 1 paper parameters.
    if (type > 1) {
        type = static_cast<int>(m_env.randomBelow(2));
    }
    // The drawn type is stored whatever happens below.
    struct TStore {
        // The destructor does the storing, so it also happens when a list query below throws.
        TStuPaperTactic* t;
        int& type;
        ~TStore() {
            if (t) t->StuGetPaperType = type;
        }
    } store{m_env.tactic, type};
    // Cleared after the failure returns above, so those keep the caller's list; a query that gives
    // no data set leaves it empty and still returns true.
    items.clear();
    if (type == 0) {
        auto ds = bal->TK_GetPaperLst(module, papers);
        if (ds)
            for (ds->First(); !ds->Eof(); ds->Next())
                items.push_back(
                    {ds->FieldByName("papertitle").AsString(), ds->FieldByName("paperid").AsString()});
    } else if (type == 1) {
        auto ds = bal->TK_GetParamrLst(module, params);
        if (ds)
            for (ds->First(); !ds->Eof(); ds->Next())
                items.push_back({ds->FieldByName("paperparametertitle").AsString(),
                                 ds->FieldByName("paperparameterid").AsString()});
    }
    return true;
}

bool TSelectModuleCtrl::Confirm(bool paperMode, std::optional<std::string> paperItemId,
                                std::optional<std::string> moduleId) {
    if (!m_env.tactic) return false;
    if (paperMode) {
        if (!paperItemId) {
            message("请选择试卷！");
            return false;
        }
        // The id stored next is a paper's or a paper parameter's, depending on the type
        // ModuleChosen settled.
        m_env.tactic->StuModeID = "1";
        m_env.tactic->StuPaperID = *paperItemId;
        return true;
    }
    if (!moduleId) {
        message("请选择模块！");
        return false;
    }
    m_env.tactic->StuModeID = "2";
    m_env.tactic->StuPaperID = *moduleId;
    // The draw by module reads StuModule: the chosen module goes there as well.
    m_env.tactic->StuModule = *moduleId;
    return true;
}

}  // namespace qx
