#pragma once
// The exam-room protocol as the rest of the program sees it: one frame (command number, SEQ,
// key/value data), the protocol resolvers of the examinee side (one request operation per
// command) and of the invigilator side (replies and pushes). The codec and the resolvers live in
// the link library; session and start-up code hold them through these interfaces.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/datetime.h"
#include "model/contracts/communicate_intf.h"
#include "model/services/log_service.h"

namespace qx {

// The data items of a frame: text keys (compared exactly, each once) to text values, kept in
// the order they were added. Receivers never depend on that order.
class TFrameDictionary {
public:
    using value_type = std::pair<std::string, std::string>;
    using const_iterator = std::vector<value_type>::const_iterator;

    // False when the key is present already (nothing changes then).
    bool Add(const std::string& key, const std::string& value);
    // Adds, or replaces the value of a key that is present.
    void AddOrSetValue(const std::string& key, const std::string& value);
    bool Remove(const std::string& key);
    void Clear();
    bool ContainsKey(const std::string& key) const;
    bool TryGetValue(const std::string& key, std::string& value) const;
    // The value, or def when the key is absent.
    std::string Value(const std::string& key, const std::string& def = {}) const;
    std::size_t Count() const { return m_items.size(); }
    bool empty() const { return m_items.empty(); }
    const_iterator begin() const { return m_items.begin(); }
    const_iterator end() const { return m_items.end(); }
    // Same keys with the same values, in any order.
    bool operator==(const TFrameDictionary& other) const;

private:
    std::vector<value_type> m_items;
    std::unordered_map<std::string, std::size_t> m_index;
};

inline constexpr const char* IID_ICommFrame = "{5B0C7B0E-3E0B-4D6F-9C43-2B8E6A1F7D21}";

// One frame of the exam-room protocol. A received frame reaches observers as the TQXObject of
// Update; they take it with dynamic_cast<ICommFrame*>. It lives for that call only: a holder
// that keeps its data copies the dictionary.
class ICommFrame {
public:
    virtual ~ICommFrame() = default;
    virtual int Get_Cmd() const = 0;
    // The frame text when the frame is valid, else empty.
    virtual std::string Get_Data() const = 0;
    // Length of the encoded data field in UTF-16 code units.
    virtual int Get_DataLength() const = 0;
    // The frame's own dictionary (no copy). Changing it does not invalidate the frame.
    virtual TFrameDictionary& Get_DataValues() = 0;
    virtual const TFrameDictionary& Get_DataValues() const = 0;
    virtual TDateTime Get_FrameTime() const = 0;
    virtual int Get_OldCmd() const = 0;
    virtual int Get_SEQ() const = 0;
    virtual std::string Get_StartCH() const = 0;
    virtual std::string Get_EndCH() const = 0;
    virtual bool Get_IsValidFrame() const = 0;
    // Sender of a received frame, destination of a frame to send.
    virtual std::string Get_SourceAddress() const = 0;
    virtual int Get_SourcePort() const = 0;
    // Setters of the numbers and marks make the frame invalid when they change a value.
    virtual void Set_Cmd(int value) = 0;
    virtual void Set_EndCH(const std::string& value) = 0;
    virtual void Set_FrameTime(TDateTime value) = 0;
    virtual void Set_SEQ(int value) = 0;
    virtual void Set_OldCmd(int value) = 0;
    virtual void Set_StartCH(const std::string& value) = 0;
    virtual void Set_SourceAddress(const std::string& value) = 0;
    virtual void Set_SourcePort(int value) = 0;
    // Parses a received frame text; ErrCode 0 valid, 1 structure, 2 length, 3 data (repeated key).
    virtual bool Decode(const std::string& msg, int& ErrCode) = 0;
    // Builds the frame text with the frame time set (Set_FrameTime); ErrCode is always 0.
    virtual std::string EnCode(int& ErrCode) = 0;
    // Empties the data and zeroes the numbers; keeps the source address and port.
    virtual void InitFrame() = 0;
};

using ICommFramePtr = std::shared_ptr<ICommFrame>;

inline constexpr const char* IID_IProtocolResolve = "{9D4C2E61-0F7A-4B53-8E1D-6C2A9B7F3E10}";
inline constexpr const char* IID_IProtocolResolveClient = "{3F8B1A27-6C4D-4E95-A0B2-7D1E5C9F8A34}";
inline constexpr const char* IID_IProtocolResolveServer = "{C72E9D04-1B6A-4F38-9E57-0A4D3B8C6F12}";

// What both resolvers share: they observe a transport, decode what it receives and hand each
// valid frame to their own observers (in registration order, each observer once).
class IProtocolResolve : public IQXObserver {
public:
    virtual std::shared_ptr<ICommunicate> GetInstance() = 0;
    virtual void AddObserver(IQXObserverPtr observer) = 0;
    virtual void DelObserver(const IQXObserverPtr& observer) = 0;
    // Sends a valid frame to its SourceAddress:SourcePort; False without a transport or frame.
    virtual bool SendFrame(const ICommFramePtr& aFrame, int& err) = 0;
    virtual void Init() = 0;
    // Where dropped frames and builder warnings are logged; none: the program log.
    virtual void Set_LogService(ILogServicePtr value) = 0;
};

// The examinee side. Every request operation returns 0 once the frame is built, sent or not
// (a send failure shows only as a missing reply), 1 when there was no frame to build into.
// Arguments come in the order listed; "int"/"uint" arguments are sent as decimal numbers.
class IProtocolResolveClient : public IProtocolResolve {
public:
    // Takes the client transport (none: requests are built and not sent).
    virtual void SetInstance(std::shared_ptr<ICommunicateClient> NewVal) = 0;
    // Keeps the invigilator address and port and binds the transport; False without one.
    // Only frames from this address reach the observers from then on.
    [[nodiscard]] virtual bool ConnectServer(const std::string& aServerAddress, int aServerPort,
                                             int aLocalPort, const std::string& aUser,
                                             const std::string& aPassword) = 0;
    virtual bool Quit() = 0;
    // The address frames are accepted from ("" before ConnectServer: none).
    virtual std::string TrustedAddress() const = 0;
    // A reply belongs to its request: its number must be the reply of a request that waits, sent
    // with the SEQ the reply carries, which is then answered (the old-command field is not
    // trusted for that). Several requests of one number may wait at once. A requester that gives
    // up says so here (without a SEQ: the last request of the number); a reply that comes after,
    // or to a request never sent, is logged and dropped.
    virtual void AbandonRequest(int /*requestCmd*/) {}
    virtual void AbandonRequestSEQ(int requestCmd, int /*seq*/) { AbandonRequest(requestCmd); }
    // The SEQ the last request was sent with; -1 when not known.
    virtual int LastRequestSEQ() const { return -1; }

