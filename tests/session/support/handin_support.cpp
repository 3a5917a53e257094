/*
 * Scripted doubles for the hand-in tests. A test fills queues on a host or client, the code under
 * test calls in, and each scripted call takes the next queued answer or falls back to a default.
 * Sends, and the host calls that are kept, go into plain vectors the test reads afterwards. The
 * client writes its replies into the store it is pointed at, so an answer can be waiting before
 * the send returns. Only the log takes a lock; the queues and call records are unguarded and
 * belong to one thread at a time.
 */
#include "session/support/handin_support.h"

#include "link/core/comm_frame.h"

#include <QTimer>

#include <algorithm>

namespace qx::test {

// QApplication keeps references to argc and argv for its whole life, so all three are static
// rather than locals. The object is held by pointer and not deleted here, so no destructor runs
// for it during static teardown.
QApplication& HandinApp() {
    static int argc = 1;
    static char name[] = "handin_test";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

bool TLockedLog::Has(const std::string& part) const { return Count(part) > 0; }

// Counts lines, not occurrences: a line holding the part twice counts once, and an empty part
// matches every line. Has relies on the lock taken here; the mutex is not recursive, so neither
// may be called with it held.
int TLockedLog::Count(const std::string& part) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return static_cast<int>(std::count_if(m_lines.begin(), m_lines.end(), [&](const std::string& l) {
        return l.find(part) != std::string::npos;
    }));
}

// Returns a copy made under the lock, so the caller can walk it while other threads go on logging.
std::vector<std::string> TLockedLog::Texts() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_lines;
}

void TLockedLog::add(const char* type, const std::string& s, const std::string& d) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // The fields are joined into one string, so a search can span them: add("Warn", "net", "lost")
    // stores "Warn|net|lost", which Count("Warn|net") finds.
    m_lines.push_back(std::string(type) + "|" + s + "|" + d);
}

namespace {
// Nothing the fake sends goes on the wire: its frames carry a fixed time.
IClock& fakeProtocolFrameClock() {
    static FakeClock clock;
    return clock;
}
}  // namespace

TFakeProtocolClient::TFakeProtocolClient() : TProtocolResolveClient(fakeProtocolFrameClock()) {}

// Common path of the four sends. With sendResults[513] = {-1, 0}, the first send returns -1 and
// leaves the reply queue untouched; the second returns 0 and uses up one reply.
int TFakeProtocolClient::send(int cmd, std::string call) {
    // Recorded before the result is known, so failed sends appear in calls too.
    calls.push_back(std::move(call));
    int result = 0;
    auto& q = sendResults[cmd];
    if (!q.empty()) {
        result = q.front();
        q.pop_front();
    }
    if (result != 0) return result;
    if ((cmd == 513 || cmd == 514) && store) {
        auto& r = replies[cmd];
        if (!r.empty()) {
            const std::optional<int> state = r.front();
            r.pop_front();
            // Replies are filed 400 below the request: 513 under 113, 514 under 114. A nullopt
            // entry is used up without storing anything, which plays a send that gets no answer.
            if (state) store->Store(cmd - 400, {{"state", std::to_string(*state)}});
        }
    }
    if (cmd == 515) {
        auto& r = confirmReplies[515];
        if (!r.empty()) {
            const std::optional<int> state = r.front();
            r.pop_front();
            // The observers run inside the send, before the caller sees the 0, so they must be
            // registered beforehand. A nullopt here delivers no frame at all, unlike
            // Deliver115(nullopt), which delivers one without a state.
            if (state) Deliver115(*state);
        }
    }
    return 0;
}

int TFakeProtocolClient::Send_CMD_513(const std::string& StudentNo) {
    return send(513, "513(" + StudentNo + ")");
}

int TFakeProtocolClient::Send_CMD_514(const std::string& StudentNo, const std::string& DeviceID,
                                      const std::string& ModuleID, int HandPaperType, int OrderID) {
    return send(514, "514(" + StudentNo + "," + DeviceID + "," + ModuleID + "," +
                         std::to_string(HandPaperType) + "," + std::to_string(OrderID) + ")");
}

