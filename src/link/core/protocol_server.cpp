/*
 * Builds and sends the server's half of a numbered command protocol and starts the transport that
 * carries it. Outgoing messages share one path: Begin or BeginPush points the reusable frame at
 * the peer and empties the shared dictionary, the calling method adds its named text fields, and
 * Reply or Push passes both to SendFrame. Because m_Frame and m_info serve all of these methods,
 * one message has to be sent before the next is begun. Incoming objects go the other way, from
 * Update through DecodePacket to NotifyFrame.
 */
#include "link/core/protocol_server.h"

#include "base/convert.h"

namespace qx {

namespace {
// Reply and Push both hand this label to SendFrame, so it does not tell which of the two a frame
// came from.
constexpr const char* kSendSource = "TProtocolResolveServer.SendFrame";

// Numbers are put into the dictionary as decimal text. The 64-bit parameter takes the int and
// int8_t arguments used below without loss, and a negative value keeps its sign: -1 becomes "-1".
std::string I(int64_t v) { return std::to_string(v); }
// Fixes the second argument of FormatFrameTime at 0. Reply_CMD_109 passes another value and
// therefore calls FormatFrameTime itself.
std::string D(TDateTime v) { return FormatFrameTime(v, 0); }
}  // namespace

// Puts the message state back to its starting point: the next push is number 1 again, and pushes
// announce the loopback address until StartServer stores another. The transport pointer held by
// this class is left as it is.
void TProtocolResolveServer::Init() {
    TProtocolResolveBase::Init();
    m_ServerIP = "127.0.0.1";
    m_ServerPort = 0;
    m_SEQ = 0;
    m_info.Clear();
    // A new frame replaces the old one, so nothing set on the previous frame carries over.
    m_Frame = std::make_shared<TCommFrame>();
}

// The transport is kept here in its server type, for starting, stopping and asking its port, and
// the same object goes to AttachTransport. Setting one without the other would split sending and
// receiving from control. A null pointer is accepted by the methods below, which then report "not
// started".
void TProtocolResolveServer::SetInstance(std::shared_ptr<ICommunicateServer> NewVal) {
    m_CommunicateServer = NewVal;
    AttachTransport(NewVal);
}

bool TProtocolResolveServer::GetStarted() {
    return m_CommunicateServer ? m_CommunicateServer->GetStarted() : false;
}

// Without a transport the request is dropped, and it is not remembered for a transport attached
// later.
void TProtocolResolveServer::SetStarted(bool value) {
    if (m_CommunicateServer) m_CommunicateServer->SetStarted(value);
}

// Address and port are stored before anything can fail, so they change even when the result is
// false. Only the port reaches the transport; the address is kept as the "ip" value of later
// pushes.
bool TProtocolResolveServer::StartServer(const std::string& serverIP, int aPort) {
    m_ServerIP = serverIP;
    m_ServerPort = aPort;
    if (!m_CommunicateServer) return false;
    // A server already running on the wanted port is kept, so calling again with a new address
    // changes what pushes announce without a restart. On another port it is stopped first: running
    // on 5000 and asked for 5001, it goes through StopServer and then StartServer(5001). If that
    // start fails, the old port is not reopened.
    if (m_CommunicateServer->GetStarted()) {
        if (m_CommunicateServer->Get_Port() == aPort) return true;
        m_CommunicateServer->StopServer();
    }
    return m_CommunicateServer->StartServer(aPort);
}

// When DecodePacket yields no frame the call ends without notifying anyone. The packet variable is
// there because DecodePacket takes it as an argument; its value is not used afterwards.
void TProtocolResolveServer::Update(TQXObject* obj) {
    ICommDataPacketObject* packet = nullptr;
    TCommFramePtr frame = DecodePacket(obj, packet);
    // NotifyFrame gets a plain pointer, while the local variable holds on to the frame until the
    // call returns.
    if (frame) NotifyFrame(frame.get());
}

// Opens a message. The result is m_info itself and not a copy, so fields added to it are what
// Reply or Push will send, and the next Begin wipes them.
TFrameDictionary& TProtocolResolveServer::Begin(const std::string& destAddress, int destPort) {
    // Init already creates a frame, so normally the existing one is reused and only its address
    // and port are overwritten.
    if (!m_Frame) m_Frame = std::make_shared<TCommFrame>();
    // The destination goes into the frame's source fields, as if the frame had come from that
    // peer. SendFrame gets no separate address argument, so this is where the destination is
    // handed over.
    m_Frame->Set_SourceAddress(destAddress);
    m_Frame->Set_SourcePort(destPort);
    // The dictionary is reused, so without this step the fields of the previous message would be
    // sent again.
    m_info.Clear();
    return m_info;
}

// Sends the message opened by Begin as command "reply", with the request's number as the old
// command. sourceSEQ is passed on unchanged so that the answer bears the number of its request,
// and the push counter m_SEQ is not advanced.
int TProtocolResolveServer::Reply(int reply, int request, int sourceSEQ, bool withData) {
    // withData false passes a null pointer and not an empty dictionary, so SendFrame can tell a
    // reply that has no fields by design from one with an empty list.
    return SendFrame(m_Frame, reply, request, sourceSEQ, withData ? &m_info : nullptr, kSendSource);
}

TFrameDictionary& TProtocolResolveServer::BeginPush(const std::string& destAddress, int destPort,
                                                    bool withIp) {
    auto& d = Begin(destAddress, destPort);
    if (withIp) d.Add("ip", m_ServerIP);
    return d;
}

// Numbers the message from this object's own counter. It is incremented before use and one byte
// wide, so the first push after Init gets 1 and 255 is followed by 0. The number is used up
// whatever SendFrame returns.
int TProtocolResolveServer::Push(int cmd, int oldCmd) {
    const int seq = ++m_SEQ;
    return SendFrame(m_Frame, cmd, oldCmd, seq, &m_info, kSendSource);
}

// ---- replies ----

int TProtocolResolveServer::Reply_CMD_101(int sourceSEQ, const std::string& destAddress, int destPort,
                                          const std::string& kdID, const std::string& kCHID, int cHCID,
                                          int State, int cHCType, const std::string& tkCode, int tKNum,
                                          const std::string& sMachineSeatNo, const std::string& EPaperKey,
                                          const std::string& ChcName, const std::string& JkyPwd,
                                          TDateTime ServerTime) {
    // The field names are part of the wire format. Their letter case differs between messages, as
    // with "servertime" here and "ServerTime" in Reply_CMD_102, so they cannot be made uniform on
    // this side alone.
    auto& d = Begin(destAddress, destPort);
    d.Add("kdid", kdID);
    d.Add("kchid", kCHID);
    d.Add("chcid", I(cHCID));
    d.Add("state", I(State));
    d.Add("chctype", I(cHCType));
    d.Add("tknum", I(tKNum));
    d.Add("tkcode", tkCode);
    d.Add("MachineSeatNo", sMachineSeatNo);
    d.Add("EPaperKey", EPaperKey);
    d.Add("ChcName", ChcName);
    d.Add("jkypwd", JkyPwd);
    d.Add("servertime", D(ServerTime));
    // A reply in the 100 range answers the request 400 above it, here 501, with Reply_CMD_122 as
    // the exception.
    return Reply(101, 501, sourceSEQ);
}

int TProtocolResolveServer::Reply_CMD_102(int sourceSEQ, const std::string& destAddress, int destPort,
                                          int State, const std::string& kCHID, int cHCID,
                                          TDateTime ServerTime, const std::string& StuNo,
                                          const std::string& CertNo) {
    auto& d = Begin(destAddress, destPort);
    d.Add("state", I(State));
    d.Add("kchid", kCHID);
    d.Add("chcid", I(cHCID));
    d.Add("ServerTime", D(ServerTime));
    d.Add("StuNo", StuNo);
    d.Add("CertNo", CertNo);
    return Reply(102, 502, sourceSEQ);
}

int TProtocolResolveServer::Reply_CMD_103(int sourceSEQ, const std::string& destAddress, int destPort,
                                          int Mark, const std::string& StuName, const std::string& StuSex,
                                          const std::string& Subject, const std::string& MachineNo,
                                          int ExamType, const std::string& sCode,
                                          const std::string& sChangeKCH) {
    auto& d = Begin(destAddress, destPort);
    d.Add("mark", I(Mark));
    d.Add("stuname", StuName);
    d.Add("stusex", StuSex);
    d.Add("subject", Subject);
    d.Add("MachineNo", MachineNo);
    d.Add("ExamType", I(ExamType));
    d.Add("Code", sCode);
    d.Add("ChgKCH", sChangeKCH);
    return Reply(103, 503, sourceSEQ);
}

int TProtocolResolveServer::Reply_CMD_104(int sourceSEQ, const std::string& destAddress, int destPort,
                                          int login, int ksMode, const std::string& device, int Tactic,
                                          const std::string& ModuleID, const std::string& ModuleName,
                                          const std::string& ReExamPass, const std::string& loginIp,
                                          const std::string& EPaperID, int ExamLength, int ResetDelTime,
                                          const std::string& JkyPwd, TDateTime LoginTime,
                                          const std::string& MachineNo, const std::string& /*MachineIp*/,
                                          int ExamFlag) {
    auto& d = Begin(destAddress, destPort);
    d.Add("login", I(login));
    d.Add("ksmode", I(ksMode));
    d.Add("device", device);
    d.Add("tactic", I(Tactic));
    d.Add("moduleid", ModuleID);
    d.Add("ModuleName", ModuleName);
    d.Add("reexampass", ReExamPass);
    d.Add("loginip", loginIp);
    d.Add("EPaperID", EPaperID);
    d.Add("ExamLength", I(ExamLength));
    // "ExamIP" repeats the address the reply is sent to, while "loginip" above is whatever the
    // caller supplied; the two can differ.
    d.Add("ExamIP", destAddress);
    d.Add("ResetDelTime", I(ResetDelTime));
    d.Add("jkypwd", JkyPwd);
    d.Add("LoginTime", D(LoginTime));
    d.Add("MachineNo", MachineNo);
    d.Add("ExamFlag", I(ExamFlag));
    return Reply(104, 504, sourceSEQ);
}

int TProtocolResolveServer::Reply_CMD_105(int sourceSEQ, const std::string& destAddress, int destPort,
                                          int ksMode) {
    // A single field needs no local reference, because Add works directly on the dictionary that
    // Begin returns.
    Begin(destAddress, destPort).Add("ksmode", I(ksMode));
    return Reply(105, 505, sourceSEQ);
}

int TProtocolResolveServer::Reply_CMD_106(int sourceSEQ, const std::string& destAddress, int destPort,
                                          int logout) {
    Begin(destAddress, destPort).Add("logout", I(logout));
    return Reply(106, 506, sourceSEQ);
}

int TProtocolResolveServer::Reply_CMD_107(int sourceSEQ, const std::string& destAddress, int destPort,
                                          int StartMark, TDateTime serverStartTime, TDateTime ServerTime,
                                          const std::string& jkypwd, int PfType) {
    // serverStartTime and ServerTime have the same type and stand side by side, so swapped
    // arguments would compile and send each time under the other's name.
    auto& d = Begin(destAddress, destPort);
    d.Add("startmark", I(StartMark));
    d.Add("serverstarttime", D(serverStartTime));
    d.Add("servertime", D(ServerTime));
    d.Add("jkypwd", jkypwd);
    d.Add("PfType", I(PfType));
    return Reply(107, 507, sourceSEQ);
}

int TProtocolResolveServer::Reply_CMD_108(int sourceSEQ, const std::string& destAddress, int destPort,
                                          int FileMark, const std::string& fileCode) {
    auto& d = Begin(destAddress, destPort);
    d.Add("filemark", I(FileMark));
    d.Add("filecode", fileCode);
    return Reply(108, 508, sourceSEQ);
}

int TProtocolResolveServer::Reply_CMD_109(int sourceSEQ, const std::string& destAddress, int destPort,
                                          TDateTime serverTime) {
    // Passes 12 where D passes 0, so D cannot stand in for this call.
    Begin(destAddress, destPort).Add("serverTime", FormatFrameTime(serverTime, 12));
    return Reply(109, 509, sourceSEQ);
}

int TProtocolResolveServer::Reply_CMD_110(int sourceSEQ, const std::string& destAddress, int destPort) {
    // Begin has to run even though no field follows, because it puts the peer on the frame.
    // Without it the reply would go out with the address of the previous message.
    Begin(destAddress, destPort);
    return Reply(110, 510, sourceSEQ, false);
}

// Defines a reply whose single field is a numeric state. The number is pasted into the method name
// and also gives the request, so QX_STATE_REPLY(111) becomes Reply_CMD_111, which sends 111 in
// answer to 511. A reply with other fields, or one whose request is not 400 higher, needs a method
// of its own.
#define QX_STATE_REPLY(n)                                                                                  \
    int TProtocolResolveServer::Reply_CMD_##n(int sourceSEQ, const std::string& destAddress, int destPort, \
                                              int state) {                                                 \
        Begin(destAddress, destPort).Add("state", I(state));                                               \
        return Reply(n, n + 400, sourceSEQ);                                                               \
    }
