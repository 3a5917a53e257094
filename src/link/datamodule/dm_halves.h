#pragma once
// The exam-room halves of the data module: the link to the invigilator machine, the databases
// and the guard daemon. The e-paper path needs none of them; the exam-room path builds them on
// top of the protocol client and the business access layer.
#include "link/datamodule/reply_store.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace qx {

class IBAL;
class TdmMain;

class IDmExamRoomLink {
public:
    virtual ~IDmExamRoomLink() = default;
    // Binds transport and protocol client, opens the link and sends 501, without waiting: done runs
    // once, from the event loop, when the 101 has come (its values fill the session) or 20000 ms
    // have passed; false with the reason. A request while one is pending is dropped.
    virtual void ConnectToServer(std::function<void(bool ok, const std::string& errorMsg)> done) = 0;
    // One heartbeat of type 1 (state "1" or "2") or 2 (fills ePaperKey), without waiting: a call
    // sends 501 and returns false; a later call judges the 101 that has come meanwhile (or asks
    // again once the reply is overdue). settled runs once, from the event loop, when the 101 comes.
    virtual bool QX_HeartBeat2(int type, std::string& ePaperKey, std::string& errorMsg,
                               std::function<void()> settled) = 0;
    // The 509 time check, without waiting: done runs once when the 109 has set the internal clock,
    // 20000 ms have passed, or the request failed. A request while one is pending is dropped.
    virtual void VerifyTime(std::function<void()> done) = 0;
    virtual void VerifyTime2() = 0;
    virtual bool SendState(bool withAnswerLog) = 0;
    // Judges a time-check reply (120); true when accepted (the frame is then stored).
    virtual bool JudgeTimeReply(const TStringDict& reply) = 0;
    // Called by the data module when it is created, before anything is sent: received frames go
    // to its dispatch, replies are read from its store.
    virtual void Attach(TdmMain& /*dm*/) {}
};

class IDmDatabases {
public:
    virtual ~IDmDatabases() = default;
    virtual std::shared_ptr<IBAL> GetKwBal() = 0;
    virtual std::shared_ptr<IBAL> GetKwPhotoBal() = 0;
    virtual std::shared_ptr<IBAL> GetTKBal(bool reconnect) = 0;
    // The picture file's bytes, nullopt when there is none.
    virtual std::optional<std::string> GetStudentPhoto(const std::string& permitCardId) = 0;
    virtual bool GetAllStuPhoto(const std::string& folder) = 0;
    virtual std::string GetEExamSpareValue() = 0;
    virtual std::string GetEPfType() = 0;
    virtual bool QX_GetSysSet() = 0;
    virtual int QX_GetStuOrderID(const std::string& permitCardId, const std::string& moduleId) = 0;
    virtual int QX_GetStuOrderIDInfo() = 0;
    virtual bool QX_IsLastStuOrderID(const std::string& permitCardId, int orderId) = 0;
    virtual std::string GetModuleName(const std::string& moduleId) = 0;
    virtual bool QX_ExamPack_Read(const std::string& permitCardId, const std::string& section,
                                  const std::string& item, const std::string& def, std::string& value) = 0;
    [[nodiscard]] virtual bool QX_ExamPack_Save(const std::string& permitCardId, const std::string& section,
                                                const std::string& item, const std::string& value) = 0;
};

class IDmGuard {
public:
    virtual ~IDmGuard() = default;
    // Stops the guard daemon (message 1136 over its channel, up to 21 tries, then ends it).
    virtual bool CheckAndEmptyUpPath() = 0;
    virtual bool QX_InitFirewall() = 0;
};

}  // namespace qx
