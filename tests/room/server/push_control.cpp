/*
 * Turns text commands into pushes: a polled control file or a direct call supplies lines, and a
 * line becomes a push frame, a pause or a change in how replies are given. Update records the
 * address and student number of the clients that send frames, and Execute addresses pushes only to
 * clients recorded there, so a client must have been heard from first. Poll queues complete lines
 * and runs them in order until a pause holds them back. Pushes, refusals, reply changes and
 * reports go through event to onEvent.
 */
#include "room/server/push_control.h"

#include "base/clock.h"
#include "base/strings.h"
#include "link/core/comm_frame.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace qxroom {

namespace {

int64_t steadyMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// At most nine digits, so the largest value, 999999999, still fits the int that atoi returns. A
// sign, a blank or an empty word is refused.
bool isNumber(const std::string& s) {
    if (s.empty() || s.size() > 9) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

// Pushes of the invigilator machine; replies and requests are not this tool's to send.
bool isPush(int cmd) { return (cmd >= 301 && cmd <= 308) || (cmd >= 401 && cmd <= 422); }

}  // namespace

std::vector<std::string> SplitControlLine(const std::string& line) {
    std::vector<std::string> words;
    std::string w;
    // "any" records that a word has begun even when it has no characters yet, so "" gives an empty
    // word while a run of blanks gives none.
    bool quoted = false, any = false;
    for (char c : line) {
        if (c == '"') {
            // Quotes may open in the middle of a word: HintMsg="a b" becomes the single word
            // HintMsg=a b. An unclosed quote takes in the rest of the line.
            quoted = !quoted;
            any = true;
        } else if (!quoted && (c == ' ' || c == '\t' || c == '\r')) {
            if (any) words.push_back(w);
            w.clear();
            any = false;
        } else {
            w += c;
            any = true;
        }
    }
    if (any) words.push_back(w);
    return words;
}

TPushControl::TPushControl(qx::IProtocolResolveServer& server, std::string controlFile, int pollMs)
    : m_server(server), m_file(std::move(controlFile)) {
    m_timer.setInterval(pollMs);
    QObject::connect(&m_timer, &QTimer::timeout, [this] { Poll(); });
    // Without a control file the timer stays off, and lines run only through direct calls to
    // Execute.
    if (!m_file.empty()) m_timer.start();
}

void TPushControl::event(const std::string& line) {
    if (!onEvent) return;
    // Works on a copy, so the caller's line keeps its control characters; in the event they become
    // '?', which keeps one event on one line. The unsigned cast spares bytes from 0x80 up, such as
    // those of UTF-8 text.
    std::string l = line;
    for (char& c : l)
        if (static_cast<unsigned char>(c) < 0x20) c = '?';
    onEvent(l);
}

void TPushControl::Update(qx::TQXObject* obj) {
    auto* f = dynamic_cast<qx::ICommFrame*>(obj);
    if (!f) return;
    const TEndpoint from{f->Get_SourceAddress(), f->Get_SourcePort()};
    m_clients.insert(from);
    const qx::TFrameDictionary& d = f->Get_DataValues();
    const std::string stuNo = qx::UpperCase(qx::Trim(d.Value("stuno", d.Value("StuNo"))));
    // The last address heard wins, so a student who moves to another machine gets later pushes
    // there. Execute looks up with the same trimming and upper-casing; the two must stay alike.
    if (!stuNo.empty()) m_byStudent[stuNo] = from;
    const int cmd = f->Get_Cmd();
    if (cmd == 521 || cmd == 523) {
        std::string line = "report " + std::to_string(cmd);
        for (const char* k :
             {"AddTimeCode", "VerifyCode", "ActualAddTime", "LeftTime", "GrpUnlockFlag", "GrpActualAddTime"})
            if (d.ContainsKey(k)) line += std::string(" ") + k + "=" + d.Value(k);
        event(line);
    }
}

std::string TPushControl::Execute(const std::string& raw) {
    const std::vector<std::string> words = SplitControlLine(raw);
    if (words.empty() || words[0][0] == '#') return {};
    auto refuse = [&](const std::string& why) {
        const std::string line = "push refused: " + why + " (" + raw + ")";
        event(line);
        return line;
    };
    // Sets the resume time but does not block: at steady time 10000, "sleep 500" gives 10500. Poll
    // is what compares it, so a direct Execute call still runs during a pause.
    if (words[0] == "sleep") {
        if (words.size() != 2 || !isNumber(words[1])) return refuse("sleep takes milliseconds");
        m_resumeAt = steadyMs() + std::atoll(words[1].c_str());
        return {};
    }
    if (words[0] == "replies") {
        // replies <request> delay <ms> | swap | off | oldcmd <n>
        if (words.size() == 4 && words[2] == "oldcmd" && isNumber(words[1]) && isNumber(words[3])) {
            if (!onOldCmd || !onOldCmd(std::atoi(words[1].c_str()), std::atoi(words[3].c_str())))
                return refuse("replies not taken");
            const std::string line = "replies " + words[1] + " oldcmd " + words[3];
            event(line);
            return line;
        }
        const bool ok = words.size() >= 3 && isNumber(words[1]) &&
                        ((words[2] == "delay" && words.size() == 4 && isNumber(words[3])) ||
                         (words.size() == 3 && (words[2] == "swap" || words[2] == "off")));
        if (!ok || !onReplies) return refuse("replies <request> delay <ms> | swap | off | oldcmd <n>");
        // "off" also undoes an earlier oldcmd setting; -1 stands for the request's own command.
        if (words[2] == "off" && onOldCmd) onOldCmd(std::atoi(words[1].c_str()), -1);
        // swap and off both pass a delay of 0, so onReplies tells them apart by the swap flag
        // alone.
        const int delay = words[2] == "delay" ? std::atoi(words[3].c_str()) : 0;
        if (!onReplies(std::atoi(words[1].c_str()), delay, words[2] == "swap"))
            return refuse("replies not taken");
        const std::string line = "replies " + words[1] + " " + words[2] + (delay ? " " + words[3] : "");
        event(line);
        return line;
    }
    if (!isNumber(words[0]) || !isPush(std::atoi(words[0].c_str()))) return refuse("not a push number");
    const int cmd = std::atoi(words[0].c_str());
    qx::TFrameDictionary data;
    data.Add("ip", serverIp);
    std::string to;
    for (size_t i = 1; i < words.size(); ++i) {
        // Splits at the first '=', so a value may itself contain one: A=b=c gives key A and value
        // b=c. "to" steers the push and is left out of the frame's data.
        const size_t eq = words[i].find('=');
        if (eq == std::string::npos || eq == 0) return refuse("not key=value: " + words[i]);
        const std::string key = words[i].substr(0, eq), value = words[i].substr(eq + 1);
        if (key == "to") to = value;
        else data.Add(key, value);
    }
    // An empty or missing "to" falls back to stuno, which stays in the data as well. If both are
    // empty, the push goes to every recorded address.
    if (to.empty()) to = data.Value("stuno");
    std::vector<TEndpoint> targets;
    if (!to.empty()) {
        const auto it = m_byStudent.find(qx::UpperCase(qx::Trim(to)));
        if (it == m_byStudent.end()) return refuse("no client heard from " + to);
        targets.push_back(it->second);
    } else {
        targets.assign(m_clients.begin(), m_clients.end());
        if (targets.empty()) return refuse("no client heard from yet");
    }
    int err = 0;
    qx::SystemClock wallClock;
    // The sequence number is raised before use, so the first push carries 1; being 8 bits wide, it
    // goes from 255 to 0. The frame is encoded once and then readdressed for each target.
    auto frame = qx::TCommFrameHelper::EncodeFrame(cmd, 0, ++m_seq, wallClock.Now(), &data, err);
    if (!frame) return refuse("frame not encoded (" + std::to_string(err) + ")");
    std::string line = "push " + std::to_string(cmd);
    for (size_t i = 1; i < words.size(); ++i) line += " " + words[i];
    for (const TEndpoint& t : targets) {
        // The target goes into the source fields, the same ones from which Update reads a client's
        // address. A failed send is noted in the line and the loop goes on to the next target.
        frame->Set_SourceAddress(t.first);
        frame->Set_SourcePort(t.second);
        int sendErr = 0;
        const bool sent = m_server.SendFrame(std::static_pointer_cast<qx::ICommFrame>(frame), sendErr);
        line += " -> " + t.first + ":" + std::to_string(t.second) + (sent ? "" : " (not sent)");
    }
    event(line);
    return line;
}

void TPushControl::Poll() {
    namespace fs = std::filesystem;
    std::error_code ec;
    // With the error code overload a file that does not exist yet is no failure: reading is
    // skipped and the queued lines still get their turn.
    const std::uintmax_t size = fs::file_size(m_file, ec);
    if (!ec && size > m_offset) {
        std::ifstream in(m_file, std::ios::binary);
        in.seekg(static_cast<std::streamoff>(m_offset));
        std::string chunk(size - m_offset, '\0');
        in.read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
        chunk.resize(static_cast<size_t>(in.gcount()));
        // Advances by the bytes actually read, so a short read is continued at the next poll.
        m_offset += chunk.size();
        m_partial += chunk;
        size_t nl;
        // Text after the last newline waits in m_partial: "305 stu" read now and "no=K1" with its
        // newline read later run as one line. A last line without a newline is not run until one
        // is appended.
        while ((nl = m_partial.find('\n')) != std::string::npos) {
            m_pending.push_back(m_partial.substr(0, nl));
            m_partial.erase(0, nl + 1);
        }
    }
    // The resume time is tested again before each line, so a sleep just executed stops the loop
    // and leaves the rest queued for a later poll.
    while (!m_pending.empty() && steadyMs() >= m_resumeAt) {
        const std::string line = m_pending.front();
        // Removed before it runs, so a callback that enters Poll again does not find the same
        // line.
        m_pending.erase(m_pending.begin());
        Execute(line);
    }
}

}  // namespace qxroom
