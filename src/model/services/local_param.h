#pragma once
// The session parameters of one run: server and room, question-bank packages, the examinee's
// paper-building tactic, hand-in type and the descriptors of the packages in use.
#include "base/datetime.h"

#include <map>
#include <memory>
#include <string>

namespace qx {

// Records of the examinee bundle and the package descriptors, defined by their own units.
class TStuPaper;
class TConfigSvrInfo;
class TTkConfigInfo;
class TPacketDescribe;

// The paper-building tactic.
class TComposePaperTactic {
public:
    virtual ~TComposePaperTactic() = default;
    int Tactic = 0;  // 0 by module, 1 by paper ID, 2 by module, 3 the examinee chooses
    int PaperType = 0;
    std::string PaperID;
    std::string ModuleID;
};

// The tactic with the examinee's own choice.
class TStuPaperTactic : public TComposePaperTactic {
public:
    std::string StuModeID;  // "1" a paper was chosen, "2" a module was chosen
    std::string StuModule;
    std::string StuPaperID;
    int StuGetPaperType = 0;
};

// The two fields of the examinee record that choosing a tactic writes.
struct TExamineeModuleRef {
    std::string& ModuleID;
    std::string& ModuleName;
};

class TLocalParam {
public:
    TLocalParam();

    const std::string& ServerAddr() const { return m_ServerAddr; }
    void SetServerAddr(const std::string& value) { m_ServerAddr = value; }
    TDateTime NowTime() const { return m_NowTime; }
    // Advances NowTime by one second.
    void IncTime();

    const std::string& SvrKDID() const { return m_SvrKDID; }
    const std::string& SvrKCHID() const { return m_SvrKCHID; }
    int SvrChCID() const { return m_SvrCHCID; }
    int SvrState() const { return m_SvrState; }
    int SvrChCType() const { return m_SvrChCType; }
    int SvrTKNum() const { return m_SvrTKNum; }
    void SetSvrKsInfo(const std::string& strSvrKDID, const std::string& nSvrKCHID, int nTKNum, int nChCType,
                      int nSvrState, int nSvrCHCID);
    TDateTime SvrStartTime() const { return m_ServerStartTime; }
    void SetSvrStartTime(TDateTime value);

    TStuPaperTactic& StuPaperTactic() { return *m_StuPaperTactic; }
    // Stores the tactic; 0: the examinee's module := value; 1: the tactic's paper := value;
    // 2: the tactic's and the examinee's module := value. The examinee's module name is set always.
    void SetBuildPaperTactic(int nTactic, const std::string& nParaValue, const std::string& sModuleName,
                             TExamineeModuleRef stuExamInfo);

    // The program's folder with a final "/", as the run set it. Throws std::invalid_argument for an
    // empty folder; GetAppPath throws std::logic_error before one is set.
    void SetAppPath(const std::string& appPath);
    const std::string& GetAppPath() const;
    const std::string& AppPath() const { return GetAppPath(); }

    // The bundle and the descriptors are made by their own units at start-up and handed in here.
    const std::shared_ptr<TStuPaper>& StuPaper() const { return m_StuPaper; }
    void SetStuPaper(std::shared_ptr<TStuPaper> value) { m_StuPaper = std::move(value); }
    const std::shared_ptr<TConfigSvrInfo>& ConfigSvrInfo() const { return m_ConfigSvrInfo; }
    void SetConfigSvrInfo(std::shared_ptr<TConfigSvrInfo> value) { m_ConfigSvrInfo = std::move(value); }
    const std::shared_ptr<TTkConfigInfo>& TkConfigInfo() const { return m_TKConfigInfo; }
    void SetTkConfigInfo(std::shared_ptr<TTkConfigInfo> value) { m_TKConfigInfo = std::move(value); }
    const std::shared_ptr<TPacketDescribe>& TKPackDescribe() const { return m_PacketDescribe; }
    void SetPackDescribe(std::shared_ptr<TPacketDescribe> value) { m_PacketDescribe = std::move(value); }

    const std::string& CurOpeQuestID() const { return m_CurOpeQuestID; }
    void SetCurOpeQuestID(const std::string& value) { m_CurOpeQuestID = value; }
    // 2 by the examinee or at the end of time, 3 unified collection, 4 another pushed collection,
    // 5 forced collection or the end of the exam.
    int HandPaperType() const { return m_HandPaperType; }
    void SetHandPaperType(int value) { m_HandPaperType = value; }
    int HPHandPaperType() const { return m_HPHandPaperType; }
    void SetHPHandPaperType(int value) { m_HPHandPaperType = value; }
    int QuestFinishCnt() const { return m_QuestFinishCnt; }
    void SetQuestFinishCnt(int value) { m_QuestFinishCnt = value; }
    int QuestNotFinishCnt() const { return m_QuestNotFinishCnt; }
    void SetQuestNotFinishCnt(int value) { m_QuestNotFinishCnt = value; }

    // Question-bank package files and their verification codes by package number.
    std::map<int, std::string> m_TkList;
    std::map<int, std::string> m_TkVerifyCodeList;

private:
    std::string m_ServerAddr;
    TDateTime m_NowTime = 0;
    std::string m_SvrKDID;
    std::string m_SvrKCHID;
    int m_SvrCHCID = 0;
    int m_SvrState = 0;
    TDateTime m_ServerStartTime = 0;
    int m_SvrChCType = 0;
    int m_SvrTKNum = 0;
    std::unique_ptr<TStuPaperTactic> m_StuPaperTactic;
    std::string m_AppPath;
    std::shared_ptr<TStuPaper> m_StuPaper;
    std::shared_ptr<TConfigSvrInfo> m_ConfigSvrInfo;
    std::shared_ptr<TTkConfigInfo> m_TKConfigInfo;
    std::shared_ptr<TPacketDescribe> m_PacketDescribe;
    std::string m_CurOpeQuestID;
    int m_HandPaperType = 2;
    int m_HPHandPaperType = 0;
    int m_QuestFinishCnt = 0;
    int m_QuestNotFinishCnt = 0;
};

}  // namespace qx
