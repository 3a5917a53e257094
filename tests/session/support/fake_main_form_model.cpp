/*
 * Keeps one list of parts, each holding its questions, as the source for the lookups and moves
 * here; current flow number and part index are stored beside it and updated together by a
 * successful move. Moves log their call first, then change state, then notify the observer if one
 * is set. Two filler functions load that list: one from the sample bank's JSON, the other by
 * generating as many questions as asked. Flow numbers start at 0 and run through the whole paper,
 * not per part.
 */
#include "session/support/fake_main_form_model.h"

#include "base/base64.h"
#include "files/archive/zip_archive.h"
#include "fixtures/sample_bank.h"
#include "platform/storage/temp_files.h"

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

namespace qx::test {

// Kinds count from 1 and the description list from 0, so kind 3 reads entry 2. A current flow that
// no part holds, or a kind beyond the list, returns the description as default-made.
TMainFormTypeDesc TFakeMainFormModel::QuestionTypeDesc() const {
    TMainFormTypeDesc d;
    const int p = PartOf(currentFlow);
    if (p < 0) return d;
    for (const auto& q : parts[static_cast<size_t>(p)].questions)
        if (q.flowId == currentFlow && q.kind >= 1 && q.kind <= static_cast<int>(typeDescriptions.size())) {
            d.visible = true;
            d.typeId = typeDescriptions[static_cast<size_t>(q.kind - 1)].first;
            d.rtf = typeDescriptions[static_cast<size_t>(q.kind - 1)].second;
        }
    return d;
}

// The order is part by part, which can differ from flow order when the paper mixes groups.
std::vector<mainwin::TListQuestion> TFakeMainFormModel::ListQuestions() const {
    std::vector<mainwin::TListQuestion> out;
    for (const auto& p : parts)
        for (const auto& q : p.questions) out.push_back({q.questionId, q.answered, q.marked, q.obligatory});
    return out;
}

int TFakeMainFormModel::QuestionCount() const {
    int n = 0;
    for (const auto& p : parts) n += static_cast<int>(p.questions.size());
    return n;
}

TMainFormHint TFakeMainFormModel::HintQuestion(const std::string& questionId) const {
    for (const auto& p : parts)
        for (const auto& q : p.questions)
            if (q.questionId == questionId) return {true, PlainTextToRtf("操作题：" + questionId), q.kind};
    return {};
}

int TFakeMainFormModel::PartOf(int flowId) const {
    for (size_t i = 0; i < parts.size(); ++i)
        for (const auto& q : parts[i].questions)
            if (q.flowId == flowId) return static_cast<int>(i);
    return -1;
}

// The call is logged before the refusal check, so refused moves show up in calls too. Both current
// fields are set before the observer hears of it, so an observer that reads the model back sees
// the new place.
bool TFakeMainFormModel::GotoFlow(int flowId) {
    calls.push_back("GotoFlow(" + std::to_string(flowId) + ")");
    if (refuseMoves || PartOf(flowId) < 0) return false;
    currentFlow = flowId;
    currentPart = PartOf(flowId);
    if (observer) observer->Changed(mfcCurrent);
    return true;
}

// Does not consult refuseMoves. An unknown id leaves the current place as it was, yet the observer
// is still notified.
void TFakeMainFormModel::GotoQuestion(const std::string& questionId) {
    calls.push_back("GotoQuestion(" + questionId + ")");
    for (const auto& p : parts)
        for (const auto& q : p.questions)
            if (q.questionId == questionId) {
                currentFlow = q.flowId;
                currentPart = PartOf(q.flowId);
            }
    if (observer) observer->Changed(mfcCurrent);
}

bool TFakeMainFormModel::EnterPart(int partIndex) {
    calls.push_back("EnterPart(" + std::to_string(partIndex) + ")");
    // An empty part is refused here because front() below needs at least one question.
    if (refuseMoves || partIndex < 0 || partIndex >= static_cast<int>(parts.size()) ||
        parts[static_cast<size_t>(partIndex)].questions.empty())
        return false;
    currentPart = partIndex;
    currentFlow = parts[static_cast<size_t>(partIndex)].questions.front().flowId;
    if (observer) {
        observer->Changed(mfcCurrent);
        observer->ShowClient(true, -1);
    }
    return true;
}

void TFakeMainFormModel::HandIn() {
    calls.push_back("HandIn");
    // The hook runs inside the call, so a test can look at the window while the hand-in is still
    // in progress.
    if (onHandIn) onHandIn();
}

namespace {

// The worked example as the bank stores it: "sample.html" in a zip archive, Base64.
std::string sampleZip(const std::string& html) {
    // File names are appended directly to this path, so it has to end with a separator.
    const auto dir = platform::TempFiles().MakeTempDir("qxmainwin_sample");
    if (!dir) return {};
    const std::string file = *dir + "sample.html", zip = *dir + "sample.zip";
    // The temporary stream closes at the end of this statement, so the page is fully written
    // before it is compressed.
    std::ofstream(file, std::ios::binary) << html;
    std::string bytes;
    if (zipforge_compress_one_file(file, zip, "", nullptr)) {
        // The reader's scope ends before the folder is removed; an open file could block the
        // deletion on Windows.
        std::ifstream in(zip, std::ios::binary);
        std::ostringstream ss;
        ss << in.rdbuf();
        bytes = ss.str();
    }
    // With an error code, a failed cleanup is ignored instead of throwing.
    std::error_code ec;
    std::filesystem::remove_all(*dir, ec);
    return base64Encode(bytes);
}

}  // namespace

void FillSamplePractice(TFakeMainFormModel& m) {
    const nlohmann::json src = LoadSampleBankSource(QX_SOURCE_DIR "/share/sample/bank/sample_bank.json");
    std::map<std::string, nlohmann::json> questions;
    for (const auto& q : src["questions"]) questions[q["id"].get<std::string>()] = q;
    // A description's position in the source fixes the kind it serves, so the order of
    // questionTypes matters.
    m.typeDescriptions.clear();
    for (const auto& t : src["questionTypes"])
        m.typeDescriptions.push_back(
            {t["id"].get<std::string>(),
             PlainTextToRtf(t["name"].get<std::string>() + "：" + t["description"].get<std::string>())});
    const auto& paper = src["papers"][0];
    m.parts.clear();
    // Holds indexes, not pointers, since push_back may move the parts in memory.
    std::map<std::string, size_t> partOf;
    for (const auto& g : src["groups"]) {
        TMainFormPart p;
        p.id = g["id"].get<std::string>();
        p.title = g["name"].get<std::string>();
        p.descriptionRtf = PlainTextToRtf(p.title + "　" + g.value("description", std::string()));
        // The limit is stored as text; a missing one counts as "0" and means no time limit.
        p.timeLimitMinutes = std::stoi(g.value("examTimeMax", std::string("0")));
        p.hasTimeLimit = p.timeLimitMinutes > 0;
        if (g.contains("example")) {
            p.sampleTime = g["example"].value("time", 0);
            p.sampleBase64Zip = sampleZip(g["example"]["html"].get<std::string>());
        }
        partOf[p.id] = m.parts.size();
        m.parts.push_back(std::move(p));
    }
    int flow = 0;
    for (const auto& item : paper["questions"]) {
        const nlohmann::json& q = questions[item["id"].get<std::string>()];
        TMainFormPart& part = m.parts[partOf[q["group"].get<std::string>()]];
        const int kind = q["kind"].get<int>();
        // Each sub-question of these kinds takes its own flow number: a composite with three subs
        // starting at flow 4 fills 4, 5 and 6, and the next question gets 7.
        if (q.contains("subs") && (kind == 7 || kind == 10)) {
            int small = 0;
            for (const auto& s : q["subs"]) {
                TMainFormQuestion t;
                t.flowId = flow++;
                // small is still the old count here, so the first sub without an id of its own
                // gets the suffix "-1", matching the smallNum of 1 set below.
                t.questionId = s.value("id", q["id"].get<std::string>() + "-" + std::to_string(small + 1));
                t.kind = kind;
                t.smallNum = ++small;
                part.questions.push_back(t);
            }
        } else {
            TMainFormQuestion t;
            t.flowId = flow++;
            t.questionId = q["id"].get<std::string>();
            t.kind = kind;
            part.questions.push_back(t);
        }
    }
    // Parts the paper does not use drop out.
    std::vector<TMainFormPart> used;
    // Must wait until all questions are placed, because partOf's indexes refer to the full list
    // and dropping parts shifts them.
    for (auto& p : m.parts)
        if (!p.questions.empty()) used.push_back(std::move(p));
    m.parts = std::move(used);
    m.header.examineeName = "张晓明";
    m.header.examineeNumber = "准考证号：202612140001";
    m.header.projectTitle = "全国计算机应用能力考试（练习）";
    m.header.moduleName = "计算机应用基础";
    m.header.seat = "A-08";
    m.header.appTitle = "考生端";
    m.header.permitCardId = "202612140001";
    m.times.leftTime = "01:29:35";
    m.times.partLeftTime = "00:19:35";
    m.flags.product = TMainProductClass::EPaperPractice;
    m.flags.paperShowWay = "single";
    m.flags.partTimeLimited = true;
    m.currentFlow = 0;
    m.currentPart = 0;
}

// Replaces only the parts; header, times, type descriptions and current place stay as they were.
// With n = 130 the parts hold 60, 60 and 10 questions.
void FillLargePaper(TFakeMainFormModel& m, int n) {
    m.parts.clear();
    for (int flow = 0; flow < n; ++flow) {
        // True at flow 0 as well, so a part exists before back() is first used.
        if (flow % 60 == 0) {
            TMainFormPart p;
            p.id = "P" + std::to_string(m.parts.size() + 1);
            p.title = "第" + std::to_string(m.parts.size() + 1) + "部分";
            m.parts.push_back(p);
        }
        TMainFormQuestion q;
        q.flowId = flow;
        q.questionId = "Q" + std::to_string(flow + 1);
        q.kind = 1;
        // Flows 0, 3, 6 and so on are answered, giving a mix of both states.
        q.answered = flow % 3 == 0;
        m.parts.back().questions.push_back(q);
    }
}

}  // namespace qx::test
