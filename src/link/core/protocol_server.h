/*
 * Declares the server end of a command protocol on top of a common resolver base. Three kinds of
 * calls meet in the class: those that attach and start a transport, Update for what arrives, and
 * the numbered Reply_CMD and Send_CMD methods for what leaves. A transport has to be attached
 * before a start can succeed. The private helpers hold the steps the numbered methods have in
 * common, and the single frame and dictionary they fill limit the object to one outgoing message
 * at a time.
 */
#pragma once
// The invigilator side of the exam-room protocol: it decodes the requests of examinee clients,
// hands them to its observers as frames, and answers with replies (the request's SEQ, the
// request number as old command) and pushes (its own SEQ, its own address in "ip"). Our tests
// and tools run it as the peer of the examinee client.
#include <cstdint>
#include <memory>
#include <string>

#include "link/core/protocol_resolve_base.h"

namespace qx {

// The numbered methods override the interface given to the base template, so a signature changed
// here must change in IProtocolResolveServer too, or the override no longer compiles.
class TProtocolResolveServer : public TProtocolResolveBase<IProtocolResolveServer> {
public:
    // Init runs in the constructor body, after the member initializers, so its values are the ones
    // that remain. Virtual dispatch does not go below the class being constructed, so a subclass's
    // own Init is not reached from here.
    explicit TProtocolResolveServer(IClock& clock) : TProtocolResolveBase(clock) { Init(); }

