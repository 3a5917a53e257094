// TBuilderPaper: a new paper drawn at random from the bank by the rules of a paper parameter.
// Each rule asks for a number of questions of one kind, difficulty and list of knowledge points;
// its candidates are cut into as many consecutive strata as questions are wanted and one
// question is drawn from each stratum, so that the draw spreads over the knowledge points.
#include <algorithm>
#include <set>
#include <stdexcept>

#include "base/exception_text.h"
#include "model/config/qx_config.h"
#include "model/exam/paper.h"
#include "model/exam/question.h"
#include "model/services/log_service.h"
#include "model/services/random_source.h"
#include "paperbank/bal_intf.h"
#include "paperbank/builder_paper.h"
#include "paperbank/data_set.h"
#include "paperbank/question_order.h"

namespace qx {
namespace {

constexpr const char* kDrawSource = "TBuilderPaper.GetPaperDetailsByParamID";
constexpr const char* kParamSource = "TBuilderPaper.GetPaperByParamID";
constexpr const char* kLoadSource = "TBuilderPaper.GetPaperByID";

void Report(const TProgressFunc& progress, const std::string& info, int position) {
    if (!progress) return;
    bool cancle = false;  // a build cannot be cancelled
    progress(info, position, 100, cancle);
}

}  // namespace

std::unique_ptr<TPaper> TBuilderPaper::GetPaperByParamID(int ParamID, const TProgressFunc& ProgressFunc) {
    WriteLog(FLog, lt_Debug, kDrawSource, " in  通过试卷参数Id抽题");
    FLastErrMsg.clear();
    int stage = 0;
    std::unique_ptr<TPaper> paper;
    try {
        paper = BuildByParamID(ParamID, ProgressFunc, stage);
    } catch (const std::exception& e) {
        // A failing query, a missing column or an error of a loader ends the draw with a reason;
        // the half-built paper goes with it.
        paper.reset();
        FLastErrMsg = std::string("ERROR: ") + e.what();
        WriteLog(FLog, lt_Error, kParamSource, FLastErrMsg);
    }
    if (!paper && stage >= 2) {
        try {
            Report(ProgressFunc, FLastErrMsg, 100);
        } catch (const std::exception&) {
            // The failure is already the result; the progress window only missed its last line.
            WriteLog(FLog, lt_Error, kDrawSource, "progress not shown: " + CurrentExceptionText());
        }
    }
    if (stage >= 1) WriteLog(FLog, lt_Debug, kDrawSource, " out");
    return paper;
}

std::unique_ptr<TPaper> TBuilderPaper::BuildByParamID(int ParamID, const TProgressFunc& ProgressFunc,
                                                      int& stage) {
    const std::string param = std::to_string(ParamID);
    Report(ProgressFunc, "获取本次考试相关信息...", 5);

    auto info = Bank().TK_GetPaperParameterInfoByParamID(ParamID);
    // A parameter the bank does not hold fails like a failed query rather than on its first column.
    if (!info || info->IsEmpty()) {
        FLastErrMsg = "TK_GetPaperparameterInfoByParamID(" + param + ")失败";
        WriteLog(FLog, lt_Error, kParamSource, FLastErrMsg);
        return nullptr;
    }
    stage = 1;
    auto rules = Bank().TK_GetPaperParameterDetailByParamID(ParamID);
    if (!rules || rules->IsEmpty()) {
        FLastErrMsg = " 获取参数:" + param + " 明细失败！";
        WriteLog(FLog, lt_Debug, "GetPaperByParamID", FLastErrMsg);
        return nullptr;
    }

    info->First();
    const std::string storeroomflag = info->FieldByName("storeroomflag").AsString();
    auto paper = std::make_unique<TPaper>();
    stage = 2;
    paper->ParamID = ParamID;
    paper->PaperID = "0";
    paper->ModuleID = info->FieldByName("moduleid").AsString();
    paper->PaperTitle = info->FieldByName("paperparametertitle").AsString();
    paper->GetPaperType = 1;
    paper->Optionrandom = FQXConfig && FQXConfig->OptionRandom();
    paper->Set_Testtime(info->FieldByName("testtime").AsInteger());
    paper->PaperScore = info->FieldByName("paperscore").AsInteger();
    paper->ModuleName = GetModuleNameByModuleID(paper->ModuleID);
    info.reset();
    Report(ProgressFunc, "开始载入试卷...", 10);
    const int expected = GetQuestCountByParamID(ParamID);

    std::vector<std::string> taken;  // every id drawn so far, loaded or not
    int loaded = 0;
    for (rules->First(); !rules->Eof(); rules->Next()) {
        const int kind = rules->FieldByName("questiontype").AsInteger();
        const std::string content = rules->FieldByName("content").AsString();
        const int testcount = rules->FieldByName("testcount").AsInteger();
        const double testscore = rules->FieldByName("testscore").AsFloat();
        const double score = testcount > 0 ? testscore / testcount : testscore;

        std::vector<std::string> ids;
        if (!GetPaperDetailsByParamInfo(content, testcount, rules->FieldByName("difficultytitle").AsString(),
                                        storeroomflag, rules->FieldByName("Liminate").AsString(), kind, taken,
                                        ids)) {
            FLastErrMsg = "根据参数抽取试题失败！题型:" + std::to_string(kind) + ",知识点:" + content;
            WriteLog(FLog, lt_Debug, "GetPaperDetailsByParamInfo", FLastErrMsg);
            return nullptr;
        }
        taken.insert(taken.end(), ids.begin(), ids.end());

        for (const std::string& id : ids) {
            std::unique_ptr<TQuestion> quest;
            const TLoadResult result = LoadQuestionByKind(TLoadRoad::RuleDraw, kind, id, score, "", quest);
            if (result == TLoadResult::Skipped) continue;
            if (result == TLoadResult::Unknown) {
                WriteLog(FLog, lt_Error, kParamSource, "题型类型编号：" + std::to_string(kind) + "不处理！");
                continue;
            }
            if (!quest) {
                FLastErrMsg = "试题:" + id + ",题型:" + std::to_string(kind) + " 加载失败";
                WriteLog(FLog, lt_Error, kLoadSource, FLastErrMsg);
                return nullptr;
            }
            paper->QuestionList.push_back(std::move(quest));
            ++loaded;
            if (expected > 0)
                Report(ProgressFunc, "正在加载第" + std::to_string(loaded) + "题",
                       std::min(loaded * 70 / expected + 10, 100));
        }
    }
    rules.reset();

    Report(ProgressFunc, "进行试卷校验...", 80);
    if (loaded != expected) {
        FLastErrMsg = "验证试卷题数:" + std::to_string(loaded) + "与题库中参数:" + param +
                      "约定的题数:" + std::to_string(expected) + "不一致";
        WriteLog(FLog, lt_Error, kLoadSource, FLastErrMsg);
        return nullptr;
    }

    Report(ProgressFunc, "进行试题分类分析...", 90);
    DoClassifyQuestion(*paper);
    const bool questionRandom = FQXConfig && FQXConfig->QuestionRandom();
    const bool optionRandom = FQXConfig && FQXConfig->OptionRandom();
    if (questionRandom || optionRandom) {
        Report(ProgressFunc, "进行试题排序...", 92);
        TListHelper helper = ListHelper();
        TThirdRandom::RandomQuestionId(*paper, questionRandom, FQXConfig->QuestypeConfuse(), optionRandom,
                                       helper);
    }
    Report(ProgressFunc, "进行试题分组分析...", 95);
    paper->AnalysisPaper();
    Report(ProgressFunc, "试题组卷完成！", 100);
    return paper;
}

bool TBuilderPaper::GetPaperDetailsByParamInfo(const std::string& strcontent, int Testcont,
                                               const std::string& strDiff, const std::string& storeroomflag,
                                               const std::string& Liminate, int QuestionType,
                                               const std::vector<std::string>& taken,
                                               std::vector<std::string>& QuestListSub) {
    QuestListSub.clear();
    IBAL::DataSet ds;
    try {
        ds = Bank().TK_GetPaperDetailsByParamInfo(strcontent, Testcont, QuestionType, Liminate, storeroomflag,
                                                  strDiff);
    } catch (const std::exception& e) {
        WriteLog(FLog, lt_Error, "TK_GetPaperDetailsByParamInfo", std::string("执行查询失败:") + e.what());
        return false;
    }
    if (!ds) return false;

    std::vector<std::string> QuestList;
    if (QuestionType == 5 || QuestionType == 6) {
        struct TOpEntry {
            std::string questionid, operationtype, papergroupno;
            bool removed = false;
        };
        std::vector<TOpEntry> OpList;
        for (ds->First(); !ds->Eof(); ds->Next())
            OpList.push_back({ds->FieldByName("questionid").AsString(),
                              ds->FieldByName("operationtype").AsString(),
                              ds->FieldByName("papergroupno").AsString()});
        // A group of related operation questions contributes only its first question.
        for (size_t i = 0; i < OpList.size(); ++i) {
            if (OpList[i].removed) continue;
            QuestList.push_back(OpList[i].questionid);
            const std::string& group = OpList[i].papergroupno;
            if (group.empty() || (OpList[i].operationtype != "15" && OpList[i].operationtype != "16"))
                continue;
            for (size_t j = i + 1; j < OpList.size(); ++j)
                if (OpList[j].papergroupno == group) OpList[j].removed = true;
        }
    } else {
        for (ds->First(); !ds->Eof(); ds->Next())
            QuestList.push_back(ds->FieldByName("questionid").AsString());
    }
    ds.reset();

    // A question listed under two knowledge items, or drawn by an earlier rule, is a candidate
    // once at most: a paper must not hold the same question twice.
    std::set<std::string> seen(taken.begin(), taken.end());
    QuestList.erase(std::remove_if(QuestList.begin(), QuestList.end(),
                                   [&](const std::string& id) { return !seen.insert(id).second; }),
                    QuestList.end());

    if (Testcont <= 0) return true;
    const int Count = static_cast<int>(QuestList.size());
    if (Count < Testcont) {
        // With fewer candidates than strata the same question would fill several strata.
        WriteLog(FLog, lt_Error, kDrawSource,
                 "候选试题数:" + std::to_string(Count) + "少于抽题数:" + std::to_string(Testcont));
        return false;
    }
    const int N = Count / Testcont;
    IRandomSource& random = *m_random;
    for (int I = 1; I <= Testcont; ++I) {
        random.Randomize();
        const int width = I < Testcont ? N : N + Count % Testcont;
        const int K = random.Random(width) + 1;
        QuestListSub.push_back(QuestList[static_cast<size_t>((I - 1) * N + K - 1)]);
    }
    return true;
}

}  // namespace qx