    virtual int Send_CMD_501() = 0;
    virtual int Send_CMD_502(int iLoginType) = 0;
    virtual int Send_CMD_503(const std::string& studentNo, const std::string& pwd,
                             const std::string& Version) = 0;
    virtual int Send_CMD_504(const std::string& studentNo, uint32_t iLoginReqTime, int iLoginType) = 0;
    virtual int Send_CMD_505(const std::string& studentNo, const std::string& DeviceID) = 0;
    virtual int Send_CMD_506(const std::string& studentNo, const std::string& DeviceID) = 0;
    virtual int Send_CMD_507(const std::string& studentNo, const std::string& DeviceID,
                             const std::string& machine, const std::string& DeviceIp, int ParamID,
                             const std::string& PaperID, const std::string& Subject, const std::string& Flag,
                             const std::string& Version, uint32_t iLoginReqTime, int OrderID) = 0;
    virtual int Send_CMD_508(const std::string& studentNo, int FileMark) = 0;
    virtual int Send_CMD_509() = 0;
    virtual int Send_CMD_510(const std::string& studentNo, const std::string& DeviceID, int StudentState) = 0;
    virtual int Send_CMD_511(const std::string& studentNo, const std::string& DeviceID, int StudentState,
                             int LeftTime, int Progress, int OrderID,
                             const std::string& sAnswerLogFileName) = 0;
    virtual int Send_CMD_512(const std::string& studentNo, const std::string& DeviceID,
                             const std::string& PackCode) = 0;
    virtual int Send_CMD_513(const std::string& StudentNo) = 0;
    virtual int Send_CMD_514(const std::string& StudentNo, const std::string& DeviceID,
                             const std::string& ModuleID, int HandPaperType, int OrderID) = 0;
    virtual int Send_CMD_515(const std::string& StudentNo, const std::string& DeviceID,
                             const std::string& ModuleID, const std::string& PFCode, int OrderID) = 0;
    virtual int Send_CMD_516(const std::string& StudentNo, const std::string& PWD) = 0;
    virtual int Send_CMD_517(const std::string& MacNum, int State) = 0;
    virtual int Send_CMD_518(const std::string& MacNum, int State) = 0;
    virtual int Send_CMD_519(const std::string& MacNum, int State) = 0;
    virtual int Send_CMD_520(const std::string& AVerifyCode) = 0;
    virtual int Send_CMD_521(const std::string& AVerifyCode, const std::string& AddTimeCode, int LeftTime,
                             int ActualAddTime) = 0;
    virtual int Send_CMD_523(const std::string& AVerifyCode, const std::string& AddTimeCode, int LeftTime,
                             int ActualAddTime, int GrpUnlockFlag, int GrpActualAddTime) = 0;
    virtual int Send_CMD_524(const std::string& AVerifyCode, const std::string& RollbackCode, int LeftTime,
                             int ActualRollbackTime, int RollbackFlag) = 0;
    virtual int Send_CMD_525(const std::string& StuNo, int OrderID) = 0;
    // The six members stuno, devno, vt, questid, fname, fcode of a JSON object, as texts.
    virtual int Send_CMD_612(const std::string& strJson) = 0;
    virtual int Send_CMD_807(const std::string& SoftIDList) = 0;
    virtual int Send_CMD_808(const std::string& processList) = 0;
    virtual int Send_CMD_810(const std::string& IP, const std::string& Mac, const std::string& Machine) = 0;
    virtual int Send_CMD_811(const std::string& identity) = 0;
    virtual int Send_CMD_812(const std::string& processlist) = 0;
    virtual int Send_CMD_813(const std::string& processlist) = 0;
    // Goes to Ip at the server port instead of the server address.
    virtual int Send_CMD_814(const std::string& Ip, const std::string& MacNum, int Value) = 0;
    virtual int Send_CMD_815(const std::string& MacNum, const std::string& ChkJsonResul) = 0;
    virtual int Send_CMD_816(const std::string& ip, const std::string& Param) = 0;
    // Goes to Ip at the server port instead of the server address.
    virtual int Send_CMD_817(const std::string& Ip, const std::string& MacNum, int IsSame) = 0;
    virtual int Send_CMD_801(const std::string& ip, const std::string& Param) = 0;
    virtual int Send_CMD_819(const std::string& ip, const std::string& MachineInfo) = 0;
    virtual int Send_CMD_820(const std::string& ip, int IsShow) = 0;
    virtual int Send_CMD_821(const std::string& ip, const std::string& MachineNo,
                             const std::string& MachineNo2) = 0;
    virtual int Send_CMD_1101(const std::string& sKch, const std::string& sAuthor,
                              const std::string& sIP) = 0;
    virtual int Send_CMD_1102(const std::string& sKch) = 0;
    virtual int Send_CMD_1103(const std::string& sKch, const std::string& sChC, int DataItem) = 0;
    virtual int Send_CMD_1104(const std::string& sKch, const std::string& sChC, int DataItem, int State,
                              const std::string& sMsg) = 0;
    virtual int Send_CMD_1105(const std::string& sKch, const std::string& sChC, const std::string& sFileName,
                              const std::string& sFileCode) = 0;
    virtual int Send_CMD_1106(const std::string& sKch, const std::string& sChC, int STATUS, int TOTAL, int DL,
                              int KS, int JJ, int YC, int WJ, int QK, int BS, int ExamMode) = 0;
    virtual int Send_CMD_1106(const std::string& sKch, const std::string& sChC, const std::string& STATUS,
                              const std::string& TOTAL, const std::string& DL, const std::string& KS,
                              const std::string& JJ, const std::string& YC, const std::string& WJ,
                              const std::string& QK, const std::string& BS, const std::string& ExamMode) = 0;
};

// The invigilator side: replies echo the request's SEQ with the request number as old command;
// pushes carry their own SEQ (modulo 256, first 1) and this machine's address in "ip". Every
// builder returns 0 once the frame is built, sent or not.
class IProtocolResolveServer : public IProtocolResolve {
public:
    virtual void SetInstance(std::shared_ptr<ICommunicateServer> NewVal) = 0;
    virtual bool GetStarted() = 0;
    virtual void SetStarted(bool value) = 0;
    // serverIP is what pushes tell clients in "ip"; True when listening on aPort.
    [[nodiscard]] virtual bool StartServer(const std::string& serverIP, int aPort) = 0;

