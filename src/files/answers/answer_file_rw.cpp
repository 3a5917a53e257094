/*
 * Turns an examinee's paper with its answers into a JSON answer file and back, and also rebuilds a
 * paper from the ini-style paper structure file. Writing walks groups, then questions, then
 * sub-questions, numbering them through the serial members of the object, so two simultaneous
 * writes on one object would mix their numbers. Both readers build a complete local result through
 * the same adding helpers and hand it over only at the end. Failure shows in two ways: Write
 * catches exceptions and returns false, while the readers return false for some faults and let
 * exceptions out for others.
 */
#include "files/answers/answer_file_rw.h"

#include "base/convert.h"
#include "base/durable_file.h"
#include "base/exception_text.h"
#include "base/strings.h"
#include "model/config/ini_reader_writer.h"
#include "model/exam/question_type.h"

#include <map>
#include <set>
#include <stdexcept>

namespace qx {
using nlohmann::json;

namespace {

bool isComposite(int kind) { return kind == CN_Qestion_Comprehensive || kind == 10; }

// Member readers: a missing member raises; numbers and texts are taken in either form.
const json& member(const json& o, const char* name) {
    // Checked apart from the lookup so that the message tells a wrong container from a missing
    // member.
    if (!o.is_object()) throw std::runtime_error(std::string("JSON 成员 ") + name + " 所在的不是对象");
    auto it = o.find(name);
    if (it == o.end()) throw std::runtime_error(std::string("JSON 缺少成员 ") + name);
    return *it;
}

// Takes numbers and booleans as text too, so an id stored as 12 or as "12" reads the same. Null,
// arrays and objects raise.
std::string asText(const json& j) {
    if (j.is_string()) return j.get<std::string>();
    if (j.is_number_integer()) return std::to_string(j.get<int64_t>());
    if (j.is_number_unsigned()) return std::to_string(j.get<uint64_t>());
    if (j.is_number_float()) return FloatToStr(j.get<double>());
    if (j.is_boolean()) return j.get<bool>() ? "true" : "false";
    throw std::runtime_error("JSON 值不是文本：" + j.dump());
}

int asInt(const json& j) {
    if (j.is_number_integer() || j.is_number_unsigned()) {
        // Unsigned values are capped before the cast, so 3000000000 becomes 2147483647 instead of
        // turning negative. The range check below then concerns the signed values.
        int64_t v = j.is_number_unsigned()
                        ? static_cast<int64_t>(std::min<uint64_t>(j.get<uint64_t>(), INT32_MAX))
                        : j.get<int64_t>();
        if (v < INT32_MIN || v > INT32_MAX) throw std::runtime_error("JSON 整数超出范围：" + j.dump());
        return static_cast<int>(v);
    }
    if (j.is_number_float()) {
        double d = j.get<double>();
        // The bounds are open and one wider than the int range because the fraction is cut off
        // afterwards: 2147483647.9 still fits and 2147483648.0 does not. The negated form also
        // refuses a NaN, which fails every comparison.
        if (!(d > INT32_MIN - 1.0 && d < INT32_MAX + 1.0))
            throw std::runtime_error("JSON 整数超出范围：" + j.dump());
        return static_cast<int>(Trunc(d));
    }
    if (j.is_boolean()) return j.get<bool>() ? 1 : 0;
    if (j.is_string()) {
        // Text that is not an integer falls through to the error at the end instead of counting as
        // 0.
        if (auto v = tryStrToInt(j.get<std::string>())) return *v;
    }
    throw std::runtime_error("JSON 值不是整数：" + j.dump());
}

double asFloat(const json& j) {
    if (j.is_number()) return j.get<double>();
    if (j.is_string()) {
        if (auto v = tryStrToFloat(j.get<std::string>())) return *v;
    }
    throw std::runtime_error("JSON 值不是数字：" + j.dump());
}

bool asBool(const json& j) {
    if (j.is_boolean()) return j.get<bool>();
    // Any number other than zero counts as true, so flags stored as 0 and 1 are accepted.
    if (j.is_number()) return j.get<double>() != 0;
    if (j.is_string()) {
        if (auto v = tryStrToBool(j.get<std::string>())) return *v;
    }
    throw std::runtime_error("JSON 值不是布尔值：" + j.dump());
}

std::string textOf(const json& o, const char* name) { return asText(member(o, name)); }
int intOf(const json& o, const char* name) { return asInt(member(o, name)); }

// Question of a kind; none for a kind without a class.
std::unique_ptr<TQuestion> makeQuestion(int kind) {
    // Both readers static_cast the result to TExternalQuestion for kinds 1 to 4, so these cases
    // and those casts must change together.
    switch (kind) {
    case 1:
    case 2:
    case 3:
    case 4: return std::make_unique<TExternalQuestion>();
    case 5:
    case 6: return std::make_unique<TOperationQuestion>();
    case 7:
    case 10: return std::make_unique<TCompagesQuestion>();
    case 8:
    case 9: return std::make_unique<TSubjectiveQuestion>();
    default: return nullptr;
    }
}

const std::string& item(const std::vector<std::string>& list, int index, const char* name) {
    // The lists of the paper file run in parallel and may differ in length, so a short one raises
    // here instead of being read past its end. The message counts from 1, the index from 0.
    if (index < 0 || index >= static_cast<int>(list.size()))
        throw std::runtime_error(std::string("试卷文件的列表 ") + name + " 缺少第 " +
                                 std::to_string(index + 1) + " 项");
    return list[static_cast<size_t>(index)];
}

int digitKind(char c, const std::string& text) {
    // Lets '0' through; makeQuestion has no class for it, and the caller then reports failure.
    if (c < '0' || c > '9') throw std::runtime_error("'" + text + "' is not a valid integer value");
    return c - '0';
}

void logReadError(const ILogServicePtr& log, const char* source) {
    WriteLog(log, lt_Error, source, "从答案中恢复试题出错");
}

// Adds a group met for the first time; returns its order list.
std::vector<int>& addGroup(TPaper& paper, const std::string& id) {
    // A group id that comes up again gets its existing list back and no second TClassify, so its
    // questions are appended to the first group.
    auto [it, fresh] = paper.OrderList.try_emplace(id);
    if (fresh) {
        auto c = std::make_unique<TClassify>();
        c->ID = id;
        paper.ClassifyList.push_back(std::move(c));
    }
    return it->second;
}

// Takes a question into the paper and its answer into the set (a present key is kept).
TQuestion* addQuestion(TPaper& paper, TPaperAnswer& answers, std::vector<int>& order,
                       std::unique_ptr<TQuestion> q, std::unique_ptr<TQuestionAnswer> a) {
    // The pointer is taken before the move and stays valid, as moving a unique_ptr leaves the
    // question where it is. Callers use it to attach sub-questions.
    TQuestion* raw = q.get();
    paper.QuestionList.push_back(std::move(q));
    // The order list holds positions in QuestionList, not question ids, so it must be filled after
    // the push.
    order.push_back(static_cast<int>(paper.QuestionList.size() - 1));
    if (!answers.FindAnswer(a->QuestionKey())) answers.AddAnswer(std::move(a));
    return raw;
}

// A sub-question must be an objective question; its answer key must be new.
bool addSubQuestion(TCompagesQuestion& comp, TPaperAnswer& answers, std::unique_ptr<TQuestion> q,
                    std::unique_ptr<TQuestionAnswer> a) {
    // The type is tested before release(), so a refused question is still owned by q and freed on
    // return.
    auto* ext = dynamic_cast<TExternalQuestion*>(q.get());
    if (!ext) return false;
    q.release();
    // Records the position the sub-question is about to take, so the order of the file becomes the
    // showing order.
    comp.OrderList.push_back(static_cast<int>(comp.SubQuestionList.size()));
    comp.AddSubQuestion(std::unique_ptr<TExternalQuestion>(ext));
    // The key is copied first because the answer is moved away in the next line and the message
    // needs it. Unlike addQuestion, a repeated key is an error here.
    const std::string key = a->QuestionKey();
    if (!answers.AddAnswer(std::move(a))) throw std::runtime_error("答案中小题重复：" + key);
    return true;
}

}  // namespace

// Translates letters as the examinee saw them back to the original options. With order "CADB" the
// answer "AC" picks positions 1 and 3 and gives "CD". The letters come out in the sequence they
// were answered, not sorted.
std::string TAnswerFileReadWrite::RandomAnswerToAnswer(const std::string& strRandomAnswer,
                                                       const std::string& strOrder) {
    // No order means the options were not rearranged, so the answer is returned as it stands, case
    // included.
    if (strOrder.empty()) return strRandomAnswer;
    const std::string answer = UpperCase(strRandomAnswer), order = UpperCase(strOrder);
    std::string out;
    for (char c : answer) {
        // A letter is a position in the shown order: A = 1.
        if (static_cast<unsigned char>(c) < 'A') continue;
        size_t pos = static_cast<unsigned char>(c) - 'A' + 1;
        // Letters beyond the number of options are dropped: 'E' is position 5 and has no place in
        // a four-letter order.
        if (pos > order.size()) continue;
        out += order[pos - 1];
    }
    return out;
}

void TAnswerFileReadWrite::ConvrtStrToList(const std::string& S, std::vector<std::string>& AList) {
    AList = SplitStrict(S, '#');
    // SplitStrict gives no fields for an empty text, but callers here expect at least one, so a
    // missing list counts as one row with an empty value.
    if (AList.empty()) AList.emplace_back();
}

// --- writing ---

json TAnswerFileReadWrite::QuestDetailToJson(const TPaper& Paper, const TPaperAnswer& PaperAnswer, bool flag,
                                             const TQuestion& question) {
    (void)Paper;
    // Null when the question has no answer yet; it is then written with empty texts and mark 0.
    const TQuestionAnswer* a = PaperAnswer.FindAnswer(question.QuestionKey());
    const int kind = question.QuestionType;
    json o;
    // SmallID "0" marks a main question, the same mark both readers set. Anything else is numbered
    // within its composite question.
    o["id"] = question.SmallID == "0" ? m_SerialID : m_SubSerialID;
    o["questionid"] = flag ? question.subquestionid : question.QuestionID;
    o["questiontype"] = kind;
    std::string order;
    if (kind >= 1 && kind <= 4)
        if (auto* ext = dynamic_cast<const TExternalQuestion*>(&question)) order = ext->OptionOrders;
    o["random"] = order;
    const std::string shown = a ? a->StuAnswer : std::string();
    o["randomanswer"] = shown;
    // Only kinds 1 and 2 are translated back, and only when an order exists. For the others both
    // members hold the same text.
    o["answer"] = (kind == 1 || kind == 2) && !order.empty() ? RandomAnswerToAnswer(shown, order) : shown;
    o["score"] = FormatFloat(question.Score, 2);
    // The mark goes out as text here and as a number for a composite question; asInt reads either
    // form.
    o["mark"] = std::to_string(a ? a->Mark : 0);
    return o;
}

json TAnswerFileReadWrite::QuestionToJson(const TPaper& Paper, const TPaperAnswer& PaperAnswer,
                                          const TQuestion& q) {
    auto* comp = dynamic_cast<const TCompagesQuestion*>(&q);
    // Both the class and the kind must say composite, otherwise the question is written as a
    // single one without a sub-list.
    if (!comp || !isComposite(q.QuestionType)) return QuestDetailToJson(Paper, PaperAnswer, false, q);
    const TQuestionAnswer* a = PaperAnswer.FindAnswer(q.QuestionKey());
    json o;
    o["id"] = m_SerialID;
    o["questionid"] = q.QuestionID;
    o["questiontype"] = q.QuestionType;
    o["random"] = "";
    o["randomanswer"] = "";
    o["answer"] = a ? a->StuAnswer : std::string();
    o["score"] = q.Score;
    o["mark"] = a ? static_cast<int>(a->Mark) : 0;
    json subs = json::array();
    // Numbering restarts for each composite question. It must be set before the loop, since
    // QuestDetailToJson reads it for the id.
    m_SubSerialID = 1;
    // Sub-questions in their showing order when it names each of them once.
    std::vector<int> order = comp->OrderList;
    std::set<int> distinct(order.begin(), order.end());
    // Accepts only a permutation of the positions. For three sub-questions {2,0,1} passes, {0,0,1}
    // fails because the set has just two entries, and {0,1,3} fails because 3 is out of range. The
    // empty test guards begin() and rbegin() on an empty set.
    bool orderValid =
        order.size() == comp->SubQuestionList.size() && distinct.size() == order.size() &&
        (order.empty() || (*distinct.begin() >= 0 && *distinct.rbegin() < static_cast<int>(order.size())));
    // A faulty order falls back to the stored sequence, so no sub-question is lost or written
    // twice.
    if (!orderValid) {
        order.clear();
        for (size_t i = 0; i < comp->SubQuestionList.size(); ++i) order.push_back(static_cast<int>(i));
    }
    for (int i : order) {
        const TExternalQuestion* sub = comp->SubQuestionList[static_cast<size_t>(i)].get();
        // An empty slot is skipped before the counter moves, so the ids stay without gaps.
        if (!sub) continue;
        subs.push_back(QuestDetailToJson(Paper, PaperAnswer, true, *sub));
        ++m_SubSerialID;
    }
    o["questionlist"] = subs;
    return o;
}

bool TAnswerFileReadWrite::Write(const std::string& strFileName, const TStuPaper& stuPaper) {
    try {
        const TStuExamInfo* stu = stuPaper.StuInfo();
        const TPaper* paper = stuPaper.Paper();
        const TPaperAnswer* answers = stuPaper.PaperAnswer();
        // Student and paper are required. Answers are not: the empty set below stands in for them
        // and the questions are written unanswered.
        if (!stu || !paper) return false;
        TPaperAnswer none;
        const TPaperAnswer& pa = answers ? *answers : none;

        json info;
        info["permitcardid"] = stu->PermitCardID;
        info["stuname"] = stu->StuName;
        info["certificatename"] = stu->CertificateName;
        info["certificateno"] = stu->CertificateNo;
        info["tkhashcode"] = stu->TKHashCode;
        info["examschedule"] = stu->ExamSchedule;
        info["grade"] = stu->Grade;
        info["tkno"] = stu->TKNo;
        info["lefttime"] = stu->LeftTime();
        info["chcid"] = stu->NewKcID;
        info["paperinfo"] = {{"kmid", stu->ModuleID},
                             {"kmname", stu->ModuleName},
                             {"paperid", paper->PaperID},
                             {"chcmode", stu->CHCMode},
                             {"ksmode", stu->KSMode},
                             {"paramid", paper->ParamID},
                             {"getpapertype", paper->GetPaperType},
                             {"optionrandom", paper->Optionrandom}};

        json groups = json::array();
        // Set once for the whole paper, so ids run on across groups: after a group of three
        // questions the next group starts at 4.
        m_SerialID = 1;
        for (const auto& c : paper->ClassifyList) {
            if (!c) continue;
            std::vector<int> order;
            auto it = paper->OrderList.find(c->ID);
            // The recorded order wins. Without one, the group's questions are collected by
            // ClassifyID in the sequence of QuestionList.
            if (it != paper->OrderList.end()) {
                order = it->second;
            } else {
                for (size_t i = 0; i < paper->QuestionList.size(); ++i)
                    if (paper->QuestionList[i] && paper->QuestionList[i]->ClassifyID == c->ID)
                        order.push_back(static_cast<int>(i));
            }
            json list = json::array();
            for (int idx : order) {
                // Positions outside the list and empty slots are passed over without using up an
                // id.
                if (idx < 0 || idx >= static_cast<int>(paper->QuestionList.size()) ||
                    !paper->QuestionList[static_cast<size_t>(idx)])
                    continue;
                list.push_back(QuestionToJson(*paper, pa, *paper->QuestionList[static_cast<size_t>(idx)]));
                // A composite question takes one id here whatever the number of its sub-questions.
                ++m_SerialID;
            }
            // A group without questions is written too, with an empty list, so the reader creates
            // it again.
            groups.push_back({{"classifyid", c->ID}, {"questionlist", list}});
        }
        json root;
        root["stuinfo"] = info;
        root["questionlist"] = groups;
        // Compact single-line output with non-ASCII characters escaped. The replace handler puts a
        // substitute character for invalid UTF-8, where the default handler would throw and the
        // whole answer file would fail.
        std::string text = root.dump(-1, ' ', true, json::error_handler_t::replace);
        return WriteFileDurable(strFileName, text);
    } catch (...) {
        WriteLog(m_Log, lt_Error, "TAnswerFileReadWrite.Write",
                 strFileName + " not written: " + CurrentExceptionText());
        return false;
    }
}

// --- reading the JSON answer file ---

bool TAnswerFileReadWrite::ReadQuest(const json& object, std::unique_ptr<TQuestion>& Quest,
                                     const std::string& CompQuestQuestionID, bool isSubQuestion, int& orderID,
                                     std::unique_ptr<TQuestionAnswer>& QuestAnswer) {
    // Both results are cleared first and filled only at the end, so a false return or an exception
    // leaves them null.
    Quest.reset();
    QuestAnswer.reset();
    const int kind = intOf(object, "questiontype");
    std::unique_ptr<TQuestion> q = makeQuestion(kind);
    // An unknown kind returns false for the caller to log, whereas a missing or unreadable member
    // raises.
    if (!q) return false;
    q->QuestionType = kind;
    if (isSubQuestion) {
        // A sub-question carries its parent's id as QuestionID and its own id as subquestionid,
        // matching what QuestDetailToJson writes with its flag set.
        q->QuestionID = CompQuestQuestionID;
        q->subquestionid = textOf(object, "questionid");
    } else {
        q->QuestionID = textOf(object, "questionid");
    }
    if (kind >= 1 && kind <= 4)
        static_cast<TExternalQuestion*>(q.get())->OptionOrders = textOf(object, "random");
    q->Score = asFloat(member(object, "score"));
    orderID = intOf(object, "id");
    // The stored id becomes SmallID for a sub-question. A main question gets "0", which Write
    // tests to choose the counter.
    q->SmallID = isSubQuestion ? std::to_string(orderID) : "0";
    // Write finds the answer again through the question's QuestionKey(), so the identity fields
    // above are filled before the key is taken.
    auto a = std::make_unique<TQuestionAnswer>(q->QuestionKey());
    // Takes the answer as it was shown. For kinds 1 and 2 Write derives the translated one again
    // from OptionOrders.
    a->StuAnswer = textOf(object, "randomanswer");
    a->Mark = static_cast<uint8_t>(intOf(object, "mark"));
    // A plain pointer without ownership; it stays valid when the question's unique_ptr is moved
    // into the paper.
    a->Question = q.get();
    Quest = std::move(q);
    QuestAnswer = std::move(a);
    return true;
}

// Returns false for an unreadable file or a question that cannot be built, but malformed JSON and
// missing members raise, so callers must expect both. In either case stuPaper is null.
bool TAnswerFileReadWrite::Read(const std::string& strFileName, std::unique_ptr<TStuPaper>& stuPaper) {
    stuPaper.reset();
    std::string text;
    if (!ReadFileBytes(strFileName, text)) return false;
    // Decryption is tried only with a configuration, a version above 0 and an encryption object;
    // otherwise the bytes are parsed as they are.
    if (m_QxConfig && m_QxConfig->StuAnswerEncryptV > 0 && m_Encrypt) {
        int32_t err = 0;
        std::string plain =
            m_Encrypt->Decrypt(m_QxConfig->StuAnswerEncryptV, text, m_QxConfig->StuEncryptPass, err, false);
        // On a decryption error the original text is kept, so a file holding plain JSON is still
        // parsed.
        if (err == 0) text = std::move(plain);
    }
    const json root = json::parse(text);

    auto result = std::make_unique<TStuPaper>();
    result->Set_StuInfo(std::make_unique<TStuExamInfo>());
    result->Set_Paper(std::make_unique<TPaper>());
    result->SetPaperAnswer(std::make_unique<TPaperAnswer>());
    // These references point into the parts just handed to result, so the parts must be set before
    // this and not replaced afterwards.
    TStuExamInfo& stu = *result->StuInfo();
    TPaper& paper = *result->Paper();
    TPaperAnswer& answers = *result->PaperAnswer();

    const json& info = member(root, "stuinfo");
    const json& pinfo = member(info, "paperinfo");
    stu.PermitCardID = textOf(info, "permitcardid");
    stu.StuName = textOf(info, "stuname");
    stu.CertificateName = textOf(info, "certificatename");
    stu.CertificateNo = textOf(info, "certificateno");
    stu.TKNo = intOf(info, "tkno");
    stu.TKHashCode = textOf(info, "tkhashcode");
    stu.Set_LeftTime0(intOf(info, "lefttime"));
    stu.ExamSchedule = textOf(info, "examschedule");
    stu.Grade = textOf(info, "grade");
    stu.NewKcID = intOf(info, "chcid");
    stu.ModuleID = textOf(pinfo, "kmid");
    stu.ModuleName = textOf(pinfo, "kmname");
    paper.PaperID = textOf(pinfo, "paperid");
    paper.ParamID = intOf(pinfo, "paramid");
    paper.ModuleID = textOf(pinfo, "kmid");
    paper.GetPaperType = intOf(pinfo, "getpapertype");
    paper.Optionrandom = asBool(member(pinfo, "optionrandom"));

    const json& groups = member(root, "questionlist");
    if (!groups.is_array()) throw std::runtime_error("JSON 成员 questionlist 不是数组");
    for (const json& g : groups) {
        const std::string gid = textOf(g, "classifyid");
        std::vector<int>& order = addGroup(paper, gid);
        const json& list = member(g, "questionlist");
        if (!list.is_array()) throw std::runtime_error("JSON 成员 questionlist 不是数组");
        for (const json& qo : list) {
            std::unique_ptr<TQuestion> q;
            std::unique_ptr<TQuestionAnswer> a;
            int orderID = 0;
            // Questions take their place from the array sequence, since addQuestion appends them;
            // the id read here does not move them.
            if (!ReadQuest(qo, q, {}, false, orderID, a)) {
                logReadError(m_Log, "TAnswerFileReadWrite.Read");
                // Nothing partial gets out: the paper built so far is still local and is freed
                // with result.
                return false;
            }
            // Must be set before the question is moved away. Write relies on it when a group has
            // no order list.
            q->ClassifyID = gid;
            TQuestion* placed = addQuestion(paper, answers, order, std::move(q), std::move(a));
            auto* comp = dynamic_cast<TCompagesQuestion*>(placed);
            // A composite question without a sub-list is accepted and simply stays without
            // sub-questions.
            if (!comp || !qo.is_object() || !qo.contains("questionlist")) continue;
            const json& subs = qo["questionlist"];
            if (!subs.is_array()) throw std::runtime_error("JSON 成员 questionlist 不是数组");
            for (const json& so : subs) {
                std::unique_ptr<TQuestion> sq;
                std::unique_ptr<TQuestionAnswer> sa;
                int subOrder = 0;
                // Sub-questions are read by the same method, with the parent's id passed in
                // because their own objects do not name it.
                if (!ReadQuest(so, sq, comp->QuestionID, true, subOrder, sa)) {
                    logReadError(m_Log, "TAnswerFileReadWrite.Read");
                    return false;
                }
                sq->ClassifyID = gid;
                // A sub-question of a non-objective kind rejects the whole file, while a repeated
                // answer key raises.
                if (!addSubQuestion(*comp, answers, std::move(sq), std::move(sa))) {
                    logReadError(m_Log, "TAnswerFileReadWrite.Read");
                    return false;
                }
            }
        }
    }
    stuPaper = std::move(result);
    return true;
}

// --- reading the paper structure file ---

bool TAnswerFileReadWrite::ReadQuestQtx(const std::vector<std::string>& AQuestMain,
                                        const std::vector<std::string>& AQuestionList,
                                        const std::vector<std::string>& AQuestTypeList,
                                        const std::vector<std::string>& AOptionsList,
                                        const std::vector<std::string>& AQuestOrderIdList,
                                        std::unique_ptr<TQuestion>& Quest,
                                        std::unique_ptr<TQuestionAnswer>& QuestAnswer, int AIndex,
                                        bool isSubQuestion, const std::string& CompQuestQuestionID) {
    // Builds one question from row AIndex of the parallel lists. The same row may be read twice,
    // once as a main question and once as its first sub-question, and isSubQuestion decides which
    // columns and which part of the type apply.
    Quest.reset();
    QuestAnswer.reset();
    const std::string& type = item(AQuestTypeList, AIndex, "QuestTypeList");
    if (type.empty()) throw std::runtime_error("'' is not a valid integer value");
    int kind;
    // The first digit of the type names the main question and the last digit the sub-question:
    // "73" is kind 7 as main and kind 3 as sub, while "2" is kind 2 for both. "10" is tested
    // first, as its digits would give 1 and 0; it means 10 as main and 4 as sub.
    if (isSubQuestion) kind = type == "10" ? 4 : digitKind(type.back(), type);
    else kind = type == "10" ? 10 : digitKind(type.front(), type);
    std::unique_ptr<TQuestion> q = makeQuestion(kind);
    if (!q) return false;
    q->QuestionType = kind;
    if (kind >= 1 && kind <= 4) {
        auto* ext = static_cast<TExternalQuestion*>(q.get());
        // The cast holds because makeQuestion gives this class for kinds 1 to 4.
        ext->OptionOrders = item(AOptionsList, AIndex, "Questlistoptions");
        if (isSubQuestion) {
            ext->QuestionID = CompQuestQuestionID;
            ext->subquestionid = item(AQuestionList, AIndex, "QuestListIndex");
            ext->SmallID = item(AQuestOrderIdList, AIndex, "QuestOrderId");
        } else {
            ext->QuestionID = item(AQuestMain, AIndex, "QuestMain");
            ext->SmallID = "0";
        }
    } else {
        // Reached by the kinds without options. When such a row was read as a sub-question,
        // addSubQuestion refuses it afterwards.
        q->QuestionID = item(AQuestMain, AIndex, "QuestMain");
    }
    // The paper file holds no answers: the answers come from the answer records.
    auto a = std::make_unique<TQuestionAnswer>(q->QuestionKey());
    a->Question = q.get();
    Quest = std::move(q);
    QuestAnswer = std::move(a);
    return true;
}

// Returns false when the file cannot be read or a question cannot be built, and raises on short
// lists or invalid types. stuPaper stays null in those cases.
bool TAnswerFileReadWrite::ReadPaperQtx(const std::string& strFileName,
                                        std::unique_ptr<TStuPaper>& stuPaper) {
    stuPaper.reset();
    std::string bytes;
    if (!ReadFileBytes(strFileName, bytes, nullptr, kMaxIniFileBytes)) return false;
    TMemIniFile ini;
    ini.SetText(bytes);
    auto list = [&](const char* key) {
        std::vector<std::string> l;
        ConvrtStrToList(ini.ReadString("data", key, ""), l);
        return l;
    };
    // Row i of each list describes the same question. The length of GroupIndex sets the number of
    // rows, and a shorter list raises through item() when its row is needed.
    const std::vector<std::string> groupIndex = list("GroupIndex"), questList = list("QuestListIndex"),
                                   options = list("Questlistoptions"), questMain = list("QuestMain"),
                                   types = list("QuestTypeList"), orderIds = list("QuestOrderId");

    auto result = std::make_unique<TStuPaper>();
    result->Set_StuInfo(std::make_unique<TStuExamInfo>());
    result->Set_Paper(std::make_unique<TPaper>());
    result->SetPaperAnswer(std::make_unique<TPaperAnswer>());
    TStuExamInfo& stu = *result->StuInfo();
    TPaper& paper = *result->Paper();
    TPaperAnswer& answers = *result->PaperAnswer();

    stu.PermitCardID = ini.ReadString("data", "Permitcardid", "");
    // Missing or non-numeric entries count as 0 here and below, so a faulty number does not stop
    // the paper from loading.
    stu.NewKcID = StrToIntDef(ini.ReadString("data", "CH", ""), 0);
    stu.Set_LeftTime1(StrToIntDef(ini.ReadString("data", "LeftTime", ""), 0));
    stu.Set_DelTime(StrToIntDef(ini.ReadString("data", "DelTime", ""), 0));
    stu.ModuleID.clear();
    paper.PaperID = ini.ReadString("data", "PaperID", "");
    paper.ParamID = StrToIntDef(ini.ReadString("data", "Paraid", ""), 0);
    paper.ModuleID.clear();
    paper.GetPaperType = 0;
    paper.Optionrandom = false;

    // Rows by group (groups in the order of their first row) and by main question.
    std::vector<std::string> groupOrder;
    std::map<std::string, std::vector<int>> rowsOfGroup, rowsOfMain;
    // For GroupIndex "g2#g1#g2" the groups are taken as g2, g1, with rows 0 and 2 under g2 and row
    // 1 under g1.
    for (int i = 0; i < static_cast<int>(groupIndex.size()); ++i) {
        const std::string& g = groupIndex[static_cast<size_t>(i)];
        auto [it, fresh] = rowsOfGroup.try_emplace(g);
        if (fresh) groupOrder.push_back(g);
        it->second.push_back(i);
        // item() raises when QuestMain is shorter than GroupIndex, which is why the loop below can
        // index questMain directly.
        rowsOfMain[item(questMain, i, "QuestMain")].push_back(i);
    }
    std::set<std::string> seenMain;
    for (const std::string& g : groupOrder) {
        std::vector<int>& order = addGroup(paper, g);
        for (int row : rowsOfGroup[g]) {
            const std::string& main = questMain[static_cast<size_t>(row)];
            // Only the first row of a main question creates it; with QuestMain "M#M#M" rows 1 and
            // 2 are skipped here. The set spans all groups, so a main question named in two groups
            // is placed in the first.
            if (!seenMain.insert(main).second) continue;
            std::unique_ptr<TQuestion> q;
            std::unique_ptr<TQuestionAnswer> a;
            if (!ReadQuestQtx(questMain, questList, types, options, orderIds, q, a, row, false, {})) {
                logReadError(m_Log, "TAnswerFileReadWrite.ReadPaperQtx");
                return false;
            }
            q->ClassifyID = g;
            TQuestion* placed = addQuestion(paper, answers, order, std::move(q), std::move(a));
            if (placed->QuestionType != CN_Qestion_Comprehensive) continue;
            auto* comp = static_cast<TCompagesQuestion*>(placed);
            // Includes the row that created the main question, since that row also describes the
            // first sub-question. "M#M#M" therefore gives one composite question with three
            // sub-questions.
            for (int subRow : rowsOfMain[main]) {
                std::unique_ptr<TQuestion> sq;
                std::unique_ptr<TQuestionAnswer> sa;
                // The order of the two calls matters: when reading fails sq is null, and the ||
                // keeps addSubQuestion from being called with it.
                if (!ReadQuestQtx(questMain, questList, types, options, orderIds, sq, sa, subRow, true,
                                  comp->QuestionID) ||
                    !addSubQuestion(*comp, answers, std::move(sq), std::move(sa))) {
                    logReadError(m_Log, "TAnswerFileReadWrite.ReadPaperQtx");
                    return false;
                }
                // sq has been moved away by now, so the group is set through the list, on the
                // entry just added.
                comp->SubQuestionList.back()->ClassifyID = g;
            }
        }
    }
    // Handed over only when every row was taken in, so callers see a complete paper or none.
    stuPaper = std::move(result);
    return true;
}

}  // namespace qx
