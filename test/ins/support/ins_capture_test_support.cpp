/* A capture of the loopback interface into a pcap file. */
#include "ins/support/ins_capture_test_support.h"

#include <arpa/inet.h>
#include <linux/if_ether.h>
#include <linux/if_packet.h>
#include <linux/sockios.h>
#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

namespace instest {

namespace {

// Leaves the traffic queued in a packet socket's receive buffer and builds the pcap file from it
// only in stop(). The constructor opens the socket and binds it to lo; when either fails, fd_
// stays or becomes -1, which started() and stop() read as no capture. stop() drains the queue into
// memory, closes the socket and then writes the file, so a second call returns -1.
constexpr uint32_t kSnapLength = 262144;
constexpr uint32_t kLinkTypeEthernet = 1;

// Both append in the host's byte order; a pcap reader learns that order from the magic number at
// the head of the file, so the header and the records have to agree on it.
void put32(std::string &out, uint32_t value) { out.append((const char *)&value, 4); }
void put16(std::string &out, uint16_t value) { out.append((const char *)&value, 2); }

}  // namespace

LoopbackCapture::LoopbackCapture(const std::string &path) : path_(path)
{
    fd_ = socket(AF_PACKET, SOCK_RAW | SOCK_CLOEXEC, htons(ETH_P_ALL));
    if (fd_ < 0) {
        ADD_FAILURE() << "packet socket: " << strerror(errno);
        return;
    }
    // Everything stays queued until stop(): room for far more than a test sends.
    const int size = 64 << 20;
    // The forced size may exceed the system's limit but needs CAP_NET_ADMIN; without it the plain
    // option asks for the same size and the kernel caps it.
    if (setsockopt(fd_, SOL_SOCKET, SO_RCVBUFFORCE, &size, sizeof size) != 0)
        setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    sockaddr_ll address{};
    address.sll_family = AF_PACKET;
    address.sll_protocol = htons(ETH_P_ALL);
    address.sll_ifindex = (int)if_nametoindex("lo");
    // Index 0 means that the name was not found; a packet socket bound to 0 would take the packets
    // of every interface.
    if (address.sll_ifindex == 0 || bind(fd_, (sockaddr *)&address, sizeof address) != 0) {
        ADD_FAILURE() << "packet socket on lo: " << strerror(errno);
        close(fd_);
        fd_ = -1;
    }
}

LoopbackCapture::~LoopbackCapture()
{
    if (fd_ >= 0) close(fd_);
}

long LoopbackCapture::stop()
{
    if (fd_ < 0) return -1;
    std::string file;
    put32(file, 0xa1b2c3d4);
    put16(file, 2);
    put16(file, 4);
    put32(file, 0);
    put32(file, 0);
    put32(file, kSnapLength);
    put32(file, kLinkTypeEthernet);
    std::vector<char> packet(kSnapLength);
    long count = 0;
    for (;;) {
        sockaddr_ll from{};
        socklen_t fromLength = sizeof from;
        // With MSG_TRUNC n is the packet's full length even beyond the buffer: of 300000 bytes,
        // 262144 are kept and 300000 is noted as the original length. MSG_DONTWAIT makes an empty
        // queue end the loop.
        const ssize_t n =
            recvfrom(fd_, packet.data(), packet.size(), MSG_DONTWAIT | MSG_TRUNC, (sockaddr *)&from, &fromLength);
        if (n < 0) break;
        // The loopback shows each packet twice, going out and coming in: the incoming copy is kept.
        if (from.sll_pkttype == PACKET_OUTGOING) continue;
        timeval stamp{};
        // Gives the time of the packet last received on this socket, so it has to come before the
        // next recvfrom.
        ioctl(fd_, SIOCGSTAMP, &stamp);
        const uint32_t kept = (uint32_t)n < kSnapLength ? (uint32_t)n : kSnapLength;
        put32(file, (uint32_t)stamp.tv_sec);
        put32(file, (uint32_t)stamp.tv_usec);
        put32(file, kept);
        put32(file, (uint32_t)n);
        file.append(packet.data(), kept);
        count++;
    }
    close(fd_);
    fd_ = -1;
    FILE *out = fopen(path_.c_str(), "wb");
    if (!out) return -1;
    const bool written = fwrite(file.data(), 1, file.size(), out) == file.size();
    // fclose comes first in the condition so that the file is closed after a short write too; its
    // own result tells whether the buffered rest reached the file.
    return fclose(out) == 0 && written ? count : -1;
}

}  // namespace instest
