/*
 * Opens a paper package layer by layer, each layer supplying what the next one needs. The outer
 * zip yields the descriptor, which names the inner package, its archiver, password and check code;
 * the inner package yields the configuration, which names the database, audio and material
 * packages. UnRarTkdata picks the outer package and chain does the work, ending in UnRarTKSubPack.
 * The descriptor and configuration travel through the session, so they must be stored there before
 * the sub-package steps run. Files whose check code already matches are not extracted again, and
 * failures come back as false with LastError usually telling why.
 */
#include "files/packages/unpack_tkdata.h"

#include "base/convert.h"
#include "base/exception_text.h"
#include "base/paths.h"
#include "base/strings.h"
#include "files/archive/compress_factory.h"
#include "model/config/config_svr_info.h"
#include "model/config/ini_reader_writer.h"
#include "model/config/packet_describe.h"
#include "model/config/tk_config_info.h"
#include "model/helpers/system_helpers.h"
#include "model/material/common_math.h"
#include "model/services/message_presenter.h"
#include "model/services/session_state.h"
#include "platform/platform_log.h"

#include <cstdio>
#include <filesystem>
#include <stdexcept>

namespace qx {
namespace {

constexpr const char* kCaption = "提示";
constexpr const char* kSource = "UnRarTkdata";
constexpr const char* kSourceJT = "UnRarTKSubPack_KYExam_JT";
constexpr const char* kSourceTS = "UnRarTKSubPack_KYExam_TS";
constexpr const char* kSourceZH = "UnRarTKSubPack_KYExam_ZH";

// A path that cannot be examined counts as absent, because the error code overload returns false
// instead of throwing.
bool exists(const std::string& p) {
    std::error_code ec;
    return std::filesystem::exists(p, ec);
}

// The precision pads with zeros to two digits: 1 gives "01", 12 gives "12", and 123 keeps its
// three digits.
std::string packageNumber(int32_t n) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%-2.2d", static_cast<int>(n));
    return buf;
}

}  // namespace

void TRecordingUnpackHost::KillProcess(const std::string& exeName) {
    std::lock_guard<std::mutex> g(m_lock);
    m_calls.push_back("kill " + exeName);
}

void TRecordingUnpackHost::QuitStuExam() {
    std::lock_guard<std::mutex> g(m_lock);
    m_calls.push_back("quit");
}

// Returns a copy made under the lock, so a caller may read it while the worker thread adds further
// requests.
std::vector<std::string> TRecordingUnpackHost::Calls() const {
    std::lock_guard<std::mutex> g(m_lock);
    return m_calls;
}

// The checks look at m_env because env has already been moved from. Host, archiver factory and log
// may be absent; each use of them has its own fallback.
TPackUnCompress::TPackUnCompress(TUnpackEnv env) : m_env(std::move(env)) {
    if (!m_env.session || !m_env.presenter || !m_env.encrypt || !m_env.tempFiles || !m_env.clock ||
        !m_env.compressors)
        throw std::invalid_argument(
            "TPackUnCompress: the session, the message presenter, the cipher service, the temporary "
            "files, the clock and the archivers' record must be given");
}

TSessionState& TPackUnCompress::session() const { return *m_env.session; }

void TPackUnCompress::debug(const std::string& text, const std::string& source) {
    // The chain's outcome does not depend on its log.
    WriteLog(m_env.log, lt_Debug, source, text);
}

// For failures that get no message box from here: only the log and LastError carry them. Callers
// that also want the examinee told call message() themselves or use fail().
void TPackUnCompress::error(const std::string& source, const std::string& text) {
    m_LastError = text;
    WriteLog(m_env.log, lt_Error, source, text);
}

void TPackUnCompress::message(const std::string& text, bool warning) {
    m_env.presenter->ShowMessageBox(text, kCaption, warning ? TMsgIcon::Warning : TMsgIcon::Information);
}