    virtual int Reply_CMD_101(int sourceSEQ, const std::string& destAddress, int destPort,
                              const std::string& kdID, const std::string& kCHID, int cHCID, int State,
                              int cHCType, const std::string& tkCode, int tKNum,
                              const std::string& sMachineSeatNo, const std::string& EPaperKey,
                              const std::string& ChcName, const std::string& JkyPwd,
                              TDateTime ServerTime) = 0;
    virtual int Reply_CMD_102(int sourceSEQ, const std::string& destAddress, int destPort, int State,
                              const std::string& kCHID, int cHCID, TDateTime ServerTime,
                              const std::string& StuNo, const std::string& CertNo) = 0;
    virtual int Reply_CMD_103(int sourceSEQ, const std::string& destAddress, int destPort, int Mark,
                              const std::string& StuName, const std::string& StuSex,
                              const std::string& Subject, const std::string& MachineNo, int ExamType,
                              const std::string& sCode, const std::string& sChangeKCH) = 0;
    virtual int Reply_CMD_104(int sourceSEQ, const std::string& destAddress, int destPort, int login,
                              int ksMode, const std::string& device, int Tactic, const std::string& ModuleID,
                              const std::string& ModuleName, const std::string& ReExamPass,
                              const std::string& loginIp, const std::string& EPaperID, int ExamLength,
                              int ResetDelTime, const std::string& JkyPwd, TDateTime LoginTime,
                              const std::string& MachineNo, const std::string& MachineIp, int ExamFlag) = 0;
    virtual int Reply_CMD_105(int sourceSEQ, const std::string& destAddress, int destPort, int ksMode) = 0;
    virtual int Reply_CMD_106(int sourceSEQ, const std::string& destAddress, int destPort, int logout) = 0;
    virtual int Reply_CMD_107(int sourceSEQ, const std::string& destAddress, int destPort, int StartMark,
                              TDateTime serverStartTime, TDateTime ServerTime, const std::string& jkypwd,
                              int PfType) = 0;
    virtual int Reply_CMD_108(int sourceSEQ, const std::string& destAddress, int destPort, int FileMark,
                              const std::string& fileCode) = 0;
    virtual int Reply_CMD_109(int sourceSEQ, const std::string& destAddress, int destPort,
                              TDateTime serverTime) = 0;
    virtual int Reply_CMD_110(int sourceSEQ, const std::string& destAddress, int destPort) = 0;
    virtual int Reply_CMD_111(int sourceSEQ, const std::string& destAddress, int destPort, int state) = 0;
    virtual int Reply_CMD_125(int sourceSEQ, const std::string& destAddress, int destPort,
                              const std::string& state, int OrderID) = 0;
    virtual int Reply_CMD_212(int sourceSEQ, const std::string& destAddress, int destPort, int state) = 0;
    virtual int Reply_CMD_112(int sourceSEQ, const std::string& destAddress, int destPort, int state) = 0;
    virtual int Reply_CMD_113(int sourceSEQ, const std::string& destAddress, int destPort, int state) = 0;
    virtual int Reply_CMD_114(int sourceSEQ, const std::string& destAddress, int destPort, int state) = 0;
    virtual int Reply_CMD_115(int sourceSEQ, const std::string& destAddress, int destPort, int state) = 0;
    virtual int Reply_CMD_116(int sourceSEQ, const std::string& destAddress, int destPort, int state) = 0;
    virtual int Reply_CMD_120(int sourceSEQ, const std::string& destAddress, int destPort,
                              TDateTime ServerTime, const std::string& VerifyCode) = 0;
    virtual int Reply_CMD_121(int sourceSEQ, const std::string& destAddress, int destPort,
                              const std::string& VerifyCode) = 0;
    virtual int Reply_CMD_122(int sourceSEQ, const std::string& destAddress, int destPort,
                              const std::string& VerifyCode) = 0;
    // Sent with no data: how the JSON should travel is not settled.
    virtual int Reply_CMD_1005(int sourceSEQ, const std::string& destAddress, int destPort,
                               const std::string& sJsonData) = 0;

