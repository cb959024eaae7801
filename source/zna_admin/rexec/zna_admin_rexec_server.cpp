/* The remote execution server of one IPC session: channels by name, each operation under the
   server's monitor with a trace stream of its own. Payloads are codec values one after another;
   bytes after the last value read are ignored. A session runs at most 16 channels, since each
   holds a running function and a process. Start and Stop are answered once the monitor is left. */
#include "zna_admin/rexec/zna_admin_rexec_server_private.h"

#include "pb/base/pb_dict.h"
#include "pb/base/pb_monitor.h"
#include "pb/base/pb_store.h"
#include "pb/deprecated/pb_decoder.h"
#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_abort.h"
#include "tr/tr_stream.h"
#include "zna_admin/rexec/zna_admin_rexec_server_channel_private.h"

// Carries out the start, stop, read and write requests of one session against a dictionary of
// running channels keyed by name. Each request passes through operate into serve, which takes the
// monitor, opens a trace stream, decodes the channel name and then either creates a channel or
// looks one up. The outcome comes back as an Answer, which tells operate whether a response is
// still owed. The monitor guards the dictionary, and each payload is read front to back, so the
// name has to be decoded before the options or the data.
struct znaAdmin___RexecServer {
    pbObj obj;
    trStream *trs;
    pbMonitor *monitor;
    pbDict *channels;
};

namespace {

// Channels still in the dictionary are halted before it is dropped, so their waiting reads get
// answered and their processes end. A stopped channel has already left the dictionary, which
// matters because a channel asserts that it is halted only once.
void serverFree(pbObj *obj)
{
    auto *server = znaAdmin___RexecServerFrom(obj);
    if (server->channels) {
        for (PB_INT i = 0; i < pbDictLength(server->channels); i++)
            znaAdmin___RexecServerChannelHalt(
                znaAdmin___RexecServerChannelFrom(pb::adopt(pbDictValueAt(server->channels, i)).get()));
    }
    pb::replace(&server->channels, nullptr);
    pb::replace(&server->monitor, nullptr);
    pb::replace(&server->trs, nullptr);
}

}  // namespace

PB_TYPE_DEFINE(zna_admin, ZNA_ADMIN___REXEC_SERVER, znaAdmin___RexecServer, znaAdmin___RexecServer, serverFree,
               nullptr, nullptr);

namespace {

/* Trace anchors from the creating stream to the completing one, kind 1. */
constexpr PB_INT kLinkFlags = 9;

// The values index kTitles in serve, so both must keep the same order.
enum class Op { kStart, kStop, kRead, kWrite };

/* What the caller sends once the monitor is left; a read or a write is answered elsewhere. */
enum class Answer { kNone, kSuccess, kFailure };

Answer fail(trStream *trs, const char *text)
{
    trStreamSetNotable(trs);
    if (text) trStreamTextCstr(trs, text, -1);
    return Answer::kFailure;
}

// Runs under the monitor taken by serve, so the name check, the limit check and the insertion act
// as one step. Nothing is stored until the channel exists, so a failed start leaves the name free.
Answer start(znaAdmin___RexecServer *server, trStream *trs, pbDecoder *decoder, pbString *name)
{
    if (pbDictHasStringKey(server->channels, name)) return fail(trs, "Channel already in use.");
    PB_BOOL decoded = PB_FALSE;
    auto options = pb::adopt(znaAdmin___RexecServerDecodeOptions(decoder, &decoded));
    if (!options) return fail(trs, decoded ? "znaAdminRexecOptionsTryRestore(): false" : "pbDecoderTryDecodeStore(): false");
    // Checked before creation, because creating a channel already starts its function. With 15
    // channels running a start passes and makes 16; the next is refused until one is stopped.
    if (pbDictLength(server->channels) >= ZNA_ADMIN___REXEC_SERVER_MAX_CHANNELS)
        return fail(trs, "Channel limit reached.");
    auto channel = pb::adopt(
        znaAdmin___RexecServerChannelTryCreate(options.get(), pb::adopt(trAnchorCreate(trs, kLinkFlags)).get()));
    if (!channel) return fail(trs, "znaAdmin___RexecServerChannelTryCreate(): false");
    znaAdmin___RexecServerChannelTraceCompleteAnchor(channel.get(),
                                                     pb::adopt(trAnchorCreate(server->trs, kLinkFlags)).get());
    pbDictSetStringKey(&server->channels, name, znaAdmin___RexecServerChannelObj(channel.get()));
    return Answer::kSuccess;
}

Answer serve(znaAdmin___RexecServer *server, ipcServerRequest *req, Op op)
{
    static const char *const kTitles[] = {"znaAdmin___RexecServerStart()", "znaAdmin___RexecServerStop()",
                                          "znaAdmin___RexecServerRead()", "znaAdmin___RexecServerWrite()"};
    PB_ASSERT(server);
    PB_ASSERT(req);
    pb::MonitorGuard guard(server->monitor);
    auto trs = pb::adopt(trStreamCreateCstr(kTitles[(int)op], -1));
    trAnchorComplete(pb::adopt(trAnchorCreate(server->trs, kLinkFlags)).get(), trs.get());
    ipcServerRequestTraceCompleteAnchor(req, pb::adopt(trAnchorCreate(trs.get(), kLinkFlags)).get());
    auto decoder = pb::adopt(pbDecoderCreate(pb::adopt(ipcServerRequestPayload(req)).get()));
    auto name = pb::adopt(znaAdmin___RexecServerDecodeChannelName(decoder.get()));
    if (!name) return fail(trs.get(), "pbDecoderTryDecodeString(): false");
    trStreamTextFormatCstr(trs.get(), "channel: %s", -1, name.get());
    // Start branches off here because it needs the name to be absent, while the other three
    // operations need it to be present.
    if (op == Op::kStart) return start(server, trs.get(), decoder.get(), name.get());

    // This reference keeps the channel alive through the switch, even after a stop has deleted the
    // dictionary's entry.
    auto found = pb::adopt(pbDictStringKey(server->channels, name.get()));
    if (!found) return fail(trs.get(), "Channel not found.");
    auto *channel = znaAdmin___RexecServerChannelFrom(found.get());
    switch (op) {
    case Op::kStop:
        pbDictDelStringKey(&server->channels, name.get());
        znaAdmin___RexecServerChannelHalt(channel);
        return Answer::kSuccess;
    case Op::kRead:
        // A false return means the channel did not take the request, so the failure is answered by
        // operate. Once queued, the request belongs to the channel's process, and answering here
        // as well would respond twice.
        if (!znaAdmin___RexecServerChannelRead(channel, req)) return fail(trs.get(), "Read limit reached.");
        return Answer::kNone;
    case Op::kWrite: {
        auto buffer = pb::adopt(znaAdmin___RexecServerDecodeData(decoder.get()));
        if (!buffer) return fail(trs.get(), "pbDecoderTryDecodeBuffer(): false");
        znaAdmin___RexecServerChannelWrite(channel, req, buffer.get());
        return Answer::kNone;
    }
    case Op::kStart:
        break;
    }
    return Answer::kNone;
}

// Failures of a read or write that never reached the channel, such as an unknown name, are
// answered here too; kNone means that the channel answers.
void operate(znaAdmin___RexecServer *server, ipcServerRequest *req, Op op)
{
    const Answer answer = serve(server, req, op);
    if (answer != Answer::kNone) ipcServerRequestRespond(req, PB_BOOL_FROM(answer == Answer::kSuccess), nullptr);
}

}  // namespace