// LastError takes the examinee's text, not the log text. An empty logText leaves out the log line,
// as when the old descriptor cannot be deleted.
void TPackUnCompress::fail(const std::string& messageText, const std::string& logText, bool warning) {
    m_LastError = messageText;
    message(messageText, warning);
    if (!logText.empty()) debug(logText);
}

// The kind comes from a package's INI file and is narrowed to one byte. Without the range test 256
// would wrap to 0 and select a different kind.
std::string TPackUnCompress::checkCode(int kind, const std::string& file) {
    if (kind < 0 || kind > 255) return {};
    int32_t err = 0;
    return m_env.encrypt->GetFileValidateCode(static_cast<uint8_t>(kind), file, err);
}

// Null for a type number without an archiver name. Callers treat null as a package that cannot be
// opened, so each result is tested before use.
std::shared_ptr<IFileCompress> TPackUnCompress::archiverFor(int compressType) {
    const std::string name = CompressTypeToName(compressType);
    if (name.empty()) return nullptr;
    if (m_env.compress) return m_env.compress->CreateIFileCompress(name);
    return TFileCompressFactory().CreateIFileCompress(name);
}

std::string TPackUnCompress::tkName(int32_t nTkId) const {
    if (auto svr = session().g_LocalParam.ConfigSvrInfo()) {
        auto it = svr->m_TkList.find(nTkId);
        if (it != svr->m_TkList.end()) return it->second.TKName;
    }
    return {};
}

// For package 1 this is G_TkTmpDir + "tk/TkData01/". The practice unpacking reports the same path
// as its result folder.
std::string TPackUnCompress::PackageFolder(int32_t nTkId) const {
    return AddDirSuffix(session().G_TkTmpDir) + "tk/TkData" + packageNumber(nTkId) + "/";
}

// Command-line mode wins over strExtPackFileName. Otherwise an empty strExtPackFileName falls back
// to the package list's file name below "tk/".
bool TPackUnCompress::UnRarTkdata(int32_t nTkId, const TProgressFunc& Callback, const std::string& EPaperKey,
                                  const std::string& strExtPackFileName) {
    TSessionState& s = session();
    if (m_env.commandLinePackage) return UnRarTkdata_epaper(nTkId, Callback, EPaperKey);
    std::string outer = strExtPackFileName;
    if (outer.empty()) outer = AddDirSuffix(s.G_TkTmpDir) + "tk/" + tkName(nTkId);
    return chain(nTkId, Callback, EPaperKey, outer, false);
}

// The final true makes the chain ask the host to end the exam-room client when the descriptor
// cannot be extracted; the package-list path passes false.
bool TPackUnCompress::UnRarTkdata_epaper(int32_t nTkId, const TProgressFunc& Callback,
                                         const std::string& EPaperKey) {
    return chain(nTkId, Callback, EPaperKey, session().strLocalTKFileName, true);
}