    void Init() override;
    // Entry point for incoming objects; one that decodes to no frame is ignored.
    void Update(TQXObject* obj) override;
    // Call this before StartServer or SetStarted, which have nothing to act on otherwise.
    // Ownership is shared, so the transport lives at least as long as this object holds it.
    void SetInstance(std::shared_ptr<ICommunicateServer> NewVal) override;
    // False covers two cases, a stopped transport and none at all.
    bool GetStarted() override;
    void SetStarted(bool value) override;
    // True also when the transport was already running on aPort; false when there is no transport
    // or its start fails.
    bool StartServer(const std::string& serverIP, int aPort) override;
    // Every Reply_CMD method begins with the same three parameters: the sequence number taken from
    // the request, then the address and port of the peer to answer. The int that comes back is the
    // result of SendFrame, unchanged.
    int Reply_CMD_101(int sourceSEQ, const std::string& destAddress, int destPort, const std::string& kdID,
                      const std::string& kCHID, int cHCID, int State, int cHCType, const std::string& tkCode,
                      int tKNum, const std::string& sMachineSeatNo, const std::string& EPaperKey,
                      const std::string& ChcName, const std::string& JkyPwd, TDateTime ServerTime) override;
    int Reply_CMD_102(int sourceSEQ, const std::string& destAddress, int destPort, int State,
                      const std::string& kCHID, int cHCID, TDateTime ServerTime, const std::string& StuNo,
                      const std::string& CertNo) override;
    int Reply_CMD_103(int sourceSEQ, const std::string& destAddress, int destPort, int Mark,
                      const std::string& StuName, const std::string& StuSex, const std::string& Subject,
                      const std::string& MachineNo, int ExamType, const std::string& sCode,
                      const std::string& sChangeKCH) override;
    // MachineIp is accepted because the interface has it, but it is not among the fields sent.
    int Reply_CMD_104(int sourceSEQ, const std::string& destAddress, int destPort, int login, int ksMode,
                      const std::string& device, int Tactic, const std::string& ModuleID,
                      const std::string& ModuleName, const std::string& ReExamPass,
                      const std::string& loginIp, const std::string& EPaperID, int ExamLength,
                      int ResetDelTime, const std::string& JkyPwd, TDateTime LoginTime,
                      const std::string& MachineNo, const std::string& MachineIp, int ExamFlag) override;
    int Reply_CMD_105(int sourceSEQ, const std::string& destAddress, int destPort, int ksMode) override;
    int Reply_CMD_106(int sourceSEQ, const std::string& destAddress, int destPort, int logout) override;
    int Reply_CMD_107(int sourceSEQ, const std::string& destAddress, int destPort, int StartMark,
                      TDateTime serverStartTime, TDateTime ServerTime, const std::string& jkypwd,
                      int PfType) override;
    int Reply_CMD_108(int sourceSEQ, const std::string& destAddress, int destPort, int FileMark,
                      const std::string& fileCode) override;
    int Reply_CMD_109(int sourceSEQ, const std::string& destAddress, int destPort,
                      TDateTime serverTime) override;
    // Has no values to send, so the command numbers and the sequence number are the whole message
    // to the peer.
    int Reply_CMD_110(int sourceSEQ, const std::string& destAddress, int destPort) override;
    // The replies with a lone int state, 111 to 116 and 212, get their bodies from a macro, so a
    // search for the full method name finds only the declaration.
    int Reply_CMD_111(int sourceSEQ, const std::string& destAddress, int destPort, int state) override;
    int Reply_CMD_125(int sourceSEQ, const std::string& destAddress, int destPort, const std::string& state,
                      int OrderID) override;
    int Reply_CMD_212(int sourceSEQ, const std::string& destAddress, int destPort, int state) override;
    int Reply_CMD_112(int sourceSEQ, const std::string& destAddress, int destPort, int state) override;
    int Reply_CMD_113(int sourceSEQ, const std::string& destAddress, int destPort, int state) override;
    int Reply_CMD_114(int sourceSEQ, const std::string& destAddress, int destPort, int state) override;
    int Reply_CMD_115(int sourceSEQ, const std::string& destAddress, int destPort, int state) override;
    int Reply_CMD_116(int sourceSEQ, const std::string& destAddress, int destPort, int state) override;
    int Reply_CMD_120(int sourceSEQ, const std::string& destAddress, int destPort, TDateTime ServerTime,
                      const std::string& VerifyCode) override;
    int Reply_CMD_121(int sourceSEQ, const std::string& destAddress, int destPort,
                      const std::string& VerifyCode) override;
    int Reply_CMD_122(int sourceSEQ, const std::string& destAddress, int destPort,
                      const std::string& VerifyCode) override;
    int Reply_CMD_1005(int sourceSEQ, const std::string& destAddress, int destPort,
                       const std::string& sJsonData) override;
    // The Send_CMD methods open an exchange and so take no sequence number; the object counts for
    // them. 301 to 303, 402 to 405, 409 and 410 have no parameters beyond the destination.
    int Send_CMD_301(const std::string& destAddress, int destPort) override;
    int Send_CMD_302(const std::string& destAddress, int destPort) override;
    int Send_CMD_303(const std::string& destAddress, int destPort) override;
    int Send_CMD_304(const std::string& destAddress, int destPort, const std::string& StudentNo,
                     int PostPaperType) override;
    int Send_CMD_305(const std::string& destAddress, int destPort, const std::string& StudentNo, int AddTime,
                     const std::string& AddTimeCode) override;
    int Send_CMD_308(const std::string& destAddress, int destPort, const std::string& StudentNo, int AddTime,
                     const std::string& AddTimeCode, int UnlockGroupID) override;
    int Send_CMD_306(const std::string& destAddress, int destPort, const std::string& StudentNo,
                     int RefreshType, const std::string& HintMsg) override;
    int Send_CMD_401(const std::string& destAddress, int destPort, bool bUninstallKsd,
                     bool bCloseKsd) override;
    int Send_CMD_402(const std::string& destAddress, int destPort) override;
    int Send_CMD_403(const std::string& destAddress, int destPort) override;
    int Send_CMD_404(const std::string& destAddress, int destPort) override;
    int Send_CMD_405(const std::string& destAddress, int destPort) override;
    // iCheckTimes holds -128 to 127, so a larger count is narrowed before it reaches the method.
    int Send_CMD_406(const std::string& destAddress, int destPort, const std::string& MacNum,
                     const std::string& StudentNo, const std::string& Pwd, int8_t iCheckTimes) override;
    int Send_CMD_407(const std::string& destAddress, int destPort, const std::string& SoftIdList) override;
    int Send_CMD_408(const std::string& destAddress, int destPort, const std::string& ProcessList) override;
    int Send_CMD_409(const std::string& destAddress, int destPort) override;
    int Send_CMD_410(const std::string& destAddress, int destPort) override;
    // The destination comes last here, unlike in the other Send_CMD methods, and three of the four
    // parameters are strings that could be swapped unnoticed.
    int Send_CMD_411(const std::string& processlist, const std::string& identity,
                     const std::string& destAddress, int destPort) override;
    int Send_CMD_412(const std::string& destAddress, int destPort, const std::string& MacNum,
                     int Value) override;
    int Send_CMD_413(const std::string& destAddress, int destPort, const std::string& MacNum,
                     int iSound) override;
    int Send_CMD_414(const std::string& destAddress, int destPort, const std::string& MacNum,
                     const std::string& svrIP) override;
    int Send_CMD_415(const std::string& destAddress, int destPort, const std::string& svrIP) override;
    int Send_CMD_420(const std::string& destAddress, int destPort, const std::string& SvrIP,
                     const std::string& StuIP, const std::string& StuMacNo, const std::string& KchCode,
                     int IsShow) override;
    int Send_CMD_421(const std::string& destAddress, int destPort, const std::string& SvrIP,
                     const std::string& StuIP, const std::string& StuMacNo, int IsChanged) override;
    int Send_CMD_422(const std::string& destAddress, int destPort, const std::string& StuCmd,
                     int cmdflag) override;
    // Not the counterpart of Reply_CMD_1101: this sends command 1101 itself, while the reply sends
    // 1001.
    int Send_CMD_1101(const std::string& destAddress, int destPort, const std::string& sKch,
                      const std::string& sAuthor, const std::string& sIP) override;
    int Reply_CMD_1101(int sourceSEQ, const std::string& destAddress, int destPort, const std::string& KCNo,
                       int Register) override;
    int Reply_CMD_1102(int sourceSEQ, const std::string& destAddress, int destPort, int state,
                       const std::string& sysTime) override;
    int Reply_CMD_1103(int sourceSEQ, const std::string& destAddress, int destPort, const std::string& KCNO,
                       int CH, int DataItem, int State) override;
    int Reply_CMD_1104(int sourceSEQ, const std::string& destAddress, int destPort, const std::string& KCNO,
                       int CH, int DataItem) override;
    int Reply_CMD_1105(int sourceSEQ, const std::string& destAddress, int destPort, const std::string& KCNO,
                       int CH, int State) override;
    int Reply_CMD_1106(int sourceSEQ, const std::string& destAddress, int destPort, const std::string& KCNO,
                       int CH) override;
    int Reply_CMD_6201(int sourceSEQ, const std::string& destAddress, int destPort,
                       const std::string& sResult, const std::string& kchno,
                       const std::string& chcid) override;
    int Reply_CMD_6202(int sourceSEQ, const std::string& destAddress, int destPort,
                       const std::string& sResult, const std::string& chcid, const std::string& StuId,
                       const std::string& sSeatNo, const std::string& sSignType,
                       const std::string& sSignTime) override;

