/*
 * Passes outgoing messages to the base transport, first rebuilding those whose command number has
 * a replacement old command registered. With an empty map no message is decoded.
 */
#include "room/server/room_transport.h"

#include "link/core/comm_frame.h"

namespace qxroom {

void TRoomTransport::SetReplyOldCmd(int replyCmd, int oldCmd) { m_oldCmdOf[replyCmd] = oldCmd; }

void TRoomTransport::ClearReplyOldCmd(int replyCmd) { m_oldCmdOf.erase(replyCmd); }

bool TRoomTransport::PostMessage(const std::string& aServerIP, int aServerPort, const std::string& aMsg) {
    int err = 0;
    std::string msg = aMsg;
    if (auto f = m_oldCmdOf.empty() ? nullptr : qx::TCommFrameHelper::DecodeFrame(aMsg, err)) {
        // The same frame, SEQ, time and items; only the old command differs.
        const auto it = m_oldCmdOf.find(f->Get_Cmd());
        // A message that doesn't decode, has no entry or can't be encoded again goes out as it
        // came, because msg starts as a copy of aMsg.
        if (it != m_oldCmdOf.end())
            if (auto g = qx::TCommFrameHelper::EncodeFrame(f->Get_Cmd(), it->second, f->Get_SEQ(),
                                                           f->Get_FrameTime(), &f->Get_DataValues(), err))
                msg = g->Get_Data();
    }
    return qx::TCommunicateServer::PostMessage(aServerIP, aServerPort, msg);
}

}  // namespace qxroom
