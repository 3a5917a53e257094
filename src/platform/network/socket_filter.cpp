/*
 * Attaches a four-instruction classic BPF program to a socket; the kernel runs it on each arriving
 * packet and drops those with another IPv4 source.
 */
#include "platform/network/socket_filter.h"

#include <arpa/inet.h>
#include <linux/filter.h>
#include <sys/socket.h>

namespace qx::platform {

bool AcceptOnlyFrom(int socketDescriptor, const std::string& ipv4) {
    in_addr a{};
    if (socketDescriptor < 0 || inet_pton(AF_INET, ipv4.c_str(), &a) != 1) return false;
    const uint32_t want = ntohl(a.s_addr);
    // Load the IPv4 source address (network header + 12), keep the datagram when it matches.
    sock_filter code[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, static_cast<uint32_t>(SKF_NET_OFF + 12)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, want, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, 0xFFFFFFFFu),
        BPF_STMT(BPF_RET | BPF_K, 0),
    };
    sock_fprog prog{static_cast<unsigned short>(sizeof code / sizeof code[0]), code};
    return ::setsockopt(socketDescriptor, SOL_SOCKET, SO_ATTACH_FILTER, &prog, sizeof prog) == 0;
}

}  // namespace qx::platform
