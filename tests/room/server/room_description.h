#pragma once
// The sample exam room as our invigilator side reads it (room.json of a made sample), and what
// it keeps of each examinee between requests and between runs (state.json beside it).
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/datetime.h"

namespace qxroom {

class ERoomError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct TRoomExaminee {
    std::string studentNo, certificateNo, name, sex, seat;
    int subjects = 1;  // 2: the second subject (paper2) follows the first
};

// The second subject of the examinees who have one.
struct TRoomSubject2 {
    std::string ePaperId, moduleId, moduleName;
};

struct TRoomDescription {
    std::string kdid, kchid, roomName;
    int chcid = 0;
    std::string sessionName, examProject, clientVersion, machineNo;
    int examLength = 0;           // minutes
    bool mockExam = false;        // the session is a mock exam (chctype 2, logins made by the client)
    qx::TDateTime startTime = 0;  // the session's start as the exam-affairs data gives it
    std::string ePaperId, paperId, moduleId, moduleName;
    // What the check of the numbers tells the client of the exam: its type and the subject's code
    // (4 and "1": a listening exam, whose paper audio the client watches).
    int examType = 0;
    std::string subjectCode;
    int tkNum = 1;
    std::string tkCode;  // the question-bank package's check value
    std::string paperKey, invigilatorPassword, invigilatorPasswordKey;
    std::string ftpUser, ftpPassword;
    std::string uploadFolder;  // relative to the FTP root
    std::vector<TRoomExaminee> examinees;
    TRoomSubject2 paper2;  // empty ePaperId: no examinee has a second subject

    // The examinee with this number (compared ignoring case), nullptr when none.
    const TRoomExaminee* Find(const std::string& studentNo) const;
};

// Reads room.json; throws ERoomError naming what is missing.
TRoomDescription LoadRoomDescription(const std::string& file);

struct TExamineeState {
    bool loggedIn = false;
    qx::TDateTime loginTime = 0;  // the first login of the exam
    std::string loginIp;
    bool started = false;
    qx::TDateTime startTime = 0;  // the first start
    int leftTime = -1;            // seconds, from the last state report; -1 none yet
    int progress = 0;
    int stuState = 0;
    bool handedIn = false;
    int handInType = 0;
    std::string answerCode;  // the check code the hand-in confirmation carried
};

struct TRoomState {
    qx::TDateTime serverStart = 0;                    // when the invigilator side first served this room
    std::map<std::string, TExamineeState> examinees;  // by student number as the request gave it
};

// A missing file is an empty state; a damaged one throws ERoomError.
TRoomState LoadRoomState(const std::string& file);
// Written to a temporary name, flushed and renamed over the file; throws ERoomError.
void SaveRoomState(const std::string& file, const TRoomState& state);

// Writes <programDir>/config/ so that a client program folder points at this server:
// LocalSetup.ini (ServerIP), Config.ini (ports, a client port, the file server and its account,
// the data folder under the program folder) and ConfigSrv.ini (the server configuration as
// served, so the first start has it). clientPort 0: a free UDP port is chosen. Returns the
// client port written. Throws ERoomError.
int WriteClientConfig(const std::string& programDir, const std::string& root, const TRoomDescription& room,
                      int udpPort, int ftpPort, int clientPort = 0);

// A free port on 127.0.0.1 at the time of the call.
int FreeLocalPort(bool udp);

// Writes text to a temporary name beside file, flushes it and renames it over file.
void WriteFileAtomically(const std::string& file, const std::string& text);

}  // namespace qxroom