// The last entry follows the same sum, 212 answering 612. A number added to this list also needs
// its declaration in the class.
QX_STATE_REPLY(111)
QX_STATE_REPLY(112)
QX_STATE_REPLY(113)
QX_STATE_REPLY(114)
QX_STATE_REPLY(115)
QX_STATE_REPLY(116)
QX_STATE_REPLY(212)
#undef QX_STATE_REPLY

int TProtocolResolveServer::Reply_CMD_125(int sourceSEQ, const std::string& destAddress, int destPort,
                                          const std::string& state, int OrderID) {
    // state is text here and goes out unconverted, so this reply does not fit the macro above.
    auto& d = Begin(destAddress, destPort);
    d.Add("state", state);
    d.Add("OrderID", I(OrderID));
    return Reply(125, 525, sourceSEQ);
}

int TProtocolResolveServer::Reply_CMD_120(int sourceSEQ, const std::string& destAddress, int destPort,
                                          TDateTime ServerTime, const std::string& VerifyCode) {
    auto& d = Begin(destAddress, destPort);
    d.Add("ServerTime", D(ServerTime));
    d.Add("VerifyCode", VerifyCode);
    return Reply(120, 520, sourceSEQ);
}

int TProtocolResolveServer::Reply_CMD_121(int sourceSEQ, const std::string& destAddress, int destPort,
                                          const std::string& VerifyCode) {
    Begin(destAddress, destPort).Add("VerifyCode", VerifyCode);
    return Reply(121, 521, sourceSEQ);
}