bool TPackUnCompress::chain(int32_t nTkId, const TProgressFunc& Callback, const std::string& EPaperKey,
                            const std::string& outerPackage, bool killClientOnKeyFailure) {
    m_LastError.clear();
    TSessionState& s = session();
    try {
        debug("UnRarTkdata in ");
        const std::string key = EPaperKey.empty() ? m_env.defaultPaperKey : EPaperKey;
        // The outer layer is opened as zip whatever the descriptor says, since the descriptor is
        // itself inside it. The inner layer's archiver is chosen later from CompressType.
        auto outer = m_env.compress ? m_env.compress->CreateIFileCompress("zip")
                                    : TFileCompressFactory().CreateIFileCompress("zip");
        if (s.G_TkTmpDir.empty() || !outer) {
            error(kSource, "no folder for unpacked packages");
            return false;
        }
        const std::string T = TQXCommonMath::GetTempPath(*m_env.tempFiles, *m_env.clock);
        if (T.empty()) {
            error(kSource, "the temporary folder cannot be made");
            return false;
        }

        const std::string describe = T + "/Describe.ini";
        std::error_code ec;
        // A descriptor left from an earlier package must not be taken for this one's, so the chain
        // stops if the old file cannot be removed.
        if (exists(describe) && !std::filesystem::remove(describe, ec)) {
            fail("删除描述文件失败！", "", false);
            return false;
        }
        // Taking out this one small file first also tries the key, before the whole package is
        // unpacked. A wrong key therefore ends here, and so does a missing or damaged package.
        if (outer->qx_decompress_file(outerPackage, key, T, "Describe.ini", nullptr) != 0) {
            fail("从题库包抽取描述文件失败(ExtPack)！", "从题库包抽取描述文件失败", false);
            if (killClientOnKeyFailure) {
                if (m_env.host) m_env.host->KillProcess(CN_ExamRoomClient);
                else platform::log(lt_Warn, kSource, "no host to end " + std::string(CN_ExamRoomClient));
            }
            return false;
        }

        // Stored in the session because UnRarTKSubPack and the audio steps fetch the inner
        // package's type and password from there, not from their arguments.
        auto desc = std::make_shared<TPacketDescribe>(m_env.encrypt, m_env.log);
        desc->Load(describe, "TKData");
        s.g_LocalParam.SetPackDescribe(desc);
        // A type without an archiver (rar, 7z) cannot be opened: refused like a missing descriptor.
        auto inner = archiverFor(desc->CompressType());
        if (desc->CompressType() == 0 || !inner) {
            fail("电子试卷压缩类型不正确!", "UnRarTkdata out ", true);
            return false;
        }
        // The name is about to be joined to the package folder, so it is tested before that path
        // is used for reading or checking.
        if (!IsPlainName(desc->PackageName())) {
            fail("电子试卷描述文件不正确!", "UnRarTkdata out ", true);
            return false;
        }

        const std::string P = PackageFolder(nTkId);
        const std::string I = P + desc->PackageName();
        // An inner package that is already in place with the right check code skips the outer
        // unpacking altogether, so opening the same package again is cheaper. Otherwise everything
        // is unpacked and the code is compared a second time.
        if (checkCode(desc->VerifyClassify(), I) != desc->VerifyValue()) {
            const std::string name = tkName(nTkId);
            bool unpacked = false;
            // Stops at the first success and gives up after CN_UnpackAttempts failures. A check
            // code that is wrong after a successful unpacking is not tried again.
            for (int attempt = 0; attempt < CN_UnpackAttempts && !unpacked; ++attempt)
                unpacked = outer->qx_decompress_all(outerPackage, key, P, Callback) == 0;
            if (!unpacked) {
                const std::string text = "题库解压失败:tk/" + name;
                fail(text, text, true);
                return false;
            }
            if (checkCode(desc->VerifyClassify(), I) != desc->VerifyValue()) {
                const std::string text = "题库解压后验证失败:tk/" + name + "/" + desc->PackageName();
                fail(text, text, true);
                return false;
            }
        }

        const std::string D = P + "tkdata/";
        std::filesystem::create_directories(D, ec);

        const std::string tkConfig = T + "/TKConfig.ini";
        // With the old copy gone, the exists test below shows that this extraction really wrote
        // the file, beyond the archiver's return value of 0.
        std::filesystem::remove(tkConfig, ec);
        if (inner->qx_decompress_file(I, desc->CompressPass(), T, "TKConfig.ini", Callback) != 0 ||
            !exists(tkConfig)) {
            fail("抽取数据库描述文件失败!", "抽取数据库描述文件失败!", true);
            return false;
        }
        // Must come before the load below: the override replaces the file on disk, and the
        // configuration is then read from the replacement.
        debug_getfile(1, tkConfig);

        auto cfg = std::make_shared<TTkConfigInfo>(m_env.encrypt);
        cfg->load(tkConfig);
        s.g_LocalParam.SetTkConfigInfo(cfg);
        // Reported only once the configuration has come out of the inner package, so the record is
        // not given an archiver that failed to open it.
        m_env.compressors->SetTk(inner);
        TQXCommonMath::DropPackageMaterial();

        // The result is kept rather than returned at once, so that the database override and the
        // closing log line also run after a failure. The override comes after the database's
        // check: copied earlier, a differing database would fail its check code and be extracted
        // over.
        const bool result = UnRarTKSubPack(I, D, Callback);
        if (IsPlainName(cfg->strDBFileName)) debug_getfile(2, D + cfg->strDBFileName);
        debug("UnRarTkdata out ");
        return result;
    } catch (const std::exception& e) {
        // Exceptions from the steps above end here, so callers of the chain see false and
        // LastError instead of a standard exception crossing the worker thread.
        error(kSource, std::string("QXDEBUG: ") + e.what());
        return false;
    }
}

