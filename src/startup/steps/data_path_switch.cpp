/*
 * Settles, before anything resumes, which data folder holds an examinee's newest answer records,
 * and brings that work into the folder this start uses. CarryWorkOver builds the places from the
 * configuration and hands them to SettleWork, which finishes interrupted carries, reads both
 * folders, decides, carries, compares and then moves the source aside. The result travels back as
 * two texts: a fault stops the start, while told is shown to the examinee. The order matters,
 * because each step relies on the folders as the step before left them.
 */
#include "startup/steps/data_path_switch.h"

#include "base/durable_file.h"
#include "base/paths.h"
#include "files/answers/answer_records.h"
#include "model/config/qx_config.h"
#include "model/exam/stu_exam_info.h"
#include "model/helpers/examinee_folders.h"
#include "model/services/message_presenter.h"
#include "session/folders/guarded_empty.h"

#include <filesystem>

namespace qx {

namespace {
constexpr const char* kSource = "TGStepCtrl";

// Compares the path texts apart from a trailing delimiter, so "data/" equals "data". Links,
// relative parts and differences of case are not resolved.
bool sameFolder(const std::string& a, const std::string& b) {
    return ExcludeTrailingPathDelimiter(a) == ExcludeTrailingPathDelimiter(b);
}

const char* const kAskInvigilator = "请联系监考人员处理。";

}  // namespace

void TellDataPathSwitch(const TQXConfig* config, const ILogServicePtr& log, IMessagePresenter* presenter) {
    // An empty switch text means there is nothing to tell. Log and presenter are tested
    // separately, so either one may be null and the other still gets the text.
    if (!config) return;
    const std::string text = config->DataPathSwitchText();
    if (text.empty()) return;
    if (log) log->Error(kSource, text);
    if (presenter) presenter->ShowDelayMsg(text, 10, true);
}

// Leaves spareValue and stamp empty; CarryWorkOver sets both before it calls SettleWork.
TWorkPlaces WorkPlacesOf(const TQXConfig& config, const TStuExamInfo& stu, const std::string& recordExt) {
    const TQXConfig::TDataPathSwitch& sw = config.DataPathSwitch();
    TWorkPlaces p;
    p.used = config.ClientDataPath();
    // When the switch record names no configured folder, the folder in use counts as the
    // configured one, which makes "switched" false in SettleWork.
    p.configured = sw.configured.empty() ? p.used : sw.configured;
    p.own = config.OwnDataPath();
    p.cause = sw.cause;
    p.admissionNo = stu.PermitCardID;
    p.studentNo = stu.StundentNo;
    p.recordExt = recordExt;
    return p;
}

namespace {

// A backup folder of that kind and stamp not taken yet ("" when none can be named).
std::string freeBackup(const TExamineeFolders& f, TExamineeFolder kind, const std::string& stamp) {
    std::error_code ec;
    // Up to 99 names are tried: with the stamp "carry" these are "carry", then "carry_2", and so
    // on to "carry_99".
    for (int n = 1; n < 100; ++n) {
        const std::string path = f.Path(kind, n == 1 ? stamp : stamp + "_" + std::to_string(n));
        if (path.empty()) return {};
        if (!std::filesystem::exists(ExcludeTrailingPathDelimiter(path), ec)) return path;
    }
    return {};
}

// The answer records of folder whose digest checks: the ones a carry takes whenever they differ.
std::vector<std::string> checkedRecords(const std::string& folder, const TWorkPlaces& p) {
    // Uses the same tests as NewestRecordIn: a record that is absent, cannot be read within the
    // size limit or fails its digest is left out of the list without a fault. The names returned
    // are those found on disk, whose case may differ from the names looked for.
    std::vector<std::string> names;
    for (const std::string& name : AnswerRecordNames(p.recordExt)) {
        const auto file = FindCaseInsensitive(folder, name);
        std::string bytes;
        if (file && ReadFileBytes(*file, bytes, nullptr, kAnswerRecordMaxBytes) &&
            CheckedRecordHeader(bytes, p.spareValue))
            names.push_back(std::filesystem::path(*file).filename().string());
    }
    return names;
}

}  // namespace

// Each "return fail(...)" ends the work with fault set and told still empty. The source folder is
// moved aside only after both carries have passed, so a start that stops earlier leaves it where
// the next start will look for it.
TSettledWork SettleWork(const TWorkPlaces& p, const ILogServicePtr& log) {
    TSettledWork out;
    // With a path missing, or with both paths naming one folder, there is nothing to choose
    // between. The empty result lets the start go on.
    if (p.configured.empty() || p.own.empty() || p.used.empty() || sameFolder(p.configured, p.own))
        return out;
    const auto folders = [&p](const std::string& data) {
        return TExamineeFolders{.dataFolder = data, .admissionNo = p.admissionNo, .studentNo = p.studentNo};
    };
    const std::string configuredWork = folders(p.configured).Path(TExamineeFolder::Examinee);
    const std::string ownWork = folders(p.own).Path(TExamineeFolder::Examinee);
    if (configuredWork.empty() || ownWork.empty()) return out;
    // Sets the fault in out, logs it and returns a copy, so the caller also sees newest and
    // carried as far as they were known.
    const auto fail = [&](const std::string& text) {
        out.fault = text;
        if (log) log->Error(kSource, text);
        return out;
    };
    // A carry a kill cut short is completed or cleared before anything is read; in the folder not
    // used (it may be the one that cannot be written) a failure is only logged.
    for (const std::string& data : {p.configured, p.own})
        for (TExamineeFolder kind : {TExamineeFolder::Examinee, TExamineeFolder::Data}) {
            const std::string folder = folders(data).Path(kind);
            bool finished = false;
            std::string why;
            // Success covers two cases: a carry was completed just now, or there was none to
            // complete. Only the first is logged.
            if (FinishUnfinishedCarry(folder, &finished, &why)) {
                if (finished && log)
                    log->Error(kSource, "考生作答数据：已补完上次未完成的转移（" + folder + "）");
                continue;
            }
            // The exam goes on from the folder used, so a carry that stays incomplete there stops
            // the start.
            if (sameFolder(data, p.used))
                return fail("考生作答数据在 " + folder + " 的上次转移未完成，也不能补完：" + why + "。" +
                            kAskInvigilator);
            if (log) log->Error(kSource, "考生作答数据在 " + folder + " 的上次转移未完成：" + why);
        }
    // Both results keep the record's bytes in memory. The check after the carry compares against
    // these, not against a second reading of the source.
    const TNewestRecord inConfigured = NewestRecordIn(configuredWork, p.recordExt, p.spareValue);
    const TNewestRecord inOwn = NewestRecordIn(ownWork, p.recordExt, p.spareValue);
    out.newest = DecideNewestWork(inConfigured, inOwn);
    if (out.newest == TNewestWork::Undecided)
        return fail("考生作答数据在 " + configuredWork + " 和 " + ownWork +
                    " 两处不一致，无法判断哪一份最新（" + UndecidedWhy(inConfigured, inOwn) +
                    "），考试不能继续。" + kAskInvigilator);

    // Work in the folder not chosen that is not the chosen one's is named, and stays where it is.
    std::string unused;
    // Example: the own folder is in use with record 9 and the configured one holds record 7. Own
    // is chosen, the bytes differ and the chosen folder is the one used, so the configured folder
    // is named with number 7 as unused. For Same and None nothing is named.
    if (out.newest == TNewestWork::Configured || out.newest == TNewestWork::Own) {
        const bool own = out.newest == TNewestWork::Own;
        const TNewestRecord& chosen = own ? inOwn : inConfigured;
        const TNewestRecord& other = own ? inConfigured : inOwn;
        // The folder used is not named: what the carry replaces there is kept, and the line says where.
        if (HoldsOtherWork(chosen, other) && sameFolder(own ? p.own : p.configured, p.used))
            unused = (own ? configuredWork : ownWork) +
                     (other.readable ? " 另有作答（记录编号" + std::to_string(other.index) + "），未使用"
                                     : " 的作答记录不能通过校验，未使用");
    }

    const bool switched = !sameFolder(p.used, p.configured);
    // The newest work goes to the folder used; without a record on either side, what the configured
    // folder holds follows a switch as it always did.
    std::string source;
    // Same ends in the last branch together with None: after a switch the configured folder is
    // still the source, although the newest records are equal. Without a switch the source stays
    // empty and nothing is carried.
    if (out.newest == TNewestWork::Configured) source = p.configured;
    else if (out.newest == TNewestWork::Own) source = p.own;
    else if (switched) source = p.configured;
    std::vector<std::string> keptAt;
    if (!source.empty() && !sameFolder(source, p.used)) {
        const TNewestRecord& newest = out.newest == TNewestWork::Own ? inOwn : inConfigured;
        // The examinee folder goes first and the data folder second, each with a backup name of
        // its own. A path that comes back empty skips that folder without a fault.
        for (TExamineeFolder kind : {TExamineeFolder::Examinee, TExamineeFolder::Data}) {
            const std::string from = folders(source).Path(kind), to = folders(p.used).Path(kind);
            if (from.empty() || to.empty()) continue;
            // False for the data folder, and also when the chosen folder is the only one with
            // records but none of them passes its check. The carry then gets no list of newest
            // records, and the comparison below is left out.
            const bool records = kind == TExamineeFolder::Examinee && newest.readable;
            TFolderCarry carry{
                .from = from,
                .to = to,
                .backup = freeBackup(folders(p.used),
                                     kind == TExamineeFolder::Examinee ? TExamineeFolder::ExamineeBackup
                                                                       : TExamineeFolder::DataBackup,
                                     p.stamp.empty() ? std::string("carry") : p.stamp),
                .newest = records ? checkedRecords(from, p) : std::vector<std::string>{},
            };
            TFolderCarried carried;
            std::string why;
            if (!CarryFolderOver(carry, carried, &why)) {
                // The cause of the switch belongs in the message only when work is leaving a
                // configured folder that could not be used. A carry back from the own folder gets
                // the shorter wording.
                const std::string fault = sameFolder(source, p.configured) && switched
                                              ? "，该数据目录不能使用（" + p.cause + "），也不能转移到 "
                                              : "，不能转移到 ";
                return fail("考生作答数据在 " + from + fault + to + "：" + why + "。" + kAskInvigilator);
            }
            // The record the resume will read must be the newest one, byte for byte.
            if (records) {
                // The index alone would not do, because two different records can bear the same
                // number; the bytes must match too.
                const TNewestRecord there = NewestRecordIn(to, p.recordExt, p.spareValue);
                if (there.index != newest.index || there.bytes != newest.bytes)
                    return fail("考生作答数据从 " + from + " 转移到 " + to + " 后，最新作答记录不一致（" +
                                std::to_string(newest.index) + "、" + std::to_string(there.index) + "）。" +
                                kAskInvigilator);
            }
            // A carry that moved no file is not logged and adds nothing to the told line.
            if (carried.files > 0) {
                if (!carried.keptAt.empty()) keptAt.push_back(carried.keptAt);
                if (log)
                    log->Error(kSource, "考生作答数据已从 " + from + " 转移到 " + to + "（" +
                                            std::to_string(carried.files) + "个文件，已校验）" +
                                            (carried.keptAt.empty() ? std::string()
                                                                    : "，原有文件保存在 " + carried.keptAt));
                out.carried += carried.files;
            }
        }
    }
    // Work carried whole into the folder used leaves the folder it came from for a dated backup
    // there, so that a later start does not take it for work of its own; where that folder cannot
    // be changed (it may be the one that cannot be used) it stays, and is named while it differs.
    std::string retired;
    // Same and None leave the source where it is. After a switch with equal records, both folders
    // therefore keep their copy.
    if (!source.empty() && !sameFolder(source, p.used) &&
        (out.newest == TNewestWork::Configured || out.newest == TNewestWork::Own))
        for (TExamineeFolder kind : {TExamineeFolder::Examinee, TExamineeFolder::Data}) {
            const std::string from = folders(source).Path(kind);
            std::error_code ec;
            if (from.empty() || !std::filesystem::is_directory(ExcludeTrailingPathDelimiter(from), ec))
                continue;
            const std::string backup =
                freeBackup(folders(source),
                           kind == TExamineeFolder::Examinee ? TExamineeFolder::ExamineeBackup
                                                             : TExamineeFolder::DataBackup,
                           p.stamp.empty() ? std::string("carry") : p.stamp);
            std::string why;
            // The work is already in the folder used and compared, so a failure here is only
            // logged and the start goes on. Only the examinee folder's backup is kept for the told
            // line; the data folder's appears in the log alone.
            if (!backup.empty() && RetireFolder(from, backup, &why)) {
                if (kind == TExamineeFolder::Examinee) retired = backup;
                if (log) log->Error(kSource, "考生作答数据已转移，" + from + " 移至 " + backup);
            } else if (log) {
                log->Error(kSource, "考生作答数据已转移，" + from + " 未能移至备份目录：" + why);
            }
        }
    // An ordinary start ends here: configured folder in use, nothing carried, nothing left unused.
    // told stays empty, so the examinee sees no message.
    if (!switched && out.carried == 0 && unused.empty() && retired.empty()) return out;
    std::string where;
    // Undecided has already returned with a fault, so the default branch stands for None.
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
    for (const std::string& kept : keptAt) out.told += "，原有文件保存在 " + kept;
    if (!retired.empty()) out.told += "，转移来源移至 " + retired;
    if (!unused.empty()) out.told += "；" + unused;
    if (log) log->Error(kSource, out.told);
    return out;
}

std::string CarryWorkOver(const TQXConfig* config, const TStuExamInfo* stu, const std::string& recordExt,
                          const std::string& spareValue, const std::string& stamp, const ILogServicePtr& log,
                          IMessagePresenter* presenter) {
    // Without a configuration or an examinee there are no places to settle, and the empty answer
    // lets the start go on.
    if (!config || !stu) return {};
    TWorkPlaces places = WorkPlacesOf(*config, *stu, recordExt);
    places.spareValue = spareValue;
    places.stamp = stamp;
    const TSettledWork settled = SettleWork(places, log);
    // A fault is not shown here but returned; the exam-room path shows it while signing the
    // examinee out.
    if (settled.fault.empty() && !settled.told.empty() && presenter)
        presenter->ShowDelayMsg(settled.told, 10, true);
    return settled.fault;
}

}  // namespace qx
