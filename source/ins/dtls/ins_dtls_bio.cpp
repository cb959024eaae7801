/* The DTLS BIO method over the io's queues. */
#include "ins/dtls/ins_dtls_bio_private.h"

#include <algorithm>
#include <cstring>

#include "in/udp/in_udp_address_internal.h"
#include "in/udp/in_udp_packet.h"
#include "ins/dtls/ins_dtls_io_private.h"
#include "ins/ins_private.h"
#include "pb/base/pb_monitor.h"
#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_abort.h"
#include "pb/sys/pb_mem.h"

// Lets OpenSSL run DTLS over the packet queues of an insDtlsIo instead of a socket. Start-up
// builds this one method table, which must exist before the first BIO is created and outlive the
// last. Each BIO carries a BioData from creation until OpenSSL destroys it. A read takes one
// packet from the io and remembers its sender; a write wraps the bytes in one packet for the fixed
// address or, without one, for that last sender.
BIO_METHOD *ins___DtlsBioMethod = nullptr;

namespace {

// State of one BIO, holding its own reference to each object, which bioDestroy gives back.
struct BioData {
    trStream *trace;
    // Guards lastRemoteAddress, which a read replaces while a write or a peer query may be using
    // it.
    pbMonitor *monitor;
    insStackOptions *options;
    // Copied from the options at creation, so the callbacks need not ask for it each time.
    bool debug;
    insDtlsIo *io;
    // Null when the peer is not known beforehand; when set it takes precedence over the last
    // sender.
    inUdpAddress *fixedRemoteAddress;
    // Null until the first packet has been read.
    inUdpAddress *lastRemoteAddress;
};

/* The names bio.h gives the control codes, without "BIO_", for the debug lines. */
struct CtrlName {
    int code;
    const char *name;
};

// Has gaps, such as 103 and 121; a code in a gap has no name and is told by its number in the
// debug line.
constexpr CtrlName kCtrlNames[] = {
    {1, "CTRL_RESET"},
    {2, "CTRL_EOF"},
    {3, "CTRL_INFO"},
    {4, "CTRL_SET"},
    {5, "CTRL_GET"},
    {6, "CTRL_PUSH"},
    {7, "CTRL_POP"},
    {8, "CTRL_GET_CLOSE"},
    {9, "CTRL_SET_CLOSE"},
    {10, "CTRL_PENDING"},
    {11, "CTRL_FLUSH"},
    {12, "CTRL_DUP"},
    {13, "CTRL_WPENDING"},
    {14, "CTRL_SET_CALLBACK"},
    {15, "CTRL_GET_CALLBACK"},
    {30, "CTRL_SET_FILENAME"},
    {31, "CTRL_DGRAM_CONNECT"},
    {32, "CTRL_DGRAM_SET_CONNECTED"},
    {33, "CTRL_DGRAM_SET_RECV_TIMEOUT"},
    {34, "CTRL_DGRAM_GET_RECV_TIMEOUT"},
    {35, "CTRL_DGRAM_SET_SEND_TIMEOUT"},
    {36, "CTRL_DGRAM_GET_SEND_TIMEOUT"},
    {37, "CTRL_DGRAM_GET_RECV_TIMER_EXP"},
    {38, "CTRL_DGRAM_GET_SEND_TIMER_EXP"},
    {39, "CTRL_DGRAM_MTU_DISCOVER"},
    {40, "CTRL_DGRAM_QUERY_MTU"},
    {41, "CTRL_DGRAM_GET_MTU"},
    {42, "CTRL_DGRAM_SET_MTU"},
    {43, "CTRL_DGRAM_MTU_EXCEEDED"},
    {44, "CTRL_DGRAM_SET_PEER"},
    {45, "CTRL_DGRAM_SET_NEXT_TIMEOUT"},
    {46, "CTRL_DGRAM_GET_PEER"},
    {47, "CTRL_DGRAM_GET_FALLBACK_MTU"},
    {48, "CTRL_DGRAM_SET_DONT_FRAG"},
    {49, "CTRL_DGRAM_GET_MTU_OVERHEAD"},
    {100, "C_SET_CONNECT"},
    {101, "C_DO_STATE_MACHINE"},
    {102, "C_SET_NBIO"},
    {104, "C_SET_FD"},
    {105, "C_GET_FD"},
    {106, "C_SET_FILE_PTR"},
    {107, "C_GET_FILE_PTR"},
    {108, "C_SET_FILENAME"},
    {109, "C_SET_SSL"},
    {110, "C_GET_SSL"},
    {111, "C_SET_MD"},
    {112, "C_GET_MD"},
    {113, "C_GET_CIPHER_STATUS"},
    {114, "C_SET_BUF_MEM"},
    {115, "C_GET_BUF_MEM_PTR"},
    {116, "C_GET_BUFF_NUM_LINES"},
    {117, "C_SET_BUFF_SIZE"},
    {118, "C_SET_ACCEPT"},
    {119, "C_SSL_MODE"},
    {120, "C_GET_MD_CTX"},
    {122, "C_SET_BUFF_READ_DATA"},
    {123, "C_GET_CONNECT"},
    {124, "C_GET_ACCEPT"},
    {125, "C_SET_SSL_RENEGOTIATE_BYTES"},
    {126, "C_GET_SSL_NUM_RENEGOTIATES"},
    {127, "C_SET_SSL_RENEGOTIATE_TIMEOUT"},
    {128, "C_FILE_SEEK"},
    {129, "C_GET_CIPHER_CTX"},
    {130, "C_SET_BUF_MEM_EOF_RETURN"},
    {131, "C_SET_BIND_MODE"},
    {132, "C_GET_BIND_MODE"},
    {133, "C_FILE_TELL"},
    {134, "C_GET_SOCKS"},
    {135, "C_SET_SOCKS"},
    {136, "C_SET_WRITE_BUF_SIZE"},
    {137, "C_GET_WRITE_BUF_SIZE"},
    {138, "C_MAKE_BIO_PAIR"},
    {139, "C_DESTROY_BIO_PAIR"},
    {140, "C_GET_WRITE_GUARANTEE"},
    {141, "C_GET_READ_REQUEST"},
    {142, "C_SHUTDOWN_WR"},
    {143, "C_NREAD0"},
    {144, "C_NREAD"},
    {145, "C_NWRITE0"},
    {146, "C_NWRITE"},
    {147, "C_RESET_READ_REQUEST"},
    {148, "C_SET_MD_CTX"},
    {149, "C_SET_PREFIX"},
    {150, "C_GET_PREFIX"},
    {151, "C_SET_SUFFIX"},
    {152, "C_GET_SUFFIX"},
    {153, "C_SET_EX_ARG"},
    {154, "C_GET_EX_ARG"},
};

// A linear search, run only when debugging is on.
const char *ctrlName(int code)
{
    for (const CtrlName &entry : kCtrlNames)
        if (entry.code == code) return entry.name;
    return nullptr;
}

// The largest value a 16-bit UDP length can hold; it caps the configured datagram size.
constexpr long kMaxMtu = 65535;
/* BIO_FLAGS_READ | BIO_FLAGS_WRITE | BIO_FLAGS_IO_SPECIAL | BIO_FLAGS_SHOULD_RETRY */
constexpr int kRetryFlags = 15;

// Aborts on a BIO without data, that is before ins___DtlsBioCreate has attached it or after
// bioDestroy has detached it.
BioData *dataOf(BIO *bio)
{
    auto *data = (BioData *)BIO_get_data(bio);
    PB_ASSERT(data);
    return data;
}

// Each call makes exactly one datagram, so record boundaries survive. The whole count is reported
// as written and no retry is ever asked for.
int ins___DtlsBioWrite(BIO *bio, const char *buf, int count)
{
    PB_ASSERT(count >= 0);
    PB_ASSERT(buf || count == 0);
    BioData *data = dataOf(bio);
    pb::MonitorGuard guard(data->monitor);
    // A retry flag left by an earlier empty read would otherwise still be set after this write.
    BIO_clear_flags(bio, kRetryFlags);
    inUdpAddress *destination = data->fixedRemoteAddress ? data->fixedRemoteAddress : data->lastRemoteAddress;
    // Without a fixed address, a packet must have been read before the first write, as there is
    // nobody to send to until then.
    PB_ASSERT(destination);
    auto packet = pb::adopt(inUdpPacketCreateWithPayloadBytes(destination, buf, count));
    ins___DtlsIoSendWrite(data->io, packet.get());
    if (data->debug) trStreamTextFormatCstr(data->trace, "[ins___DtlsBioWrite()] %i", -1, (PB_INT)count);
    return count;
}

// Hands over at most one datagram per call and does not wait: with no packet it returns -1 and
// asks for a retry.
int ins___DtlsBioRead(BIO *bio, char *buf, int size)
{
    PB_ASSERT(size >= 0);
    PB_ASSERT(buf || size == 0);
    BioData *data = dataOf(bio);
    pb::MonitorGuard guard(data->monitor);
    auto packet = pb::adopt(ins___DtlsIoReceiveRead(data->io));
    BIO_clear_flags(bio, kRetryFlags);
    if (!packet) {
        if (data->debug) trStreamTextFormatCstr(data->trace, "[ins___DtlsBioRead()] %i/%i", -1, (PB_INT)-1, (PB_INT)size);
        // These flags make OpenSSL report that it wants to read; a bare -1 would pass for a failed
        // transport.
        BIO_set_flags(bio, BIO_FLAGS_READ | BIO_FLAGS_SHOULD_RETRY);
        return -1;
    }
    // Follows the sender of each packet, so without a fixed address the next write goes to whoever
    // was heard last.
    pb::replace(&data->lastRemoteAddress, inUdpPacketRemoteAddress(packet.get()));
    auto payload = pb::adopt(inUdpPacketPayload(packet.get()));
    // A datagram is not continued in the next read: a payload of 1500 bytes with a size of 1200
    // returns 1200, and the BIO keeps nothing of the other 300.
    const PB_INT n = std::min(pbBufferLength(payload.get()), (PB_INT)size);
    // With a size of 0 buf may be null, which memcpy must not be given.
    if (n) std::memcpy(buf, pbBufferBacking(payload.get()), (size_t)n);
    if (data->debug) trStreamTextFormatCstr(data->trace, "[ins___DtlsBioRead()] %i/%i", -1, n, (PB_INT)size);
    return (int)n;
}

// Writes the current peer as a socket address to parg and returns its length, or 0 when no address
// is known yet. No buffer size is passed in, so parg must have room for any address family in use.
long peer(BioData *data, long larg, void *parg)
{
    PB_ASSERT(larg == 0);
    PB_ASSERT(parg);
    pb::MonitorGuard guard(data->monitor);
    inUdpAddress *address = data->fixedRemoteAddress ? data->fixedRemoteAddress : data->lastRemoteAddress;
    if (!address) return 0;
    PB_INT length = 0;
    in___UdpAddressConvertToSockaddr(address, parg, &length);
    return (long)length;
}

// Takes no monitor itself; only the peer query touches the changing address, and peer locks for
// that.
long ins___DtlsBioCtrl(BIO *bio, int cmd, long larg, void *parg)
{
    BioData *data = dataOf(bio);
    if (data->debug) trStreamTextFormatCstr(data->trace, "[ins___DtlsBioCtrl()] %lc (%i)", -1, ctrlName(cmd), (PB_INT)cmd);
    BIO_clear_flags(bio, kRetryFlags);
    switch (cmd) {
    // Writes go straight to the io and nothing is held back here, so a flush has succeeded at
    // once.
    case BIO_CTRL_FLUSH:
        return 1;
    case BIO_CTRL_DGRAM_QUERY_MTU:
    case BIO_CTRL_DGRAM_GET_MTU:
    case BIO_CTRL_DGRAM_SET_MTU:
    case BIO_CTRL_DGRAM_GET_FALLBACK_MTU:
        // Setting the MTU changes nothing and gets the same answer as asking for it. A configured
        // 1400 is returned as it is, 100000 as 65535.
        return (long)std::min((long)insStackOptionsDtlsMaxDatagram(data->options), kMaxMtu);
    case BIO_CTRL_DGRAM_GET_PEER:
        return peer(data, larg, parg);
    // Zero tells OpenSSL that the request is not supported; the timeout controls end here too, so
    // this BIO keeps no timer.
    default:
        return 0;
    }
}

// Called by OpenSSL when the BIO is freed. The data is detached before it is released, and a BIO
// that never got any is accepted.
int bioDestroy(BIO *bio)
{
    auto *data = (BioData *)BIO_get_data(bio);
    BIO_set_data(bio, nullptr);
    BIO_set_init(bio, 0);
    if (!data) return 1;
    trStreamRelease(data->trace);
    pbMonitorRelease(data->monitor);
    insStackOptionsRelease(data->options);
    insDtlsIoRelease(data->io);
    pb::replace(&data->fixedRemoteAddress, nullptr);
    pb::replace(&data->lastRemoteAddress, nullptr);
    pbMemFree(data);
    return 1;
}

}  // namespace