// True when path + name carries the expected check code, extracting it only if it does not
// already. On false, extracted tells the callers which message to show: false means the archiver
// failed each time, true means the file came out but its code is wrong.
bool TPackUnCompress::unpackChecked(IFileCompress& a, const std::string& inner, const std::string& password,
                                    const std::string& path, const std::string& name, int kind,
                                    const std::string& expected, const TProgressFunc& Callback,
                                    bool& extracted) {
    extracted = true;
    if (checkCode(kind, path + name) == expected) return true;
    bool ok = false;
    for (int attempt = 0; attempt < CN_UnpackAttempts && !ok; ++attempt)
        ok = a.qx_decompress_file(inner, password, path, name, Callback) == 0;
    if (!ok) {
        extracted = false;
        return false;
    }
    return checkCode(kind, path + name) == expected;
}

// Needs the descriptor and configuration in the session, as chain leaves them; without them it
// fails with LastError only. The order is database, audio, material, other material, and the first
// failure ends it, leaving earlier files in place.
bool TPackUnCompress::UnRarTKSubPack(const std::string& strTkFileName, const std::string& strPath,
                                     const TProgressFunc& Callback) {
    debug("UnRarTKSubPack in ");
    TSessionState& s = session();
    auto desc = s.g_LocalParam.TKPackDescribe();
    auto cfg = s.g_LocalParam.TkConfigInfo();
    std::shared_ptr<IFileCompress> A = desc ? archiverFor(desc->CompressType()) : nullptr;
    if (!cfg || !A) {
        m_LastError = "no package descriptor or question-bank configuration";
        return false;
    }
    const std::string& pass = desc->CompressPass();
    bool extracted = false;

    const std::string db = strPath + cfg->strDBFileName;
    if (!IsPlainName(cfg->strDBFileName)) {
        fail("题库数据库解压失败:" + db, "题库解压失败:" + db, true);
        return false;
    }
    if (!unpackChecked(*A, strTkFileName, pass, strPath, cfg->strDBFileName, cfg->nVerifyClassify,
                       cfg->strVerifyValue, Callback, extracted)) {
        if (!extracted) fail("题库数据库解压失败:" + db, "题库解压失败:" + db, true);
        else fail("题库数据库解压后验证失败！" + db, "题库数据库解压后验证失败！" + db, true);
        return false;
    }

    // Audio is unpacked only with this module present and a PaperType of 1, 2 or 3; other types
    // pass through with ok still true.
    if (s.bHasKYExamModule) {
        bool ok = true;
        switch (cfg->PaperType) {
        case 1: ok = UnRarTKSubPack_KYExam_JT(strTkFileName, strPath, Callback); break;
        case 2: ok = UnRarTKSubPack_KYExam_TS(strTkFileName, strPath, Callback); break;
        case 3: ok = UnRarTKSubPack_KYExam_ZH(strTkFileName, strPath, Callback); break;
        default: break;
        }
        if (!ok) {
            // The exam cannot go on without its audio; the program around us ends it.
            if (m_env.host) m_env.host->QuitStuExam();
            else platform::log(lt_Error, kSource, "paper audio missing and no host to quit");
            return false;
        }
    }

    // A type number without an archiver name means that the paper has no separate material
    // package, which is no failure.
    if (!CompressTypeToName(cfg->nMaterialCompressType).empty()) {
        const std::string M = strPath + cfg->strMaterialCompressFile;
        auto material = archiverFor(cfg->nMaterialCompressType);
        if (!IsPlainName(cfg->strMaterialCompressFile) || !material) {
            fail("素材包抽取失败！" + M, "素材包抽取失败:" + M, true);
            return false;
        }
        // Two archivers are in play: A takes the material package out of the inner package, while
        // material is the one for opening that package later. It is not opened here, only checked.
        if (!unpackChecked(*A, strTkFileName, pass, strPath, cfg->strMaterialCompressFile,
                           cfg->nMaterialVerifyClassify, cfg->strMaterialVerifyValue, Callback, extracted)) {
            if (!extracted) fail("素材包抽取失败！" + M, "素材包抽取失败:" + M, true);
            else fail("素材包校验失败！" + M, "素材包校验失败:" + M, true);
            return false;
        }
        // Recorded after the check code has matched, so later material operations are not pointed
        // at a package that failed.
        m_env.compressors->SetOperation(material);
    }

    // Same steps as for the material package, with its own type, name and check code, and its
    // archiver recorded separately.
    if (!CompressTypeToName(cfg->nOtherMaterialCompressType).empty()) {
        const std::string O = strPath + cfg->strOtherMaterialCompressFile;
        auto other = archiverFor(cfg->nOtherMaterialCompressType);
        if (!IsPlainName(cfg->strOtherMaterialCompressFile) || !other) {
            fail("其它素材包抽取失败:" + O, "其它素材包抽取失败:" + O, true);
            return false;
        }
        if (!unpackChecked(*A, strTkFileName, pass, strPath, cfg->strOtherMaterialCompressFile,
                           cfg->nOtherMaterialVerifyClassify, cfg->strOtherMaterialVerifyValue, Callback,
                           extracted)) {
            if (!extracted) fail("其它素材包抽取失败:" + O, "其它素材包抽取失败:" + O, true);
            else fail("素材包校验失败！" + O, "素材包校验失败:" + O, true);
            return false;
        }
        m_env.compressors->SetOtherMaterial(other);
    }

    debug("UnRarTKSubPack out ");
    return true;
}