int TFakeProtocolClient::Send_CMD_515(const std::string& StudentNo, const std::string& DeviceID,
                                      const std::string& ModuleID, const std::string& PFCode, int OrderID) {
    return send(515, "515(" + StudentNo + "," + DeviceID + "," + ModuleID + "," + PFCode + "," +
                         std::to_string(OrderID) + ")");
}

int TFakeProtocolClient::Send_CMD_525(const std::string& StuNo, int OrderID) {
    return send(525, "525(" + StuNo + "," + std::to_string(OrderID) + ")");
}

void TFakeProtocolClient::AddObserver(IQXObserverPtr observer) {
    ++addObserverCalls;
    // Copied into the local list first, because the move below may leave the pointer empty. An
    // observer added twice is listed twice and gets each frame twice.
    observers.push_back(observer);
    TProtocolResolveClient::AddObserver(std::move(observer));
}

void TFakeProtocolClient::DelObserver(const IQXObserverPtr& observer) {
    observers.erase(std::remove(observers.begin(), observers.end(), observer), observers.end());
    TProtocolResolveClient::DelObserver(observer);
}

void TFakeProtocolClient::Deliver115(std::optional<int> state) {
    TCommFrame frame;
    frame.Set_Cmd(115);
    if (state) frame.Get_DataValues().Add("state", std::to_string(*state));
    // Walks a copy, so an observer may add or remove observers during Update without upsetting the
    // loop. The frame is a local, so its address is good only until Update returns.
    for (const auto& o : std::vector<IQXObserverPtr>(observers)) o->Update(&frame);
}

bool TFakeSaveService::HandPaper(const TProgressFunc&, const TRunStatusCallback&, int&) {
    ++handPaperCalls;
    // The hook runs before the answer is picked, so it can still queue the result of this very
    // call. The error code is left as the caller set it.
    if (onHandPaper) onHandPaper();
    if (results.empty()) return defaultResult;
    const bool r = results.front();
    results.pop_front();
    return r;
}

// Question numbers run on across parts: {{"a", 2}, {"b", 1}} gives Q1 and Q2 in part "1" and Q3 in
// part "2", with order lists {0, 1} and {2}.
std::unique_ptr<TPaper> MakePaper(const std::vector<std::pair<std::string, int>>& parts) {
    auto paper = std::make_unique<TPaper>();
    int id = 1;
    for (const auto& [name, count] : parts) {
        auto part = std::make_unique<TClassify>();
        part->ID = std::to_string(paper->ClassifyList.size() + 1);
        part->Name = name;
        for (int i = 0; i < count; ++i) {
            auto q = std::make_unique<TExternalQuestion>();
            q->QuestionType = 1;
            q->QuestionID = "Q" + std::to_string(id++);
            q->ClassifyID = part->ID;
            // Taken before the push below, so the size is the index this question is about to get.
            paper->OrderList[part->ID].push_back(static_cast<int>(paper->QuestionList.size()));
            paper->QuestionList.push_back(std::move(q));
        }
        paper->ClassifyList.push_back(std::move(part));
    }
    return paper;
}

std::unique_ptr<TPaperAnswer> MakeAnswers(const TPaper& paper, const std::vector<std::string>& answered) {
    auto answers = std::make_unique<TPaperAnswer>();
    for (const auto& q : paper.QuestionList) {
        auto a = std::make_unique<TQuestionAnswer>(q->QuestionKey());
        // A plain pointer into the paper: the paper must outlive the answers, and a test that
        // swaps the paper needs new answers as well.
        a->Question = q.get();
        if (std::find(answered.begin(), answered.end(), q->QuestionKey()) != answered.end())
            a->StuAnswer = "A";
        answers->AddAnswer(std::move(a));
    }
    return answers;
}

