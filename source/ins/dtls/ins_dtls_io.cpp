/* The DTLS io: two bounded datagram queues, each with its monitor and its alert. */
#include "ins/dtls/ins_dtls_io.h"
#include "ins/dtls/ins_dtls_io_private.h"

#include "pb/base/pb_alert.h"
#include "pb/base/pb_monitor.h"
#include "pb/base/pb_vector.h"
#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_abort.h"

namespace {

/* One direction: the alert is set exactly while the queue holds a datagram. */
struct Queue {
    // Held while packets is tested or changed and while the alert is switched. Without it a write
    // could slip in between a reader finding the queue empty and clearing the alert, and leave a
    // datagram queued with the alert unset.
    pbMonitor *monitor;
    pbVector *packets;
    pbAlert *alert;
};

void queueInit(Queue *queue)
{
    queue->monitor = pbMonitorCreate();
    queue->packets = pbVectorCreate();
    queue->alert = pbAlertCreate();
}

void queueFree(Queue *queue)
{
    pb::replace(&queue->monitor, nullptr);
    pb::replace(&queue->packets, nullptr);
    pb::replace(&queue->alert, nullptr);
}

void queueWrite(Queue *queue, inUdpPacket *packet)
{
    PB_ASSERT(packet);
    pb::MonitorGuard guard(queue->monitor);
    // Tested before the append: with 255 queued the packet becomes the 256th, with 256 it is
    // dropped. The early return can leave the alert alone, since a full queue already has it set.
    if (pbVectorLength(queue->packets) >= INS___DTLS_IO_QUEUE_LIMIT) return;
    pbVectorAppendObj(&queue->packets, inUdpPacketObj(packet));
    pbAlertSet(queue->alert);
}

// Takes from the front, so datagrams leave in the order they were written. An empty queue gives
// null; otherwise the caller owns the reference returned.
inUdpPacket *queueRead(Queue *queue)
{
    pb::MonitorGuard guard(queue->monitor);
    if (!pbVectorLength(queue->packets)) return nullptr;
    inUdpPacket *packet = inUdpPacketFrom(pbVectorUnshift(&queue->packets));
    // Cleared only with the last datagram: with two queued, the first read leaves the alert set
    // and the second unsets it.
    if (!pbVectorLength(queue->packets)) pbAlertUnset(queue->alert);
    return packet;
}

// A snapshot: another reader may drain the queue once the monitor is released, so a reader must
// still expect null from queueRead.
PB_BOOL queueReadable(Queue *queue)
{
    pb::MonitorGuard guard(queue->monitor);
    return PB_BOOL_FROM(pbVectorLength(queue->packets));
}

}  // namespace

struct insDtlsIo {
    pbObj obj;
    Queue receive;
    Queue send;
};

namespace {

void ioFree(pbObj *obj)
{
    auto *io = (insDtlsIo *)obj;
    queueFree(&io->receive);
    queueFree(&io->send);
}

Queue *receiveOf(insDtlsIo *io)
{
    PB_ASSERT(io);
    return &io->receive;
}

Queue *sendOf(insDtlsIo *io)
{
    PB_ASSERT(io);
    return &io->send;
}

}  // namespace

PB_TYPE_DEFINE(ins, INS_DTLS_IO, insDtlsIo, insDtlsIo, ioFree, nullptr, nullptr);

extern "C" {

insDtlsIo *insDtlsIoCreate(void)
{
    insDtlsIo *io = insDtlsIoCreateObj();
    queueInit(&io->receive);
    queueInit(&io->send);
    return io;
}

void insDtlsIoReceiveWrite(insDtlsIo *io, inUdpPacket *packet) { queueWrite(receiveOf(io), packet); }

inUdpPacket *ins___DtlsIoReceiveRead(insDtlsIo *io) { return queueRead(receiveOf(io)); }

PB_BOOL ins___DtlsIoReceiveReadable(insDtlsIo *io) { return queueReadable(receiveOf(io)); }

void ins___DtlsIoReceiveReadAddAlertable(insDtlsIo *io, pbAlertable *alertable)
{
    // No monitor is needed to fetch the alert: the pointer is set at creation and stays the same
    // until ioFree.
    pbAlertAddAlertable(receiveOf(io)->alert, alertable);
}

void ins___DtlsIoReceiveReadDelAlertable(insDtlsIo *io, pbAlertable *alertable)
{
    pbAlertDelAlertable(receiveOf(io)->alert, alertable);
}

void ins___DtlsIoSendWrite(insDtlsIo *io, inUdpPacket *packet) { queueWrite(sendOf(io), packet); }

inUdpPacket *insDtlsIoSendRead(insDtlsIo *io) { return queueRead(sendOf(io)); }

PB_BOOL insDtlsIoSendReadable(insDtlsIo *io) { return queueReadable(sendOf(io)); }

void insDtlsIoSendReadAddAlertable(insDtlsIo *io, pbAlertable *alertable)
{
    pbAlertAddAlertable(sendOf(io)->alert, alertable);
}

void insDtlsIoSendReadDelAlertable(insDtlsIo *io, pbAlertable *alertable)
{
    pbAlertDelAlertable(sendOf(io)->alert, alertable);
}

}  // extern "C"