// Extracts the whole "Operation" folder and points the session at the paper's part of it. Unlike
// the database there is no check code, so it is extracted on each call and the archiver's result
// alone decides.
bool TPackUnCompress::audioFolder(const std::string& strTkFileName, const std::string& strPath,
                                  const TProgressFunc& Callback) {
    TSessionState& s = session();
    auto desc = s.g_LocalParam.TKPackDescribe();
    auto cfg = s.g_LocalParam.TkConfigInfo();
    auto A = desc ? archiverFor(desc->CompressType()) : nullptr;
    // An empty paper code is allowed and leaves the path at the "Operation" folder itself; a code
    // that is given becomes a folder name and must be plain.
    bool ok = A && cfg && (cfg->sPaperCode.empty() || IsPlainName(cfg->sPaperCode));
    for (int attempt = 0; ok && attempt < CN_UnpackAttempts; ++attempt) {
        if (A->qx_decompress_directory(strTkFileName, desc->CompressPass(), strPath, "Operation", Callback) ==
            0)
            break;
        // Success leaves the loop by break with ok still true. Only the last try, attempt 4 of 0
        // to 4, turns ok false.
        if (attempt + 1 == CN_UnpackAttempts) ok = false;
    }
    if (!ok) {
        error(kSourceJT, "QXDEBUG: 试卷音频素材目录解压失败");
        message("试卷音频素材目录解压失败", true);
        return false;
    }
    // With paper code "P1" this becomes strPath + "Operation/P1/". cfg is not null here, because
    // ok could not have stayed true without it.
    s.sPaperOperationPath = strPath + "Operation/" + cfg->sPaperCode + "/";
    return true;
}

