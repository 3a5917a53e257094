#pragma once
// Datagrams from anyone but one sender dropped by the kernel, before they are queued for us, so
// that a flood from elsewhere neither costs us a read nor crowds the peer's datagrams out of the
// socket's buffer.
#include <string>

namespace qx::platform {

// Attaches to the IPv4 UDP socket a filter that lets through only datagrams whose source address
// is `ipv4` (dotted text). False, with the socket unchanged, where the system refuses it or the
// text is no IPv4 address; the caller then checks the sender itself.
bool AcceptOnlyFrom(int socketDescriptor, const std::string& ipv4);

}  // namespace qx::platform
