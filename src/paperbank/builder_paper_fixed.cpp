// TBuilderPaper: the fixed paper by its id, its variant for the exam modes 1 and 2, the parts of
// a paper and the decision to shuffle.
#include <algorithm>
#include <stdexcept>

#include "base/convert.h"
#include "base/strings.h"
#include "model/config/qx_config.h"
#include "model/exam/paper.h"
#include "model/exam/question.h"
#include "model/exam/question_type.h"
#include "model/services/log_service.h"
#include "model/services/run_way.h"
#include "model/services/session_state.h"
#include "paperbank/bal_intf.h"
#include "paperbank/builder_paper.h"
#include "paperbank/data_set.h"
#include "paperbank/question_order.h"

namespace qx {
namespace {

// Both fixed-paper builds log under this one source name and with the same in and out texts, so
// the log alone does not tell which of the two ran.
constexpr const char* kByIdSource = "TBuilderPaper.GetPaperByID";

// Sends one progress step on a fixed scale of 100. An unset callback is passed over, and whatever
// the callback writes into the flag is dropped on return.
void Report(const TProgressFunc& progress, const std::string& info, int position) {
    if (!progress) return;
    bool cancle = false;  // a build cannot be cancelled
    progress(info, position, 100, cancle);
}

// Exact match on the part ID, skipping empty slots; null means the paper has no such part yet. The
// part stays owned by ClassifyList.
TClassify* FindClassify(TPaper& paper, const std::string& id) {
    for (auto& c : paper.ClassifyList)
        if (c && c->ID == id) return c.get();
    return nullptr;
}

}  // namespace

// ---- question type --------------------------------------------------------------------------

void TBuilderPaper::ApplyQuestionType(TQuestion& quest, const std::string& questionTypeID, bool all) {
    // The question keeps the values it came with when the type is unknown or the query gives
    // nothing, so callers set their defaults before this call.
    auto ds = Bank().TK_GetQuestionType(questionTypeID);
    if (!ds || ds->IsEmpty()) return;
    ds->First();
    const std::string desc = ds->FieldByName("questiontypedesc").AsString();
    // Blank text is stored as it is and never reaches the cipher. Other text is deciphered with
    // the base key alone, not with a key made from a question id.
    quest.questiontypedesc = Trim(desc).empty() ? desc : Decipher(desc, FTK_DataInfo.BaseKey);
    // FindField makes this column optional: a bank without it leaves the caller's default
    // standing. The description and OrderID are read through FieldByName and must be present.
    if (auto f = ds->FindField("QuestConfuse")) quest.QuestConfuse = f->AsBoolean();
    if (all) {
        if (auto f = ds->FindField("SubQuestConfuse")) quest.SubQuestConfuse = f->AsBoolean();
        if (auto f = ds->FindField("IsVisible")) quest.QuestionTypeDescIsVisible = f->AsBoolean();
    }
    quest.QuestiontypeOrder = ds->FieldByName("OrderID").AsInteger();
    // A composite whose type hides its description hides it in its sub-questions as well. The flag
    // is only ever switched off here, so a visible type leaves the sub-questions as their loader
    // set them.
    if (all && !quest.QuestionTypeDescIsVisible && quest.QuestionType == CN_Qestion_Comprehensive)
        if (auto* c = dynamic_cast<TCompagesQuestion*>(&quest))
            for (auto& sub : c->SubQuestionList)
                if (sub) sub->QuestionTypeDescIsVisible = false;
}

// ---- fixed paper ----------------------------------------------------------------------------

std::unique_ptr<TPaper> TBuilderPaper::GetPaperByPaperID(const std::string& paperID,
                                                         const TProgressFunc& ProgressFunc) {
    // Cleared first, so that a message found after the call belongs to this build and not to an
    // earlier one.
    FLastErrMsg.clear();
    WriteLog(FLog, lt_Debug, kByIdSource, " in GetPaperByID 根据试卷ID号加试题");
    std::unique_ptr<TPaper> paper;
    try {
        paper = BuildByPaperID(paperID, ProgressFunc);
    } catch (const std::exception& e) {
        // A missing column, a value of the wrong kind or a failing query ends the build here,
        // with a reason for the caller.
        paper.reset();
        FLastErrMsg = std::string("ERROR: ") + e.what();
        WriteLog(FLog, lt_Error, kByIdSource, FLastErrMsg);
    }
    WriteLog(FLog, lt_Error, kByIdSource, " out GetPaperByID");
    return paper;
}

// The paper row and the question rows of a fixed paper; none with the last error when either
// is missing.
std::unique_ptr<TPaper> TBuilderPaper::OpenFixedPaper(const std::string& paperID,
                                                      std::unique_ptr<TDataSet>& detail) {
    // Both queries run before either result is tested for rows. A paper with neither a paper row
    // nor questions is therefore reported as having no questions, as a warning; the missing paper
    // row is reported only when question rows exist.
    auto info = Bank().TK_GetPaperInfoByPaperID(paperID);
    if (!info) {
        FLastErrMsg = "获取试卷:" + paperID + " 信息失败";
        WriteLog(FLog, lt_Error, kByIdSource, FLastErrMsg);
        return nullptr;
    }
    detail = Bank().TK_GetPaperDetail(paperID);
    if (!detail) {
        FLastErrMsg = "查询试卷:" + paperID + "明细表失败！";
        WriteLog(FLog, lt_Error, kByIdSource, FLastErrMsg);
        return nullptr;
    }
    if (detail->IsEmpty()) {
        FLastErrMsg = "指定的试卷号:" + paperID + "没有试题";
        WriteLog(FLog, lt_Warn, kByIdSource, FLastErrMsg);
        return nullptr;
    }
    if (info->IsEmpty()) {  // questions listed for a paper the bank does not hold
        FLastErrMsg = "获取试卷:" + paperID + " 信息失败";
        WriteLog(FLog, lt_Error, kByIdSource, FLastErrMsg);
        return nullptr;
    }

    auto paper = std::make_unique<TPaper>();
    info->First();
    paper->PaperID = paperID;
    // Kept for more than display: the exam-mode variant looks up the expected question count by
    // this parameter id.
    paper->ParamID = info->FieldByName("paperparameterid").AsInteger();
    paper->ModuleID = info->FieldByName("moduleid").AsString();
    // The length comes from the builder, not from the paper row, so it has to be set before the
    // build starts; until then it is 0.
    paper->Set_Testtime(FExamLength);
    paper->PaperScore = info->FieldByName("paperscore").AsInteger();
    paper->PaperTitle = info->FieldByName("papertitle").AsString();
    paper->Optionrandom = FQXConfig && FQXConfig->OptionRandom();
    // Needs ModuleID, which was filled from the paper row just above.
    paper->ModuleName = GetModuleNameByModuleID(paper->ModuleID);
    paper->GetPaperType = 0;
    info.reset();
    return paper;
}

// Loads the questions row by row, then groups, shuffles and analyses them. A kind without a loader
// costs the paper that one question, while a question that fails to load costs the whole paper.
// Exceptions pass through to GetPaperByPaperID, which turns them into a last error.
std::unique_ptr<TPaper> TBuilderPaper::BuildByPaperID(const std::string& paperID,
                                                      const TProgressFunc& ProgressFunc) {
    std::unique_ptr<TDataSet> detail;
    std::unique_ptr<TPaper> paper = OpenFixedPaper(paperID, detail);
    if (!paper) return nullptr;

    for (detail->First(); !detail->Eof(); detail->Next()) {
        const int kind = detail->FieldByName("questiontype").AsInteger();
        const std::string questID = detail->FieldByName("Questionid").AsString();
        const double score = detail->FieldByName("QueScore").AsFloat();
        std::unique_ptr<TQuestion> quest;
        // Unknown has to be told apart before the null test below, because the question is empty
        // in that case too and the row would otherwise end the build.
        if (LoadQuestionByKind(TLoadRoad::FixedPaper, kind, questID, score, paperID, quest) ==
            TLoadResult::Unknown) {
            WriteLog(FLog, lt_Error, kByIdSource, "题型类型编号：" + std::to_string(kind) + "不处理！");
            continue;
        }
        // The message set here replaces the loader's own reason in the last error; it names the
        // question and its kind instead.
        if (!quest) {
            FLastErrMsg = "试题:" + questID + ",题型:" + std::to_string(kind) + " 加载失败";
            WriteLog(FLog, lt_Error, kByIdSource, FLastErrMsg);
            return nullptr;
        }
        quest->ClassifyID = detail->FieldByName("questiongroupid").AsString();
        quest->QuestIndex = detail->FieldByName("OrderID").AsInteger();
        quest->QuestionTypeID = detail->FieldByName("questiontypeid").AsString();
        // These four defaults must come before ApplyQuestionType, which overwrites only what the
        // type row supplies. Set afterwards, they would wipe out the bank's settings.
        quest->QuestiontypeOrder = 0;
        quest->QuestConfuse = true;
        quest->SubQuestConfuse = true;
        quest->QuestionTypeDescIsVisible = true;
        ApplyQuestionType(*quest, quest->QuestionTypeID, true);
        paper->QuestionList.push_back(std::move(quest));
    }
    detail.reset();

    // Grouping comes before the shuffle because it rebuilds OrderList in the order of the question
    // rows, which would undo any reordering of that list. The analysis runs last and so sees the
    // final arrangement.
    DoClassifyQuestion(*paper);
    DoShuffle(*paper);
    Report(ProgressFunc, "进行试题分组分析...", 95);
    paper->AnalysisPaper();
    return paper;
}

// Decides whether to shuffle and hands the three configuration switches on to the shuffler.
// Without a configuration all three count as off.
void TBuilderPaper::DoShuffle(TPaper& paper) {
    const int paperType = PackagePaperType();
    if (paperType >= 1 && paperType <= 3) return;  // interpretation and fixed-order packages
    const bool questionRandom = FQXConfig && FQXConfig->QuestionRandom();
    const bool typeRandom = FQXConfig && FQXConfig->QuestypeConfuse();
    const bool optionRandom = FQXConfig && FQXConfig->OptionRandom();
    const TSessionState& s = SessionState();
    TListHelper helper = ListHelper();
    // With an e-paper configuration the session flag alone decides, so the shuffler is called even
    // when all three switches are off. Otherwise question or option mixing must be on: with only
    // typeRandom set, nothing is shuffled.
    if (m_way->EpaperConfig()) {
        // The command line decides whether to mix at all; the configuration says what.
        if (s.epaper_questconfuse == 1)
            TThirdRandom::RandomQuestionId(paper, questionRandom, typeRandom, optionRandom, helper);
    } else if (questionRandom || optionRandom) {
        TThirdRandom::RandomQuestionId(paper, questionRandom, typeRandom, optionRandom, helper);
    }
}

// ---- variant of the exam modes 1 and 2 --------------------------------------------------------

std::unique_ptr<TPaper> TBuilderPaper::GetPaperByPaperIDNew(const std::string& paperID,
                                                            const TProgressFunc&) {
    // The same frame as GetPaperByPaperID, but the progress callback is ignored, so a caller sees
    // no steps from this build.
    FLastErrMsg.clear();
    WriteLog(FLog, lt_Debug, kByIdSource, " in GetPaperByID 根据试卷ID号加试题");
    std::unique_ptr<TPaper> paper;
    try {
        paper = BuildByPaperIDNew(paperID);
    } catch (const std::exception& e) {
        paper.reset();
        FLastErrMsg = std::string("ERROR: ") + e.what();
        WriteLog(FLog, lt_Error, kByIdSource, FLastErrMsg);
    }
    WriteLog(FLog, lt_Error, kByIdSource, " out GetPaperByID");
    return paper;
}

// Differs from BuildByPaperID in its loading road, in the count check at the end, and in returning
// the paper grouped but neither shuffled nor analysed.
std::unique_ptr<TPaper> TBuilderPaper::BuildByPaperIDNew(const std::string& paperID) {
    std::unique_ptr<TDataSet> detail;
    std::unique_ptr<TPaper> paper = OpenFixedPaper(paperID, detail);
    if (!paper) return nullptr;

    int relatedOperations = 0;
    for (detail->First(); !detail->Eof(); detail->Next()) {
        const int kind = detail->FieldByName("questiontype").AsInteger();
        const std::string questID = detail->FieldByName("Questionid").AsString();
        const double score = detail->FieldByName("QueScore").AsFloat();
        std::unique_ptr<TQuestion> quest;
        if (LoadQuestionByKind(TLoadRoad::FixedPaperByMode, kind, questID, score, paperID, quest) ==
            TLoadResult::Unknown) {
            WriteLog(FLog, lt_Error, kByIdSource, "题型类型编号：" + std::to_string(kind) + "不处理！");
            continue;
        }
        // Counts operation questions of types 15 and 16 that carry a group number, for the
        // correction of the total below. This runs ahead of the null test, which works because a
        // dynamic_cast of a null pointer gives null.
        if (auto* op = dynamic_cast<TOperationQuestion*>(quest.get()))
            if ((op->OpType == 15 || op->OpType == 16) && !op->GroupNo.empty()) ++relatedOperations;
        if (!quest) {
            FLastErrMsg = "试题:" + questID + ",题型:" + std::to_string(kind) + " 加载失败";
            WriteLog(FLog, lt_Error, kByIdSource, FLastErrMsg);
            return nullptr;
        }
        quest->ClassifyID = detail->FieldByName("questiongroupid").AsString();
        quest->QuestIndex = detail->FieldByName("OrderID").AsInteger();
        quest->QuestionTypeID = detail->FieldByName("questiontypeid").AsString();
        // SubQuestConfuse and the visibility of the type description are not preset here, because
        // ApplyQuestionType called with false does not touch them either; they stay as the loader
        // left them.
        quest->QuestiontypeOrder = 0;
        quest->QuestConfuse = true;
        ApplyQuestionType(*quest, quest->QuestionTypeID, false);
        paper->QuestionList.push_back(std::move(quest));
    }
    detail.reset();

    // Two related operation questions count as one question of the rule.
    const int built = static_cast<int>(paper->QuestionList.size()) - (relatedOperations + 1) / 2;
    // For example, 20 loaded questions with 4 related ones give built = 20 - (4 + 1) / 2 = 20 - 2
    // = 18, by integer division, and the rule must then ask for 18. Rows passed over for an
    // unknown kind were never added, so they lower built and can make the comparison fail.
    const int expected = GetQuestCountByParamID(paper->ParamID);
    if (built != expected) {
        FLastErrMsg =
            "验证试卷题数:" + std::to_string(built) + "与题库中题数:" + std::to_string(expected) + "不一致";
        WriteLog(FLog, lt_Error, kByIdSource, FLastErrMsg);
        return nullptr;
    }
    DoClassifyQuestion(*paper);
    return paper;
}

// ---- parts ----------------------------------------------------------------------------------

void TBuilderPaper::GetClassifyList() {
    // Tests FBiz directly instead of calling Bank(), so a missing business layer is logged here
    // and does not raise. The lists then keep what the previous load left, or stay empty if there
    // was none.
    auto ds = FBiz ? FBiz->TK_GetClassify() : nullptr;
    if (!ds) {
        WriteLog(FLog, lt_Error, "TBuilderPaper.GetClassifyList", " FBiz.TK_GetClassify return nil");
        return;
    }
    // All the lists are emptied and refilled together, because FillClassify expects an ID found in
    // one of them to be in every other map as well.
    FClassifyKeyNameList.clear();
    FClassifyKeyDescInfoList.clear();
    FClassifyKeyExamTimeMinList.clear();
    FClassifyKeyExamTimeMaxList.clear();
    FClassifyKeyExamTimeFlagList.clear();
    FClassifyKeyTypeConfuseList.clear();
    FClassifyKeyIsVisibleList.clear();
    FClassifyInfo.clear();
    FClassifyKeyOrderList.clear();

    // This one column stands for all four sample columns: when it is present the other three are
    // read as required, when it is absent none is asked for.
    const bool hasSample = ds->FindField("QuestionGroupSampleDesc").has_value();
    // Written to the session state, which is not owned by the builder, so each successful query
    // also changes what other users of that session read.
    SessionState().qx_bHasQuestionGroupSample = hasSample;
    const bool hasTypeConfuse = ds->FindField("QuestTypeConfuse").has_value();
    for (ds->First(); !ds->Eof(); ds->Next()) {
        const std::string id = ds->FieldByName("questiongroupid").AsString();
        FClassifyKeyNameList[id] = ds->FieldByName("questiongroupname").AsString();
        FClassifyKeyDescInfoList[id] =
            Decipher(ds->FieldByName("QuestionGroupDesc").AsString(), FTK_DataInfo.BaseKey);
        FClassifyKeyExamTimeMinList[id] = ds->FieldByName("examtimemin").AsString();
        FClassifyKeyExamTimeMaxList[id] = ds->FieldByName("examtimemax").AsString();
        FClassifyKeyExamTimeFlagList[id] = ds->FieldByName("examTimeFlag").AsInteger();
        FClassifyKeyIsVisibleList[id] = ds->FieldByName("IsVisible").AsBoolean();
        // The column test comes first so that FieldByName is not asked for a column the bank
        // lacks; such a bank counts as not mixing question types.
        FClassifyKeyTypeConfuseList[id] = hasTypeConfuse && ds->FieldByName("QuestTypeConfuse").AsBoolean();
        TClassifyInfo info;
        if (hasSample) {
            info.QuestionGroupSampleDesc = ds->FieldByName("QuestionGroupSampleDesc").AsString();
            info.QuestionGroupSampleTime = ds->FieldByName("QuestionGroupSampleTime").AsInteger();
            info.QuestionGroupIndex = ds->FieldByName("QuestionGroupIndex").AsInteger();
            info.QuestionGroupShowType = ds->FieldByName("QuestionGroupShowType").AsInteger();
        }
        // Entered even without sample columns, with empty text and zeros, since FillClassify looks
        // the ID up with at() and would throw if it were absent.
        FClassifyInfo[id] = info;
        FClassifyKeyOrderList.push_back(id);
    }
}

// Copies the loaded part data into a part that already has its ID. GetClassifyList must have run
// before; an ID missing from any map makes at() throw std::out_of_range.
void TBuilderPaper::FillClassify(TClassify& classify) const {
    const std::string& id = classify.ID;
    classify.Name = FClassifyKeyNameList.at(id);
    classify.descInfo = FClassifyKeyDescInfoList.at(id);
    classify.ExamTimeMin = FClassifyKeyExamTimeMinList.at(id);
    classify.ExamTimeMax = FClassifyKeyExamTimeMaxList.at(id);
    classify.ExamTimeFlag = FClassifyKeyExamTimeFlagList.at(id);
    classify.QuestTypeConfuse = FClassifyKeyTypeConfuseList.at(id);
    classify.QuestionGroupDescIsVisible = FClassifyKeyIsVisibleList.at(id);
    // The remaining time starts at the maximum times 60: "30" gives 1800, and text that is not a
    // whole number gives 0.
    classify.ExamTimeLeft = StrToIntDef(classify.ExamTimeMax, 0) * 60;
    const TClassifyInfo& info = FClassifyInfo.at(id);
    classify.QuestionGroupSampleDesc = info.QuestionGroupSampleDesc;
    classify.QuestionGroupSampleTime = info.QuestionGroupSampleTime;
    classify.QuestionGroupIndex = info.QuestionGroupIndex;
    classify.QuestionGroupShowType = info.QuestionGroupShowType;
}

// Reloads the part data, then sorts the questions into parts by ClassifyID. Questions whose parts
// are A, B, A give OrderList A = [0, 2] and B = [1], with one ClassifyList entry each.
void TBuilderPaper::DoClassifyQuestion(TPaper& paper) {
    GetClassifyList();
    // Only the index lists start afresh. Parts already in ClassifyList are kept and reused, so
    // grouping a paper again adds no second entry, but it does not refresh their data either.
    paper.OrderList.clear();
    for (size_t i = 0; i < paper.QuestionList.size(); ++i) {
        const TQuestion* quest = paper.QuestionList[i].get();
        if (!quest) continue;
        const std::string& id = quest->ClassifyID;
        // The stored number is a position in QuestionList, so moving or removing entries there
        // afterwards would make these lists point at the wrong questions.
        paper.OrderList[id].push_back(static_cast<int>(i));
        // One part per ID, whether the bank knows it or not: a second part of the same ID
        // would count its questions twice.
        if (FindClassify(paper, id)) continue;
        auto classify = std::make_unique<TClassify>();
        classify->ID = id;
        if (FClassifyKeyNameList.count(id)) {
            FillClassify(*classify);
        } else {
            // The first question met in an unlisted part decides its name. If the part ID is that
            // question's kind written as text, such as "3" for kind 3, the part takes the name of
            // the kind; otherwise it gets the fixed text for unknown.
            classify->Name = id == std::to_string(quest->QuestionType)
                                 ? TQuestionHelper::GetQuestionTypeName(id)
                                 : std::string("未知");
        }
        paper.ClassifyList.push_back(std::move(classify));
    }

    // By the bank's part order; parts the bank does not list come first. Equal positions keep
    // the order in which the parts were met.
    auto position = [this](const std::unique_ptr<TClassify>& c) {
        // An empty slot gets the same -1 as an unlisted part, so it sorts to the front and is not
        // dereferenced.
        if (!c) return -1;
        for (size_t i = 0; i < FClassifyKeyOrderList.size(); ++i)
            if (SameText(FClassifyKeyOrderList[i], c->ID)) return static_cast<int>(i);
        return -1;
    };
    // With the bank order B, A and parts met as X, A, B, the positions are -1, 1, 0 and the result
    // is X, B, A. Only ClassifyList moves; OrderList is keyed by ID and needs no change.
    std::stable_sort(paper.ClassifyList.begin(), paper.ClassifyList.end(),
                     [&](const auto& a, const auto& b) { return position(a) < position(b); });
}

// There is no return value, so a failure shows only in the last error, and the paper may then be
// partly grouped. The last error is not cleared first, so a message from an earlier call survives
// a successful one.
void TBuilderPaper::pdClassifyGroupInfo(TPaper& paper) {
    try {
        DoClassifyQuestion(paper);
    } catch (const std::exception& e) {
        FLastErrMsg = std::string("ERROR: ") + e.what();
        WriteLog(FLog, lt_Error, "TBuilderPaper.pdClassifyGroupInfo", FLastErrMsg);
    }
}

// An empty name is what marks a part as incomplete; parts that already have one keep all their
// data, even where the bank differs.
void TBuilderPaper::DoGetClassifyInfo(TPaper& Paper) {
    GetClassifyList();
    for (auto& classify : Paper.ClassifyList) {
        if (!classify || !classify->Name.empty()) continue;
        // Tested here so that the error names the part, which at() in FillClassify would not do.
        // Parts handled before the throw stay filled.
        if (!FClassifyKeyNameList.count(classify->ID))
            throw std::out_of_range("题库中没有试题分组:" + classify->ID);
        FillClassify(*classify);
    }
}

}  // namespace qx