bool TPackUnCompress::UnRarTKSubPack_KYExam_JT(const std::string& strTkFileName, const std::string& strPath,
                                               const TProgressFunc& Callback) {
    try {
        return audioFolder(strTkFileName, strPath, Callback);
    } catch (const std::exception& e) {
        error(kSourceJT, std::string("QXDEBUG: ") + e.what());
        return false;
    }
}

// Shares the folder extraction of the JT variant. That one already catches standard exceptions, so
// the handler here is left with those of other types.
bool TPackUnCompress::UnRarTKSubPack_KYExam_TS(const std::string& strTkFileName, const std::string& strPath,
                                               const TProgressFunc& Callback) {
    try {
        return UnRarTKSubPack_KYExam_JT(strTkFileName, strPath, Callback);
    } catch (...) {
        error(kSourceTS, "QXDEBUG: " + CurrentExceptionText());
        return false;
    }
}

// This variant needs one audio file named by the configuration instead of a folder. It is
// extracted on each call, with no check code to compare.
bool TPackUnCompress::UnRarTKSubPack_KYExam_ZH(const std::string& strTkFileName, const std::string& strPath,
                                               const TProgressFunc& Callback) {
    try {
        TSessionState& s = session();
        auto desc = s.g_LocalParam.TKPackDescribe();
        auto cfg = s.g_LocalParam.TkConfigInfo();
        auto A = desc ? archiverFor(desc->CompressType()) : nullptr;
        if (!A || !cfg) return false;
        const std::string& name = cfg->PaperMP3FileName;
        if (name.empty()) {
            error(kSourceZH, "QXDEBUG: 没有配置试卷音频文件");
            message("没有配置试卷音频文件", true);
            return false;
        }
        bool ok = false;
        // A name that is not plain skips the extraction and ends in the same message as an
        // archiver failure.
        if (IsPlainName(name))
            for (int attempt = 0; attempt < CN_UnpackAttempts && !ok; ++attempt)
                ok = A->qx_decompress_file(strTkFileName, desc->CompressPass(), strPath, name, Callback) == 0;
        if (!ok) {
            error(kSourceZH, "QXDEBUG: 试卷音频文件解压失败");
            message("试卷音频文件解压失败", true);
            return false;
        }
        s.sPaperMP3File = strPath + name;
        // The archiver can report success without the file being there, so its presence is tested
        // separately; this failure is logged without a message box.
        if (!exists(s.sPaperMP3File)) {
            error(kSourceZH, "QXDEBUG: 试卷音频文件不存在");
            return false;
        }
        return true;
    } catch (const std::exception& e) {
        error(kSourceZH, std::string("QXDEBUG: ") + e.what());
        return false;
    }
}

// Does nothing unless use.ini exists with debug set to 1 and the replacement file is present, so a
// normal run keeps the package's files.
void TPackUnCompress::debug_getfile(int nType, const std::string& sDst) {
    if (m_env.clientTestActive || (nType != 1 && nType != 2)) return;
    const std::string app =
        AddDirSuffix(m_env.appPath.empty() ? session().g_LocalParam.GetAppPath() : m_env.appPath);
    const std::string use = app + "TestCtrlPara/use.ini";
    if (!exists(use)) return;
    TMemIniFile ini(use);
    if (StrToIntDef(Trim(ini.ReadString("test", "debug", "0")), 0) != 1) return;
    // The path setting is joined as plain text and must bring its own final separator: "set1/"
    // with type 1 gives "TestCtrlPara/set1/TKConfig.ini".
    const std::string src = app + "TestCtrlPara/" + FromWinPath(ini.ReadString("test", "path", "")) +
                            (nType == 1 ? "TKConfig.ini" : "QX_STORE");
    if (!exists(src)) return;
    std::error_code ec;
    std::filesystem::copy_file(src, sDst, std::filesystem::copy_options::overwrite_existing, ec);
    // A failed copy is only logged, and the chain carries on.
    if (ec) platform::log(lt_Warn, kSource, "test override not copied: " + ec.message());
}

}  // namespace qx