int TProtocolResolveServer::Reply_CMD_122(int sourceSEQ, const std::string& destAddress, int destPort,
                                          const std::string& VerifyCode) {
    Begin(destAddress, destPort).Add("VerifyCode", VerifyCode);
    // The request is 523, so the distance of 400 does not hold here and the number has to be
    // written out.
    return Reply(122, 523, sourceSEQ);
}

int TProtocolResolveServer::Reply_CMD_1005(int sourceSEQ, const std::string& destAddress, int destPort,
                                           const std::string& /*sJsonData*/) {
    Begin(destAddress, destPort);
    // No dictionary goes out with this reply, so the text argument is not transmitted.
    // Reply_CMD_1105 uses the same pair of numbers but does send fields.
    return Reply(1005, 1105, sourceSEQ, false);
}

int TProtocolResolveServer::Reply_CMD_1101(int sourceSEQ, const std::string& destAddress, int destPort,
                                           const std::string& KCNo, int Register) {
    // From here to Reply_CMD_1106 the method is named after the request and not after the command
    // it sends, which is 100 lower: this one sends 1001 in answer to 1101.
    auto& d = Begin(destAddress, destPort);
    d.Add("KCNO", KCNo);
    d.Add("REGISTER", I(Register));
    return Reply(1001, 1101, sourceSEQ);
}

