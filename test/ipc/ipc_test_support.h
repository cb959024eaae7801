/* Helpers of the ipc tests: a TCP channel whose far end is in memory (the test feeds what the
   channel receives, in reads of a chosen size, and reads what it sent), the frame codec written
   out, and waits on a transport channel with deadlines. */
#pragma once

#include <functional>
#include <mutex>
#include <string>

#include "in/tcp/in_tcp_channel.h"
#include "ipc/transport/ipc_transport_channel.h"
#include "pb/base/pb_alert.h"
#include "pb/base/pb_signal.h"
#include "pb/runtime/pb_ref.h"
#include "support/pb_test_support.h"

namespace ipctest {

/* The bytes of a hex text ("01 0C ..."; blanks ignored) and the hex text of bytes ("01 0c"). */
std::string bytes(const std::string &hex);
std::string hex(const std::string &bytes);
std::string hex(pbBuffer *buffer);
pb::Ref<pbBuffer> buffer(const std::string &bytes);
std::string text(pbBuffer *buffer);

/* A frame around payload, with its length in the fewest bytes. */
std::string frame(const std::string &payload);

/* A TCP channel over a far end in memory. It is active unless told otherwise; it hands the channel
   at most chunk bytes per read of what feed() gave it, and takes what the channel sends while
   sendRoom lasts (-1: always). */
class MemoryPeer {
public:
    struct Setup {
        bool active = true;
        PB_INT flags = 4; /* IN_TCP_FLAG_SUPPRESS_TRACE */
        size_t chunk = 1u << 20;
        long sendRoom = -1;
    };
    explicit MemoryPeer(const Setup &setup);
    MemoryPeer() : MemoryPeer(Setup{}) {}
    ~MemoryPeer();
    MemoryPeer(const MemoryPeer &) = delete;
    MemoryPeer &operator=(const MemoryPeer &) = delete;

    inTcpChannel *channel() const { return channel_.get(); }

    void feed(const std::string &bytes);
    std::string sent() const;
    size_t writes() const; /* sends of the channel that took bytes */
    size_t fed() const; /* bytes handed to the channel so far */
    void setSendRoom(long room);
    void activate();
    /* The connection ends, failed or closed. */
    void end(bool error);

    struct State;

private:
    State *state_;
    pb::Ref<pbObj> closure_;
    pb::Ref<inTcpChannel> channel_;
};

/* Waits until done() holds, woken by the channel's receive alert and signals; false after ms. */
bool waitUntil(ipcTransportChannel *chan, const std::function<bool()> &done, int ms = pbtest::waitBoundMs);
/* Waits until take(), which takes what is queued, says enough came, or the channel ended; false
   after ms. The channel queues what it received before it ends, but on its own thread: the end is
   read before the take, so a take after a seen end has found everything. */
bool takeUntil(ipcTransportChannel *chan, const std::function<bool()> &take, int ms = pbtest::waitBoundMs);
/* The first payload received, or null when the channel ended first or ms passed. */
pb::Ref<pbBuffer> takeFirst(ipcTransportChannel *chan, int ms = pbtest::waitBoundMs);
/* The payloads received, as one text each joined by "|" (hex), taken until none waits. */
std::string takeAll(ipcTransportChannel *chan);

}  // namespace ipctest
