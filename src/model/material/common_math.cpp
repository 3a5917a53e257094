/*
 * Takes the files a question needs out of the current question package and copies them into the
 * examinee's answer folder. SetEnvironment comes first: it stores the services in a process-wide
 * state that also holds the temporary material folder, both under one mutex. A request copies that
 * environment, makes the material folder if none is recorded, picks the archive, extracts the
 * question's folder unless it is already on disk, and copies it on. Extracted folders stay for
 * later requests, so DropPackageMaterial has to run when the package changes.
 */
#include "model/material/common_math.h"

#include "base/clock.h"
#include "base/datetime.h"
#include "base/paths.h"
#include "base/required.h"
#include "base/strings.h"
#include "model/config/packet_describe.h"
#include "model/config/qx_config.h"
#include "model/config/tk_config_info.h"
#include "model/contracts/encrypt_factory_intf.h"
#include "model/exam/stu_exam_info.h"
#include "model/helpers/file_helpers.h"
#include "model/helpers/process_helpers.h"
#include "model/helpers/system_helpers.h"
#include "model/services/local_param.h"
#include "model/services/message_presenter.h"
#include "model/services/session_state.h"
#include "platform/platform_log.h"
#include "platform/process/processes.h"
#include "platform/storage/file_system.h"
#include "platform/storage/temp_files.h"
#include "platform/system/lockdown.h"

#include <array>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <set>
#include <stdexcept>