TFakeHandPaperHost::TFakeHandPaperHost() {
    session.g_StuExamInfo = std::make_shared<TStuExamInfo>();
    session.g_LocalParam.SetTkConfigInfo(std::make_shared<TTkConfigInfo>());
    session.bMultiModuleExamMode = false;
    auto& info = *session.g_StuExamInfo;
    info.StundentNo = "S1";
    info.PermitCardID = "P1";
    info.DeviceID = "D1";
    info.ModuleID = "M1";
    info.OrderID = 1;
    info.ExamLength = 120;
    info.Set_LeftTime0(1800);
    paper = MakePaper({{"单选 第一部分", 2}});
    answers = MakeAnswers(*paper, {});
    // Joins the client to the host's own store, so a reply scripted for 513 is found by
    // GetPack(113). With no store set, scripted replies stay in their queue.
    client.store = &store;
    windows.defaultResult = 1;
    show.canAutoHandPaper = 3;
}

void TFakeHandPaperHost::AddToLogRecList(uint16_t operation, const std::string& remark, TDateTime) {
    events.emplace_back(operation, remark);
}

// The bound is only recorded; a scripted value is returned as it is, so the test must keep it
// below n itself.
uint32_t TFakeHandPaperHost::Random(uint32_t n) {
    randomAsked.push_back(n);
    if (randomAnswers.empty()) return 0;
    const uint32_t v = randomAnswers.front();
    randomAnswers.pop_front();
    return v;
}

IHandPaperView* TFakeHandPaperHost::GotoHandPaperView() {
    calls.push_back("GotoHandPaperView");
    return &view;
}

bool TFakeHandPaperHost::VerifyRecordings(const std::string& folder, std::string& errorList) {
    recordingFolderChecked = folder;
    if (!recordingsOk) errorList = "1.录音文件缺失";
    return recordingsOk;
}

std::vector<std::string> TFakeHandPaperHost::CallsOf(const std::string& prefix) const {
    std::vector<std::string> out;
    for (const auto& c : calls)
        if (c.rfind(prefix, 0) == 0) out.push_back(c);
    return out;
}

TFakeHandPaperViewHost::TFakeHandPaperViewHost() {
    session.g_StuExamInfo = std::make_shared<TStuExamInfo>();
    auto& info = *session.g_StuExamInfo;
    info.StundentNo = "S1";
    info.PermitCardID = "P1";
    info.StuName = "张三";
    info.Sex = "男";
    info.CertificateName = "身份证";
    info.CertificateNo = "110101199001011234";
    info.ModuleName = "综合能力";
    info.OrderID = 1;
    info.jkypwd = "pw";
    session.iMultiModuleExamMode_ModuleCount = 2;
}

void TFakeHandPaperViewHost::OnGiveupReply(std::function<void(const std::string& state)> then) {
    giveupWaiters.push_back(std::move(then));
    // With no scripted reply the waiter stays listed until a test calls DeliverGiveup.
    if (giveupReplies.empty()) return;
    std::string state = giveupReplies.front();
    giveupReplies.pop_front();
    // Handed on after a few turns of the loop, as a reply that comes while the request waits.
    deliverGiveupAfter(std::move(state), giveupTurns);
}

void TFakeHandPaperViewHost::deliverGiveupAfter(std::string state, int turns) {
    // The weak pointer expires with the host, so a timer that fires later returns before touching
    // this. With turns at 3, three callbacks re-post and the fourth delivers; the event loop has
    // to run for that.
    QTimer::singleShot(0, [this, state = std::move(state), turns, alive = std::weak_ptr<int>(m_alive)] {
        if (alive.expired()) return;
        if (turns > 0) deliverGiveupAfter(state, turns - 1);
        else DeliverGiveup(state);
    });
}

void TFakeHandPaperViewHost::DeliverGiveup(const std::string& state) {
    // The list is emptied before any waiter runs, so one that registers again from its callback
    // waits for the next reply.
    auto waiters = std::move(giveupWaiters);
    giveupWaiters.clear();
    for (auto& then : waiters) then(state);
}

int TFakeHandPaperViewHost::CountOf(const std::string& call) const {
    return static_cast<int>(std::count(calls.begin(), calls.end(), call));
}

}  // namespace qx::test
