/*
 * Gives the server and client transport bases bodies that raise EAbstractError naming the class
 * and the operation, so a derived transport without an override still compiles and fails only when
 * that operation is called. Both PostMessage overloads pass the same name, so the error text does
 * not tell which of them was called. The rest constructs the received-datagram object and renders
 * bytes as hexadecimal text, the vector form going through the string-view form so that both give
 * the same result.
 */
#include "model/contracts/communicate_intf.h"

#include "base/clock.h"
#include "base/hex.h"

namespace qx {

TCommDataPacketObject::TCommDataPacketObject(TDateTime receiveTime) : m_ReceiveTime(receiveTime) {}

namespace {
// Being [[noreturn]] is what lets the bodies below with a return type end without a return
// statement, so this must never come back normally. GetStarted, for example, raises "Abstract
// error: TCommunicateServerBase.GetStarted".
[[noreturn]] void serverAbstract(const char* op) {
    throw EAbstractError(std::string("Abstract error: TCommunicateServerBase.") + op);
}
[[noreturn]] void clientAbstract(const char* op) {
    throw EAbstractError(std::string("Abstract error: TCommunicateClientBase.") + op);
}
}  // namespace

// ---- TCommunicateServerBase ----

void TCommunicateServerBase::NotifyObserver() { serverAbstract("NotifyObserver"); }
bool TCommunicateServerBase::GetStarted() { serverAbstract("GetStarted"); }
void TCommunicateServerBase::SetStarted(bool) { serverAbstract("SetStarted"); }
void TCommunicateServerBase::init_data() { serverAbstract("init_data"); }
int TCommunicateServerBase::Get_Port() { serverAbstract("Get_Port"); }
bool TCommunicateServerBase::Get_needCompress() { serverAbstract("Get_needCompress"); }
void TCommunicateServerBase::Set_NeedCompress(bool) { serverAbstract("Set_NeedCompress"); }
ILogServicePtr TCommunicateServerBase::Get_LogService() { serverAbstract("Get_LogService"); }
void TCommunicateServerBase::Set_LogService(ILogServicePtr) { serverAbstract("Set_LogService"); }
void TCommunicateServerBase::AddObserver(IQXObserverPtr) { serverAbstract("AddObserver"); }
void TCommunicateServerBase::DelObserver(const IQXObserverPtr&) { serverAbstract("DelObserver"); }
bool TCommunicateServerBase::PostMessage(const std::string&, int, const std::string&) {
    serverAbstract("PostMessage");
}
bool TCommunicateServerBase::PostMessage(const std::string&) { serverAbstract("PostMessage"); }
std::string TCommunicateServerBase::ReadMessage() { serverAbstract("ReadMessage"); }
bool TCommunicateServerBase::StartServer(int) { serverAbstract("StartServer"); }
bool TCommunicateServerBase::StopServer() { serverAbstract("StopServer"); }
void TCommunicateServerBase::SetMonitor(ICommunicateMonitorPtr) { serverAbstract("SetMonitor"); }

// ---- TCommunicateClientBase ----

void TCommunicateClientBase::NotifyObserver() { clientAbstract("NotifyObserver"); }
std::string TCommunicateClientBase::ReadMessage() { clientAbstract("ReadMessage"); }
void TCommunicateClientBase::init_data() { clientAbstract("init_data"); }
bool TCommunicateClientBase::Get_needCompress() { clientAbstract("Get_needCompress"); }
void TCommunicateClientBase::Set_NeedCompress(bool) { clientAbstract("Set_NeedCompress"); }
ILogServicePtr TCommunicateClientBase::Get_LogService() { clientAbstract("Get_LogService"); }
void TCommunicateClientBase::Set_LogService(ILogServicePtr) { clientAbstract("Set_LogService"); }
void TCommunicateClientBase::AddObserver(IQXObserverPtr) { clientAbstract("AddObserver"); }
void TCommunicateClientBase::DelObserver(const IQXObserverPtr&) { clientAbstract("DelObserver"); }
bool TCommunicateClientBase::PostMessage(const std::string&, int, const std::string&) {
    clientAbstract("PostMessage");
}
bool TCommunicateClientBase::PostMessage(const std::string&) { clientAbstract("PostMessage"); }
bool TCommunicateClientBase::ConnectServer(const std::string&, int, int, const std::string&,
                                           const std::string&) {
    clientAbstract("ConnectServer");
}
bool TCommunicateClientBase::Quit() { clientAbstract("Quit"); }
void TCommunicateClientBase::SetMonitor(ICommunicateMonitorPtr) { clientAbstract("SetMonitor"); }

// ---- TBytesToHexStr ----

std::string TBytesToHexStr(std::string_view buffer) {
    std::string out;
    // Three characters for each byte, two digits and the blank: 4 bytes need 12, so the loop need
    // not grow the string.
    out.reserve(buffer.size() * 3);
    for (char c : buffer) {
        // Where char is signed, the byte 0xE9 is held as -23; the cast makes it 233 again before
        // it is rendered.
        appendHex(out, static_cast<unsigned char>(c));
        // The blank follows the last byte too: 0x0A 0xFF gives "0A FF " with six characters, which
        // matters to code that compares or joins the result.
        out += ' ';
    }
    return out;
}

std::string TBytesToHexStr(const std::vector<uint8_t>& buffer) {
    // Looks at the vector's bytes without copying them; the view is used only during this call,
    // while buffer is alive. An empty vector may have a null data pointer, which with length 0
    // still makes a valid empty view.
    return TBytesToHexStr(std::string_view(reinterpret_cast<const char*>(buffer.data()), buffer.size()));
}

}  // namespace qx