    virtual int Send_CMD_301(const std::string& destAddress, int destPort) = 0;
    virtual int Send_CMD_302(const std::string& destAddress, int destPort) = 0;
    virtual int Send_CMD_303(const std::string& destAddress, int destPort) = 0;
    virtual int Send_CMD_304(const std::string& destAddress, int destPort, const std::string& StudentNo,
                             int PostPaperType) = 0;
    virtual int Send_CMD_305(const std::string& destAddress, int destPort, const std::string& StudentNo,
                             int AddTime, const std::string& AddTimeCode) = 0;
    virtual int Send_CMD_308(const std::string& destAddress, int destPort, const std::string& StudentNo,
                             int AddTime, const std::string& AddTimeCode, int UnlockGroupID) = 0;
    virtual int Send_CMD_306(const std::string& destAddress, int destPort, const std::string& StudentNo,
                             int RefreshType, const std::string& HintMsg) = 0;
    virtual int Send_CMD_401(const std::string& destAddress, int destPort, bool bUninstallKsd,
                             bool bCloseKsd) = 0;
    virtual int Send_CMD_402(const std::string& destAddress, int destPort) = 0;
    virtual int Send_CMD_403(const std::string& destAddress, int destPort) = 0;
    virtual int Send_CMD_404(const std::string& destAddress, int destPort) = 0;
    virtual int Send_CMD_405(const std::string& destAddress, int destPort) = 0;
    virtual int Send_CMD_406(const std::string& destAddress, int destPort, const std::string& MacNum,
                             const std::string& StudentNo, const std::string& Pwd, int8_t iCheckTimes) = 0;
    virtual int Send_CMD_407(const std::string& destAddress, int destPort, const std::string& SoftIdList) = 0;
    virtual int Send_CMD_408(const std::string& destAddress, int destPort,
                             const std::string& ProcessList) = 0;
    virtual int Send_CMD_409(const std::string& destAddress, int destPort) = 0;
    virtual int Send_CMD_410(const std::string& destAddress, int destPort) = 0;
    virtual int Send_CMD_411(const std::string& processlist, const std::string& identity,
                             const std::string& destAddress, int destPort) = 0;
    virtual int Send_CMD_412(const std::string& destAddress, int destPort, const std::string& MacNum,
                             int Value) = 0;
    virtual int Send_CMD_413(const std::string& destAddress, int destPort, const std::string& MacNum,
                             int iSound) = 0;
    virtual int Send_CMD_414(const std::string& destAddress, int destPort, const std::string& MacNum,
                             const std::string& svrIP) = 0;
    virtual int Send_CMD_415(const std::string& destAddress, int destPort, const std::string& svrIP) = 0;
    virtual int Send_CMD_420(const std::string& destAddress, int destPort, const std::string& SvrIP,
                             const std::string& StuIP, const std::string& StuMacNo,
                             const std::string& KchCode, int IsShow) = 0;
    virtual int Send_CMD_421(const std::string& destAddress, int destPort, const std::string& SvrIP,
                             const std::string& StuIP, const std::string& StuMacNo, int IsChanged) = 0;
    virtual int Send_CMD_422(const std::string& destAddress, int destPort, const std::string& StuCmd,
                             int cmdflag) = 0;
    virtual int Send_CMD_1101(const std::string& destAddress, int destPort, const std::string& sKch,
                              const std::string& sAuthor, const std::string& sIP) = 0;

