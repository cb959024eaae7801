/* Helpers of the TCP channel tests (the Stress tests too): loopback stacks that are up, waits on a
   channel's alerts and signals with deadlines, whole transfers, a Python echo peer and plain
   listening sockets as the far end. */
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

#include "in/tcp/in_tcp_channel.h"
#include "pb/runtime/pb_ref.h"

typedef struct inTcpChannelListener inTcpChannelListener;
typedef struct inTcpChannelProposal inTcpChannelProposal;

namespace intcptest {

/* A stack on lo (IPv4 127.0.0.1 or IPv6 ::1) once it is up; extra holds further members of the
   options' JSON object ("" for none, else starting with a comma). */
pb::Ref<inStack> loopbackStack(int version, const std::string &extra = "");
/* A stack from the options' JSON, once up (null after a failed expectation when it never is). */
pb::Ref<inStack> upStack(const std::string &json);

pb::Ref<inTcpAddress> tcpAddress(const std::string &address, PB_INT port);

/* What a wait wakes on besides the channel's end signal and, until it is asserted, its active
   signal: a wait must never wake on a condition that holds already. A thread that only receives
   must not wake on the send alert, which stays set while the socket takes bytes: its wait would
   return at once, over and over, and on one core starve the thread it waits for. */
enum class Wake { kSendOrReceive, kSend, kReceive };
/* Waits until done() holds, woken by the channel's signals and the alerts wake names; false
   after ms. */
bool waitUntil(inTcpChannel *chan, const std::function<bool()> &done, int ms = 10000, Wake wake = Wake::kSendOrReceive);
bool waitActive(inTcpChannel *chan);
/* Polls done() every millisecond for at most ten seconds. */
bool eventually(const std::function<bool()> &done);
bool waitEnd(inTcpChannel *chan);
/* Sends all of data; false when the channel ends first or time runs out. */
bool sendAll(inTcpChannel *chan, const std::string &data);
/* Receives until count bytes came or the channel ended. */
std::string receive(inTcpChannel *chan, size_t count);

/* python3 in_tcp_echo_peer.py on the hosts; port(i) is 0 when it did not start. */
class EchoPeer {
public:
    explicit EchoPeer(const std::vector<std::string> &hosts);
    ~EchoPeer();
    EchoPeer(const EchoPeer &) = delete;
    EchoPeer &operator=(const EchoPeer &) = delete;
    PB_INT port(size_t i = 0) const { return i < ports_.size() ? ports_[i] : 0; }
    /* Has the peer connect to host:port and echo that connection too (a listener's far end). */
    void connectTo(const std::string &host, PB_INT port);

private:
    pid_t pid_ = -1;
    int commands_ = -1;
    std::vector<PB_INT> ports_;
};

/* Runs a program (looked up on PATH) with its arguments and gives its standard output. */
std::string output(const std::vector<std::string> &argv);

/* Listens once a connection is pending, waiting on the listen alert; null after 10 s. */
pb::Ref<inTcpChannelProposal> listenWait(inTcpChannelListener *lsn);

/* A plain socket bound to host port 0, listening unless told not to (a closed port that stays
   taken while this lives). */
class PlainListener {
public:
    explicit PlainListener(const std::string &host, bool listening = true);
    ~PlainListener();
    PlainListener(const PlainListener &) = delete;
    PlainListener &operator=(const PlainListener &) = delete;
    PB_INT port() const { return port_; }
    int fd() const { return fd_; }
    /* The next connection, waiting at most 10 s; -1 when none came. Not close-on-exec. */
    int accept();

private:
    int fd_ = -1;
    PB_INT port_ = 0;
};

}  // namespace intcptest
