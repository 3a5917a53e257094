/*
 * Stands in for the protocol client in tests by writing requests down instead of sending them. A
 * Send_CMD method appends one text to `sent`, the command number and for some commands a few
 * arguments after colons, and then returns the shared `result`. A test sets `result` before it
 * runs the code and afterwards compares `sent` with the texts and the order it expects. The
 * connection, frame and observer methods record nothing and give fixed null, empty or false
 * answers, so no reply comes back through this object.
 */
#pragma once
// A protocol client for tests: every request returns `result` and is recorded ("502:0", "517:M1:1").
#include "model/contracts/protocol_intf.h"

#include <string>
#include <vector>

namespace qx::test {

class TRecordingProtocolClient : public IProtocolResolveClient {
public:
    // There is no communicator behind this client, so code that uses the returned pointer without
    // testing it for null cannot be run against this class.
    std::shared_ptr<ICommunicate> GetInstance() override { return nullptr; }
    // The observer is dropped at once and Update is empty too, so a test that wants an observer to
    // hear of something has to call that observer itself.
    void AddObserver(IQXObserverPtr observer) override {}
    void DelObserver(const IQXObserverPtr& observer) override {}
    // Reports failure without touching err, so the caller goes on seeing the value it put there
    // before the call. A frame sent this way leaves no trace in `sent`, unlike the numbered
    // commands.
    bool SendFrame(const ICommFramePtr& aFrame, int& err) override { return false; }
    void Init() override {}
    void Set_LogService(ILogServicePtr value) override {}
    void SetInstance(std::shared_ptr<ICommunicateClient> NewVal) override {}
    // Refuses the connection whatever the address, so the code under test takes its not-connected
    // branch. A test of the connected branch needs a subclass that overrides this method.
    bool ConnectServer(const std::string& aServerAddress, int aServerPort, int aLocalPort,
                       const std::string& aUser, const std::string& aPassword) override {
        return false;
    }
    bool Quit() override { return false; }
    std::string TrustedAddress() const override { return {}; }
    int Send_CMD_501() override {
        sent.push_back("501");
        return result;
    }
    // The login type follows the number after a colon: type 0 gives "502:0", and a negative type
    // keeps its sign, as in "502:-1".
    int Send_CMD_502(int iLoginType) override {
        sent.push_back("502:" + std::to_string(iLoginType));
        return result;
    }
    // Only the student number is kept. The password and the version are left out, so a test cannot
    // check them through `sent`.
    int Send_CMD_503(const std::string& studentNo, const std::string& pwd,
                     const std::string& Version) override {
        sent.push_back("503:" + studentNo);
        return result;
    }
    // The three arguments are kept in parameter order: student S01 with request time 1000 and
    // login type 1 gives "504:S01:1000:1". Colons inside an argument are not escaped, so test data
    // should have none.
    int Send_CMD_504(const std::string& studentNo, uint32_t iLoginReqTime, int iLoginType) override {
        sent.push_back("504:" + studentNo + ":" + std::to_string(iLoginReqTime) + ":" +
                       std::to_string(iLoginType));
        return result;
    }
    // Records the bare number, although command 506 takes the same two arguments and keeps the
    // student number. An expectation such as "505:S01" would therefore not match.
    int Send_CMD_505(const std::string& studentNo, const std::string& DeviceID) override {
        sent.push_back("505");
        return result;
    }
    int Send_CMD_506(const std::string& studentNo, const std::string& DeviceID) override {
        sent.push_back("506:" + studentNo);
        return result;
    }
    // None of the eleven arguments is recorded: a test sees that the request was made and where it
    // came in the order, not what it carried.
    int Send_CMD_507(const std::string& studentNo, const std::string& DeviceID, const std::string& machine,
                     const std::string& DeviceIp, int ParamID, const std::string& PaperID,
                     const std::string& Subject, const std::string& Flag, const std::string& Version,
                     uint32_t iLoginReqTime, int OrderID) override {
        sent.push_back("507");
        return result;
    }
    int Send_CMD_508(const std::string& studentNo, int FileMark) override {
        sent.push_back("508");
        return result;
    }
    int Send_CMD_509() override {
        sent.push_back("509");
        return result;
    }
    int Send_CMD_510(const std::string& studentNo, const std::string& DeviceID, int StudentState) override {
        sent.push_back("510");
        return result;
    }
    // Of the seven arguments only the progress is kept, so progress 40 gives "511:40" whatever the
    // state or the time left.
    int Send_CMD_511(const std::string& studentNo, const std::string& DeviceID, int StudentState,
                     int LeftTime, int Progress, int OrderID,
                     const std::string& sAnswerLogFileName) override {
        sent.push_back("511:" + std::to_string(Progress));
        return result;
    }
    int Send_CMD_512(const std::string& studentNo, const std::string& DeviceID,
                     const std::string& PackCode) override {
        sent.push_back("512");
        return result;
    }
    int Send_CMD_513(const std::string& StudentNo) override {
        sent.push_back("513");
        return result;
    }
    int Send_CMD_514(const std::string& StudentNo, const std::string& DeviceID, const std::string& ModuleID,
                     int HandPaperType, int OrderID) override {
        sent.push_back("514");
        return result;
    }
    int Send_CMD_515(const std::string& StudentNo, const std::string& DeviceID, const std::string& ModuleID,
                     const std::string& PFCode, int OrderID) override {
        sent.push_back("515");
        return result;
    }
    int Send_CMD_516(const std::string& StudentNo, const std::string& PWD) override {
        sent.push_back("516");
        return result;
    }
    // MacNum comes first, then State. Commands 518 and 519 use the same layout, so the leading
    // number alone tells the three apart.
    int Send_CMD_517(const std::string& MacNum, int State) override {
        sent.push_back("517:" + MacNum + ":" + std::to_string(State));
        return result;
    }
    int Send_CMD_518(const std::string& MacNum, int State) override {
        sent.push_back("518:" + MacNum + ":" + std::to_string(State));
        return result;
    }
    int Send_CMD_519(const std::string& MacNum, int State) override {
        sent.push_back("519:" + MacNum + ":" + std::to_string(State));
        return result;
    }
    int Send_CMD_520(const std::string& AVerifyCode) override {
        sent.push_back("520");
        return result;
    }
    int Send_CMD_521(const std::string& AVerifyCode, const std::string& AddTimeCode, int LeftTime,
                     int ActualAddTime) override {
        sent.push_back("521");
        return result;
    }
    int Send_CMD_523(const std::string& AVerifyCode, const std::string& AddTimeCode, int LeftTime,
                     int ActualAddTime, int GrpUnlockFlag, int GrpActualAddTime) override {
        sent.push_back("523");
        return result;
    }
    int Send_CMD_524(const std::string& AVerifyCode, const std::string& RollbackCode, int LeftTime,
                     int ActualRollbackTime, int RollbackFlag) override {
        sent.push_back("524");
        return result;
    }
    int Send_CMD_525(const std::string& StuNo, int OrderID) override {
        sent.push_back("525");
        return result;
    }
    int Send_CMD_612(const std::string& strJson) override {
        sent.push_back("612");
        return result;
    }
    int Send_CMD_807(const std::string& SoftIDList) override {
        sent.push_back("807");
        return result;
    }
    int Send_CMD_808(const std::string& processList) override {
        sent.push_back("808");
        return result;
    }
    int Send_CMD_810(const std::string& IP, const std::string& Mac, const std::string& Machine) override {
        sent.push_back("810");
        return result;
    }
    int Send_CMD_811(const std::string& identity) override {
        sent.push_back("811");
        return result;
    }
    int Send_CMD_812(const std::string& processlist) override {
        sent.push_back("812");
        return result;
    }
    int Send_CMD_813(const std::string& processlist) override {
        sent.push_back("813");
        return result;
    }
    int Send_CMD_814(const std::string& Ip, const std::string& MacNum, int Value) override {
        sent.push_back("814");
        return result;
    }
    int Send_CMD_815(const std::string& MacNum, const std::string& ChkJsonResul) override {
        sent.push_back("815");
        return result;
    }
    int Send_CMD_816(const std::string& ip, const std::string& Param) override {
        sent.push_back("816");
        return result;
    }
    int Send_CMD_817(const std::string& Ip, const std::string& MacNum, int IsSame) override {
        sent.push_back("817");
        return result;
    }
    int Send_CMD_801(const std::string& ip, const std::string& Param) override {
        sent.push_back("801");
        return result;
    }
    int Send_CMD_819(const std::string& ip, const std::string& MachineInfo) override {
        sent.push_back("819");
        return result;
    }
    int Send_CMD_820(const std::string& ip, int IsShow) override {
        sent.push_back("820");
        return result;
    }
    int Send_CMD_821(const std::string& ip, const std::string& MachineNo,
                     const std::string& MachineNo2) override {
        sent.push_back("821");
        return result;
    }
    int Send_CMD_1101(const std::string& sKch, const std::string& sAuthor, const std::string& sIP) override {
        sent.push_back("1101");
        return result;
    }
    int Send_CMD_1102(const std::string& sKch) override {
        sent.push_back("1102");
        return result;
    }
    int Send_CMD_1103(const std::string& sKch, const std::string& sChC, int DataItem) override {
        sent.push_back("1103");
        return result;
    }
    int Send_CMD_1104(const std::string& sKch, const std::string& sChC, int DataItem, int State,
                      const std::string& sMsg) override {
        sent.push_back("1104");
        return result;
    }
    int Send_CMD_1105(const std::string& sKch, const std::string& sChC, const std::string& sFileName,
                      const std::string& sFileCode) override {
        sent.push_back("1105");
        return result;
    }
    // This overload and the next one, which takes texts, both record "1106". `sent` therefore does
    // not show which of the two was called.
    int Send_CMD_1106(const std::string& sKch, const std::string& sChC, int STATUS, int TOTAL, int DL, int KS,
                      int JJ, int YC, int WJ, int QK, int BS, int ExamMode) override {
        sent.push_back("1106");
        return result;
    }
    int Send_CMD_1106(const std::string& sKch, const std::string& sChC, const std::string& STATUS,
                      const std::string& TOTAL, const std::string& DL, const std::string& KS,
                      const std::string& JJ, const std::string& YC, const std::string& WJ,
                      const std::string& QK, const std::string& BS, const std::string& ExamMode) override {
        sent.push_back("1106");
        return result;
    }
    void Update(TQXObject* obj) override {}

    // Holds the requests in call order and grows until the test clears it. There is no lock around
    // push_back, so requests must not come from two threads at once.
    std::vector<std::string> sent;
    // Read anew at each request: changing it between two calls alters only the later answer. The
    // request is recorded before the value is returned, so a request that is given a failure value
    // still shows up in `sent`.
    int result = 0;
};

}  // namespace qx::test
