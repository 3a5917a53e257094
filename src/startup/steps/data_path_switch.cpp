#include "startup/steps/data_path_switch.h"

#include "model/config/qx_config.h"
#include "model/exam/stu_exam_info.h"
#include "model/helpers/examinee_folders.h"
#include "model/services/message_presenter.h"
#include "session/folders/guarded_empty.h"

namespace qx {

namespace {
constexpr const char* kSource = "TGStepCtrl";
}

void TellDataPathSwitch(const TQXConfig* config, const ILogServicePtr& log, IMessagePresenter* presenter) {
    if (!config) return;
    const std::string text = config->DataPathSwitchText();
    if (text.empty()) return;
    if (log) log->Error(kSource, text);
    if (presenter) presenter->ShowDelayMsg(text, 10, true);
}

std::string CarryWorkOver(const TQXConfig* config, const TStuExamInfo* stu, const ILogServicePtr& log) {
    if (!config || !stu) return {};
    const TQXConfig::TDataPathSwitch& sw = config->DataPathSwitch();
    const std::string used = config->ClientDataPath();
    if (sw.configured.empty() || used.empty() || used == sw.configured) return {};
    const TExamineeFolders from{
        .dataFolder = sw.configured, .admissionNo = stu->PermitCardID, .studentNo = stu->StundentNo};
    TExamineeFolders to = from;
    to.dataFolder = used;
    for (TExamineeFolder kind : {TExamineeFolder::Examinee, TExamineeFolder::Data}) {
        const std::string source = from.Path(kind), target = to.Path(kind);
        if (source.empty() || target.empty()) continue;
        std::string why;
        int carried = 0;
        if (!CarryFolderOver(source, target, &why, &carried)) {
            const std::string text = "考生作答数据在 " + source + "，该数据目录不能使用（" + sw.cause +
                                     "），也不能转移到 " + target + "：" + why + "。请联系监考人员处理。";
            if (log) log->Error(kSource, text);
            return text;
        }
        if (carried > 0 && log)
            log->Error(kSource, "考生作答数据已从 " + source + " 转移到 " + target + "（" +
                                    std::to_string(carried) + "个文件，已校验）");
    }
    return {};
}

}  // namespace qx
