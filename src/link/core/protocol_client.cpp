/*
 * Builds the client's request frames and lets through only those replies that a request is waiting
 * for. A Send_CMD method calls Begin, which empties the shared item dictionary, adds its items and
 * ends with Finish, which takes the next SEQ, notes the command in that SEQ's slot and sends the
 * frame. Incoming packets pass through Update: decode, check the sender, match the reply with its
 * slot, then notify. Dictionary and frame are single members shared by the requests, so one run
 * from Begin to Finish must be over before the next starts.
 */
#include "link/core/protocol_client.h"

#include <arpa/inet.h>

#include <algorithm>

#include <nlohmann/json.hpp>

#include "base/strings.h"
#include "link/core/command_pairs.h"

namespace qx {

// Two IPv4 addresses are compared as numbers, anything else as trimmed text, without resolving a
// name: a host name does not match its own numeric address. Two empty strings do not match either,
// so Update accepts no sender until ConnectServer has set an address.
bool SameHostAddress(const std::string& a, const std::string& b) {
    in_addr x{}, y{};
    const std::string ta = Trim(a), tb = Trim(b);
    if (inet_pton(AF_INET, ta.c_str(), &x) == 1 && inet_pton(AF_INET, tb.c_str(), &y) == 1)
        return x.s_addr == y.s_addr;
    return !ta.empty() && SameText(ta, tb);
}

namespace {
constexpr const char* kSource = "TProtocolResolveClient";

// Takes 64 bits so that both int and uint32_t arguments keep their value: a request time of
// 4000000000 is sent as that number and not as a negative one.
std::string I(int64_t v) { return std::to_string(v); }
}  // namespace

// Forgets what was sent before, so replies to requests made before this call are dropped from now
// on. m_SEQ starts at 0 and Finish increments before use, so the first request carries SEQ 1.
void TProtocolResolveClient::Init() {
    TProtocolResolveBase::Init();
    m_SEQ = 0;
    m_waitingBySEQ.fill(0);
    m_lastSEQOf.clear();
    m_info.Clear();
    m_Frame = std::make_shared<TCommFrame>();
}

// The transport is kept here for ConnectServer and Quit and is also handed to the base class.
void TProtocolResolveClient::SetInstance(std::shared_ptr<ICommunicateClient> NewVal) {
    m_CommunicateClient = NewVal;
    AttachTransport(NewVal);
}

// Address and port are stored first and stay stored even when there is no transport or the
// connection fails. Update checks senders against the address, so it has to be in place before the
// transport can deliver anything; commands 814 and 817 send to the stored port.
bool TProtocolResolveClient::ConnectServer(const std::string& aServerAddress, int aServerPort, int aLocalPort,
                                           const std::string& aUser, const std::string& aPassword) {
    m_ServerAddress = aServerAddress;
    m_ServerPort = aServerPort;
    if (!m_CommunicateClient) return false;
    return m_CommunicateClient->ConnectServer(aServerAddress, aServerPort, aLocalPort, aUser, aPassword);
}

// Reports true even without a transport. The server address and the waiting slots are left as they
// are.
bool TProtocolResolveClient::Quit() {
    if (m_CommunicateClient) m_CommunicateClient->Quit();
    return true;
}

// A frame reaches the listeners only after three checks: it decodes, it comes from the server
// address, and, if it is a reply, a request is waiting for it. Each check that fails ends the
// call; the one for the reply logs its own reason.
void TProtocolResolveClient::Update(TQXObject* obj) {
    ICommDataPacketObject* packet = nullptr;
    TCommFramePtr frame = DecodePacket(obj, packet);
    if (!frame) {
        // A frame that does not decode (its structure, length, items, or a number out of range)
        // is dropped, and said so when it came from the invigilator.
        if (packet && SameHostAddress(packet->Get_IP(), m_ServerAddress)) {
            int err = 0;
            // Decoded a second time only to get the error code for the log line; the frame it
            // returns is not used.
            TCommFrameHelper::DecodeFrame(packet->Get_DataString(), err);
            WriteLog(m_Log, lt_Warn, kSource + std::string(".Update"),
                     "datagram from " + packet->Get_IP() + ":" + I(packet->Get_Port()) +
                         " dropped: not a valid frame (code " + I(err) + ")");
        }
        return;
    }
    // packet is used without a null check here, which relies on DecodePacket setting it whenever
    // it returns a frame.
    if (!SameHostAddress(packet->Get_IP(), m_ServerAddress)) {
        WriteLog(m_Log, lt_Warn, kSource + std::string(".Update"),
                 "frame " + I(frame->Get_Cmd()) + " from " + packet->Get_IP() + ":" + I(packet->Get_Port()) +
                     " dropped: not the invigilator machine" +
                     (m_ServerAddress.empty() ? std::string(" (none set)") : " " + m_ServerAddress));
        return;
    }
    if (!AnswersAWaitingRequest(*frame)) return;
    NotifyFrame(frame.get());
}

// More than a question: a match also empties the slot, so it must be called once per received
// frame. For example, request 503 sent with SEQ 7 puts 503 into slot 7. The reply to 503 with SEQ
// 7 passes and sets the slot to 0, and a repeated copy is then dropped. A reply with SEQ 6 is
// dropped as well, unless slot 6 holds a 503 of its own.
bool TProtocolResolveClient::AnswersAWaitingRequest(const ICommFrame& frame) {
    // The reply's own number names its request; a push (or a number that is no reply) goes on.
    const int request = RequestOfReply(frame.Get_Cmd());
    if (request == 0) return true;
    const int seq = frame.Get_SEQ();
    // The cast keeps the index within the 256 slots even for a SEQ out of range, such as 300,
    // which lands on 44. The next line then rejects such a frame before the slot's content counts.
    int& waiting = m_waitingBySEQ[static_cast<uint8_t>(seq)];
    if (seq < 0 || seq > 255 || waiting != request) {
        const auto last = m_lastSEQOf.find(request);
        std::string why = "no request " + I(request) + " with that SEQ waits";
        // The causes are tried from the general to the particular. Only when the latest request of
        // this command is still waiting does the text name its SEQ, which shows that the reply
        // belongs to an earlier one.
        if (request < 0) why = "it answers no request of this client";
        else if (last == m_lastSEQOf.end()) why = "request " + I(request) + " was never sent";
        else if (m_waitingBySEQ[last->second] == request)
            why += " (the last one sent has SEQ " + I(last->second) + ")";
        WriteLog(m_Log, lt_Warn, kSource + std::string(".Update"),
                 "reply " + I(frame.Get_Cmd()) + " SEQ " + I(seq) + " (old command " + I(frame.Get_OldCmd()) +
                     ") dropped: " + why);
        return false;
    }
    waiting = 0;  // answered: a second copy finds no one waiting
    return true;
}

// Gives up only the latest request with this command. Earlier ones still unanswered keep their
// slots and need AbandonRequestSEQ. A command that was never sent changes nothing.
void TProtocolResolveClient::AbandonRequest(int requestCmd) {
    const auto last = m_lastSEQOf.find(requestCmd);
    if (last != m_lastSEQOf.end()) AbandonRequestSEQ(requestCmd, last->second);
}

// The slot must still hold this very command: it may have been answered meanwhile, or the SEQ may
// have come round again after 256 requests and now belong to another one, which must go on
// waiting.
void TProtocolResolveClient::AbandonRequestSEQ(int requestCmd, int seq) {
    if (seq < 0 || seq > 255 || m_waitingBySEQ[seq] != requestCmd) return;
    WriteLog(m_Log, lt_Debug, kSource + std::string(".AbandonRequest"),
             "request " + I(requestCmd) + " SEQ " + I(seq) + " given up: a late reply is dropped");
    m_waitingBySEQ[seq] = 0;
}

// Counts the slots in use, so commands that expect no reply do not appear; Finish stores 0 for
// them.
size_t TProtocolResolveClient::WaitingRequests() const {
    return static_cast<size_t>(
        std::count_if(m_waitingBySEQ.begin(), m_waitingBySEQ.end(), [](int cmd) { return cmd != 0; }));
}

// Starts a request and returns m_info to be filled. The reference points to the member itself, so
// items added later by another request would land in the same dictionary.
TFrameDictionary& TProtocolResolveClient::Begin(const std::string& destIP, int destPort) {
    m_info.Clear();
    if (!m_Frame) m_Frame = std::make_shared<TCommFrame>();
    // The frame's source fields take the destination here. The frame is reused, so they are set on
    // every call; otherwise an address given by command 814 or 817 would stay in force for the
    // next request.
    m_Frame->Set_SourceAddress(destIP);
    m_Frame->Set_SourcePort(destPort);
    return m_info;
}

// Ends a request begun with Begin and returns what SendFrame returns. withData set to false sends
// no dictionary at all, for commands without items.
int TProtocolResolveClient::Finish(int cmd, bool withData) {
    const uint8_t seq = ++m_SEQ;  // modulo 256: 255 is followed by 0
    // Waiting from before the send: the reply may come before SendFrame returns. The SEQ names
    // one request at a time, so a request still unanswered 256 requests later is given up here:
    // the waiting set never holds more than 256.
    m_waitingBySEQ[seq] = ReplyOfRequest(cmd) != 0 ? cmd : 0;
    // Remembers the latest SEQ of each command, which AbandonRequest and the log text for dropped
    // replies look up. It is kept after the answer, so the slot itself must be checked to see
    // whether the request still waits.
    m_lastSEQOf[cmd] = seq;
    return SendFrame(m_Frame, cmd, 0, seq, withData ? &m_info : nullptr, "TProtocolResolveClient.SendFrame");
}

// Begin is called although there are no items, because it also resets the destination in the
// frame.
int TProtocolResolveClient::Send_CMD_501() {
    Begin();
    return Finish(501, false);
}

// Here, as in the other commands, numbers travel as decimal text. The keys are part of the
// protocol and their spelling differs from command to command, so a key cannot be inferred from
// the parameter's name.
int TProtocolResolveClient::Send_CMD_502(int iLoginType) {
    Begin().Add("LoginType", I(iLoginType));
    return Finish(502);
}

int TProtocolResolveClient::Send_CMD_503(const std::string& studentNo, const std::string& pwd,
                                         const std::string& Version) {
    auto& d = Begin();
    d.Add("stuno", studentNo);
    d.Add("pwd", pwd);
    d.Add("Version", Version);
    return Finish(503);
}

int TProtocolResolveClient::Send_CMD_504(const std::string& studentNo, uint32_t iLoginReqTime,
                                         int iLoginType) {
    auto& d = Begin();
    d.Add("stuno", studentNo);
    d.Add("ReqTime", I(iLoginReqTime));
    d.Add("LoginType", I(iLoginType));
    return Finish(504);
}

int TProtocolResolveClient::Send_CMD_505(const std::string& studentNo, const std::string& DeviceID) {
    auto& d = Begin();
    d.Add("stuno", studentNo);
    d.Add("device", DeviceID);
    return Finish(505);
}

int TProtocolResolveClient::Send_CMD_506(const std::string& studentNo, const std::string& DeviceID) {
    auto& d = Begin();
    d.Add("stuno", studentNo);
    d.Add("device", DeviceID);
    return Finish(506);
}

// The items are added in a fixed order under keys that partly differ from the parameter names:
// DeviceID goes out as "device" and DeviceIp as "ip". With this many neighbouring strings, swapped
// arguments would compile without a warning.
int TProtocolResolveClient::Send_CMD_507(const std::string& studentNo, const std::string& DeviceID,
                                         const std::string& machine, const std::string& DeviceIp, int ParamID,
                                         const std::string& PaperID, const std::string& Subject,
                                         const std::string& Flag, const std::string& Version,
                                         uint32_t iLoginReqTime, int OrderID) {
    auto& d = Begin();
    d.Add("stuno", studentNo);
    d.Add("device", DeviceID);
    d.Add("machine", machine);
    d.Add("ip", DeviceIp);
    d.Add("paramid", I(ParamID));
    d.Add("paperid", PaperID);
    d.Add("subject", Subject);
    d.Add("Flag", Flag);
    d.Add("Version", Version);
    d.Add("ReqTime", I(iLoginReqTime));
    d.Add("OrderID", I(OrderID));
    return Finish(507);
}

int TProtocolResolveClient::Send_CMD_508(const std::string& studentNo, int FileMark) {
    auto& d = Begin();
    d.Add("stuno", studentNo);
    d.Add("filemark", I(FileMark));
    return Finish(508);
}

int TProtocolResolveClient::Send_CMD_509() {
    Begin();
    return Finish(509, false);
}

int TProtocolResolveClient::Send_CMD_510(const std::string& studentNo, const std::string& DeviceID,
                                         int StudentState) {
    auto& d = Begin();
    d.Add("stuno", studentNo);
    d.Add("device", DeviceID);
    d.Add("stustate", I(StudentState));
    return Finish(510);
}

int TProtocolResolveClient::Send_CMD_511(const std::string& studentNo, const std::string& DeviceID,
                                         int StudentState, int LeftTime, int Progress, int OrderID,
                                         const std::string& sAnswerLogFileName) {
    auto& d = Begin();
    d.Add("stuno", studentNo);
    d.Add("device", DeviceID);
    d.Add("stustate", I(StudentState));
    d.Add("lefttime", I(LeftTime));
    d.Add("progress", I(Progress));
    d.Add("OrderID", I(OrderID));
    d.Add("LFName", sAnswerLogFileName);
    return Finish(511);
}

int TProtocolResolveClient::Send_CMD_512(const std::string& studentNo, const std::string& DeviceID,
                                         const std::string& PackCode) {
    auto& d = Begin();
    d.Add("stuno", studentNo);
    d.Add("device", DeviceID);
    d.Add("packcode", PackCode);
    return Finish(512);
}

int TProtocolResolveClient::Send_CMD_513(const std::string& StudentNo) {
    Begin().Add("stuno", StudentNo);
    return Finish(513);
}

// HandPaperType travels under the key "submit".
int TProtocolResolveClient::Send_CMD_514(const std::string& StudentNo, const std::string& DeviceID,
                                         const std::string& ModuleID, int HandPaperType, int OrderID) {
    auto& d = Begin();
    d.Add("stuno", StudentNo);
    d.Add("device", DeviceID);
    d.Add("ModuleID", ModuleID);
    d.Add("submit", I(HandPaperType));
    d.Add("OrderID", I(OrderID));
    return Finish(514);
}

int TProtocolResolveClient::Send_CMD_515(const std::string& StudentNo, const std::string& DeviceID,
                                         const std::string& ModuleID, const std::string& PFCode,
                                         int OrderID) {
    auto& d = Begin();
    d.Add("stuno", StudentNo);
    d.Add("device", DeviceID);
    d.Add("ModuleID", ModuleID);
    d.Add("pfcode", PFCode);
    d.Add("OrderID", I(OrderID));
    return Finish(515);
}

int TProtocolResolveClient::Send_CMD_516(const std::string& StudentNo, const std::string& PWD) {
    auto& d = Begin();
    d.Add("stuno", StudentNo);
    d.Add("pwd", PWD);
    return Finish(516);
}

// Commands 517, 518 and 519 carry the same two items and differ only in their number.
int TProtocolResolveClient::Send_CMD_517(const std::string& MacNum, int State) {
    auto& d = Begin();
    d.Add("MacNum", MacNum);
    d.Add("State", I(State));
    return Finish(517);
}

int TProtocolResolveClient::Send_CMD_518(const std::string& MacNum, int State) {
    auto& d = Begin();
    d.Add("MacNum", MacNum);
    d.Add("State", I(State));
    return Finish(518);
}

int TProtocolResolveClient::Send_CMD_519(const std::string& MacNum, int State) {
    auto& d = Begin();
    d.Add("MacNum", MacNum);
    d.Add("State", I(State));
    return Finish(519);
}

int TProtocolResolveClient::Send_CMD_520(const std::string& AVerifyCode) {
    Begin().Add("VerifyCode", AVerifyCode);
    return Finish(520);
}

int TProtocolResolveClient::Send_CMD_521(const std::string& AVerifyCode, const std::string& AddTimeCode,
                                         int LeftTime, int ActualAddTime) {
    auto& d = Begin();
    d.Add("AddTimeCode", AddTimeCode);
    d.Add("VerifyCode", AVerifyCode);
    d.Add("LeftTime", I(LeftTime));
    d.Add("ActualAddTime", I(ActualAddTime));
    return Finish(521);
}

// Carries the four items of command 521 and adds the two whose keys begin with "Grp".
int TProtocolResolveClient::Send_CMD_523(const std::string& AVerifyCode, const std::string& AddTimeCode,
                                         int LeftTime, int ActualAddTime, int GrpUnlockFlag,
                                         int GrpActualAddTime) {
    auto& d = Begin();
    d.Add("AddTimeCode", AddTimeCode);
    d.Add("VerifyCode", AVerifyCode);
    d.Add("LeftTime", I(LeftTime));
    d.Add("ActualAddTime", I(ActualAddTime));
    d.Add("GrpUnlockFlag", I(GrpUnlockFlag));
    d.Add("GrpActualAddTime", I(GrpActualAddTime));
    return Finish(523);
}

// Reuses the keys of command 523 for other values: the rollback code goes out as "AddTimeCode",
// the rollback time as "ActualAddTime" and the flag as "GrpUnlockFlag". Only the command number
// tells the receiver which meaning applies. Unlike 523 it sends no "GrpActualAddTime".
int TProtocolResolveClient::Send_CMD_524(const std::string& AVerifyCode, const std::string& RollbackCode,
                                         int LeftTime, int ActualRollbackTime, int RollbackFlag) {
    auto& d = Begin();
    d.Add("AddTimeCode", RollbackCode);
    d.Add("VerifyCode", AVerifyCode);
    d.Add("LeftTime", I(LeftTime));
    d.Add("ActualAddTime", I(ActualRollbackTime));
    d.Add("GrpUnlockFlag", I(RollbackFlag));
    return Finish(524);
}

// The key is written "StuNo" here, while the other commands that carry a student number use
// "stuno".
int TProtocolResolveClient::Send_CMD_525(const std::string& StuNo, int OrderID) {
    auto& d = Begin();
    d.Add("StuNo", StuNo);
    d.Add("OrderID", I(OrderID));
    return Finish(525);
}

// Copies six members of a JSON object into frame items. All six are sent in each case, in the
// order of the list below; members of the object that are not in the list are ignored.
int TProtocolResolveClient::Send_CMD_612(const std::string& strJson) {
    // With exceptions switched off, text that does not parse gives a discarded value, which is not
    // an object. The request is then still sent, with six empty items.
    nlohmann::json j = nlohmann::json::parse(strJson, nullptr, false);
    const auto member = [&](const char* name) -> std::string {
        if (!j.is_object()) return {};
        auto it = j.find(name);
        if (it == j.end() || it->is_null()) return {};
        // A string is taken without its quotes, other types as their JSON text: {"vt":"3"} and
        // {"vt":3} both give 3, and true gives "true". A missing or null member gives an empty
        // item.
        return it->is_string() ? it->get<std::string>() : it->dump();
    };
    auto& d = Begin();
    for (const char* k : {"stuno", "devno", "vt", "questid", "fname", "fcode"}) d.Add(k, member(k));
    return Finish(612);
}

int TProtocolResolveClient::Send_CMD_807(const std::string& SoftIDList) {
    Begin().Add("softidlist", SoftIDList);
    return Finish(807);
}

int TProtocolResolveClient::Send_CMD_808(const std::string& processList) {
    Begin().Add("processlist", processList);
    return Finish(808);
}

int TProtocolResolveClient::Send_CMD_810(const std::string& IP, const std::string& Mac,
                                         const std::string& Machine) {
    auto& d = Begin();
    d.Add("ip", IP);
    d.Add("mac", Mac);
    d.Add("machine", Machine);
    return Finish(810);
}

int TProtocolResolveClient::Send_CMD_811(const std::string& identity) {
    Begin().Add("identity", identity);
    return Finish(811);
}

int TProtocolResolveClient::Send_CMD_812(const std::string& processlist) {
    Begin().Add("processlist", processlist);
    return Finish(812);
}

// Differs from command 812 in its key as well as its number: "allprocesslist" instead of
// "processlist".
int TProtocolResolveClient::Send_CMD_813(const std::string& processlist) {
    Begin().Add("allprocesslist", processlist);
    return Finish(813);
}

// Goes to the machine given by Ip instead of the default destination, but on the server's port, so
// ConnectServer must have stored that port first. Command 817 works the same way.
int TProtocolResolveClient::Send_CMD_814(const std::string& Ip, const std::string& MacNum, int Value) {
    auto& d = Begin(Ip, m_ServerPort);
    d.Add("MacNum", MacNum);
    d.Add("Value", I(Value));
    return Finish(814);
}

int TProtocolResolveClient::Send_CMD_815(const std::string& MacNum, const std::string& ChkJsonResul) {
    auto& d = Begin();
    d.Add("MacNum", MacNum);
    d.Add("ChkJsonResul", ChkJsonResul);
    return Finish(815);
}

int TProtocolResolveClient::Send_CMD_816(const std::string& ip, const std::string& Param) {
    auto& d = Begin();
    d.Add("Ip", ip);
    // An empty Param is left out altogether, so the receiver finds no such item rather than an
    // empty one. Commands 801 and 819 treat their optional item alike.
    if (!Param.empty()) d.Add("Param", Param);
    return Finish(816);
}

int TProtocolResolveClient::Send_CMD_817(const std::string& Ip, const std::string& MacNum, int IsSame) {
    auto& d = Begin(Ip, m_ServerPort);
    d.Add("MacNum", MacNum);
    d.Add("IsSame", I(IsSame));
    return Finish(817);
}

int TProtocolResolveClient::Send_CMD_801(const std::string& ip, const std::string& Param) {
    auto& d = Begin();
    d.Add("Ip", ip);
    if (!Param.empty()) d.Add("Param", Param);
    return Finish(801);
}

int TProtocolResolveClient::Send_CMD_819(const std::string& ip, const std::string& MachineInfo) {
    auto& d = Begin();
    d.Add("Ip", ip);
    if (!MachineInfo.empty()) d.Add("MachineInfo", MachineInfo);
    return Finish(819);
}

int TProtocolResolveClient::Send_CMD_820(const std::string& ip, int IsShow) {
    auto& d = Begin();
    d.Add("Ip", ip);
    d.Add("IsShow", I(IsShow));
    return Finish(820);
}

int TProtocolResolveClient::Send_CMD_821(const std::string& ip, const std::string& MachineNo,
                                         const std::string& MachineNo2) {
    auto& d = Begin();
    d.Add("Ip", ip);
    d.Add("MachineNo", MachineNo);
    d.Add("MachineNo2", MachineNo2);
    return Finish(821);
}

int TProtocolResolveClient::Send_CMD_1101(const std::string& sKch, const std::string& sAuthor,
                                          const std::string& sIP) {
    auto& d = Begin();
    d.Add("KCNO", sKch);
    d.Add("AUTHOR", sAuthor);
    d.Add("IP", sIP);
    return Finish(1101);
}

int TProtocolResolveClient::Send_CMD_1102(const std::string& sKch) {
    Begin().Add("KCNO", sKch);
    return Finish(1102);
}

int TProtocolResolveClient::Send_CMD_1103(const std::string& sKch, const std::string& sChC, int DataItem) {
    auto& d = Begin();
    d.Add("KCNO", sKch);
    // An empty sChC is sent as "0", here and in command 1104. Commands 1105 and 1106 pass it on as
    // it is.
    d.Add("CH", sChC.empty() ? std::string("0") : sChC);
    d.Add("DATAITEM", I(DataItem));
    return Finish(1103);
}

int TProtocolResolveClient::Send_CMD_1104(const std::string& sKch, const std::string& sChC, int DataItem,
                                          int State, const std::string& sMsg) {
    auto& d = Begin();
    d.Add("KCNO", sKch);
    d.Add("CH", sChC.empty() ? std::string("0") : sChC);
    d.Add("DATAITEM", I(DataItem));
    d.Add("STATE", I(State));
    d.Add("MSG", sMsg);
    return Finish(1104);
}

int TProtocolResolveClient::Send_CMD_1105(const std::string& sKch, const std::string& sChC,
                                          const std::string& sFileName, const std::string& sFileCode) {
    auto& d = Begin();
    d.Add("KCNO", sKch);
    d.Add("CH", sChC);
    d.Add("FILENAME", sFileName);
    d.Add("FILECODE", sFileCode);
    return Finish(1105);
}

// Turns the numbers into text and passes them to the string overload. Since the converted
// arguments are strings, that overload is chosen and this one does not call itself.
int TProtocolResolveClient::Send_CMD_1106(const std::string& sKch, const std::string& sChC, int STATUS,
                                          int TOTAL, int DL, int KS, int JJ, int YC, int WJ, int QK, int BS,
                                          int ExamMode) {
    return Send_CMD_1106(sKch, sChC, I(STATUS), I(TOTAL), I(DL), I(KS), I(JJ), I(YC), I(WJ), I(QK), I(BS),
                         I(ExamMode));
}

// Sends the values as given, so a caller can also pass text that is not a number, or leave one
// empty. The many parameters of one type follow the order of the items below; both lists must be
// changed together.
int TProtocolResolveClient::Send_CMD_1106(const std::string& sKch, const std::string& sChC,
                                          const std::string& STATUS, const std::string& TOTAL,
                                          const std::string& DL, const std::string& KS, const std::string& JJ,
                                          const std::string& YC, const std::string& WJ, const std::string& QK,
                                          const std::string& BS, const std::string& ExamMode) {
    auto& d = Begin();
    d.Add("KCNO", sKch);
    d.Add("CH", sChC);
    d.Add("STATUS", STATUS);
    d.Add("TOTAL", TOTAL);
    d.Add("DL", DL);
    d.Add("KS", KS);
    d.Add("JJ", JJ);
    d.Add("YC", YC);
    d.Add("WJ", WJ);
    d.Add("QK", QK);
    d.Add("BS", BS);
    d.Add("ExamMode", ExamMode);
    return Finish(1106);
}

}  // namespace qx
