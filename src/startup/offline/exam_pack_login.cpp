/*
 * Takes an examinee from an authorisation code to a filled session, using the packs beside the
 * program. The constructor draws the random code, AuthClick() keeps the packs that match the code
 * given for it, and Login() searches that kept list, so it finds no pack until AuthClick() has
 * succeeded. Login() fills the shared TExamPack record and the caller's TStuExamInfo in steps,
 * each relying on the ones before. Refusals go through refuse(), which shows the text and gives
 * false.
 */
#include "startup/offline/exam_pack_login.h"

#include "base/convert.h"
#include "base/paths.h"
#include "base/strings.h"
#include "model/config/ini_reader_writer.h"
#include "model/exam/stu_exam_info.h"
#include "model/material/common_math.h"
#include "model/services/session_state.h"
#include "startup/offline/exam_pack_files.h"

#include <algorithm>
#include <filesystem>
#include <stdexcept>

namespace qx {

namespace fs = std::filesystem;

namespace {
int IndexOf(const std::vector<std::string>& list, const std::string& value) {
    auto it = std::find(list.begin(), list.end(), value);
    return it == list.end() ? -1 : static_cast<int>(it - list.begin());
}
// Any index is allowed, including the -1 of IndexOf(); outside the list the result is empty text.
// This matters because the pack's comma lists can have different lengths.
std::string At(const std::vector<std::string>& list, int i) {
    return i >= 0 && i < static_cast<int>(list.size()) ? list[static_cast<size_t>(i)] : std::string();
}
}  // namespace

TExamPackLogin::TExamPackLogin(TExamPackLoginDeps deps, TExamPack& pack)
    : m_deps(std::move(deps)), m_pack(pack) {
    // The function is called right here and again in Login(), so an empty one is rejected at
    // construction.
    if (!m_deps.randomString) throw std::invalid_argument("exam pack login: the random code is required");
    m_pack.randomcode = m_deps.randomString(4);
}

bool TExamPackLogin::refuse(const std::string& text) {
    if (m_deps.showMsg) m_deps.showMsg(text, 6);
    return false;
}

// One code can unlock several packs, namely those sharing the exam code it was made for. When
// nothing matches, m_packs keeps the result of an earlier successful call.
bool TExamPackLogin::AuthClick(const std::string& code) {
    TExamPackFiles& files = *m_deps.files;
    std::vector<std::string> list;
    EnumFileList(files.Settings().appPath, kExamPackExt, list, false);
    if (list.empty()) return refuse("找不到单机作答包");
    std::vector<std::string> ok;
    // Walked backwards, so Login() tries the pack that sorts last by name first.
    for (auto it = list.rbegin(); it != list.rend(); ++it)
        if (files.QX_ExamPack_CheckFileSign(*it, code, m_pack.randomcode)) ok.push_back(*it);
    if (ok.empty()) return refuse("授权码不正确");
    m_packs = std::move(ok);
    m_pack.AuthCode = code;
    return true;
}

// Pack-wide values come from "ExamPack.ini", personal ones from the examinee's own ini, both from
// section "data". Problems reach Login() as exceptions, not through the return value.
bool TExamPackLogin::readPack(const std::string& adm) {
    TExamPackFiles& files = *m_deps.files;
    TMemIniFile packIni(JoinPath(m_packPath, "ExamPack.ini"));
    TMemIniFile stuIni(JoinPath(m_packPath, adm + ".ini"));
    auto S = [](const TMemIniFile& f, const char* key, const char* def = "") {
        return f.ReadString("data", key, def);
    };
    // The default applies to a missing key and also to text that is not a number, because the key
    // is read with an empty default first.
    auto I = [&](const TMemIniFile& f, const char* key, int def) {
        return StrToIntDef(Trim(S(f, key)), def);
    };

    TExamPack& p = m_pack;
    p.task = S(packIni, "task");
    p.chcid = I(packIni, "chcid", 0);
    p.kmcount = I(packIni, "kmcount", 2);
    p.module = S(packIni, "module");
    p.deltime = I(packIni, "deltime", 0);
    p.authcode = S(packIni, "authcode");
    const std::string admin = S(packIni, "adminpwd");
    // The default password stands in when the key is empty or missing. A value that fails to
    // decipher becomes empty text instead.
    p.adminpwd = admin.empty() ? files.Settings().defaultAdminPwd : files.DecipherValue(admin);
    p.reexam = StrToBoolDef(S(packIni, "reexam"), false);
    p.examcode = S(packIni, "examcode");

    p.ExamLength = I(stuIni, "ExamLength", 60);
    p.KChID = S(stuIni, "KChID");
    p.KcID = I(stuIni, "KcID", 1);
    p.StuName = S(stuIni, "StuName");
    p.Sex = S(stuIni, "Sex");
    p.certificateName = S(stuIni, "certificateName");
    p.certificateNo = S(stuIni, "certificateNo");
    p.TKFileName = S(stuIni, "TKFileName");
    p.TKKey = S(stuIni, "TKKey");
    p.questconfuse = I(stuIni, "questconfuse", 1);
    p.previewmode = I(stuIni, "previewmode", 0);
    p.examtype = I(stuIni, "examtype", 0);
    p.examtype2 = S(stuIni, "examtype2", "2");
    p.ModuleID = S(stuIni, "ModuleID");
    p.ModuleName = S(stuIni, "ModuleName");
    p.ExamProject = S(stuIni, "ExamProject");
    p.BeiKaoFactor = S(stuIni, "BeiKaoFactor");
    p.OrderID = S(stuIni, "OrderID", "1");
    p.OrderID2 = S(stuIni, "OrderID2", "0");
    p.Paper = S(stuIni, "Paper", "0");
    p.PaperOrderID = I(stuIni, "PaperOrderID", 0);
    p.ExamMode = I(stuIni, "ExamMode", 1);
    p.ExamPack = I(stuIni, "ExamPack", 0);
    return true;
}

// The steps depend on their order: the pack folder must be known before the record can be read,
// and the record before the certificate number can be compared. stu is changed along the way, so
// its contents count only when the result is true; certNoIn is replaced at the very end.
bool TExamPackLogin::Login(const std::string& permitCardIdIn, std::string& certNoIn, TStuExamInfo& stu) {
    TExamPackFiles& files = *m_deps.files;
    const std::string adm = Trim(permitCardIdIn);
    const std::string certNo = Trim(certNoIn);
    // The admission number names the examinee's files in the pack.
    if (!IsPlainName(adm)) return refuse("离线考试包中没有" + adm + "考生");

    // 1. The examinee's pack: known from the register, or extracted now.
    std::string packFile;
    bool resumed = false;
    for (const auto& f : m_packs) {
        if (!fs::exists(f)) continue;
        // A registered examinee is not extracted again. If the pack's folder has gone since, the
        // "ExamPack.ini" check below refuses the login.
        if (files.QX_ExamPack_CheckStudent(f, adm)) {
            packFile = f;
            resumed = fs::exists(JoinPath(files.PackFolder(f), adm + ".stu"));
            break;
        }
        // False covers both a failed extraction and a pack without this examinee; either way the
        // next pack is tried.
        if (files.QX_ExamPack_ExtractStudent(f, adm, resumed)) {
            // The result is not needed: without the register entry, the next login extracts again
            // and finds the folder already there.
            files.QX_ExamPack_WriteStudent(f, adm);
            packFile = f;
            break;
        }
    }
    if (packFile.empty()) return refuse("找不到考生的离线考试包");

    // 2.-4. The pack's structure, the exam-affairs data and the examinee's file.
    m_packPath = files.PackFolder(packFile);
    if (!fs::exists(JoinPath(m_packPath, "ExamPack.ini"))) return refuse("离线考试包结构不正确");
    // Set after success, so a failed unpack is tried again at the next login while later logins
    // skip it.
    if (!m_kwUnpacked) {
        if (m_deps.unpackExamAffairs && !m_deps.unpackExamAffairs()) return refuse("解压考务包失败");
        m_kwUnpacked = true;
    }
    if (m_deps.hasKwAccess && !m_deps.hasKwAccess()) return refuse("打开考务数据库失败");
    if (!fs::exists(JoinPath(m_packPath, adm + ".ini"))) return refuse("离线考试包中没有" + adm + "考生");

    // 5. A resume marker: the examinee resumes.
    if (resumed) {
        // Without a marker both modes stay as the caller passed them; nothing here resets them.
        stu.KSMode = 1;
        stu.KSMode0 = 1;
    }

    // 6.-7. The record.
    try {
        readPack(adm);
    } catch (const std::exception& e) {
        return refuse(std::string("读取单机作答包出错：") + e.what());
    }
    m_pack.PermitCardID = adm;
    files.QX_ExamPack_WriteBeiKaoFactor(m_pack.BeiKaoFactor);
    stu.ExamLength = m_pack.ExamLength;
    stu.ExamLength2 = m_pack.ExamLength;
    m_pack.RandomText1 = m_deps.randomString(4);
    m_pack.RandomText2 = m_deps.randomString(4);

    // 8. The per-subject lists and the stored paper flags.
    m_pack.OrderIDList = SplitStrict(m_pack.OrderID, ',');
    m_pack.TKFileNameList = SplitStrict(m_pack.TKFileName, ',');
    m_pack.ModuleIDList = SplitStrict(m_pack.ModuleID, ',');
    m_pack.ModuleNameList = SplitStrict(m_pack.ModuleName, ',');
    m_pack.PaperList = SplitStrict(m_pack.Paper, ',');
    m_pack.StuPaperOrderID = files.qx_PaperOrderID(adm);
    m_pack.PaperFlags.clear();
    // Runs over the order ids 1 to kmcount, not over OrderIDList, so PaperFlags[0] belongs to
    // order id 1.
    for (int order = 1; order <= m_pack.kmcount; ++order)
        m_pack.PaperFlags.push_back(files.qx_modulepaper(adm, std::to_string(order)));

    // 9. The certificate number.
    if (!SameText(certNo, m_pack.certificateNo)) return refuse("证件号码不正确");

    // 10. The current subject.
    std::string index = "0";
    // In this mode the stored text is used as a position counted from zero, as CurIndex below
    // shows, although it is called an order id. With nothing stored, the examinee's ini supplies
    // the position.
    if (m_pack.ExamPack != 0) {
        std::string stored;
        if (!m_deps.readStoredOrderId || !m_deps.readStoredOrderId(adm, stored))
            return refuse("读取单机作答信息失败");
        index = stored.empty() ? m_pack.OrderID2 : stored;
    } else if (stu.KSMode == 1 && StrToIntDef(Trim(At(m_pack.OrderIDList, 0)), 0) < m_pack.PaperOrderID) {
        // Resuming past the first subject: continue with the subject of the stored paper.
        const int pos = IndexOf(m_pack.OrderIDList, std::to_string(m_pack.PaperOrderID));
        index = std::to_string(pos < 0 ? 0 : pos);
        try {
            TMemIniFile stuIni(JoinPath(m_packPath, adm + ".ini"));
            // Kept in the examinee's ini, so the next readPack() sees the new position as
            // OrderID2.
            stuIni.WriteString("data", "OrderID2", index);
            stuIni.UpdateFile();
        } catch (const std::exception& e) {
            return refuse(std::string("读取单机作答包出错：") + e.what());
        }
    }

    // 11.-12. The subject's entries and its paper.
    m_pack.CurIndexText = index;
    m_pack.CurIndex = StrToIntDef(Trim(index), 0);
    m_pack.CurOrderID = At(m_pack.OrderIDList, m_pack.CurIndex);
    stu.OrderID = StrToIntDef(m_pack.CurOrderID, 0);
    const std::string paper = At(m_pack.TKFileNameList, m_pack.CurIndex);
    // The name comes from the pack's ini and is joined to the folder, so it must be one plain name
    // before the path is built.
    if (!IsPlainName(paper) || !fs::exists(JoinPath(m_packPath, paper)))
        return refuse("离线考试包的电子试卷文件不存在：" + paper);
    m_paperFile = JoinPath(m_packPath, paper);
    m_pack.PackPath = m_packPath;

    // 13. The session.
    stu.PermitCardID = adm;
    stu.ModuleID = At(m_pack.ModuleIDList, m_pack.CurIndex);
    stu.ModuleName = At(m_pack.ModuleNameList, m_pack.CurIndex);
    stu.KcID = m_pack.KcID;
    stu.KCHID = m_pack.KChID;
    stu.ExamSpareValue = m_pack.BeiKaoFactor;
    stu.jkypwd = m_pack.adminpwd;
    if (m_deps.fillSession) m_deps.fillSession(m_pack, stu);
    // The comparison ignored case and outer spaces, so the caller gets the pack's own spelling.
    certNoIn = m_pack.certificateNo;
    return true;
}

}  // namespace qx
