/* Helpers of the ipc tests: the memory far end of a TCP channel, the frame codec, waits. */
#include "ipc_test_support.h"

#include <string.h>

#include "in/base/in_address.h"
#include "in/base/in_flags.h"
#include "in/stack/in_options.h"
#include "in/tcp/in_tcp_channel_internal.h"
#include "in/tcp/in_tcp_channel_peer.h"
#include "pb/base/pb_alertable.h"
#include "pb/base/pb_boxed_pointer_internal.h"
#include "pb/base/pb_signalable.h"
#include "support/pb_wait_test_support.h"

namespace ipctest {

// Only blanks are skipped, then the digits are read in pairs: "01 0C" gives the two bytes 0x01
// 0x0C. A last digit without a partner is dropped, so "01 0" gives one byte. A pair that does not
// start with a hex digit makes std::stoi throw.
std::string bytes(const std::string &hexText)
{
    std::string out, digits;
    for (char c : hexText)
        if (c != ' ') digits += c;
    for (size_t i = 0; i + 1 < digits.size(); i += 2) out += (char)std::stoi(digits.substr(i, 2), nullptr, 16);
    return out;
}

std::string hex(const std::string &data)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    // The loop variable is unsigned so that a byte from 0x80 up indexes digits with 0 to 15; 0xAB
    // becomes "ab".
    for (unsigned char c : data) {
        if (!out.empty()) out += ' ';
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// Built from address and length, so zero bytes inside the payload are kept.
std::string text(pbBuffer *buf)
{
    return std::string((const char *)pbBufferBacking(buf), (size_t)pbBufferLength(buf));
}

std::string hex(pbBuffer *buf) { return hex(text(buf)); }

pb::Ref<pbBuffer> buffer(const std::string &data)
{
    return pb::adopt(pbBufferCreateFromBytesCopy(data.data(), (PB_INT)data.size()));
}

// One byte with the count of length bytes, then the length with its highest byte first, then the
// payload. 300 bytes (0x012C) start with 02 01 2C; an empty payload never enters the loop and
// gives the single byte 00.
std::string frame(const std::string &payload)
{
    std::string length;
    for (uint64_t n = payload.size(); n; n >>= 8) length.insert(length.begin(), (char)(n & 0xFF));
    return std::string(1, (char)length.size()) + length + payload;
}

// What the far end callbacks and the test share. The mutex guards the data and the counters, which
// the channel may use on another thread; the signals are asserted and asked without it.
struct MemoryPeer::State {
    std::mutex mutex;
    std::string incoming;
    // Bytes before offset were handed out already; they stay in incoming, so offset is also the
    // total that fed() returns.
    size_t offset = 0;
    size_t chunk;
    std::string sent;
    size_t writes = 0;
    // Bytes still taken from the channel; negative means no limit, 0 means blocked.
    long sendRoom;
    PB_INT flags;
    pb::Ref<pbSignal> active = pb::adopt(pbSignalCreate());
    pb::Ref<pbSignal> ended = pb::adopt(pbSignalCreate());
    pb::Ref<pbSignal> failed = pb::adopt(pbSignalCreate());
    pb::Ref<pbAlert> readable = pb::adopt(pbAlertCreate());
    pb::Ref<pbAlert> writable = pb::adopt(pbAlertCreate());
};

namespace {

using State = MemoryPeer::State;

State *stateOf(pbObj *closure) { return (State *)pb___BoxedPointerValue(pb___BoxedPointerFrom(closure)); }

void farHalt(pbObj *) {}
void farAnchor(pbObj *, trAnchor *) {}
// Only the flags are answered; the stack and address outputs are left untouched.
void farConfiguration(pbObj *c, inStack **, inTcpAddress **, inTcpAddress **, PB_INT *flags)
{
    if (flags) *flags = stateOf(c)->flags;
}
PB_BOOL farEnd(pbObj *c) { return pbSignalAsserted(stateOf(c)->ended.get()); }
void farEndAdd(pbObj *c, pbSignalable *s) { pbSignalAddSignalable(stateOf(c)->ended.get(), s); }
void farEndDel(pbObj *c, pbSignalable *s) { pbSignalDelSignalable(stateOf(c)->ended.get(), s); }
PB_BOOL farError(pbObj *c) { return pbSignalAsserted(stateOf(c)->failed.get()); }
void farErrorAdd(pbObj *c, pbSignalable *s) { pbSignalAddSignalable(stateOf(c)->failed.get(), s); }
void farErrorDel(pbObj *c, pbSignalable *s) { pbSignalDelSignalable(stateOf(c)->failed.get(), s); }
PB_BOOL farActive(pbObj *c) { return pbSignalAsserted(stateOf(c)->active.get()); }
void farActiveAdd(pbObj *c, pbSignalable *s) { pbSignalAddSignalable(stateOf(c)->active.get(), s); }
void farActiveDel(pbObj *c, pbSignalable *s) { pbSignalDelSignalable(stateOf(c)->active.get(), s); }
// With farNone this fills the peer's slots for a condition that never holds, so there is nothing
// to register for.
PB_BOOL farFalse(pbObj *) { return PB_FALSE; }
void farNone(pbObj *, pbSignalable *) {}
inTcpAddress *farMappedLocalAddress(pbObj *) { return nullptr; }

PB_INT farSend(pbObj *c, const void *data, PB_INT count)
{
    State *s = stateOf(c);
    std::lock_guard<std::mutex> guard(s->mutex);
    if (pbSignalAsserted(s->ended.get())) return 0;
    PB_INT taken = count;
    // With room for 5 bytes and 8 offered, 5 are taken and the room becomes 0. The cap keeps a
    // limited room from falling below 0, where it would read as unlimited.
    if (s->sendRoom >= 0 && taken > s->sendRoom) taken = s->sendRoom;
    s->sent.append((const char *)data, (size_t)taken);
    if (taken > 0) s->writes++;
    if (s->sendRoom >= 0) s->sendRoom -= taken;
    // Without room the channel must wait for the writable alert, which setSendRoom raises again.
    if (s->sendRoom == 0) pbAlertUnset(s->writable.get());
    return taken;
}
void farSendAdd(pbObj *c, pbAlertable *a) { pbAlertAddAlertable(stateOf(c)->writable.get(), a); }
void farSendDel(pbObj *c, pbAlertable *a) { pbAlertDelAlertable(stateOf(c)->writable.get(), a); }

PB_INT farReceive(pbObj *c, void *data, PB_INT max)
{
    State *s = stateOf(c);
    std::lock_guard<std::mutex> guard(s->mutex);
    // The smallest of what is left, what the caller can hold and the chunk size. Ten bytes fed
    // with a chunk of 4 are read as 4, 4 and 2.
    size_t count = std::min({s->incoming.size() - s->offset, (size_t)max, s->chunk});
    memcpy(data, s->incoming.data() + s->offset, count);
    s->offset += count;
    // The alert goes off only once everything was handed out, so a partial read leaves the channel
    // with a reason to read again.
    if (s->offset == s->incoming.size()) pbAlertUnset(s->readable.get());
    return (PB_INT)count;
}
void farReceiveAdd(pbObj *c, pbAlertable *a) { pbAlertAddAlertable(stateOf(c)->readable.get(), a); }
void farReceiveDel(pbObj *c, pbAlertable *a) { pbAlertDelAlertable(stateOf(c)->readable.get(), a); }
void farTerminate(pbObj *) {}

void deleteState(void *state) { delete (State *)state; }

pb::Ref<inStack> loopbackStack()
{
    auto options = pb::adopt(inOptionsCreate());
    inOptionsSetFlags(options.ptr(), IN_FLAG_LOOPBACK_ONLY);
    return pb::adopt(inStackCreate(options.get(), nullptr));
}

}  // namespace

// The state is filled and its alerts set before the channel exists, so the channel meets the
// chosen conditions from its first look.
MemoryPeer::MemoryPeer(const Setup &setup) : state_(new State)
{
    state_->chunk = setup.chunk;
    state_->sendRoom = setup.sendRoom;
    state_->flags = setup.flags;
    if (setup.sendRoom != 0) pbAlertSet(state_->writable.get());
    if (setup.active) pbSignalAssert(state_->active.get());
    // The boxed pointer owns the state from here and frees it through deleteState; state_ is only
    // a borrowed pointer, valid while closure_ is held.
    closure_ = pb::adopt((pbObj *)pb___BoxedPointerObj(pb___BoxedPointerCreate(state_, deleteState)));
    // The callbacks are matched by position: each condition is followed by its add and its delete
    // function.
    auto peer = pb::adopt(inTcpChannelPeerCreate(
        closure_.get(), farHalt, farAnchor, farConfiguration, farEnd, farEndAdd, farEndDel, farError, farErrorAdd,
        farErrorDel, farFalse, farNone, farNone, farMappedLocalAddress, farActive, farActiveAdd, farActiveDel, farSend,
        farSendAdd, farSendDel, farReceive, farReceiveAdd, farReceiveDel, farTerminate));
    auto stack = loopbackStack();
    channel_ = pb::adopt(in___TcpChannelTryCreateWithPeer(stack.get(), nullptr, nullptr, nullptr, peer.get(), nullptr));
}

MemoryPeer::~MemoryPeer() = default;

void MemoryPeer::feed(const std::string &data)
{
    std::lock_guard<std::mutex> guard(state_->mutex);
    state_->incoming += data;
    // Set under the same mutex under which farReceive clears it, so new bytes cannot be left
    // without an alert. Feeding nothing to an emptied far end raises none.
    if (state_->offset < state_->incoming.size()) pbAlertSet(state_->readable.get());
}

std::string MemoryPeer::sent() const
{
    std::lock_guard<std::mutex> guard(state_->mutex);
    return state_->sent;
}

size_t MemoryPeer::writes() const
{
    std::lock_guard<std::mutex> guard(state_->mutex);
    return state_->writes;
}

size_t MemoryPeer::fed() const
{
    std::lock_guard<std::mutex> guard(state_->mutex);
    return state_->offset;
}

// The room replaces what was left, it is not added to it. A room of 0 leaves the alert alone; the
// next send takes nothing and clears it.
void MemoryPeer::setSendRoom(long room)
{
    std::lock_guard<std::mutex> guard(state_->mutex);
    state_->sendRoom = room;
    if (room != 0) pbAlertSet(state_->writable.get());
}

void MemoryPeer::activate() { pbSignalAssert(state_->active.get()); }

void MemoryPeer::end(bool error)
{
    // The error comes first, so whoever is woken by the end already finds it.
    if (error) pbSignalAssert(state_->failed.get());
    pbSignalAssert(state_->ended.get());
}

bool waitUntil(ipcTransportChannel *chan, const std::function<bool()> &done, int ms)
{
    return pbtest::waitUntilWoken(
        [chan](pbAlertable *alertable, pbSignalable *signalable, bool add) {
            // Both branches must name the same three sources, or a registration would outlive the
            // wait.
            if (add) {
                ipcTransportChannelReceiveAddAlertable(chan, alertable);
                ipcTransportChannelActiveAddSignalable(chan, signalable);
                ipcTransportChannelEndAddSignalable(chan, signalable);
            } else {
                ipcTransportChannelReceiveDelAlertable(chan, alertable);
                ipcTransportChannelActiveDelSignalable(chan, signalable);
                ipcTransportChannelEndDelSignalable(chan, signalable);
            }
        },
        done, ms);
}

bool takeUntil(ipcTransportChannel *chan, const std::function<bool()> &take, int ms)
{
    return waitUntil(
        chan,
        [&] {
            const bool ended = ipcTransportChannelEnd(chan);
            // take() stands on the left so that it still runs when the end was seen.
            return take() || ended;
        },
        ms);
}

pb::Ref<pbBuffer> takeFirst(ipcTransportChannel *chan, int ms)
{
    pb::Ref<pbBuffer> got;
    takeUntil(
        chan,
        [&] {
            // The condition may be tested more than once; without the check a later call would
            // replace the payload already taken.
            if (!got) got = pb::adopt(ipcTransportChannelReceive(chan));
            return (bool)got;
        },
        ms);
    return got;
}

// Two payloads 01 02 and 03 give "[01 02]|[03]"; the brackets make an empty payload visible as
// "[]".
std::string takeAll(ipcTransportChannel *chan)
{
    std::string out;
    while (auto payload = pb::adopt(ipcTransportChannelReceive(chan))) {
        if (!out.empty()) out += "|";
        out += "[" + hex(payload.get()) + "]";
    }
    return out;
}

}  // namespace ipctest
