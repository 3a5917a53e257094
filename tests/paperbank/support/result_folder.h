#pragma once
// An examinee's result folder as the session leaves it, made from a built paper: the paper file
// "Paper.qtx" (one row per shown question, a composite by its sub-questions, verification code,
// enciphered in place) and per-question answer records holding every row's answer. Written here
// independently of the restore so that a round trip checks one against the other.
#include <string>
#include <utility>
#include <vector>

#include "base/convert.h"
#include "base/datetime.h"
#include "base/durable_file.h"
#include "base/strings.h"
#include "files/answers/answer_constants.h"
#include "files/answers/answer_result.h"
#include "files/results/stu_rlt_file_verify.h"
#include "model/config/ini_reader_writer.h"
#include "model/exam/paper.h"
#include "model/exam/question.h"

namespace qxtest {

// One row of the paper file.
struct TPaperRow {
    const qx::TQuestion* quest = nullptr;
    std::string order;    // QuestOrder
    std::string id;       // QuestListIndex
    std::string options;  // Questlistoptions
    std::string type;     // QuestTypeList
    std::string score;    // QuestScoreList
    std::string group;    // GroupIndex
    std::string main;     // QuestMain
    std::string orderId;  // QuestOrderId
    std::string label;    // QuestLabelList
};

// The session's values of the file that the paper does not hold.
struct TPaperFileFields {
    std::string permit = "20260001";
    std::string ch = "12";
    std::string serverStart = "20260102090000";
    std::string paperCode = "101";
    std::string localIp = "10.0.0.5";
    int orderID = 0, examMode = 0, leftTime = 3000, delTime = 60, examType = 1, paperType = 0;
};

// The rows in the order shown: parts by ClassifyList, questions by the part's order list, a
// kind-7 composite by its sub-questions.
inline std::vector<TPaperRow> PaperRows(const qx::TPaper& paper) {
    std::vector<TPaperRow> rows;
    auto add = [&](const qx::TQuestion& q, const qx::TCompagesQuestion* parent, int index,
                   const std::string& group) {
        TPaperRow r;
        r.quest = &q;
        const auto* ext = dynamic_cast<const qx::TExternalQuestion*>(&q);
        r.order = std::to_string(index + 1);
        r.id = parent ? q.subquestionid : q.QuestionID;
        r.options = ext ? ext->OptionOrders : "";
        r.type = (parent ? "7" : "") + std::to_string(q.QuestionType);
        r.score = qx::FloatToStr(ext ? ext->PaperQuesScore.score : q.Score);
        r.group = group;
        r.main = parent ? parent->QuestionID : q.QuestionID;
        r.orderId = parent ? std::to_string(q.QuestIndex) : "0";
        r.label = q.QLabel;
        rows.push_back(r);
    };
    for (const auto& c : paper.ClassifyList) {
        auto order = paper.OrderList.find(c->ID);
        if (order == paper.OrderList.end()) continue;
        for (int index : order->second) {
            const qx::TQuestion& q = *paper.QuestionList.at(static_cast<size_t>(index));
            const auto* comp = dynamic_cast<const qx::TCompagesQuestion*>(&q);
            if (comp && q.QuestionType == 7) {
                for (const auto& sub : comp->SubQuestionList) add(*sub, comp, index, c->ID);
            } else {
                add(q, nullptr, index, c->ID);
            }
        }
    }
    return rows;
}

// The keys of section "data" as the session writes them ("Verify" and "datasize" come with the
// file).
inline std::vector<std::pair<std::string, std::string>> PaperFileKeys(const qx::TPaper& paper,
                                                                      const std::vector<TPaperRow>& rows,
                                                                      const TPaperFileFields& f) {
    auto list = [&](std::string TPaperRow::*field) {
        std::vector<std::string> items;
        for (const auto& r : rows) items.push_back(r.*field);
        return qx::JoinStrings(items, "#");
    };
    std::vector<std::string> names;
    for (const auto& c : paper.ClassifyList)
        names.push_back(qx::ReplaceAll(qx::ReplaceAll(c->Name, "\r", ""), "\n", ""));
    std::string options = list(&TPaperRow::options);
    if (qx::Trim(qx::ReplaceAll(options, "#", "")).empty() && !rows.empty()) options = "ABCD";
    std::vector<std::string> zeros(rows.size(), "0");
    return {{"Permitcardid", f.permit},
            {"OrderID", std::to_string(f.orderID)},
            {"PaperID", paper.PaperID},
            {"Paraid", std::to_string(paper.ParamID)},
            {"questnum", std::to_string(paper.QuestionList.size())},
            {"QuestOrder", list(&TPaperRow::order)},
            {"QuestListIndex", list(&TPaperRow::id)},
            {"Questlistoptions", options},
            {"QuestTypeList", list(&TPaperRow::type)},
            {"QuestScoreList", list(&TPaperRow::score)},
            {"CH", f.ch},
            {"serverstarttime", f.serverStart},
            {"PaperCode", f.paperCode},
            {"LocalIp", f.localIp},
            {"GroupIndex", list(&TPaperRow::group)},
            {"GroupName", qx::JoinStrings(names, "#")},
            {"QuestMain", list(&TPaperRow::main)},
            {"QuestOrderId", list(&TPaperRow::orderId)},
            {"ExamMode", std::to_string(f.examMode)},
            {"LeftTime", std::to_string(f.leftTime)},
            {"DelTime", std::to_string(f.delTime)},
            {"ExamType", std::to_string(f.examType)},
            {"PaperType", std::to_string(f.paperType)},
            {"QuestTypeList2", qx::JoinStrings(zeros, "#")},
            {"QuestExamTimeList", qx::JoinStrings(zeros, "#")},
            {"QuestLabelList", list(&TPaperRow::label)}};
}

// Writes the paper file with its verification code (under the integrity factor) and, with a
// checker, enciphers it in place through it (none: the file stays plain). False on a failure.
inline bool WritePaperFile(const std::string& file,
                           const std::vector<std::pair<std::string, std::string>>& keys,
                           const std::string& factor, const qx::TStuRltFileVerifyExt* encipherWith) {
    qx::TMemIniFile ini;
    for (const auto& [k, v] : keys) ini.WriteString("data", k, v);
    ini.WriteString("data", "Verify",
                    qx::TStuRltFileVerifyExt::CalcVerifyCode(factor, qx::cst_stuverifycode, ini));
    ini.WriteString(
        "data", "datasize",
        std::to_string(qx::TStuRltFileVerifyExt::CalcVerifyTextLength(factor, qx::cst_stuverifycode, ini)));
    if (!qx::WriteFileDurable(file, ini.GetText())) return false;
    return !encipherWith || encipherWith->EncryQuestFile(file);
}

// A per-question answer record as the views write it: "<session>_<question>_<stamp>.qtx" in the
// folder (with a final "/"), holding the answers of every row at that moment. The record's name.
inline std::string WriteAnswerRecord(const std::string& folder, const TPaperFileFields& f,
                                     const std::string& questID, const std::string& stamp,
                                     const std::vector<std::string>& answers, qx::TDateTime when,
                                     const std::string& factor) {
    qx::TAnswerResult r(factor);
    r.FPermitcardId = f.permit;
    r.FOperation = qx::CN_Oper_AnswerChanged;
    r.FCmdType = qx::CN_Cmd_Answer;
    r.FCurQuestionId = questID;
    r.FCurAnswerTime = when;
    r.FLocalIp = f.localIp;
    r.SetAnswert(qx::JoinStrings(answers, "#"));
    const std::string name = folder + f.ch + "_" + questID + "_" + stamp + ".qtx";
    return r.SaveToFile(name, false) ? name : std::string();
}

}  // namespace qxtest
