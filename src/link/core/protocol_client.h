#pragma once
// The examinee side of the exam-room protocol: one request operation per command, SEQ counting
// modulo 256 from 1 after Init, and the receive path that decodes each datagram and hands the
// frame to the observers. Frames are taken only from the invigilator address given to
// ConnectServer; everything else is logged and dropped, so no other host can end, collect,
// extend or unlock an exam.
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "link/core/protocol_resolve_base.h"

namespace qx {

class TProtocolResolveClient : public TProtocolResolveBase<IProtocolResolveClient> {
public:
    explicit TProtocolResolveClient(IClock& clock) : TProtocolResolveBase(clock) { Init(); }

    void Init() override;
    void SetInstance(std::shared_ptr<ICommunicateClient> NewVal) override;
    bool ConnectServer(const std::string& aServerAddress, int aServerPort, int aLocalPort,
                       const std::string& aUser, const std::string& aPassword) override;
    bool Quit() override;
    std::string TrustedAddress() const override { return m_ServerAddress; }
    void AbandonRequest(int requestCmd) override;
    void AbandonRequestSEQ(int requestCmd, int seq) override;
    // The last sequence number used (0 after Init).
    int LastRequestSEQ() const override { return m_SEQ; }
    void Update(TQXObject* obj) override;

    int Send_CMD_501() override;
    int Send_CMD_502(int iLoginType) override;
    int Send_CMD_503(const std::string& studentNo, const std::string& pwd,
                     const std::string& Version) override;
    int Send_CMD_504(const std::string& studentNo, uint32_t iLoginReqTime, int iLoginType) override;
    int Send_CMD_505(const std::string& studentNo, const std::string& DeviceID) override;
    int Send_CMD_506(const std::string& studentNo, const std::string& DeviceID) override;
    int Send_CMD_507(const std::string& studentNo, const std::string& DeviceID, const std::string& machine,
                     const std::string& DeviceIp, int ParamID, const std::string& PaperID,
                     const std::string& Subject, const std::string& Flag, const std::string& Version,
                     uint32_t iLoginReqTime, int OrderID) override;
    int Send_CMD_508(const std::string& studentNo, int FileMark) override;
    int Send_CMD_509() override;
    int Send_CMD_510(const std::string& studentNo, const std::string& DeviceID, int StudentState) override;
    int Send_CMD_511(const std::string& studentNo, const std::string& DeviceID, int StudentState,
                     int LeftTime, int Progress, int OrderID, const std::string& sAnswerLogFileName) override;
    int Send_CMD_512(const std::string& studentNo, const std::string& DeviceID,
                     const std::string& PackCode) override;
    int Send_CMD_513(const std::string& StudentNo) override;
    int Send_CMD_514(const std::string& StudentNo, const std::string& DeviceID, const std::string& ModuleID,
                     int HandPaperType, int OrderID) override;
    int Send_CMD_515(const std::string& StudentNo, const std::string& DeviceID, const std::string& ModuleID,
                     const std::string& PFCode, int OrderID) override;
    int Send_CMD_516(const std::string& StudentNo, const std::string& PWD) override;
    int Send_CMD_517(const std::string& MacNum, int State) override;
    int Send_CMD_518(const std::string& MacNum, int State) override;
    int Send_CMD_519(const std::string& MacNum, int State) override;
    int Send_CMD_520(const std::string& AVerifyCode) override;
    int Send_CMD_521(const std::string& AVerifyCode, const std::string& AddTimeCode, int LeftTime,
                     int ActualAddTime) override;
    int Send_CMD_523(const std::string& AVerifyCode, const std::string& AddTimeCode, int LeftTime,
                     int ActualAddTime, int GrpUnlockFlag, int GrpActualAddTime) override;
    int Send_CMD_524(const std::string& AVerifyCode, const std::string& RollbackCode, int LeftTime,
                     int ActualRollbackTime, int RollbackFlag) override;
    int Send_CMD_525(const std::string& StuNo, int OrderID) override;
    int Send_CMD_612(const std::string& strJson) override;
    int Send_CMD_807(const std::string& SoftIDList) override;
    int Send_CMD_808(const std::string& processList) override;
    int Send_CMD_810(const std::string& IP, const std::string& Mac, const std::string& Machine) override;
    int Send_CMD_811(const std::string& identity) override;
    int Send_CMD_812(const std::string& processlist) override;
    int Send_CMD_813(const std::string& processlist) override;
    int Send_CMD_814(const std::string& Ip, const std::string& MacNum, int Value) override;
    int Send_CMD_815(const std::string& MacNum, const std::string& ChkJsonResul) override;
    int Send_CMD_816(const std::string& ip, const std::string& Param) override;
    int Send_CMD_817(const std::string& Ip, const std::string& MacNum, int IsSame) override;
    int Send_CMD_801(const std::string& ip, const std::string& Param) override;
    int Send_CMD_819(const std::string& ip, const std::string& MachineInfo) override;
    int Send_CMD_820(const std::string& ip, int IsShow) override;
    int Send_CMD_821(const std::string& ip, const std::string& MachineNo,
                     const std::string& MachineNo2) override;
    int Send_CMD_1101(const std::string& sKch, const std::string& sAuthor, const std::string& sIP) override;
    int Send_CMD_1102(const std::string& sKch) override;
    int Send_CMD_1103(const std::string& sKch, const std::string& sChC, int DataItem) override;
    int Send_CMD_1104(const std::string& sKch, const std::string& sChC, int DataItem, int State,
                      const std::string& sMsg) override;
    int Send_CMD_1105(const std::string& sKch, const std::string& sChC, const std::string& sFileName,
                      const std::string& sFileCode) override;
    int Send_CMD_1106(const std::string& sKch, const std::string& sChC, int STATUS, int TOTAL, int DL, int KS,
                      int JJ, int YC, int WJ, int QK, int BS, int ExamMode) override;
    int Send_CMD_1106(const std::string& sKch, const std::string& sChC, const std::string& STATUS,
                      const std::string& TOTAL, const std::string& DL, const std::string& KS,
                      const std::string& JJ, const std::string& YC, const std::string& WJ,
                      const std::string& QK, const std::string& BS, const std::string& ExamMode) override;

    // Requests sent whose reply has neither come nor been given up.
    size_t WaitingRequests() const;

private:
    // Steps 1-3 of every request: empty the dictionary, point the frame at destIP:destPort.
    TFrameDictionary& Begin(const std::string& destIP, int destPort);
    TFrameDictionary& Begin() { return Begin(m_ServerAddress, m_ServerPort); }
    // Steps 4-5: next SEQ, encode and send; nullptr data sends the single blank.
    int Finish(int cmd, bool withData = true);

    // True when the frame may go to the observers: a push, or the reply to a request that waits
    // for it: the request its number answers, sent with the SEQ the reply carries.
    bool AnswersAWaitingRequest(const ICommFrame& frame);

    std::shared_ptr<ICommunicateClient> m_CommunicateClient;
    uint8_t m_SEQ = 0;
    // Per SEQ: the request sent with it that waits for its reply, 0 when none does (answered,
    // given up, or a request without reply). Several requests of one number may wait at once.
    std::array<int, 256> m_waitingBySEQ{};
    // Per request number: the SEQ it was last sent with (AbandonRequest without a SEQ).
    std::map<int, uint8_t> m_lastSEQOf;
    TFrameDictionary m_info;
    std::shared_ptr<TCommFrame> m_Frame;
    std::string m_ServerAddress;
    int m_ServerPort = 0;
};

}  // namespace qx
