// TBuilderPaper: services, last error, helpers and the choice of a paper from the mode rows.
#include "paperbank/builder_paper.h"

#include <stdexcept>

#include "base/convert.h"
#include "base/strings.h"
#include "model/config/qx_config.h"
#include "model/config/tk_config_info.h"
#include "model/exam/paper.h"
#include "model/exam/paper_answer.h"
#include "model/services/log_service.h"
#include "model/services/random_source.h"
#include "model/services/session_state.h"
#include "paperbank/bal.h"
#include "paperbank/bal_intf.h"
#include "paperbank/data_set.h"
#include "paperbank/question_order.h"

namespace qx {

TBuilderPaper::TBuilderPaper(TSessionState& session, const TRunRules& way, IRandomSource& random)
    : m_session(&session), m_way(&way), m_random(&random) {}

TBuilderPaper::~TBuilderPaper() = default;

void TBuilderPaper::SetSessionState(TSessionState& session) { m_session = &session; }

TListHelper TBuilderPaper::ListHelper() const { return TListHelper(*m_random, GChocRandomLists()); }

// ---- services -------------------------------------------------------------------------------

std::string TBuilderPaper::GetLastErrorString() { return FLastErrMsg; }
std::shared_ptr<IBAL> TBuilderPaper::Get_Bal() { return FBiz; }
void TBuilderPaper::Set_Bal(std::shared_ptr<IBAL> value) { FBiz = std::move(value); }
std::shared_ptr<IEncryptFactory> TBuilderPaper::Get_Encrypt() { return FEncrypt; }
void TBuilderPaper::Set_Encrypt(std::shared_ptr<IEncryptFactory> value) { FEncrypt = std::move(value); }
TQXConfig* TBuilderPaper::Get_QXConfig() { return FQXConfig; }
void TBuilderPaper::Set_QXConfig(TQXConfig* value) { FQXConfig = value; }
ILogServicePtr TBuilderPaper::Get_LogService() { return FLog; }
void TBuilderPaper::Set_LogService(ILogServicePtr value) { FLog = std::move(value); }
TDB_TableInfo* TBuilderPaper::Get_DB_TableInfo() { return FDB_TableInfo; }
void TBuilderPaper::Set_DB_TableInfo(TDB_TableInfo* value) { FDB_TableInfo = value; }
void TBuilderPaper::Set_TK_DATA_Info(const TTKData& value) { FTK_DataInfo = value; }
std::string TBuilderPaper::fnGetOptionsOrders() { return FOptionsOrders; }
void TBuilderPaper::pdInitOptionsOrders() { FOptionsOrders.clear(); }
int TBuilderPaper::Get_KS_MODE() { return FKSMODE; }
void TBuilderPaper::Set_KS_MODE(int value) { FKSMODE = value; }
void TBuilderPaper::SetExamLength(int Value) { FExamLength = Value; }

// ---- helpers --------------------------------------------------------------------------------

IBAL& TBuilderPaper::Bank() const {
    if (!FBiz) throw std::runtime_error("没有设置题库访问对象");
    return *FBiz;
}

uint8_t TBuilderPaper::CipherCode() const { return TQXConfig::EncryTypeNameToCode(FTK_DataInfo.Encrypt); }

std::string TBuilderPaper::QuestionKey(const std::string& id) const {
    return TBALPublicHelper::GenerateKey(FTK_DataInfo.BaseKey, id, "");
}

std::string TBuilderPaper::DoDecrypt(uint8_t algo, const std::string& source, const std::string& key,
                                     int& ErrCode) {
    ErrCode = 0;
    if (!FEncrypt) return source;
    int32_t err = 0;
    std::string plain = FEncrypt->Decrypt(algo, source, key, err);
    ErrCode = err;
    return plain;
}

std::string TBuilderPaper::Decipher(const std::string& source, const std::string& key) {
    if (source.empty()) return source;
    int err = 0;
    return DoDecrypt(CipherCode(), source, key, err);
}

std::string TBuilderPaper::GetModuleNameByModuleID(const std::string& aModuleID) {
    try {
        auto ds = Bank().TK_GetModuleName(aModuleID);
        if (ds && !ds->IsEmpty()) {
            ds->First();
            return ds->FieldByName("moduletitle").AsString();
        }
    } catch (const std::exception& e) {
        WriteLog(FLog, lt_Error, "GetModuleNameByModuleID", std::string("执行查询失败:") + e.what());
    }
    return {};
}

int TBuilderPaper::GetQuestCountByPaperID(const std::string& iPaperid) {
    return Bank().TK_GetQuestCountByPaperID(iPaperid);
}

int TBuilderPaper::GetQuestCountByParamID(int iPpParam) { return Bank().TK_GetQuestCountByParamID(iPpParam); }

int TBuilderPaper::PackagePaperType() const {
    const auto& tk = m_session->g_LocalParam.TkConfigInfo();
    return tk ? tk->PaperType : 0;
}

int TBuilderPaper::GetRndIndex(int count) {
    // Uniform over the whole list: a pick below 1000 taken modulo the count would favour the
    // first entries and never reach those past the thousandth.
    m_random->Randomize();
    return m_random->Random(count);
}

// ---- mode row -------------------------------------------------------------------------------

bool TBuilderPaper::GetPaperMode(TPaperParaToExamOfModeInfo& PaperParaInfo, int chID) {
    static const char* kSource = "TBuilderPaper.GetPaperMode";
    const std::string session = std::to_string(chID);
    try {
        auto ds = Bank().TK_GetPaperParaToExamOfMode(chID);
        if (!ds) throw std::runtime_error("查询没有返回结果");
        if (ds->IsEmpty()) {
            FLastErrMsg = "没有本场次:" + session + " 的试卷模式记录!";
            WriteLog(FLog, lt_Error, kSource, FLastErrMsg);
            return false;
        }
        ds->First();
        PaperParaInfo.getpapertype = ds->FieldByName("getpapertype").AsInteger();
        PaperParaInfo.paperparameter =
            Decipher(ds->FieldByName("paperparameter").AsString(), FTK_DataInfo.BaseKey);
        PaperParaInfo.PWD = ds->FieldByName("pwd").AsString();
        std::string papers;
        for (; !ds->Eof(); ds->Next()) {
            const std::string one = Decipher(ds->FieldByName("paper").AsString(), FTK_DataInfo.BaseKey);
            papers = papers.empty() ? one : papers + "|" + one;
        }
        PaperParaInfo.paper = papers;
    } catch (const std::exception& e) {
        FLastErrMsg = "获取场次:" + session + " 的组卷策略出错:" + e.what();
        WriteLog(FLog, lt_Error, kSource, FLastErrMsg);
        return false;
    }
    WriteLog(FLog, lt_Debug, kSource, "获取抽卷模式、试卷和参数列表成功！");
    return true;
}

bool TBuilderPaper::GetPaperLst(const std::string& paperList, const std::string& moduleID,
                                std::vector<std::string>& result) {
    result.clear();
    auto ds = Bank().TK_GetPaperLst(moduleID, ReplaceAll(paperList, "|", ","));
    if (!ds) {
        WriteLog(FLog, lt_Error, "TBuilderPaper.GetPaperLst",
                 "获取模块:" + moduleID + " 相应的试卷返回为nil");
        return false;
    }
    for (ds->First(); !ds->Eof(); ds->Next()) result.push_back(ds->FieldByName("paperid").AsString());
    return true;
}

bool TBuilderPaper::GetParamLst(const std::string& paramList, const std::string& moduleID,
                                std::vector<int>& result) {
    result.clear();
    auto ds = Bank().TK_GetParamrLst(moduleID, ReplaceAll(paramList, "|", ","));
    if (!ds) {
        WriteLog(FLog, lt_Error, "TBuilderPaper.GetParamLst", "获取模块:" + moduleID + " 组卷参数返回为nil");
        return false;
    }
    for (ds->First(); !ds->Eof(); ds->Next())
        result.push_back(ds->FieldByName("paperparameterid").AsInteger());
    return true;
}

std::unique_ptr<TPaper> TBuilderPaper::doGetPaperWithSelectPaperMode(const TPaperParaToExamOfModeInfo& mode,
                                                                     const std::string& moduleID,
                                                                     const TProgressFunc& ProgressFunc) {
    std::vector<std::string> papers;
    if (!GetPaperLst(mode.paper, moduleID, papers)) return nullptr;
    if (papers.empty()) {
        FLastErrMsg = "获取模块:" + moduleID + " 的试卷为空";
        WriteLog(FLog, lt_Error, "TBuilderPaper.GetPaperInfo", FLastErrMsg);
        return nullptr;
    }
    while (!papers.empty()) {
        const int index = GetRndIndex(static_cast<int>(papers.size()));
        const std::string paperID = papers[static_cast<size_t>(index)];
        WriteLog(FLog, lt_Debug, "TBuilderPaper.GetRndPaperID", "随机获取试卷ID:" + paperID);
        papers.erase(papers.begin() + index);
        std::unique_ptr<TPaper> paper = (FKSMODE == 1 || FKSMODE == 2)
                                            ? GetPaperByPaperIDNew(paperID, ProgressFunc)
                                            : GetPaperByPaperID(paperID, ProgressFunc);
        if (paper) {
            paper->PaperIndex = index;
            return paper;
        }
        FLastErrMsg = "GetPaperByID获取试卷:" + paperID + "失败！";
        WriteLog(FLog, lt_Error, "TBuilderPaper.GetPaperInfo", FLastErrMsg);
    }
    return nullptr;
}

std::unique_ptr<TPaper> TBuilderPaper::doGetPaperWithSelectParamMode(const TPaperParaToExamOfModeInfo& mode,
                                                                     const std::string& moduleID,
                                                                     const TProgressFunc& ProgressFunc) {
    std::vector<int> params;
    if (!GetParamLst(mode.paperparameter, moduleID, params)) return nullptr;
    if (params.empty()) {
        FLastErrMsg = "获取模块:" + moduleID + " 的抽卷参数为空";
        WriteLog(FLog, lt_Error, "TBuilderPaper.GetPaperInfo", FLastErrMsg);
        return nullptr;
    }
    while (!params.empty()) {
        const int index = GetRndIndex(static_cast<int>(params.size()));
        const int paramID = params[static_cast<size_t>(index)];
        WriteLog(FLog, lt_Debug, "TBuilderPaper.GetRndPpParaID", "随机获取参数ID:" + std::to_string(paramID));
        params.erase(params.begin() + index);
        if (std::unique_ptr<TPaper> paper = GetPaperByParamID(paramID, ProgressFunc)) return paper;
        WriteLog(FLog, lt_Error, "TBuilderPaper.GetPaperInfo",
                 "GetPaperByParamID根据试卷参数:" + std::to_string(paramID) + "获取试卷失败！");
    }
    return nullptr;
}

// ---- build operations -----------------------------------------------------------------------

std::unique_ptr<TPaper> TBuilderPaper::GetPaperInfo(int examTime, const std::string& moduleID,
                                                    const TProgressFunc& ProgressFunc,
                                                    uint8_t whenMultiModeCanSelect) {
    static const char* kSource = "TBuilderPaper.GetPaperInfo";
    WriteLog(FLog, lt_Debug, kSource, " in  组卷");
    FLastErrMsg.clear();
    TPaperParaToExamOfModeInfo mode;
    if (!GetPaperMode(mode, examTime)) {
        WriteLog(FLog, lt_Debug, kSource, " out ");
        return nullptr;
    }

    std::unique_ptr<TPaper> paper;
    try {
        auto byPapers = [&] { return doGetPaperWithSelectPaperMode(mode, moduleID, ProgressFunc); };
        auto byParams = [&] { return doGetPaperWithSelectParamMode(mode, moduleID, ProgressFunc); };
        switch (mode.getpapertype) {
        case CN_ModeOfExam_SelectPaper: paper = byPapers(); break;
        case CN_ModeOfExam_SelectParam: paper = byParams(); break;
        case CN_ModeOfExam_PaperAndParam: {
            const bool hasParams = !mode.paperparameter.empty();
            const bool hasPapers = !mode.paper.empty();
            if (hasParams && hasPapers) {
                if (whenMultiModeCanSelect == 0) {
                    paper = byPapers();
                } else if (whenMultiModeCanSelect == 1) {
                    paper = byParams();
                } else {
                    m_random->Randomize();
                    if (m_random->Random(999) % 2 == 1) {
                        paper = byParams();
                        if (!paper) paper = byPapers();
                    } else {
                        paper = byPapers();
                        if (!paper) paper = byParams();
                    }
                }
            } else if (hasParams) {
                paper = byParams();
            } else if (hasPapers) {
                paper = byPapers();
            }
            break;
        }
        default: break;
        }
    } catch (const std::exception& e) {
        // A failing query or a missing column: the build fails, the worker goes on.
        paper.reset();
        FLastErrMsg = std::string("ERROR: ") + e.what();
        WriteLog(FLog, lt_Error, kSource, FLastErrMsg);
    }

    if (paper) {
        paper->GetPaperType = mode.getpapertype;
        paper->Optionrandom = FQXConfig && FQXConfig->OptionRandom();
        WriteLog(FLog, lt_Debug, kSource, "组卷完成!（GetPaperType:" + std::to_string(mode.getpapertype));
    } else {
        WriteLog(FLog, lt_Debug, kSource, "组卷失败！");
    }
    WriteLog(FLog, lt_Debug, kSource, " out ");
    return paper;
}

std::unique_ptr<TPaper> TBuilderPaper::GetPaperByModuleID(const std::string& moduleID,
                                                          const TProgressFunc& ProgressFunc,
                                                          uint8_t whenMultiModeCanSelect) {
    static const char* kSource = "TBuilderPaper.GetPaperByModuleID";
    FLastErrMsg.clear();
    std::vector<int> sessions;
    try {
        auto ds = Bank().TK_GetAllPaperParaToExamOfMode();
        if (!ds) throw std::runtime_error("查询没有返回结果");
        for (ds->First(); !ds->Eof(); ds->Next())
            sessions.push_back(ds->FieldByName("examroomtime").AsInteger());
    } catch (const std::exception& e) {
        FLastErrMsg = std::string("获取组卷策略失败:") + e.what();
        WriteLog(FLog, lt_Error, kSource, FLastErrMsg);
        return nullptr;
    }
    ListHelper().RandomList(sessions);
    for (int session : sessions)
        if (std::unique_ptr<TPaper> paper =
                GetPaperInfo(session, moduleID, ProgressFunc, whenMultiModeCanSelect))
            return paper;
    return nullptr;
}

}  // namespace qx
