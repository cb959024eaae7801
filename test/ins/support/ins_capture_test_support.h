/* A capture of the loopback interface of the test's own network namespace into a pcap file. */
#pragma once

#include <string>

namespace instest {

/* Records from a packet socket of its own: the kernel queues each packet on the socket as it is
   sent, so stop() finds every one, also the last few (a packet ring, as capture programs use, may
   hold its last partly filled block back until it times out). */
class LoopbackCapture {
public:
    explicit LoopbackCapture(const std::string &path);
    ~LoopbackCapture();
    LoopbackCapture(const LoopbackCapture &) = delete;
    LoopbackCapture &operator=(const LoopbackCapture &) = delete;

    bool started() const { return fd_ >= 0; }
    /* Writes what was queued and closes the file; the number of packets, -1 when it failed. */
    long stop();

private:
    int fd_ = -1;
    std::string path_;
};

}  // namespace instest
