#pragma once
// When an answer is saved to its answer record and with which operation code; which saver a
// question kind uses; when the views restart their auto-save timer. Pure decisions, no widgets.
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "base/datetime.h"

namespace qx {

inline constexpr int kOpAnswerSaved = 60;     // an answer was saved
inline constexpr int kOpStateFetched = 66;    // state snapshot with the event log fetched now
inline constexpr int kOpUnchangedOrLog = 69;  // requested save found it unchanged / snapshot with a log

struct TSaveDecision {
    bool write = false;
    int operation = kOpAnswerSaved;
};

using TAnswerLetterMap = std::map<std::string, std::string>;  // question ID -> shown letters

// Single and multiple choice. dicAns is the view's map (updated), sessionDicAns the letters
// restored at resume, saveRequested the session's save request.
TSaveDecision FullDictionaryTest(TAnswerLetterMap& dicAns, const TAnswerLetterMap& sessionDicAns,
                                 const std::string& questionId, const std::string& letters,
                                 bool saveRequested);

// Single choice: the test runs only when the button is checked or the part layout is 2;
// otherwise the record is written with operation 69 and dicAns is left alone.
TSaveDecision SingleChoiceTest(TAnswerLetterMap& dicAns, const TAnswerLetterMap& sessionDicAns,
                               const std::string& questionId, const std::string& letters, bool saveRequested,
                               bool buttonChecked, int partLayout);

// Judge, plain fill-in and plain kind 10: operation 60.
TSaveDecision ShortDictionaryTest(TAnswerLetterMap& dicAns, const std::string& questionId,
                                  const std::string& letters, bool saveRequested);

// Rich-edit savers of kinds 4, 9 and 10: the last editor answer must belong to this question and
// differ from the stored second answer, which is then updated. An emptied answer is saved (as
// empty) once it differs from what is stored, so a cleared answer does not come back on resume.
struct TModelTestInput {
    int saverKind = 0;        // 4, 9 or 10
    int currentQuesType = 0;  // kind of the view's last editor answer
    int currentQuesId = -1;   // QFlowID of the view's last editor answer
    int questionKind = 0;
    int questionFlowId = 0;
    int autoSaveQuestion = 0;  // 0, or the QFlowID the main window's auto-save names
    std::string currentAnswer;
};
TSaveDecision ModelTest(const TModelTestInput& in, std::string& storedAnswer2);

// Savers by question kind.
enum class TSaverKind { Choice, Multi, Judge, Fill, Op, Subject, Compages, Works, Simple, SDG };
TSaverKind SaverForKind(int kind);
// True for the savers that write a record (operation, subjective, composite and worked-example
// questions keep their answers with the session only).
bool SaverWrites(TSaverKind saver);

// The main window's automatic save with the rich-edit setting saves only editor answers; any
// other current answer stays current for the next save.
bool AutoSaveTakesAnswer(bool autoSaveRunning, bool richEditSetting, bool currentIsRichEdit);

// What a save of the view's current answer does. The current answer's widget is used; a
// widget that is gone, or none at all under a save request, falls back to the first widget of
// the view's current question. The save request is cleared whatever the plan.
enum class TSaveObject { None, Current, FirstWidget };
struct TDoSaveAnsInput {
    bool hasCurrent = false;       // a widget holds the current answer
    bool currentIsControl = true;  // ...and it is still an answer control
    bool hasFirstWidget = false;   // the current question has a first widget
    bool saveRequested = false;
    bool autoSaveRunning = false;  // the main window's automatic save
    bool richEditSetting = true;
    bool currentIsRichEdit = false;
    bool firstWidgetIsRichEdit = false;
};
struct TDoSaveAnsPlan {
    TSaveObject object = TSaveObject::None;
    bool dispatch = false;     // hand the object to the kind's saver
    bool keepCurrent = false;  // the answer stays current for the next save
};
TDoSaveAnsPlan PlanDoSaveAns(const TDoSaveAnsInput& in);

// Event-log routing of the choice savers.
bool PartEntryPending(std::string_view logList);  // "62," first or "@62," anywhere
bool PartExitPending(std::string_view logList);   // the same with 64
struct TLogRouting {
    bool recordCarriesLog = true;  // the answer record takes the list
    bool snapshot = false;         // a state snapshot (operation 69) takes it instead
    bool snapshotFirst = false;    // the snapshot is written before the answer record
};
TLogRouting RouteEventLog(std::string_view logList, bool unchangedSave);

// Auto-save timer restarts (120000 ms one-shot).
enum class TViewMode { OneQuestion, WholePaper };
enum class TAnswerEventKind { Choice, Judge, Fill, Written, Move };
bool RestartsAutoSaveTimer(TViewMode view, TAnswerEventKind event);
inline constexpr int kAutoSaveIntervalMs = 120000;

// The server start time from its "yyyymmddhhnnss" text; "" gives now (toSecond, the rule
// TRunRules::StartTimeToSecond) or 2015-02-11 09:00:00. Text that is not 14 digits of a valid
// time gives nullopt.
std::optional<TDateTime> ServerStartTime(std::string_view text, bool toSecond, TDateTime now);

}  // namespace qx