    virtual int Reply_CMD_1101(int sourceSEQ, const std::string& destAddress, int destPort,
                               const std::string& KCNo, int Register) = 0;
    virtual int Reply_CMD_1102(int sourceSEQ, const std::string& destAddress, int destPort, int state,
                               const std::string& sysTime) = 0;
    virtual int Reply_CMD_1103(int sourceSEQ, const std::string& destAddress, int destPort,
                               const std::string& KCNO, int CH, int DataItem, int State) = 0;
    virtual int Reply_CMD_1104(int sourceSEQ, const std::string& destAddress, int destPort,
                               const std::string& KCNO, int CH, int DataItem) = 0;
    virtual int Reply_CMD_1105(int sourceSEQ, const std::string& destAddress, int destPort,
                               const std::string& KCNO, int CH, int State) = 0;
    virtual int Reply_CMD_1106(int sourceSEQ, const std::string& destAddress, int destPort,
                               const std::string& KCNO, int CH) = 0;
    virtual int Reply_CMD_6201(int sourceSEQ, const std::string& destAddress, int destPort,
                               const std::string& sResult, const std::string& kchno,
                               const std::string& chcid) = 0;
    virtual int Reply_CMD_6202(int sourceSEQ, const std::string& destAddress, int destPort,
                               const std::string& sResult, const std::string& chcid, const std::string& StuId,
                               const std::string& sSeatNo, const std::string& sSignType,
                               const std::string& sSignTime) = 0;
};

using IProtocolResolveClientPtr = std::shared_ptr<IProtocolResolveClient>;
using IProtocolResolveServerPtr = std::shared_ptr<IProtocolResolveServer>;

}  // namespace qx
