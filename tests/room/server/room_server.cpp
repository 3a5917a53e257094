/*
 * Plays the invigilator side of the exam protocol: each request frame is answered from the room
 * description and the saved state of the examinee. Update receives a frame and either passes it to
 * handle at once, delays it or holds it to swap with the next of the same command. handle calls
 * answer, which sends the reply, and then reports one event line. Where a request changes an
 * examinee's state, answer saves it before replying, so that a confirmed step survives a restart.
 */
#include "room/server/room_server.h"

#include <QTimer>

#include "base/convert.h"
#include "base/strings.h"

#include <filesystem>

namespace qxroom {

namespace {

// A missing, blank or non-numeric field gives def, so a malformed request does not throw here.
int intOf(const qx::TFrameDictionary& d, const std::string& key, int def) {
    return qx::StrToIntDef(qx::Trim(d.Value(key)), def);
}

}  // namespace

TRoomServer::TRoomServer(qx::IProtocolResolveServer& server, TRoomDescription room, std::string stateFile,
                         qx::IEncryptFactory& encrypt, std::function<qx::TDateTime()> now)
    : m_server(server),
      m_room(std::move(room)),
      m_stateFile(std::move(stateFile)),
      m_encrypt(encrypt),
      m_now(std::move(now)) {
    if (!m_stateFile.empty()) m_state = LoadRoomState(m_stateFile);
    // Only a room served for the first time has 0 here. Saving at once keeps that first start time
    // across restarts; request 507 falls back on it when the room has no start time of its own.
    if (m_state.serverStart == 0) {
        m_state.serverStart = m_now();
        save();
    }
}

TExamineeState& TRoomServer::stateOf(const std::string& stuNo) {
    // Uses the room's spelling of the number, so "k2026001" and "K2026001" share one entry. The
    // index creates an entry when there is none, and the returned reference stays valid when
    // others are added, since std::map does not move its elements.
    const TRoomExaminee* e = m_room.Find(stuNo);
    return m_state.examinees[e ? e->studentNo : stuNo];
}

void TRoomServer::save() {
    // Writes the whole state each time. A failure throws ERoomError, which handle turns into an
    // error line; because the callers save first, the reply is then not sent.
    if (!m_stateFile.empty()) SaveRoomState(m_stateFile, m_state);
}

// The invigilator password travels enciphered with the key both sides hold as a setting.
std::string TRoomServer::invigilatorPassword() {
    int32_t err = 0;
    const std::string c =
        m_encrypt.Encrypt(qx::CN_Encrypt_AES, m_room.invigilatorPassword, m_room.invigilatorPasswordKey, err);
    // On failure the password is left empty and the reply that carries it still goes out.
    return err == 0 ? c : std::string();
}

// Compares an uploaded answer file with the code the client confirmed. The result appears in the
// event line of request 515 and does not influence the reply.
std::string TRoomServer::uploadedAnswer(const std::string& stuNo, const std::string& pfCode) {
    namespace fs = std::filesystem;
    std::error_code ec;
    if (uploadDir.empty() || !fs::is_directory(uploadDir, ec)) return "absent";
    // The leading underscore makes the whole number count: the suffix for 001 does not match a
    // file ending in _K2026001_answer.qtx. The comparison is case-sensitive, so the number must be
    // in the spelling used in the file name.
    const std::string suffix = "_" + stuNo + "_answer.qtx";
    // The code is what follows the last underscore, or the whole text without one: "7_ab12" gives
    // AB12. Both sides are upper-cased before they are compared.
    const std::size_t cut = pfCode.rfind('_');
    const std::string code = qx::UpperCase(cut == std::string::npos ? pfCode : pfCode.substr(cut + 1));
    for (const auto& e : fs::directory_iterator(uploadDir, ec)) {
        const std::string name = e.path().filename().string();
        if (!e.is_regular_file(ec) || name.size() < suffix.size() ||
            name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
            continue;
        int32_t err = 0;
        // The first file with the right ending decides; later ones are not looked at, and
        // directory_iterator promises no particular order.
        return qx::UpperCase(m_encrypt.GetFileValidateCode(2, e.path().string(), err)) == code ? "match"
                                                                                               : "differs";
    }
    return "absent";
}

// Replaces both settings for the request: a delay without swap ends swapping, and 0 with false
// returns it to immediate replies.
void TRoomServer::SetReplyMode(int requestCmd, int delayMs, bool swap) {
    if (delayMs > 0) m_delayMs[requestCmd] = delayMs;
    else m_delayMs.erase(requestCmd);
    if (swap) m_swap.insert(requestCmd);
    else {
        m_swap.erase(requestCmd);
        // A frame still held would otherwise wait for a partner that no longer comes, so it is
        // answered now. The shared pointer is copied first because the erase drops the map's own
        // reference.
        if (auto held = m_held.find(requestCmd); held != m_held.end()) {
            const auto f = held->second;
            m_held.erase(held);
            handle(*f);
        }
    }
}

void TRoomServer::Update(qx::TQXObject* obj) {
    auto* f = dynamic_cast<qx::ICommFrame*>(obj);
    if (!f) return;
    // Holding a frame means copying it, which needs the concrete type. A frame of another class
    // skips both modes and is answered at once.
    auto* frame = dynamic_cast<qx::TCommFrame*>(obj);
    const int cmd = f->Get_Cmd();
    auto note = [this](const std::string& line) {
        if (onEvent) onEvent(line);
    };
    // Tested before swapping, so a command with both settings is delayed and not swapped.
    if (auto d = m_delayMs.find(cmd); frame && d != m_delayMs.end()) {
        const auto copy = std::make_shared<qx::TCommFrame>(*frame);
        note("held " + std::to_string(cmd) + " seq=" + std::to_string(f->Get_SEQ()) + " for " +
             std::to_string(d->second) + "ms");
        // Works on the copy, as Update has long returned when the timer fires. m_timers is the
        // shot's context object: Qt drops the pending call when it is destroyed.
        QTimer::singleShot(d->second, &m_timers, [this, copy] { handle(*copy); });
        return;
    }
    if (frame && m_swap.count(cmd)) {
        auto held = m_held.find(cmd);
        // The first of a pair waits here for the second. With sequence numbers 7, 8 and 9, 7 is
        // held, 8 and then 7 are answered, and 9 is held again.
        if (held == m_held.end()) {
            m_held[cmd] = std::make_shared<qx::TCommFrame>(*frame);
            note("held " + std::to_string(cmd) + " seq=" + std::to_string(f->Get_SEQ()) + " until the next");
            return;
        }
        const auto first = held->second;
        m_held.erase(held);
        note("swapped " + std::to_string(cmd) + " seq=" + std::to_string(f->Get_SEQ()) +
             " before seq=" + std::to_string(first->Get_SEQ()));
        handle(*f);
        handle(*first);
        return;
    }
    handle(*f);
}

void TRoomServer::handle(const qx::ICommFrame& frame) {
    const qx::ICommFrame* f = &frame;
    std::string stuNo, detail;
    try {
        answer(*f, stuNo, detail);
    } catch (const std::exception& e) {
        // Replaces any detail gathered so far, while stuNo keeps what answer had already set.
        // Catching here keeps one failed request from reaching the caller of Update.
        detail = std::string("error: ") + e.what();
    }
    if (!onEvent) return;
    // Gives lines such as "503 K2026001 mark=1"; "-" stands in when the request carried no number.
    std::string line = std::to_string(f->Get_Cmd()) + " " + (stuNo.empty() ? "-" : stuNo) +
                       (detail.empty() ? "" : " ") + detail;
    // Values come from the peer: a line break in one must not forge a second event line.
    for (char& c : line)
        if (static_cast<unsigned char>(c) < 0x20) c = '?';
    onEvent(line);
}

void TRoomServer::answer(const qx::ICommFrame& f, std::string& stuNo, std::string& detail) {
    auto& s = m_server;
    const qx::TFrameDictionary& d = f.Get_DataValues();
    const std::string to = f.Get_SourceAddress();
    const int port = f.Get_SourcePort();
    const int seq = f.Get_SEQ();
    const qx::TDateTime now = m_now();
    // The number is an output for the event line, so it is set before any case can throw.
    stuNo = qx::Trim(d.Value("stuno", d.Value("StuNo")));
    const TRoomExaminee* who = stuNo.empty() ? nullptr : m_room.Find(stuNo);
    // From here on a known examinee has the room's spelling, whatever case the client sent. An
    // unknown number stays as received and leaves who null, which the cases below must test before
    // using it.
    if (who) stuNo = who->studentNo;

    switch (f.Get_Cmd()) {
    case 501:  // connection and heartbeat: the session, the machine, the paper key
        // State 2: the session is open; type 2 makes it a mock exam.
        s.Reply_CMD_101(seq, to, port, m_room.kdid, m_room.kchid, m_room.chcid, 2, m_room.mockExam ? 2 : 0,
                        m_room.tkCode, m_room.tkNum, m_room.machineNo, m_room.paperKey, m_room.sessionName,
                        invigilatorPassword(), now);
        break;
    case 502: {  // is logging in open?
        // Type 1 is the mock-exam poll: state 2 says a formal exam, 1 a mock exam whose client logs
        // its examinee in by itself. No examinee number goes with it: the client takes the one
        // seated at its machine from the exam-affairs data.
        const int type = intOf(d, "LoginType", 0);
        // State 2 needs both a type 1 poll and a formal room; a type 0 request gets 1 in either
        // kind of room.
        const int state = type == 1 && !m_room.mockExam ? 2 : 1;
        s.Reply_CMD_102(seq, to, port, state, m_room.kchid, m_room.chcid, now, "", "");
        detail = "type=" + std::to_string(type) + " state=" + std::to_string(state);
        break;
    }
    case 503: {  // the server check of the numbers
        // The first failed check decides: a wrong password together with a wrong version gives 2,
        // not 4. An empty clientVersion in the room turns the version check off.
        int mark = 1;
        const std::string version = qx::Trim(d.Value("Version"));
        if (!who) mark = 0;
        else if (qx::UpperCase(qx::Trim(d.Value("pwd"))) != qx::UpperCase(who->certificateNo)) mark = 2;
        else if (!m_room.clientVersion.empty() && version != m_room.clientVersion) mark = 4;
        if (mark == 1)
            s.Reply_CMD_103(seq, to, port, 1, who->name, who->sex, m_room.moduleName, m_room.machineNo,
                            m_room.examType, m_room.subjectCode, "");
        else s.Reply_CMD_103(seq, to, port, mark, "", "", "", m_room.machineNo, 0, "", "");
        detail = "mark=" + std::to_string(mark);
        break;
    }
    case 504: {  // login
        const int type = intOf(d, "LoginType", 0);
        // Must come before the ordinary login: after the first of two subjects the examinee counts
        // as started but not handed in, and would otherwise be told to restore the first paper.
        // When it returns true, the reply has already been sent.
        if (type == 1 && who && nextSubjectLogin(f, *who, detail)) break;
        int login = kLoginOk, ksMode = 0, examFlag = 0;
        // Null for an unknown number, so that no state entry is created for it. The chain below
        // therefore tests who before it reads st.
        TExamineeState* st = who ? &stateOf(stuNo) : nullptr;
        if (!who) login = kLoginUnknown;
        else if (st->handedIn) login = kLoginHandedIn;
        else if (st->loggedIn && !st->loginIp.empty() && st->loginIp != to) login = kLoginElsewhere;
        else if (st->started) {
            // Started before: the client restores its paper from its own answer files.
            login = kLoginLocalRestore;
            ksMode = 1;
            // The seconds left come from the last state report: 1800 reported gives 1800. With no
            // report yet, leftTime is -1 and a 120-minute exam gives 7200.
            examFlag = st->leftTime > 0 ? st->leftTime : m_room.examLength * 60;
        }
        // A refused login changes nothing, so the reply to one from another machine carries the
        // address that holds the login. loginTime is set once and keeps the first login through
        // later restores.
        if (st && (login == kLoginOk || login == kLoginLocalRestore)) {
            st->loggedIn = true;
            st->loginIp = to;
            if (st->loginTime == 0) st->loginTime = now;
            save();
        }
        // Tactic 1: the paper is fixed by the paper id, which travels as "moduleid".
        s.Reply_CMD_104(seq, to, port, login, ksMode, "D" + m_room.machineNo, 1, m_room.paperId,
                        m_room.moduleName, "", st ? st->loginIp : "", ePaperList(who), m_room.examLength, 0,
                        invigilatorPassword(), st && st->loginTime != 0 ? st->loginTime : now,
                        m_room.machineNo, to, examFlag);
        detail = "type=" + std::to_string(type) + " login=" + std::to_string(login) +
                 " ksmode=" + std::to_string(ksMode);
        break;
    }
    case 506: {  // sign-out: only an examinee who has not started
        int logout = 0;
        if (who) {
            TExamineeState& st = stateOf(stuNo);
            // A known examinee gets 1 even after starting, but the login then stays in place.
            // Before the start, clearing loginIp lets the examinee log in at another machine.
            logout = 1;
            if (!st.started) {
                st.loggedIn = false;
                st.loginIp.clear();
                save();
            }
        }
        s.Reply_CMD_106(seq, to, port, logout);
        detail = "logout=" + std::to_string(logout);
        break;
    }
    case 507: {  // start
        // Flag "1": the exam window asks to start answering, which is granted with mark 9.
        int mark = d.Value("Flag") == "1" ? 9 : 1;
        // An unknown number must be ruled out first, since stateOf would create an entry for it. A
        // hand-in overrides both granting marks.
        if (!who) mark = 0;
        else if (stateOf(stuNo).handedIn) mark = 7;
        if (mark == 1 || mark == 9) {
            TExamineeState& st = stateOf(stuNo);
            // Marks 1 and 9 both count as a start, but only the first one sets the time; a
            // repeated request gets its reply without moving startTime.
            if (!st.started) {
                st.started = true;
                st.startTime = now;
                save();
            }
        }
        const qx::TDateTime start = m_room.startTime != 0 ? m_room.startTime : m_state.serverStart;
        s.Reply_CMD_107(seq, to, port, mark, start, now, invigilatorPassword(), 0);
        detail = "startmark=" + std::to_string(mark);
        break;
    }
    case 509: s.Reply_CMD_109(seq, to, port, now); break;
    case 510:
        s.Reply_CMD_110(seq, to, port);
        detail = "stustate=" + d.Value("stustate");
        break;
    case 511: {  // state report
        if (who) {
            TExamineeState& st = stateOf(stuNo);
            st.stuState = intOf(d, "stustate", st.stuState);
            const int left = intOf(d, "lefttime", -1);
            // A report without lefttime reads as -1 and keeps the earlier value. Reports before
            // the start or after the hand-in are ignored, because this number is what a restored
            // login is given as its remaining time.
            if (left >= 0 && st.started && !st.handedIn) st.leftTime = left;
            st.progress = intOf(d, "progress", st.progress);
            save();
        }
        s.Reply_CMD_111(seq, to, port, who ? 1 : 0);
        detail = "stustate=" + d.Value("stustate") + " lefttime=" + d.Value("lefttime") +
                 " progress=" + d.Value("progress");
        break;
    }
    case 512: s.Reply_CMD_112(seq, to, port, who ? 1 : 0); break;
    case 513: {  // may the examinee hand in? 1 yes, 3 not of this session
        const int state = who ? 1 : 3;
        s.Reply_CMD_113(seq, to, port, state);
        detail = "state=" + std::to_string(state);
        break;
    }
    case 514: {  // hand-in request: 1 yes, 3 not of this session, 4 handed in already
        int state = who ? 1 : 3;
        if (who) {
            TExamineeState& st = stateOf(stuNo);
            if (st.handedIn) state = 4;
            else {
                // Records the type only. The examinee is not handed in until request 515 confirms
                // it, so a 514 may be repeated before that and still get 1.
                st.handInType = intOf(d, "submit", 0);
                save();
            }
        }
        s.Reply_CMD_114(seq, to, port, state);
        detail = "submit=" + d.Value("submit") + " state=" + std::to_string(state);
        break;
    }
    case 515: {  // hand-in confirmation with the answer file's check code
        int state = who ? 1 : 3;
        if (who) {
            TExamineeState& st = stateOf(stuNo);
            // The first of two subjects: the examinee goes on to the second.
            st.handedIn = !firstOfTwoHandedIn(*who, intOf(d, "OrderID", 0));
            // Stored as received, with any prefix; uploadedAnswer cuts the prefix off for its
            // comparison.
            st.answerCode = d.Value("pfcode");
            save();
        }
        s.Reply_CMD_115(seq, to, port, state);
        detail = "state=" + std::to_string(state) + " pfcode=" + d.Value("pfcode");
        // Runs after the reply, so the client does not wait while the file is searched for and its
        // code computed.
        if (who) detail += " answer=" + uploadedAnswer(stuNo, d.Value("pfcode"));
        break;
    }
    case 516: s.Reply_CMD_116(seq, to, port, who ? 1 : 0); break;
    case 520: s.Reply_CMD_120(seq, to, port, now, d.Value("VerifyCode")); break;
    case 521: s.Reply_CMD_121(seq, to, port, d.Value("VerifyCode")); break;
    // Answered with 122, not 123: the usual step of 400 between request and reply does not hold
    // here.
    case 523: s.Reply_CMD_122(seq, to, port, d.Value("VerifyCode")); break;
    case 525: {  // the examinee gives the exam up
        if (who) {
            TExamineeState& st = stateOf(stuNo);
            // Set whatever the OrderID, so giving up one subject closes the exam; a later start
            // request gets mark 7.
            st.handedIn = true;
            save();
        }
        s.Reply_CMD_125(seq, to, port, who ? "1" : "0", intOf(d, "OrderID", 0));
        detail = std::string("state=") + (who ? "1" : "0") + " OrderID=" + d.Value("OrderID");
        break;
    }
    case 612: s.Reply_CMD_212(seq, to, port, 1); break;
    case 816: detail = d.Value("Param"); break;
    default: break;  // machine reports (8xx) and the automatic test's 517 to 519 have no reply
    }
}

// ---- the second subject ----

std::string TRoomServer::ePaperList(const TRoomExaminee* who) const {
    // Both ids are joined with a bar, as in "E1|E2", if the examinee has two subjects and the room
    // has a second paper; otherwise, and for an unknown examinee, the first id goes alone.
    if (who && who->subjects == 2 && !m_room.paper2.ePaperId.empty())
        return m_room.ePaperId + "|" + m_room.paper2.ePaperId;
    return m_room.ePaperId;
}

bool TRoomServer::firstOfTwoHandedIn(const TRoomExaminee& who, int orderId) {
    // A missing OrderID arrives as 0 and so counts as the final hand-in. With 1 the examinee is
    // also noted in m_secondSubject, which is what later lets nextSubjectLogin answer.
    if (who.subjects != 2 || m_room.paper2.ePaperId.empty() || orderId != 1) return false;
    m_secondSubject.insert(who.studentNo);
    return true;
}

// The next-subject login (type 1) of an examinee whose first subject is handed in: a new paper of
// the second subject's module, drawn by the session's mode rows (tactic 0 carries the module).
bool TRoomServer::nextSubjectLogin(const qx::ICommFrame& f, const TRoomExaminee& who, std::string& detail) {
    // Returning false sends nothing and leaves the request to the ordinary login. The entry is not
    // removed, so a repeated request gets the same kind of answer again.
    if (!m_secondSubject.count(who.studentNo)) return false;
    TExamineeState& st = stateOf(who.studentNo);
    const std::string to = f.Get_SourceAddress();
    const qx::TDateTime now = m_now();
    // The module id takes the place where the ordinary login sends the paper id, and ksMode is 0
    // because there is no paper to restore. The time is the last reported remainder, or the full
    // length in seconds when none was reported.
    m_server.Reply_CMD_104(f.Get_SEQ(), to, f.Get_SourcePort(), kLoginOk, 0, "D" + m_room.machineNo, 0,
                           m_room.paper2.moduleId, m_room.paper2.moduleName, "", st.loginIp, ePaperList(&who),
                           m_room.examLength, 0, invigilatorPassword(),
                           st.loginTime != 0 ? st.loginTime : now, m_room.machineNo, to,
                           st.leftTime > 0 ? st.leftTime : m_room.examLength * 60);
    detail = "type=1 login=1 ksmode=0 subject=2";
    return true;
}

}  // namespace qxroom