    // Gives the address last passed to StartServer, even if that start failed. The reference
    // follows the member, so copy the text if it has to outlast the next StartServer or Init.
    const std::string& ServerIP() const { return m_ServerIP; }

private:
    // Has to come first in each message, followed by any Add calls and then Reply or Push.
    TFrameDictionary& Begin(const std::string& destAddress, int destPort);
    // "request" travels as the old command. Leave withData true whenever fields were added, or
    // they will not be sent.
    int Reply(int reply, int request, int sourceSEQ, bool withData = true);
    // "ip" first, as every push that carries it lists it.
    TFrameDictionary& BeginPush(const std::string& destAddress, int destPort, bool withIp = true);
    // An oldCmd of 0 is used when the caller names none.
    int Push(int cmd, int oldCmd = 0);

    // Null until SetInstance supplies a transport, so each call through it is guarded by a check.
    std::shared_ptr<ICommunicateServer> m_CommunicateServer;
    // Counts pushes only. Being one byte wide it repeats after 256 of them, so the 257th push
    // after Init is number 1 again.
    uint8_t m_SEQ = 0;
    // Fields of the message being built. SendFrame receives a pointer to this object and not a
    // copy made here, so it must stay unchanged until the send returns.
    TFrameDictionary m_info;
    // Carries the destination from Begin to SendFrame and is reused from one message to the next.
    std::shared_ptr<TCommFrame> m_Frame;
    // What pushes announce under "ip"; it plays no part in opening the port.
    std::string m_ServerIP;
    // The port last asked for. Whether a restart is needed is decided by the transport's Get_Port
    // and not by this value.
    int m_ServerPort = 0;
};

}  // namespace qx
