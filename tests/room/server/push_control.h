#pragma once
// The invigilator's pushes on command: lines of a control file (appended while the server runs,
// or written beforehand as a script) are sent as pushes to the examinee clients the server has
// heard from. One line per push or pause:
//
//   <command> [key=value ...] [to=<student number>]   a push (301 to 308, 401 to 422), its keys as given
//   sleep <ms>                                        later lines wait this long
//   replies <request> delay <ms> | swap | off         late or reordered replies (onReplies)
//   replies <request> oldcmd <n>                      its replies carry old command n (onOldCmd);
//                                                     "off" gives them their request's again
//   # ...                                             a comment
//
// A value may be quoted ("...") to hold blanks. Values are sent as written, so a test can send a
// malformed one (AddTime=$3C). The push goes to the examinee "to" names, else to the one its
// "stuno" names, else to every client heard from. Examples:
//
//   305 stuno=K2026001 AddTime=60 AddTimeCode=A1        add time
//   308 stuno=K2026001 AddTime=30 AddTimeCode=U1 UnlockGroupID=1
//   306 stuno=K2026001 RefreshType=5 HintMsg="请停止作答"
//   303 to=K2026001                                     end of exam
//   304 stuno=K2026001 posttype=3                       collection
//
// It also watches what the clients send: their addresses, and the add-time and unlock reports
// (521, 523), which it writes as event lines "report <cmd> <key>=<value> ...".
#include <QTimer>

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <utility>

#include "model/contracts/protocol_intf.h"

namespace qxroom {

class TPushControl : public qx::IQXObserver {
public:
    // controlFile: read from its start, then polled for appended lines every pollMs.
    TPushControl(qx::IProtocolResolveServer& server, std::string controlFile, int pollMs = 100);

    void Update(qx::TQXObject* obj) override;

    // Runs one line now (a pause line only delays the lines after it); the event line it gave.
    std::string Execute(const std::string& line);
    // Reads the lines appended since the last call and runs those that are due.
    void Poll();

    // A "replies" line: request number, delay in ms (0: none), swap; false: not taken.
    std::function<bool(int request, int delayMs, bool swap)> onReplies;
    // A "replies ... oldcmd" line: request number, old command (-1: the request's); false: not taken.
    std::function<bool(int request, int oldCmd)> onOldCmd;
    // One line per push sent or refused and per report received.
    std::function<void(const std::string&)> onEvent;
    // The server's own address, sent as "ip" as its pushes do.
    std::string serverIp = "127.0.0.1";

private:
    using TEndpoint = std::pair<std::string, int>;
    void event(const std::string& line);

    qx::IProtocolResolveServer& m_server;
    std::string m_file;
    std::uintmax_t m_offset = 0;
    std::string m_partial;
    std::vector<std::string> m_pending;
    int64_t m_resumeAt = 0;  // steady milliseconds before which pending lines wait
    std::map<std::string, TEndpoint> m_byStudent;
    std::set<TEndpoint> m_clients;
    uint8_t m_seq = 0;
    QTimer m_timer;
};

// Splits a control line into its words; a quoted word keeps its blanks (quotes removed).
std::vector<std::string> SplitControlLine(const std::string& line);

}  // namespace qxroom