int TProtocolResolveServer::Reply_CMD_1102(int sourceSEQ, const std::string& destAddress, int destPort,
                                           int state, const std::string& sysTime) {
    auto& d = Begin(destAddress, destPort);
    d.Add("STATE", I(state));
    d.Add("TIME", sysTime);
    return Reply(1002, 1102, sourceSEQ);
}

int TProtocolResolveServer::Reply_CMD_1103(int sourceSEQ, const std::string& destAddress, int destPort,
                                           const std::string& KCNO, int CH, int DataItem, int State) {
    // The fields are those of Reply_CMD_1104 with "STATE" added.
    auto& d = Begin(destAddress, destPort);
    d.Add("KCNO", KCNO);
    d.Add("CH", I(CH));
    d.Add("DATAITEM", I(DataItem));
    d.Add("STATE", I(State));
    return Reply(1003, 1103, sourceSEQ);
}

int TProtocolResolveServer::Reply_CMD_1104(int sourceSEQ, const std::string& destAddress, int destPort,
                                           const std::string& KCNO, int CH, int DataItem) {
    auto& d = Begin(destAddress, destPort);
    d.Add("KCNO", KCNO);
    d.Add("CH", I(CH));
    d.Add("DATAITEM", I(DataItem));
    return Reply(1004, 1104, sourceSEQ);
}