extern "C" {

// The anchor may be null, which leaves the server's stream unlinked until a later
// TraceCompleteAnchor call.
znaAdmin___RexecServer *znaAdmin___RexecServerCreate(trAnchor *anchor)
{
    auto *server = znaAdmin___RexecServerCreateObj();
    server->trs = trStreamCreateCstr("ZNA_ADMIN___REXEC_SERVER", -1);
    if (anchor) trAnchorComplete(anchor, server->trs);
    server->monitor = pbMonitorCreate();
    server->channels = pbDictCreate();
    return server;
}

void znaAdmin___RexecServerTraceCompleteAnchor(znaAdmin___RexecServer *server, trAnchor *anchor)
{
    PB_ASSERT(server);
    PB_ASSERT(anchor);
    trAnchorComplete(anchor, server->trs);
}

pbString *znaAdmin___RexecServerDecodeChannelName(pbDecoder *dec)
{
    PB_ASSERT(dec);
    pb::Ref<pbString> name;
    if (!pbDecoderTryDecodeString(dec, name.ptr())) return nullptr;
    return name.release();
}

// A null result has two causes, told apart by *decoded: false when the store itself did not
// decode, true when it did but gave no valid options. The start operation picks its trace text by
// this.
znaAdminRexecOptions *znaAdmin___RexecServerDecodeOptions(pbDecoder *dec, PB_BOOL *decoded)
{
    PB_ASSERT(dec);
    PB_ASSERT(decoded);
    pb::Ref<pbStore> store;
    *decoded = pbDecoderTryDecodeStore(dec, store.ptr());
    return *decoded ? znaAdminRexecOptionsTryRestore(store.get()) : nullptr;
}

pbBuffer *znaAdmin___RexecServerDecodeData(pbDecoder *dec)
{
    PB_ASSERT(dec);
    pb::Ref<pbBuffer> data;
    if (!pbDecoderTryDecodeBuffer(dec, data.ptr())) return nullptr;
    return data.release();
}

void znaAdmin___RexecServerStart(znaAdmin___RexecServer *server, ipcServerRequest *req)
{
    operate(server, req, Op::kStart);
}

void znaAdmin___RexecServerStop(znaAdmin___RexecServer *server, ipcServerRequest *req)
{
    operate(server, req, Op::kStop);
}

void znaAdmin___RexecServerRead(znaAdmin___RexecServer *server, ipcServerRequest *req)
{
    operate(server, req, Op::kRead);
}

void znaAdmin___RexecServerWrite(znaAdmin___RexecServer *server, ipcServerRequest *req)
{
    operate(server, req, Op::kWrite);
}

}  // extern "C"