extern "C" {

// Sets no create callback, so a new BIO carries no data until ins___DtlsBioCreate attaches it.
void ins___DtlsBioMethodStartup(void)
{
    ins___DtlsBioMethod = BIO_meth_new(BIO_get_new_index(), "in__DtlsBioMethod");
    PB_ASSERT(ins___DtlsBioMethod);
    PB_ASSERT(BIO_meth_set_write( ins___DtlsBioMethod, ins___DtlsBioWrite ));
    PB_ASSERT(BIO_meth_set_read( ins___DtlsBioMethod, ins___DtlsBioRead ));
    PB_ASSERT(BIO_meth_set_ctrl( ins___DtlsBioMethod, ins___DtlsBioCtrl ));
    PB_ASSERT(BIO_meth_set_destroy( ins___DtlsBioMethod, bioDestroy ));
}

// Only after the last BIO is freed, since each one points to this table.
void ins___DtlsBioMethodShutdown(void)
{
    BIO_meth_free(ins___DtlsBioMethod);
    ins___DtlsBioMethod = nullptr;
}

// Returns a BIO the caller owns. It takes its own references to the arguments, so the caller keeps
// those it has; fixedRemoteAddress may be null.
BIO *ins___DtlsBioCreate(insStackOptions *options, insDtlsIo *io, inUdpAddress *fixedRemoteAddress,
                         trStream *traceStream)
{
    PB_ASSERT(options);
    PB_ASSERT(io);
    PB_ASSERT(traceStream);
    BIO *bio = BIO_new(ins___DtlsBioMethod);
    PB_ASSERT(bio);
    auto *data = (BioData *)pbMemAlloc((PB_INT)sizeof(BioData));
    data->trace = trStreamRetain(traceStream);
    data->monitor = pbMonitorCreate();
    data->options = insStackOptionsRetain(options);
    data->debug = insStackOptionsDtlsDebug(options);
    data->io = insDtlsIoRetain(io);
    data->fixedRemoteAddress = fixedRemoteAddress ? inUdpAddressRetain(fixedRemoteAddress) : nullptr;
    data->lastRemoteAddress = nullptr;
    BIO_set_data(bio, data);
    // Marks the BIO ready, which OpenSSL requires before it reads or writes; the data is in place
    // by then.
    BIO_set_init(bio, 1);
    return bio;
}

}  // extern "C"
