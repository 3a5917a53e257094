/*
 * Walks a paper part by part, gives each answerable entry the next flow number and collects its
 * texts in parallel lists. The lists fit together because a single inner step appends to all the
 * per-entry ones before the number advances, so a new list must be filled there too. Small
 * functions supply an entry's option order, score and occupied time. CalQuestOrder later turns the
 * collected order sources into ranks, working only on the text it is given.
 */
#include "session/ctrl/paper_numbering.h"

#include <charconv>
#include <cmath>

#include "base/convert.h"
#include "base/strings.h"
#include "model/exam/paper.h"
#include "model/exam/question.h"

namespace qx {

namespace {

std::string OptionsOf(const TQuestion& q) {
    if (auto* e = dynamic_cast<const TExternalQuestion*>(&q)) return e->OptionOrders;
    // The slot that holds the option order of objective questions holds the related question.
    if (auto* o = dynamic_cast<const TOperationQuestion*>(&q)) return o->RelationID;
    return {};
}

double ScoreOf(const TQuestion& q) {
    if (auto* e = dynamic_cast<const TExternalQuestion*>(&q)) return e->PaperQuesScore.score;
    return q.Score;
}

// Part names end up joined in one INI value, which has to stay on a single line.
std::string RemoveLineBreaks(const std::string& s) {
    std::string r;
    for (char c : s)
        if (c != '\r' && c != '\n') r += c;
    return r;
}

}  // namespace

TPaperEntryLists NumberPaper(TPaper& paper, int paperType) {
    TPaperEntryLists l;
    int flow = 0;
    std::string ordId = "0";
    // Captures by reference, so ordId must hold the entry's value before the call.
    auto add = [&](TQuestion& q, const std::string& source, const std::string& id, const std::string& prefix,
                   const std::string& partId, const std::string& mainId) {
        l.orderSource.push_back(source);
        l.questListIndex.push_back(id);
        l.questListOptions.push_back(OptionsOf(q));
        // The prefix tells sub-questions apart: kind 1 inside a composite is written "71", on its
        // own "1".
        l.questTypeList.push_back(prefix + IntToStr(q.QuestionType));
        l.questScoreList.push_back(FormatScoreG(ScoreOf(q)));
        l.questTypeList2.push_back(prefix + IntToStr(q.QTypeKY));
        l.questExamTimeList.push_back(prefix + IntToStr(QX_KY_GetTimeLength(paperType, q)));
        l.questLabelList.push_back(q.QLabel);
        l.groupIndex.push_back(partId);
        l.questMain.push_back(mainId);
        l.questOrderId.push_back(ordId);
        // Numbers run without gaps from 0, so a flow number is also the entry's index in each
        // per-entry list.
        q.QFlowID = flow++;
    };
    for (const auto& part : paper.ClassifyList) {
        // Added before the order list is looked up, so a part without one still has its name in
        // the list.
        l.groupNames.push_back(RemoveLineBreaks(part->Name));
        int counter = 0;
        const auto it = paper.OrderList.find(part->ID);
        if (it == paper.OrderList.end()) continue;
        std::vector<TQuestion*> qs;
        for (int i : it->second)
            if (i >= 0 && i < static_cast<int>(paper.QuestionList.size()))
                qs.push_back(paper.QuestionList[i].get());
        // One blank description switches the numbering off for the whole part, so all questions
        // are checked before the second loop uses the result.
        bool needNum = true;
        for (TQuestion* q : qs)
            if (Trim(q->questiondescription).empty()) needNum = false;
        for (TQuestion* q : qs) {
            auto* comp = dynamic_cast<TCompagesQuestion*>(q);
            if (q->QuestionType == 7 && comp) {
                // Counts composites only; other questions in between do not advance it.
                ++counter;
                ordId = "0";
                for (const auto& sub : comp->SubQuestionList) {
                    ordId = IntToStr(sub->QuestIndex);
                    add(*sub, IntToStr(comp->QuestIndex) + "," + ordId, sub->subquestionid, "7", part->ID,
                        comp->QuestionID);
                    comp->SubQuestIndexInGp = needNum ? counter : 0;
                    comp->SmallID = sub->QuestionID;
                }
            } else {
                add(*q, IntToStr(q->QuestIndex), q->QuestionID, "", part->ID, q->QuestionID);
            }
        }
    }
    l.count = flow;
    return l;
}

// Items with the same main number share a rank, and the sub number spreads them over the following
// places. "3#1,1#1,2" has mains 3, 1, 1 and extras 0, 0, 1, which gives "3#1#2".
std::string CalQuestOrder(const std::string& AOld) {
    const std::vector<std::string> items = SplitStrict(AOld, '#');
    std::vector<int> mains;
    std::vector<int> extras;
    for (const std::string& item : items) {
        const std::vector<std::string> parts = SplitStrict(item, ',');
        // Text that is not a number counts as main 0 and so ranks before the positive ones.
        mains.push_back(StrToIntDef(Trim(parts.empty() ? std::string() : parts[0]), 0));
        extras.push_back(parts.size() > 1 ? StrToIntDef(Trim(parts[1]), 0) - 1 : 0);
    }
    std::vector<std::string> out;
    for (size_t k = 0; k < items.size(); ++k) {
        int rank = 1;
        for (int m : mains)
            if (m < mains[k]) ++rank;
        out.push_back(IntToStr(rank + extras[k]));
    }
    return JoinStrings(out, "#");
}

// A fourth part of "27" turns "20240015" into "20240027". The number is returned unchanged when
// the address has fewer than four parts or the fourth part is longer than the number.
std::string ChangeStuNo(const std::string& AStuNo, const std::string& ALocalIp) {
    std::string result = AStuNo;
    if (ALocalIp.empty()) return result;
    const std::vector<std::string> parts = SplitStrict(ALocalIp, '.');
    if (parts.size() <= 3) return result;
    const std::string fourth = Trim(parts[3]);
    const size_t k = fourth.size();
    if (k > 0 && k <= result.size()) result.replace(result.size() - k, k, fourth);
    return result;
}

// With A 10, M 20, H 3 and D 5, kind 2 takes 10 + 20 + 2 = 32 in paper type 1, and max(10, 20) + 5
// + 2 = 27 in type 2. H adds a flat 2 whenever it is positive.
int QX_KY_GetTimeLength2(int P, int T, int A, int H, int D, int M) {
    if (P != 1 && P != 2) return A;
    A = std::max(A, 0);
    H = std::max(H, 0);
    D = std::max(D, 0);
    M = std::max(M, 0);
    switch (T) {
    case 1: return M;
    case 3:
    case 4: return A;
    case 2:
        if (P == 1) return A + M + (H > 0 ? 2 : 0);
        return std::max(A, M) + D + (H > 0 ? 2 : 0);
    default:
        // Other step kinds occupy their answer time.
        return A;
    }
}

int QX_KY_GetTimeLength(int iPaperType, const TQuestion& q) {
    return QX_KY_GetTimeLength2(iPaperType, q.QTypeKY, q.QExamTime, q.QDuSoundHintTime, q.QDescTime,
                                q.QSoundPlayTime);
}

std::string FormatScoreG(double v) {
    if (!std::isfinite(v)) return "0";
    char buf[64];
    // to_chars ignores the locale, so the separator stays "."; 64 bytes are ample for 15 digits
    // with sign and exponent.
    auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, 15);
    std::string s(buf, res.ptr);
    const size_t e = s.find('e');
    if (e == std::string::npos) return s;
    // Rewrites the exponent: "1.5e-07" is split into "1.5" and "-07", loses the sign and the
    // leading zero, and is joined again as "1.5E-7".
    std::string mant = s.substr(0, e);
    std::string exp = s.substr(e + 1);
    bool neg = false;
    if (!exp.empty() && (exp[0] == '+' || exp[0] == '-')) {
        neg = exp[0] == '-';
        exp.erase(0, 1);
    }
    while (exp.size() > 1 && exp[0] == '0') exp.erase(0, 1);
    return mant + "E" + (neg ? "-" : "") + exp;
}

}  // namespace qx