int TProtocolResolveServer::Reply_CMD_1105(int sourceSEQ, const std::string& destAddress, int destPort,
                                           const std::string& KCNO, int CH, int State) {
    auto& d = Begin(destAddress, destPort);
    d.Add("KCNO", KCNO);
    d.Add("CH", I(CH));
    d.Add("STATE", I(State));
    return Reply(1005, 1105, sourceSEQ);
}

int TProtocolResolveServer::Reply_CMD_1106(int sourceSEQ, const std::string& destAddress, int destPort,
                                           const std::string& KCNO, int CH) {
    auto& d = Begin(destAddress, destPort);
    d.Add("KCNO", KCNO);
    d.Add("CH", I(CH));
    return Reply(1006, 1106, sourceSEQ);
}

int TProtocolResolveServer::Reply_CMD_6201(int sourceSEQ, const std::string& destAddress, int destPort,
                                           const std::string& sResult, const std::string& kchno,
                                           const std::string& chcid) {
    // Here the method bears the number of the command it sends, and the request lies 5000 below
    // it: 6201 answers 1201. chcid arrives as text, whereas Reply_CMD_101 takes a number and
    // converts it.
    auto& d = Begin(destAddress, destPort);
    d.Add("result", sResult);
    d.Add("kchno", kchno);
    d.Add("chcid", chcid);
    return Reply(6201, 1201, sourceSEQ);
}

int TProtocolResolveServer::Reply_CMD_6202(int sourceSEQ, const std::string& destAddress, int destPort,
                                           const std::string& sResult, const std::string& chcid,
                                           const std::string& StuId, const std::string& sSeatNo,
                                           const std::string& sSignType, const std::string& sSignTime) {
    // All six values are strings sent as given, the sign time included, so the caller does any
    // formatting and the compiler cannot notice two swapped arguments.
    auto& d = Begin(destAddress, destPort);
    d.Add("result", sResult);
    d.Add("chcid", chcid);
    d.Add("StuId", StuId);
    d.Add("SeatNo", sSeatNo);
    d.Add("SignType", sSignType);
    d.Add("SignTime", sSignTime);
    return Reply(6202, 1202, sourceSEQ);
}

// ---- pushes ----