namespace qx {
namespace {

constexpr const char* kCopyOpSource = "TQXCommonMath.CopyOpResourceFile";
constexpr const char* kCopyCollSource = "TQXCommonMath.CopyCollFiles";
constexpr const char* kCaption = "提示";

// Indexed by operation kind, 0 to 34, so the order must not change. The names are also folder
// names inside the package (see opSubFolder): kind 6 looks for its material under "Word". Kinds 0,
// 28 and 33 have no name of their own.
const std::array<const char*, 35> kOperationNames = {"None",        "C",          "Logo",
                                                     "VF",          "IIS设置题",  "Windows",
                                                     "Word",        "Excel",      "Powerpoint",
                                                     "Access",      "IE",         "TypeD",
                                                     "Outlook",     "Flash",      "Photoshop",
                                                     "Dreamweaver", "Frontpage",  "VB",
                                                     "Java",        "IP设置题",   "Premiere",
                                                     "CoolEditPro", "UpDown",     "IE设置题",
                                                     "OPAll",       "Apply",      "Windows Virtual",
                                                     "Mspaint",     "None",       "wordpad",
                                                     "MailBox",     "ACDSee",     "SndRec",
                                                     "None",        "Fotocanvas3"};

// Kinds whose material is copied into the answer folder (5 and 12 have rules of their own).
const std::set<int> kCopySet = {1,  2,  3,  6,  7,  8,  9,  11, 13, 14, 15, 16, 17,
                                18, 20, 21, 22, 24, 26, 27, 29, 30, 31, 32, 34};
// Kinds whose extraction failure is shown to the user.
const std::set<int> kWarnSet = {6, 7, 8, 9, 13, 14, 15, 16, 17, 18, 20, 21, 24, 26, 27, 29, 30, 31, 32, 34};

// The mutex is not recursive: code holding it must not call env() or ResTempFile(), which lock it
// again.
struct State {
    std::mutex lock;
    TCommonMathEnv env;
    std::string resTempFile;  // R, without a final "/"
};

State& state() {
    static State s;
    return s;
}

// Returns a copy, so a long extraction runs without the lock and keeps the services it started
// with even if the environment is replaced or cleared meanwhile. The objects behind its pointers
// must outlive such a call.
TCommonMathEnv env() {
    std::lock_guard<std::mutex> g(state().lock);
    return state().env;
}

// Both accessors dereference without a check, so environmentSet has to have passed first.
TSessionState& sessionOf(const TCommonMathEnv& e) { return *e.session; }
IMessagePresenter& presenterOf(const TCommonMathEnv& e) { return *e.presenter; }

// SetEnvironment admits only a whole environment: without one there is no examinee to serve.
bool environmentSet(const TCommonMathEnv& e, const char* source) {
    if (e.session && e.presenter) return true;
    platform::log(lt_Warn, source, "no material environment set");
    return false;
}

void debug(const TCommonMathEnv& e, const std::string& source, const std::string& text) {
    if (!e.log) return;
    try {
        e.log->Debug(source, text);
    } catch (const std::exception&) {
        // A log that cannot write must not stop the examinee getting the material.
    }
}

bool exists(const std::string& p) {
    std::error_code ec;
    return std::filesystem::exists(p, ec);
}

bool makeDirs(const std::string& p) {
    std::error_code ec;
    // create_directories returns false for a folder that already exists, so the answer comes from
    // looking at the disk afterwards.
    std::filesystem::create_directories(p, ec);
    return std::filesystem::is_directory(p, ec);
}

// The examinee's folders, by StuDirectoryDisk.
struct Folders {
    bool isVirtual = false;
    std::string clientData;  // ClientDataPath with a final "/"
    std::string stuReal;     // StuRealDir with a final "/"
    std::string no;          // examinee number
    std::string work;        // A as the environment names it; "" when it does not
};

// Without a configuration the real layout with empty base paths results; without examinee
// information the number stays empty. A folder named by the environment takes precedence over both
// layouts.
Folders folders(const TCommonMathEnv& e) {
    Folders f;
    if (e.config) {
        f.isVirtual = e.config->StuDirectoryDisk() == "virtual";
        f.clientData = AddDirSuffix(e.config->ClientDataPath());
        f.stuReal = AddDirSuffix(e.config->StuRealDir());
    }
    TSessionState& s = sessionOf(e);
    if (s.g_StuExamInfo) f.no = s.g_StuExamInfo->StundentNo;
    if (e.workFolder) f.work = ExcludeTrailingPathDelimiter(e.workFolder());
    return f;
}

// The question's folder: the answer folder + the question id.
std::string questionFolder(const Folders& f, const std::string& id) {
    // For examinee "0012" and question "77": a work folder "W" gives "W/77", the virtual layout
    // over "D/" gives "D/0012/0012/77", and the real one over "S/" gives "S/0012/77".
    if (!f.work.empty()) return f.work + "/" + id;
    return f.isVirtual ? f.clientData + f.no + "/" + f.no + "/" + id : f.stuReal + f.no + "/" + id;
}

std::string answerFolder(const Folders& f) {
    // Must choose among the same three cases as questionFolder, since material is copied here
    // while PrepareMaterial and DeleteOpFiles look at the question's folder below it.
    if (!f.work.empty()) return f.work;
    return f.isVirtual ? f.clientData + f.no + "/" + f.no : f.stuReal + f.no;
}

bool holdsFiles(const std::string& folder) {
    std::error_code ec;
    // One entry of any sort is enough, a subfolder included. A folder that cannot be read yields
    // the end iterator and so counts as empty.
    return std::filesystem::is_directory(folder, ec) &&
           std::filesystem::directory_iterator(folder, ec) != std::filesystem::directory_iterator();
}

std::string packageNumber(int n) {
    char buf[16];
    // At least two digits, zero-filled: 3 gives "03", 12 gives "12" and 123 gives "123".
    std::snprintf(buf, sizeof buf, "%-2.2d", n);
    return buf;
}

// Where a question's material comes from: the material package or the question-bank package.
struct Source {
    std::shared_ptr<IFileCompress> archiver;
    std::string archive, password;
    std::string prefix;  // folder of the material inside the archive
    std::string out;     // O, without a final "/"
};

// Both branches put a question at the same place on disk. For kind 6 and question "77", a separate
// material archive extracts "Word/77" into R/operation, and the question-bank package extracts
// "operation/Word/77" into R; either way it ends at R/operation/Word/77, which is what lets
// DropPackageMaterial clear both by one path.
Source materialSource(const TCommonMathEnv& e, const std::string& R) {
    TSessionState& s = sessionOf(e);
    std::string pkgDir =
        AddDirSuffix(s.G_TkTmpDir) + "tk/TkData" + packageNumber(s.g_LocalParam.SvrTKNum()) + "/";
    const auto& tk = s.g_LocalParam.TkConfigInfo();
    const auto& desc = s.g_LocalParam.TKPackDescribe();
    Source src;
    if (tk && tk->nMaterialCompressType != 0) {
        src.archiver = e.compressors->Operation();
        src.archive = pkgDir + "tkdata/" + tk->strMaterialCompressFile;
        src.password = tk->strMeterialCompressPass;
        src.out = R + "/operation";
    } else {
        src.archiver = e.compressors->Tk();
        // Without a package description the archive name stays empty, and provide then extracts
        // nothing.
        if (desc) {
            src.archive = pkgDir + desc->PackageName();
            src.password = desc->CompressPass();
        }
        src.prefix = "operation/";
        src.out = R;
    }
    return src;
}

// F as it lies on disk (the archive may spell folder names in another case).
std::string existing(const std::string& out, const std::string& sub) {
    std::string p = ResolveCaseInsensitive(out, sub);
    return exists(p) ? p : std::string{};
}

// Extracts folder sub of the source into its output folder unless it is there already; the
// folder on disk, or "" when it is still missing.
std::string provide(const Source& src, const std::string& sub) {
    std::string f = existing(src.out, sub);
    // Judged by the folder's presence alone: nothing here tells which package it came from, which
    // is why material of an earlier package has to be dropped beforehand.
    if (!f.empty()) return f;
    // A missing archiver (no package unpacked, or a kind without one) extracts nothing.
    if (src.archiver && !src.archive.empty())
        (void)src.archiver->qx_decompress_directory(src.archive, src.password, src.out, sub,
                                                    nullptr);  // checked on disk below
    return existing(src.out, sub);
}

std::string digestOf(const TCommonMathEnv& e, const std::string& file) {
    IEncryptFactory* f = e.encrypt;
    if (!f) {
        platform::log(lt_Error, kCopyOpSource, "no cipher service for the digest of " + file);
        return {};
    }
    // A failed digest comes back as "", which the caller must not treat as a match.
    int32_t err = 0;
    std::string d = f->GetFileValidateCode(CN_Validate_MD5, file, err);
    return err == 0 ? UpperCase(d) : std::string{};
}

// The mail set-up after the mail material was copied.
void setUpMail(const TCommonMathEnv& e, const Folders& f, const std::string& id) {
    // With client data "D/", examinee "0012" and question "77", home is "D/0012" and the copied
    // material is looked for in "D/0012/0012/77".
    const std::string home = f.clientData + f.no;
    const std::string question = home + "/" + f.no + "/" + id;
    if (exists(question + "/mail")) {
        // The mail folder goes up beside the answer folder. A failed move is logged and the set-up
        // goes on.
        makeDirs(home + "/mail");
        if (!DoMoveDir(*e.fileSystem, question + "/mail", home + "/mail"))
            platform::log(lt_Warn, kCopyOpSource, "mail folder not moved: " + question + "/mail");
    }
    const std::string program = question + "/" + CN_MailServerProgram;
    // Material without the program ends the set-up here, before the Outlook settings are touched.
    if (!exists(program)) return;
    // Done before the file is replaced, and also when the new one is then not started, so no
    // earlier instance is meant to run on.
    KillProcess(Required(e.processes, "the material's processes"),
                Required(e.lockDown, "the material's lock-down"), CN_MailServerProgram);
    const std::string placed = home + "/" + CN_MailServerProgram;
    if (!MoveFile(*e.fileSystem, program, home + "/"))
        platform::log(lt_Warn, kCopyOpSource,
                      "mail server program not moved; the digest decides on " + placed);
    std::error_code ec;
    // Takes away a copy that a failed move left in the question's folder; an error here is
    // ignored.
    std::filesystem::remove(program, ec);
    SetOutLookInfo(home);
    // Taken from the file at its final place, the one that would be started, so a file left there
    // by an earlier question is judged too when the move failed.
    const std::string digest = digestOf(e, placed);
    bool trusted = false;
    // The comparison ignores case. An empty list or an empty digest matches nothing, and the
    // program is then not started.
    for (const std::string& t : e.trustedMailServerMD5)
        if (!digest.empty() && SameText(t, digest)) trusted = true;
    if (!trusted) {
        debug(e, kCopyOpSource, " 邮件服务程序未启动（不在信任列表）：" + placed);
        platform::log(lt_Warn, kCopyOpSource,
                      "mail server program from the package not started (digest not trusted): " + placed);
        return;
    }
    // A failed start only leaves a debug line; CopyOpResourceFile reports success all the same,
    // because the material itself was copied.
    std::string why;
    auto pid = e.processes->Start({placed}, home, &why);
    if (pid) e.processes->Detach(*pid);
    else debug(e, kCopyOpSource, " 邮件服务程序启动失败：" + why);
}

// The question's folder inside a package, below the source's prefix.
std::string opSubFolder(const std::string& id, TOperationKind kind) {
    // Kind 5 lies directly under the prefix ("77"), other kinds below their name ("Word/77").
    // ForShow is false so that kind 22 gives the folder name "UpDown" and not the text meant for
    // display.
    return kind == 5 ? id : GetOperationName(kind, false) + "/" + id;
}

}  // namespace

std::string GetOperationName(int iId, bool ForShow) {
    TCommonMathEnv e = env();
    debug(e, "", "GetOperationName in ,nId=" + std::to_string(iId));
    // Stays for 0, negative and too large kinds. ForShow changes the result for kind 22 alone.
    std::string name = "None";
    if (iId == 22 && ForShow) name = "上传下载题";
    else if (iId >= 1 && iId < static_cast<int>(kOperationNames.size()))
        name = kOperationNames[static_cast<size_t>(iId)];
    debug(e, "", "GetOperationName out ");
    return name;
}

// Checks everything before storing, so a refused environment leaves the previous one in force. The
// configuration, log, cipher service, lock-down, work folder and digest list are not required
// here; code using them has to allow for their absence.
void TQXCommonMath::SetEnvironment(TCommonMathEnv value) {
    const auto refuse = [](const char* what) {
        throw std::invalid_argument(std::string("material environment: no ") + what + " given");
    };
    if (!value.session) refuse("session");
    if (!value.presenter) refuse("message presenter");
    if (!value.tempFiles) refuse("temporary files");
    if (!value.clock) refuse("clock");
    if (!value.processes) refuse("processes");
    if (!value.fileSystem) refuse("file system");
    if (!value.compressors) refuse("material archivers");
    std::lock_guard<std::mutex> g(state().lock);
    state().env = std::move(value);
}

// Leaves the material folder recorded. ClearResourceFiles needs the file system from the
// environment, so call it before this if the folder is to be deleted.
void TQXCommonMath::ClearEnvironment() {
    std::lock_guard<std::mutex> g(state().lock);
    state().env = TCommonMathEnv{};
}

TCommonMathEnv TQXCommonMath::Environment() { return env(); }

// Empties the material folder but keeps it recorded, so the next package extracts into the same
// place. The path is copied out first so that deleting runs without the lock.
void TQXCommonMath::DropPackageMaterial() {
    std::string R;
    {
        std::lock_guard<std::mutex> g(state().lock);
        R = state().resTempFile;
    }
    if (R.empty()) return;
    // Material of the previous package must not stand in for this package's.
    platform::IFileSystem* fs = env().fileSystem;
    if (!fs) {
        // Nothing to delete it with: a fresh folder is made for the new package instead.
        {
            std::lock_guard<std::mutex> g(state().lock);
            // The lock was released in between, so the path is forgotten only if no other thread
            // has recorded a new folder since.
            if (state().resTempFile == R) state().resTempFile.clear();
        }
        platform::log(lt_Warn, "TQXCommonMath.DropPackageMaterial",
                      "no environment: material folder left: " + R);
        return;
    }
    Deltree(*fs, R + "/operation", false, false);
    DoRemoveDir(*fs, R + "/Colligate");
}

// Holds the lock throughout, so two threads asking at once get one folder. A recorded folder that
// has vanished from disk is replaced by a new one.
bool TQXCommonMath::GetTempDirectory(platform::ITempFiles& tempFiles, IClock& clock) {
    std::lock_guard<std::mutex> g(state().lock);
    if (!state().resTempFile.empty() && exists(state().resTempFile)) return true;
    // Dated, for whoever looks into the temporary folder.
    auto dir = tempFiles.MakeTempDir("qxres" + FormatDateTime("yyyymmdd", clock.Now()) + "_");
    if (!dir) {
        state().resTempFile.clear();
        platform::log(lt_Error, "GetTempDirectory", "the material folder cannot be made");
        return false;
    }
    std::string R = ExcludeTrailingPathDelimiter(*dir);
    if (!makeDirs(R + "/operation")) return false;
    // Recorded only once its "operation" subfolder exists, as a separate material archive is
    // extracted into that.
    state().resTempFile = R;
    return true;
}

std::string TQXCommonMath::GetTempPath(platform::ITempFiles& tempFiles, IClock& clock) {
    if (!GetTempDirectory(tempFiles, clock)) return {};
    return ResTempFile();
}

void TQXCommonMath::ClearResourceFiles() {
    std::string R;
    {
        std::lock_guard<std::mutex> g(state().lock);
        // Taking the path out under the lock means that one caller deletes the folder, while a
        // request arriving meanwhile finds none recorded and makes its own. The path is forgotten
        // even when there is no file system to delete with.
        R.swap(state().resTempFile);
    }
    if (R.empty()) return;
    if (platform::IFileSystem* fs = env().fileSystem) Deltree(*fs, R, true, false);
    else
        platform::log(lt_Warn, "TQXCommonMath.ClearResourceFiles",
                      "no environment: material folder left: " + R);
}

std::string TQXCommonMath::ResTempFile() {
    std::lock_guard<std::mutex> g(state().lock);
    return state().resTempFile;
}

bool TQXCommonMath::CopyOpResourceFile(const std::string& iOpId, TOperationKind iOpType, std::string& error,
                                       bool ShowWarn) {
    const TCommonMathEnv e = env();
    debug(e, kCopyOpSource, " in ");
    error.clear();
    if (!environmentSet(e, kCopyOpSource)) return false;
    // The id becomes part of the paths created and copied below, so it is checked before any
    // folder is named.
    if (!IsPlainName(iOpId)) {
        debug(e, kCopyOpSource, " 试题编号不合法： '" + iOpId + "'");
        return false;
    }
    const Folders f = folders(e);
    // Made before the package is looked at, so the folder exists even when the call fails later.
    // PrepareMaterial is not misled by it, since an empty folder does not count as holding work.
    makeDirs(questionFolder(f, iOpId));

    const auto& desc = sessionOf(e).g_LocalParam.TKPackDescribe();
    // No package description, or compression type 0, ends the call without a message or a debug
    // line.
    if (!desc || desc->CompressType() == 0) return false;

    try {
        if (ResTempFile().empty() && !GetTempDirectory(*e.tempFiles, *e.clock)) return false;
        const Source src = materialSource(e, ResTempFile());
        const std::string S = src.prefix + opSubFolder(iOpId, iOpType);
        const std::string F = provide(src, S);
        if (F.empty()) {
            debug(e, kCopyOpSource, " 子目录抽取失败，子目录： '" + S + "'");
            // Some kinds fail quietly even with ShowWarn: kind 1 is copied like the others but is
            // not in kWarnSet, so it leaves only the debug line.
            if (ShowWarn && kWarnSet.count(iOpType))
                presenterOf(e).ShowMessageBox("抽取素材失败！", kCaption, TMsgIcon::Information);
            return false;
        }
        const std::string A = answerFolder(f);
        // Creates the answer folder as well when it is missing, so the copies below have a target.
        makeDirs(A + "/SaveAs");

        if (iOpType == 12) {
            if (!CopyDirectory(*e.fileSystem, F, A)) {
                presenterOf(e).ShowMessageBox("复制素材失败！", kCaption, TMsgIcon::Information);
                return false;
            }
            // Must follow the copy, as it moves files out of the question's copied folder. Its own
            // failures do not change the result.
            setUpMail(e, f, iOpId);
            return true;
        }
        // Gives back the result of the copy without any message or debug line on failure.
        if (iOpType == 5) return exists(F) && CopyDirectory(*e.fileSystem, F, A);
        if (kCopySet.count(iOpType)) {
            if (!CopyDirectory(*e.fileSystem, F, A)) {
                debug(e, kCopyOpSource, "复制素材失败，src:[" + F + "],dst:[" + A + "]");
                if (ShowWarn)
                    presenterOf(e).ShowMessageBox("复制素材失败！", kCaption, TMsgIcon::Information);
                return false;
            }
            return true;
        }
        // Kinds outside the copy set, such as 4 or 23, end here: their material lies ready in the
        // material folder, nothing is copied to the examinee, and that counts as success.
        debug(e, kCopyOpSource, " out ");
        return true;
    } catch (const std::exception& ex) {
        debug(e, kCopyOpSource, std::string(" 从操作题素材文件夹拷贝失败,Exception: ") + ex.what());
        debug(e, kCopyOpSource, " out ");
        return false;
    }
}

// The counterpart of CopyOpResourceFile for "Colligate" material. It shows no message box;
// failures are told by the result and the debug log. Once the environment is accepted there is one
// way out, so the closing debug line is written after a caught exception too.
bool TQXCommonMath::CopyCollFiles(const std::string& iQnum) {
    const TCommonMathEnv e = env();
    debug(e, kCopyCollSource, " in ");
    if (!environmentSet(e, kCopyCollSource)) return false;
    bool result = false;
    try {
        if (!IsPlainName(iQnum)) {
            debug(e, kCopyCollSource, " 试题编号不合法： '" + iQnum + "'");
        } else if (!ResTempFile().empty() || GetTempDirectory(*e.tempFiles, *e.clock)) {
            const Source src = materialSource(e, ResTempFile());
            // For question "9" this is "operation/Colligate/9" in the question-bank package and
            // "Colligate/9" in a separate material archive.
            const std::string S = src.prefix + "Colligate/" + iQnum;
            const std::string F = provide(src, S);
            if (F.empty()) {
                debug(e, kCopyCollSource, " 解压后素材目录不存在， " + src.out + "/" + S);
            } else {
                const Folders f = folders(e);
                const std::string target = answerFolder(f) + "/Colligate";
                // Made first so that every question lands in its own folder below it.
                makeDirs(target);
                result = CopyDirectory(*e.fileSystem, F, target);
                if (!result) debug(e, kCopyCollSource, " 复制素材目录失败，src: " + F + ",dst:" + target);
            }
        }
    } catch (const std::exception& ex) {
        debug(e, kCopyCollSource, std::string(" exception: ") + ex.what());
        result = false;
    }
    debug(e, kCopyCollSource, " out ");
    return result;
}

bool TQXCommonMath::PrepareMaterial(const std::string& id, int questionType, TOperationKind opType,
                                    bool hasMaterial) {
    // Types 5 and 6 use operation material, 7 and 8 use "Colligate" material if they have it. Any
    // other question needs nothing and succeeds at once, before the id or the environment is
    // checked.
    const bool operation = questionType == 5 || questionType == 6;
    if (!operation && !((questionType == 7 || questionType == 8) && hasMaterial)) return true;
    if (!IsPlainName(id)) return false;
    const TCommonMathEnv e = env();
    if (!environmentSet(e, kCopyOpSource)) return false;
    const Folders f = folders(e);
    const std::string target = operation ? questionFolder(f, id) : answerFolder(f) + "/Colligate/" + id;
    // A missing or empty folder is filled by a normal copy with warnings off. DeleteOpFiles leaves
    // just such an empty folder, so the next call here copies the material afresh.
    if (!holdsFiles(target)) {
        std::string error;
        return operation ? CopyOpResourceFile(id, opType, error, false) : CopyCollFiles(id);
    }
    // The examinee's folder already holds work: only the material folder is filled, for a redo.
    try {
        if (operation) {
            const auto& desc = sessionOf(e).g_LocalParam.TKPackDescribe();
            if (!desc || desc->CompressType() == 0) return false;
        }
        if (ResTempFile().empty() && !GetTempDirectory(*e.tempFiles, *e.clock)) return false;
        const Source src = materialSource(e, ResTempFile());
        // Succeeds when the question's folder is in the material folder, whether it was there
        // before or has just been extracted; the examinee's files are not touched.
        return !provide(src, src.prefix + (operation ? opSubFolder(id, opType) : "Colligate/" + id)).empty();
    } catch (const std::exception& ex) {
        debug(e, kCopyOpSource, std::string(" 抽取素材失败,Exception: ") + ex.what());
        return false;
    }
}

bool TQXCommonMath::DeleteOpFiles(const std::string& iOpId, TOperationKind) {
    try {
        // Checked before the path is built, because what that path names is then removed.
        if (!IsPlainName(iOpId)) return false;
        const TCommonMathEnv e = env();
        if (!environmentSet(e, "TQXCommonMath.DeleteOpFiles")) return false;
        const std::string q = questionFolder(folders(e), iOpId);
        if (!DoRemoveDir(*e.fileSystem, q)) return false;
        // The folder is made again empty, and True needs both steps to succeed. The extracted
        // material stays, so a later copy can do without the archive.
        return makeDirs(q);
    } catch (const std::exception&) {
        return false;
    }
}

bool TQXCommonMath::DeleteCollFiles(const std::string& iOpId) {
    try {
        if (!IsPlainName(iOpId)) return false;
        const TCommonMathEnv e = env();
        if (!environmentSet(e, "TQXCommonMath.DeleteCollFiles")) return false;
        // Unlike DeleteOpFiles, this does not make the folder again; CopyCollFiles creates the
        // "Colligate" folder above it before copying.
        return DoRemoveDir(*e.fileSystem, answerFolder(folders(e)) + "/Colligate/" + iOpId);
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace qx
