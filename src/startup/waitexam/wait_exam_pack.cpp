#include "startup/waitexam/wait_exam_ctrl.h"
// The offline exam pack's subjects: the pack moved to the examinee's subject, and the time left
// in the examinee's answer records.

#include "base/convert.h"
#include "base/required.h"
#include "base/strings.h"
#include "files/results/stu_rlt_file_verify.h"
#include "model/exam/stu_exam_info.h"
#include "model/services/exam_pack_record.h"
#include "startup/waitexam/qtx_left_time.h"

#include <string>

namespace qx {

namespace {
constexpr const char* kSrc = "TWaitExamCtrl";
}  // namespace

TExamPackRecord& TWaitExamCtrl::Pack() const { return Required(m_env.examPack, "TWaitExamEnv.examPack"); }

int TWaitExamCtrl::packCurrentOrder() const { return StrToIntDef(Trim(Pack().CurOrderID), 0); }

bool TWaitExamCtrl::movePackTo(int order) {
    TExamPackRecord& pack = Pack();
    const std::string text = std::to_string(order);
    const auto& ids = pack.OrderIDList;
    size_t index = ids.size();
    for (size_t i = 0; i < ids.size(); ++i)
        if (Trim(ids[i]) == text) {
            index = i;
            break;
        }
    if (index >= ids.size()) return false;
    const auto entry = [index](const std::vector<std::string>& list) {
        return index < list.size() ? list[index] : std::string();
    };
    pack.CurOrderID = text;
    pack.CurIndex = static_cast<int>(index);
    pack.CurIndexText = std::to_string(pack.CurIndex);
    Stu().OrderID = PaperInfo.OrderID > 0 ? PaperInfo.OrderID : order;
    pack.TKFileName = entry(pack.TKFileNameList);
    pack.ModuleID = entry(pack.ModuleIDList);
    pack.ModuleName = entry(pack.ModuleNameList);
    WriteLog(m_env.log, lt_Debug, kSrc, "离线考试包转到考生作答的科目：" + text);
    if (m_env.examPackMoved) m_env.examPackMoved(pack);
    return true;
}

int TWaitExamCtrl::qtxLeftTime() {
    if (m_env.qtxLeftTime) return m_env.qtxLeftTime();
    if (!m_env.config) return -1;
    const std::string folder = examineeFolder();
    if (folder.empty()) return -1;
    // The records are named by the extension the run's checker lists them with.
    return QX_QtxLeftTime(folder, m_env.ResultChecker().Settings().QuestFileExt, m_env.Link().SpareValue(),
                          m_env.log);
}

}  // namespace qx