#define QX_IP_PUSH(n)                                                                        \
    int TProtocolResolveServer::Send_CMD_##n(const std::string& destAddress, int destPort) { \
        BeginPush(destAddress, destPort);                                                    \
        return Push(n);                                                                      \
    }
// Each entry defines a push whose only field is "ip". Send_CMD_301, for example, opens the message
// with the server address and sends command 301 with old command 0.
QX_IP_PUSH(301)
QX_IP_PUSH(302)
QX_IP_PUSH(303)
QX_IP_PUSH(402)
QX_IP_PUSH(403)
QX_IP_PUSH(404)
QX_IP_PUSH(405)
QX_IP_PUSH(409)
QX_IP_PUSH(410)
#undef QX_IP_PUSH

int TProtocolResolveServer::Send_CMD_304(const std::string& destAddress, int destPort,
                                         const std::string& StudentNo, int PostPaperType) {
    auto& d = BeginPush(destAddress, destPort);
    d.Add("stuno", StudentNo);
    d.Add("posttype", I(PostPaperType));
    return Push(304);
}

int TProtocolResolveServer::Send_CMD_305(const std::string& destAddress, int destPort,
                                         const std::string& StudentNo, int AddTime,
                                         const std::string& AddTimeCode) {
    auto& d = BeginPush(destAddress, destPort);
    d.Add("stuno", StudentNo);
    d.Add("AddTime", I(AddTime));
    d.Add("AddTimeCode", AddTimeCode);
    return Push(305);
}

int TProtocolResolveServer::Send_CMD_308(const std::string& destAddress, int destPort,
                                         const std::string& StudentNo, int AddTime,
                                         const std::string& AddTimeCode, int UnlockGroupID) {
    // Carries everything Send_CMD_305 does under the same names, plus the group to unlock.
    auto& d = BeginPush(destAddress, destPort);
    d.Add("stuno", StudentNo);
    d.Add("AddTime", I(AddTime));
    d.Add("AddTimeCode", AddTimeCode);
    d.Add("UnlockGroupID", I(UnlockGroupID));
    return Push(308);
}

int TProtocolResolveServer::Send_CMD_306(const std::string& destAddress, int destPort,
                                         const std::string& StudentNo, int RefreshType,
                                         const std::string& HintMsg) {
    auto& d = BeginPush(destAddress, destPort);
    d.Add("stuno", StudentNo);
    d.Add("RefreshType", I(RefreshType));
    d.Add("HintMsg", HintMsg);
    return Push(306);
}

int TProtocolResolveServer::Send_CMD_401(const std::string& destAddress, int destPort, bool bUninstallKsd,
                                         bool bCloseKsd) {
    auto& d = BeginPush(destAddress, destPort);
    // The flags go through BoolToStr, so their text form is decided there and not by I.
    d.Add("UninstallKsd", BoolToStr(bUninstallKsd));
    d.Add("bCloseKsd", BoolToStr(bCloseKsd));
    return Push(401);
}

int TProtocolResolveServer::Send_CMD_406(const std::string& destAddress, int destPort,
                                         const std::string& MacNum, const std::string& StudentNo,
                                         const std::string& Pwd, int8_t iCheckTimes) {
    // Passing false leaves "ip" out, so the peer gets just the fields added here.
    auto& d = BeginPush(destAddress, destPort, false);
    d.Add("MacNum", MacNum);
    d.Add("stuno", StudentNo);
    d.Add("pwd", Pwd);
    // The int8_t is widened to a number before it becomes text, so 5 is sent as the digit "5" and
    // not as the character with code 5.
    d.Add("CT", I(iCheckTimes));
    return Push(406);
}

int TProtocolResolveServer::Send_CMD_407(const std::string& destAddress, int destPort,
                                         const std::string& SoftIdList) {
    BeginPush(destAddress, destPort).Add("softidlist", SoftIdList);
    return Push(407);
}

int TProtocolResolveServer::Send_CMD_408(const std::string& destAddress, int destPort,
                                         const std::string& ProcessList) {
    BeginPush(destAddress, destPort).Add("processlist", ProcessList);
    return Push(408);
}

