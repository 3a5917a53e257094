// Generated banks of any size, for benchmarks: the same source form as the sample bank.
#include <string>

#include "paperbank/sample_bank.h"

namespace qx {
namespace {

using json = nlohmann::json;

// Stem text of a realistic length (a few sentences of Chinese and ASCII).
std::string stemText(int n, const char* kindName) {
    // The question number at the front makes each stem different, while the fixed sentences keep
    // all stems at nearly the same length.
    return "第" + std::to_string(n) + "题（" + kindName +
           "）：在计算机应用基础考试中，请根据题目的要求认真作答。"
           "下列说法中关于文件、文件夹和 Windows 操作系统的描述，哪一项是正确的？"
           "请仔细阅读每个选项后再作出选择。";
}

}  // namespace

// Uses no random values, so the same count gives the same source. The lookup tables come first,
// then one loop fills the questions and their papers side by side, and both lists are attached to
// the source at the end. A count of zero or less skips the loop and leaves both lists empty.
nlohmann::json GenerateSampleBankSource(int questionCount) {
    // Indexed directly by kind; the blank entry 0 keeps kind 1 from being shifted.
    static const char* kindNames[] = {"",     "单项选择题", "多项选择题", "判断题", "填空题", "操作题",
                                      "主观操作题", "综合题", "作品题", "简答题", "综合题（独立版式）"};
    json src = {{"encrypt", "AES"}, {"baseKey", "PK@&RW"}};
    src["modules"] = json::array({{{"id", "01"}, {"title", "生成题库"}}});
    src["difficulties"] = json::array({{{"coefficient", 1}, {"title", "容易"}},
                                       {{"coefficient", 2}, {"title", "中等"}},
                                       {{"coefficient", 3}, {"title", "困难"}}});
    src["questionTypes"] = json::array();
    src["groups"] = json::array();
    for (int k = 1; k <= 10; ++k) {
        // Pads to two digits, giving T01 to T09 and then T10. The questions below build their
        // group id with the same padding, so a change to the group form here has to be made there
        // too.
        const std::string id = (k < 10 ? "T0" : "T") + std::to_string(k);
        const std::string gid = (k < 10 ? "G0" : "G") + std::to_string(k);
        src["questionTypes"].push_back(
            {{"id", id}, {"kind", k}, {"name", kindNames[k]}, {"description", std::string("本题型为") + kindNames[k]}});
        src["groups"].push_back({{"id", gid}, {"name", kindNames[k]}, {"description", kindNames[k]}});
    }

    json questions = json::array();
    json papers = json::array();
    json paper;
    for (int i = 0; i < questionCount; ++i) {
        // Kinds follow the index: i = 0 gives kind 1, i = 9 gives kind 10, i = 10 starts again.
        // Difficulty cycles by three, so every kind meets every difficulty within 30 questions.
        const int kind = i % 10 + 1;
        const std::string id = std::to_string(100001 + i);
        json q = {{"id", id},
                  {"kind", kind},
                  {"group", (kind < 10 ? "G0" : "G") + std::to_string(kind)},
                  {"knowledge", "01" + std::to_string(10 + i % 20)},
                  {"difficulty", i % 3 + 1},
                  {"stem", stemText(i + 1, kindNames[kind])}};
        switch (kind) {
        case 1:
        case 2:
            q["options"] = {"选项一：文件夹中可以包含文件", "选项二：文件名中可以包含任意字符",
                            "选项三：删除的文件一定无法恢复", "选项四：快捷方式就是程序本身"};
            q["answer"] = kind == 1 ? "A" : "AB";
            break;
        case 3: q["answer"] = i % 2 ? "A" : "B"; break;
        case 4:
            q["blanks"] = 2;
            q["answer"] = {"控制面板", "资源管理器"};
            break;
        case 5:
        case 6: q["opType"] = kind == 5 ? 6 : 7; break;
        case 7:
        // Sub-question ids extend the parent's: question 100007 gets 10000701 to 10000703. The
        // second sub-question is of kind 3, the other two of kind 1.
        case 10: {
            json subs = json::array();
            for (int s = 1; s <= 3; ++s)
                subs.push_back({{"id", id + "0" + std::to_string(s)},
                                {"kind", s == 2 ? 3 : 1},
                                {"weight", s},
                                {"stem", "小题" + std::to_string(s) + "：请选择正确的说法。"},
                                {"options", s == 2 ? json::array() : json::array({"说法甲", "说法乙", "说法丙"})},
                                {"answer", "A"}});
            // The list above gives the kind 3 entry an empty options array; the key is removed
            // here so that it has no options at all. This must happen before subs is copied into
            // q.
            for (auto& s : subs)
                if (s["options"].empty()) s.erase("options");
            q["subs"] = subs;
            break;
        }
        case 8:
            q["answer"] = "参考答案：按要求完成作品并保存。";
            q["answerFile"] = id + ".doc";
            break;
        default: break;
        }
        questions.push_back(q);

        // Runs before the question is added, so a paper always exists to receive it. At i = 0
        // there is nothing to store yet; at i = 1000 paper 9001 is stored full and 9002 begins.
        if (i % 1000 == 0) {
            if (!paper.is_null()) papers.push_back(paper);
            const int n = i / 1000 + 1;
            paper = {{"id", std::to_string(9000 + n)},
                     {"module", "01"},
                     {"title", "生成试卷" + std::to_string(n)},
                     {"questions", json::array()}};
        }
        // A composite scores 3, one point per sub-question, so ten questions in a row are worth
        // 14.
        paper["questions"].push_back({{"id", id}, {"score", kind == 7 || kind == 10 ? 3 : 1}});
    }
    // The loop stores a paper only when the next one starts, so the last is stored here: 2500
    // questions end with 9003 holding 500.
    if (!paper.is_null()) papers.push_back(paper);
    src["questions"] = questions;
    src["papers"] = papers;
    // The two items score 10 each, which adds up to the rule's 20.
    src["rules"] = json::array({{{"id", 1},
                                 {"module", "01"},
                                 {"title", "生成规则"},
                                 {"time", 120},
                                 {"score", 20},
                                 {"items", json::array({{{"kind", 1},
                                                         {"difficulty", "容易"},
                                                         {"content", "KP0101|KP0102"},
                                                         {"count", 10},
                                                         {"score", 10}},
                                                        {{"kind", 3},
                                                         {"difficulty", "中等"},
                                                         {"content", "KP01"},
                                                         {"count", 10},
                                                         {"score", 10}}})}}});
    // Refers by id to the first paper started in the loop and to the rule above.
    src["modes"] = json::array({{{"session", 1}, {"type", 0}, {"papers", "9001"}, {"rules", "1"}}});
    return src;
}

}  // namespace qx
