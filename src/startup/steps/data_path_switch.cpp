#include "startup/steps/data_path_switch.h"

#include "base/durable_file.h"
#include "base/paths.h"
#include "files/answers/answer_result.h"
#include "model/config/qx_config.h"
#include "model/exam/stu_exam_info.h"
#include "model/helpers/examinee_folders.h"
#include "model/services/message_presenter.h"
#include "session/folders/guarded_empty.h"

namespace qx {

namespace {
constexpr const char* kSource = "TGStepCtrl";

bool sameFolder(const std::string& a, const std::string& b) {
    return ExcludeTrailingPathDelimiter(a) == ExcludeTrailingPathDelimiter(b);
}

const char* const kAskInvigilator = "请联系监考人员处理。";

// Puts each answer record of from into to where to holds other bytes: the records of the newest
// work replace older ones even when a file time says otherwise (a copy's time is when it was
// copied). False with the reason in why.
bool putRecords(const std::string& from, const std::string& to, const std::string& ext, std::string& why,
                int& put) {
    for (const std::string& name : AnswerRecordNames(ext)) {
        const auto source = FindCaseInsensitive(from, name);
        if (!source) continue;
        std::string bytes, there;
        if (!ReadFileBytes(*source, bytes, &why, kAnswerRecordMaxBytes)) return false;
        const std::string target = ResolveCaseInsensitive(to, name);
        if (ReadFileBytes(target, there, nullptr, kAnswerRecordMaxBytes) && there == bytes) continue;
        if (!WriteFileDurable(target, bytes, &why)) return false;
        if (!ReadFileBytes(target, there, &why, kAnswerRecordMaxBytes) || there != bytes) {
            why = target + " 与 " + *source + " 不一致";
            return false;
        }
        ++put;
    }
    return true;
}
}  // namespace

void TellDataPathSwitch(const TQXConfig* config, const ILogServicePtr& log, IMessagePresenter* presenter) {
    if (!config) return;
    const std::string text = config->DataPathSwitchText();
    if (text.empty()) return;
    if (log) log->Error(kSource, text);
    if (presenter) presenter->ShowDelayMsg(text, 10, true);
}

TWorkPlaces WorkPlacesOf(const TQXConfig& config, const TStuExamInfo& stu, const std::string& recordExt) {
    const TQXConfig::TDataPathSwitch& sw = config.DataPathSwitch();
    TWorkPlaces p;
    p.used = config.ClientDataPath();
    p.configured = sw.configured.empty() ? p.used : sw.configured;
    p.own = config.OwnDataPath();
    p.cause = sw.cause;
    p.admissionNo = stu.PermitCardID;
    p.studentNo = stu.StundentNo;
    p.recordExt = recordExt;
    return p;
}

TSettledWork SettleWork(const TWorkPlaces& p, const ILogServicePtr& log) {
    TSettledWork out;
    if (p.configured.empty() || p.own.empty() || p.used.empty() || sameFolder(p.configured, p.own))
        return out;
    const auto folders = [&p](const std::string& data) {
        return TExamineeFolders{.dataFolder = data, .admissionNo = p.admissionNo, .studentNo = p.studentNo};
    };
    const std::string configuredWork = folders(p.configured).Path(TExamineeFolder::Examinee);
    const std::string ownWork = folders(p.own).Path(TExamineeFolder::Examinee);
    if (configuredWork.empty() || ownWork.empty()) return out;
    const TNewestRecord inConfigured = NewestRecordIn(configuredWork, p.recordExt);
    const TNewestRecord inOwn = NewestRecordIn(ownWork, p.recordExt);
    out.newest = DecideNewestWork(inConfigured, inOwn);
    const auto fail = [&](const std::string& text) {
        out.fault = text;
        if (log) log->Error(kSource, text);
        return out;
    };
    if (out.newest == TNewestWork::Undecided)
        return fail("考生作答数据在 " + configuredWork + " 和 " + ownWork +
                    " 两处不一致，无法判断哪一份最新（" + UndecidedWhy(inConfigured, inOwn) +
                    "），考试不能继续。" + kAskInvigilator);

    const bool switched = !sameFolder(p.used, p.configured);
    // The newest work goes to the folder used; without a record on either side, what the configured
    // folder holds follows a switch as it always did.
    std::string source;
    if (out.newest == TNewestWork::Configured) source = p.configured;
    else if (out.newest == TNewestWork::Own) source = p.own;
    else if (switched) source = p.configured;
    if (!source.empty() && !sameFolder(source, p.used)) {
        const TNewestRecord& newest = out.newest == TNewestWork::Own ? inOwn : inConfigured;
        for (TExamineeFolder kind : {TExamineeFolder::Examinee, TExamineeFolder::Data}) {
            const std::string from = folders(source).Path(kind), to = folders(p.used).Path(kind);
            if (from.empty() || to.empty()) continue;
            std::string why;
            int carried = 0;
            if (!CarryFolderOver(from, to, &why, &carried)) {
                const std::string fault = sameFolder(source, p.configured) && switched
                                              ? "，该数据目录不能使用（" + p.cause + "），也不能转移到 "
                                              : "，不能转移到 ";
                return fail("考生作答数据在 " + from + fault + to + "：" + why + "。" + kAskInvigilator);
            }
            // The record the resume will read must be the newest one, byte for byte.
            if (kind == TExamineeFolder::Examinee && newest.readable) {
                if (!putRecords(from, to, p.recordExt, why, carried))
                    return fail("考生作答数据在 " + from + "，不能转移到 " + to + "：" + why + "。" +
                                kAskInvigilator);
                const TNewestRecord there = NewestRecordIn(to, p.recordExt);
                if (there.index != newest.index || there.bytes != newest.bytes)
                    return fail("考生作答数据从 " + from + " 转移到 " + to + " 后，最新作答记录不一致（" +
                                std::to_string(newest.index) + "、" + std::to_string(there.index) + "）。" +
                                kAskInvigilator);
            }
            if (carried > 0) {
                if (log)
                    log->Error(kSource, "考生作答数据已从 " + from + " 转移到 " + to + "（" +
                                            std::to_string(carried) + "个文件，已校验）");
                out.carried += carried;
            }
        }
    }
    if (!switched && out.carried == 0) return out;
    std::string where;
    switch (out.newest) {
    case TNewestWork::Configured: where = "最新作答在 " + configuredWork; break;
    case TNewestWork::Own: where = "最新作答在 " + ownWork; break;
    case TNewestWork::Same: where = "两处作答相同"; break;
    default: where = "尚无作答记录"; break;
    }
    out.told = "考生作答数据：使用数据目录 " + p.used + "，" + where + "，" +
               (out.carried > 0 ? "已从 " + source + " 转移" + std::to_string(out.carried) + "个文件到 " +
                                      p.used + "（已校验）"
                                : std::string("无需转移"));
    if (log) log->Error(kSource, out.told);
    return out;
}

std::string CarryWorkOver(const TQXConfig* config, const TStuExamInfo* stu, const std::string& recordExt,
                          const ILogServicePtr& log, IMessagePresenter* presenter) {
    if (!config || !stu) return {};
    const TSettledWork settled = SettleWork(WorkPlacesOf(*config, *stu, recordExt), log);
    if (settled.fault.empty() && !settled.told.empty() && presenter)
        presenter->ShowDelayMsg(settled.told, 10, true);
    return settled.fault;
}

}  // namespace qx