int TProtocolResolveServer::Send_CMD_411(const std::string& processlist, const std::string& identity,
                                         const std::string& destAddress, int destPort) {
    // The parameter order differs from the other pushes, with the address after the two values,
    // but the steps are the same.
    auto& d = BeginPush(destAddress, destPort, false);
    d.Add("processlist", processlist);
    d.Add("identity", identity);
    return Push(411);
}

int TProtocolResolveServer::Send_CMD_412(const std::string& destAddress, int destPort,
                                         const std::string& MacNum, int Value) {
    auto& d = BeginPush(destAddress, destPort, false);
    d.Add("MacNum", MacNum);
    d.Add("Value", I(Value));
    return Push(412);
}

int TProtocolResolveServer::Send_CMD_413(const std::string& destAddress, int destPort,
                                         const std::string& MacNum, int iSound) {
    auto& d = BeginPush(destAddress, destPort, false);
    d.Add("MacNum", MacNum);
    d.Add("Sound", I(iSound));
    return Push(413);
}

int TProtocolResolveServer::Send_CMD_414(const std::string& destAddress, int destPort,
                                         const std::string& MacNum, const std::string& svrIP) {
    // "SvrIp" comes from the caller and not from m_ServerIP, so it can name a server other than
    // this one.
    auto& d = BeginPush(destAddress, destPort, false);
    d.Add("MacNum", MacNum);
    d.Add("SvrIp", svrIP);
    return Push(414);
}

int TProtocolResolveServer::Send_CMD_415(const std::string& destAddress, int destPort,
                                         const std::string& svrIP) {
    // Sends the same "SvrIp" field as Send_CMD_414 but without a MacNum.
    BeginPush(destAddress, destPort, false).Add("SvrIp", svrIP);
    return Push(415);
}

int TProtocolResolveServer::Send_CMD_420(const std::string& destAddress, int destPort,
                                         const std::string& SvrIP, const std::string& StuIP,
                                         const std::string& StuMacNo, const std::string& KchCode,
                                         int IsShow) {
    // Three addresses or codes in a row are plain strings; keep the order of the arguments in step
    // with the names added here.
    auto& d = BeginPush(destAddress, destPort, false);
    d.Add("SvrIp", SvrIP);
    d.Add("StuIP", StuIP);
    d.Add("StuMacNo", StuMacNo);
    d.Add("KchCode", KchCode);
    d.Add("IsShow", I(IsShow));
    return Push(420);
}

int TProtocolResolveServer::Send_CMD_421(const std::string& destAddress, int destPort,
                                         const std::string& SvrIP, const std::string& StuIP,
                                         const std::string& StuMacNo, int IsChanged) {
    // Starts with the same three fields as Send_CMD_420 and then differs, with "IsChanged" in
    // place of "KchCode" and "IsShow".
    auto& d = BeginPush(destAddress, destPort, false);
    d.Add("SvrIp", SvrIP);
    d.Add("StuIP", StuIP);
    d.Add("StuMacNo", StuMacNo);
    d.Add("IsChanged", I(IsChanged));
    return Push(421);
}

int TProtocolResolveServer::Send_CMD_422(const std::string& destAddress, int destPort,
                                         const std::string& StuCmd, int cmdflag) {
    auto& d = BeginPush(destAddress, destPort, false);
    d.Add("StuCmd", StuCmd);
    d.Add("cmdflag", I(cmdflag));
    return Push(422);
}

int TProtocolResolveServer::Send_CMD_1101(const std::string& destAddress, int destPort,
                                          const std::string& sKch, const std::string& sAuthor,
                                          const std::string& sIP) {
    auto& d = BeginPush(destAddress, destPort, false);
    d.Add("KCNO", sKch);
    d.Add("AUTHOR", sAuthor);
    d.Add("IP", sIP);
    // The one push that gives an old command: 1101 is sent both as command and as old command,
    // where the others leave the old command at 0.
    return Push(1101, 1101);
}

}  // namespace qx
