/*
 * Turns plain values from the caller into decisions about saving answers, keeping no state of its
 * own between calls. The dictionary and model tests compare an answer with what the caller's map
 * or string last held, update that memory when they accept a new answer, and return whether to
 * write and with which operation code. SingleChoiceTest is a gate in front of FullDictionaryTest,
 * PlanDoSaveAns picks the widget and then asks AutoSaveTakesAnswer, and RouteEventLog builds on
 * the two pending checks.
 */
#include "records/save_decisions.h"

#include <cctype>

namespace qx {

TSaveDecision FullDictionaryTest(TAnswerLetterMap& dicAns, const TAnswerLetterMap& sessionDicAns,
                                 const std::string& questionId, const std::string& letters,
                                 bool saveRequested) {
    bool bSave = false;
    auto it = dicAns.find(questionId);
    if (it == dicAns.end()) {
        dicAns.emplace(questionId, letters);
        if (saveRequested) {
            // A first-seen question has no earlier letters in dicAns, so the restored ones stand
            // in: restored "AC" and shown "AC" give 69, shown "AB" gives 60. With nothing
            // restored, only empty letters count as unchanged.
            auto s = sessionDicAns.find(questionId);
            bSave = s != sessionDicAns.end() ? letters == s->second : letters.empty();
        }
    } else if (saveRequested) {
        // Under a save request unchanged letters are still written, marked 69; without one the
        // next branch skips the write.
        bSave = letters == it->second;
    } else if (letters == it->second) {
        return {false, kOpAnswerSaved};
    }
    dicAns[questionId] = letters;
    return {true, bSave ? kOpUnchangedOrLog : kOpAnswerSaved};
}

TSaveDecision SingleChoiceTest(TAnswerLetterMap& dicAns, const TAnswerLetterMap& sessionDicAns,
                               const std::string& questionId, const std::string& letters, bool saveRequested,
                               bool buttonChecked, int partLayout) {
    if (!buttonChecked && partLayout != 2) return {true, kOpUnchangedOrLog};
    return FullDictionaryTest(dicAns, sessionDicAns, questionId, letters, saveRequested);
}

TSaveDecision ShortDictionaryTest(TAnswerLetterMap& dicAns, const std::string& questionId,
                                  const std::string& letters, bool saveRequested) {
    auto it = dicAns.find(questionId);
    // An unseen question is written even with empty letters, because a missing entry differs from
    // an empty one.
    if (it != dicAns.end() && !saveRequested && it->second == letters) return {false, kOpAnswerSaved};
    dicAns[questionId] = letters;
    return {true, kOpAnswerSaved};
}

TSaveDecision ModelTest(const TModelTestInput& in, std::string& storedAnswer2) {
    // A mismatch returns before storedAnswer2 is touched, so another question's text can't replace
    // it. An autoSaveQuestion of 0 lifts the last condition.
    if (in.currentQuesType != in.saverKind || in.questionKind != in.saverKind ||
        in.currentQuesId != in.questionFlowId ||
        (in.autoSaveQuestion != 0 && in.autoSaveQuestion != in.questionFlowId))
        return {false, kOpAnswerSaved};
    if (in.currentAnswer == storedAnswer2) return {false, kOpAnswerSaved};
    storedAnswer2 = in.currentAnswer;
    return {true, kOpAnswerSaved};
}

TSaverKind SaverForKind(int kind) {
    switch (kind) {
    case 2: return TSaverKind::Multi;
    case 3: return TSaverKind::Judge;
    case 4: return TSaverKind::Fill;
    case 5: return TSaverKind::Op;
    case 6: return TSaverKind::Subject;
    case 7: return TSaverKind::Compages;
    case 8: return TSaverKind::Works;
    case 9: return TSaverKind::Simple;
    case 10: return TSaverKind::SDG;
    default: return TSaverKind::Choice;  // 0, 1 and every code above 10
    }
}

bool SaverWrites(TSaverKind saver) {
    switch (saver) {
    case TSaverKind::Op:
    case TSaverKind::Subject:
    case TSaverKind::Compages:
    case TSaverKind::Works: return false;
    default: return true;
    }
}

bool AutoSaveTakesAnswer(bool autoSaveRunning, bool richEditSetting, bool currentIsRichEdit) {
    return !autoSaveRunning || !richEditSetting || currentIsRichEdit;
}

TDoSaveAnsPlan PlanDoSaveAns(const TDoSaveAnsInput& in) {
    TDoSaveAnsPlan plan;
    if (in.hasCurrent)
        plan.object = in.currentIsControl
                          ? TSaveObject::Current
                          : (in.hasFirstWidget ? TSaveObject::FirstWidget : TSaveObject::None);
    // With no current answer the first widget is used only under a save request; the branch above
    // needs no request when the current widget is gone.
    if (plan.object == TSaveObject::None && in.saveRequested && in.hasFirstWidget)
        plan.object = TSaveObject::FirstWidget;
    if (plan.object == TSaveObject::None) return plan;
    // The rich-edit flag must come from the widget chosen above, since a fallback can differ in
    // kind from the current answer.
    const bool richEdit =
        plan.object == TSaveObject::Current ? in.currentIsRichEdit : in.firstWidgetIsRichEdit;
    if (!AutoSaveTakesAnswer(in.autoSaveRunning, in.richEditSetting, richEdit)) {
        plan.keepCurrent = true;
        return plan;
    }
    plan.dispatch = true;
    return plan;
}

static bool Pending(std::string_view logList, std::string_view code) {
    // The comma and the "@" keep longer codes apart: "162,x" does not match 62, while "5,x@62,y"
    // does.
    std::string first = std::string(code) + ",";
    return logList.substr(0, first.size()) == first || logList.find("@" + first) != std::string_view::npos;
}

bool PartEntryPending(std::string_view logList) { return Pending(logList, "62"); }
bool PartExitPending(std::string_view logList) { return Pending(logList, "64"); }

TLogRouting RouteEventLog(std::string_view logList, bool unchangedSave) {
    const bool entry = PartEntryPending(logList);
    if (!entry && !PartExitPending(logList)) return {};
    // An exit entry alone still moves the list to the snapshot, but never puts the snapshot first.
    return {false, true, unchangedSave && entry};
}

bool RestartsAutoSaveTimer(TViewMode view, TAnswerEventKind event) {
    if (event == TAnswerEventKind::Move) return true;
    if (view == TViewMode::WholePaper) return false;
    return event == TAnswerEventKind::Choice || event == TAnswerEventKind::Written;
}

std::optional<TDateTime> ServerStartTime(std::string_view text, bool toSecond, TDateTime now) {
    if (text.empty()) {
        if (toSecond) {
            DateTimeParts p = DecodeDateTime(now);
            p.msec = 0;
            TDateTime out = 0;
            if (tryEncodeDateTime(p, out)) return out;
            return now;
        }
        return EncodeDateTime(2015, 2, 11, 9, 0, 0);
    }
    if (text.size() != 14) return std::nullopt;
    // Checked before std::stoi, which would throw on letters and accept blanks or a sign.
    // "20150211090000" then splits into 2015, 2, 11, 9, 0, 0.
    for (char c : text)
        if (!std::isdigit(static_cast<unsigned char>(c))) return std::nullopt;
    auto num = [&](size_t pos, size_t len) { return std::stoi(std::string(text.substr(pos, len))); };
    DateTimeParts p;
    p.year = num(0, 4);
    p.month = num(4, 2);
    p.day = num(6, 2);
    p.hour = num(8, 2);
    p.minute = num(10, 2);
    p.second = num(12, 2);
    TDateTime out = 0;
    if (!tryEncodeDateTime(p, out)) return std::nullopt;
    return out;
}

}  // namespace qx
