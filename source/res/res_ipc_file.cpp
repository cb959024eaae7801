/* The file operations as IPC functions: one table of rows (name, request values, operation,
   answer values) over one decoding step, and the byte streams a session opens, kept in its keys
   under (stream token, identifier). */
#include <algorithm>
#include <array>
#include <utility>
#include <vector>

#include "ipc/server/ipc_function_rows_internal.h"
#include "ipc/server/ipc_server_options.h"
#include "ipc/server/ipc_server_request_internal.h"
#include "ipc/server/ipc_server_session.h"
#include "pb/base/pb_boxed_int.h"
#include "pb/base/pb_boxed_unique.h"
#include "pb/base/pb_store.h"
#include "pb/base/pb_time.h"
#include "pb/base/pb_vector.h"
#include "pb/deprecated/pb_decoder.h"
#include "pb/deprecated/pb_encoder.h"
#include "pb/io/pb_byte_sink.h"
#include "pb/io/pb_byte_source.h"
#include "pb/runtime/pb_ref.h"
#include "pb/runtime/pb_sort.h"
#include "pb/sys/pb_abort.h"
#include "res/res_file.h"
#include "res/res_ipc_file_private.h"
#include "res/res_private.h"

namespace {

/* The values of a payload, in order; a row's list ends at the first kEnd. */
enum Kind : uint8_t {
    kEnd,
    kName,  /* a String holding a name's text form */
    kString,
    kBuffer,
    kBool,
    kCount, /* an Int of 0 or more */
    kInt,
    kOptionalBuffer,
    kOptionalString,
    kOptionalStore,
};

constexpr int kMaxValues = 3;

/* Value i of a payload: objects (names as resName) in objs[i], Bool and Int in ints[i]. */
struct Values {
    pb::Ref<pbObj> objs[kMaxValues];
    PB_INT ints[kMaxValues] = {};
};

/* What an answer frame adds to the content of a whole-file read or a stream read: the frame's
   head (9), the type byte, the request number (9), the payload's and the content's lengths (9
   each), the optional flag and the two Bool before a stream's bytes, rounded up. Content is kept
   this much below the session's largest frame, so that its answer is a frame the client takes. */
constexpr PB_INT kAnswerHead = 64;

/* Open streams a session may hold at once: each holds a descriptor until it is closed. */
constexpr PB_INT kMaxStreams = 16;

/* The first block of a stream read; later ones double what was read. */
constexpr PB_INT kFirstPiece = 64 * 1024;

struct Call {
    ipcServerRequest *request;
    pbBoxedUnique *token;
};

/* Performs the operation; false leaves the request unanswered (stream misuse). */
using Operation = bool (*)(const Call &call, const Values &in, Values &out);

struct Row {
    const char *name;
    Kind request[kMaxValues];
    Operation operation;
    Kind answer[kMaxValues];
};

resName *nameAt(const Values &v, int i) { return resNameFrom(v.objs[i].get()); }
pbString *stringAt(const Values &v, int i) { return pbStringFrom(v.objs[i].get()); }
pbBuffer *bufferAt(const Values &v, int i) { return pbBufferFrom(v.objs[i].get()); }

/* The largest content an answer of the request's session may carry; -1 without a limit. */
PB_INT readLimit(ipcServerRequest *request)
{
    auto session = pb::adopt(ipcServerRequestSession(request));
    auto options = pb::adopt(ipcServerSessionOptions(session.get()));
    const PB_INT maxFrameSize = ipcServerOptionsMaxFrameSize(options.get());
    return maxFrameSize < 0 ? -1 : std::max<PB_INT>(0, maxFrameSize - kAnswerHead);
}

bool fileRead(const Call &call, const Values &in, Values &out)
{
    out.objs[0] = pb::adopt((pbObj *)resFileReadBuffer(nameAt(in, 0), readLimit(call.request)));
    return true;
}

bool fileWrite(const Call &, const Values &in, Values &out)
{
    out.ints[0] = resFileWriteBuffer(nameAt(in, 0), bufferAt(in, 1));
    return true;
}

bool fileExists(const Call &, const Values &in, Values &out)
{
    out.ints[0] = resFileExists(nameAt(in, 0));
    return true;
}

bool fileDelete(const Call &, const Values &in, Values &out)
{
    out.ints[0] = resFileDelete(nameAt(in, 0));
    return true;
}

bool fileRename(const Call &, const Values &in, Values &out)
{
    out.ints[0] = resFileRename(nameAt(in, 0), nameAt(in, 1));
    return true;
}

bool fileSize(const Call &, const Values &in, Values &out)
{
    out.ints[0] = resFileSize(nameAt(in, 0));
    return true;
}

bool fileModificationTime(const Call &, const Values &in, Values &out)
{
    auto time = pb::adopt(resFileModificationTime(nameAt(in, 0)));
    if (time) out.objs[0] = pb::adopt((pbObj *)pbTimeToString(time.get()));
    return true;
}

bool fileIsDirectory(const Call &, const Values &in, Values &out)
{
    out.ints[0] = resFileIsDirectory(nameAt(in, 0));
    return true;
}

bool fileCreateDirectory(const Call &, const Values &in, Values &out)
{
    out.ints[0] = resFileCreateDirectory(nameAt(in, 0));
    return true;
}

bool fileDeleteDirectory(const Call &, const Values &in, Values &out)
{
    out.ints[0] = resFileDeleteDirectory(nameAt(in, 0), in.ints[1] ? PB_TRUE : PB_FALSE);
    return true;
}

bool fileListDirectory(const Call &, const Values &in, Values &out)
{
    auto dir = pb::adopt(resFileListDirectory(nameAt(in, 0)));
    if (dir) out.objs[0] = pb::adopt((pbObj *)resDirectoryStore(dir.get()));
    return true;
}

/* The session's streams: each under (token, identifier), their number under the token alone. */
class Streams {
public:
    Streams(const Call &call, pbString *identifier)
        : session_(pb::adopt(ipcServerRequestSession(call.request))), token_(call.token)
    {
        key_ = pb::adopt(pbVectorCreate());
        pbVectorAppendObj(key_.ptr(), pbBoxedUniqueObj(token_));
        pbVectorAppendString(key_.ptr(), identifier);
    }

    pb::Ref<pbObj> stream() const { return pb::adopt(ipcServerSessionKey(session_.get(), key_.obj())); }
    pb::Ref<pbByteSource> source() const
    {
        auto s = stream();
        return s && pbObjSort(s.get()) == pbByteSourceSort() ? pb::retain(pbByteSourceFrom(s.get())) : nullptr;
    }
    pb::Ref<pbByteSink> sink() const
    {
        auto s = stream();
        return s && pbObjSort(s.get()) == pbByteSinkSort() ? pb::retain(pbByteSinkFrom(s.get())) : nullptr;
    }

    PB_INT open() const
    {
        auto count = pb::adopt(ipcServerSessionKey(session_.get(), pbBoxedUniqueObj(token_)));
        return count ? pbBoxedIntValue(pbBoxedIntFrom(count.get())) : 0;
    }
    void add(pbObj *stream)
    {
        setOpen(open() + 1);
        ipcServerSessionSetKey(session_.get(), key_.obj(), stream);
    }
    void remove()
    {
        ipcServerSessionDelKey(session_.get(), key_.obj());
        setOpen(open() - 1);
    }

private:
    void setOpen(PB_INT count)
    {
        auto boxed = pb::adopt(pbBoxedIntCreate(count));
        ipcServerSessionSetKey(session_.get(), pbBoxedUniqueObj(token_), pbBoxedIntObj(boxed.get()));
    }

    pb::Ref<ipcServerSession> session_;
    pbBoxedUnique *token_;
    pb::Ref<pbVector> key_;
};

/* An identifier in use is not answered; past the session's streams the open answers false. */
template <bool kWrite>
bool streamOpen(const Call &call, const Values &in, Values &out)
{
    Streams streams(call, stringAt(in, 0));
    if (streams.stream()) return false;
    pb::Ref<pbObj> stream;
    if (streams.open() < kMaxStreams) {
        stream = kWrite ? pb::adopt((pbObj *)resFileOpenByteSink(nameAt(in, 1)))
                        : pb::adopt((pbObj *)resFileOpenByteSource(nameAt(in, 1)));
    }
    if (stream) streams.add(stream.get());
    out.ints[0] = stream ? PB_TRUE : PB_FALSE;
    return true;
}

/* Up to maxBytes, until the source ends or fails, as pbByteSourceRead reads them, but into a
   block that doubles: a buffer grown by the source's 1 KiB pieces is copied whole at each piece
   below 1 MiB, seconds for a 1 MiB read under the sanitizers. */
pb::Ref<pbBuffer> readUpTo(pbByteSource *source, PB_INT maxBytes)
{
    std::vector<uint8_t> bytes;
    PB_INT total = 0;
    while (total < maxBytes && !pbByteSourceEnd(source)) {
        const PB_INT want = std::min(maxBytes - total, std::max<PB_INT>(total, kFirstPiece));
        bytes.resize((size_t)(total + want));
        total += pbByteSourceReadBytes(source, bytes.data() + total, want);
    }
    return pb::adopt(pbBufferCreateFromBytesCopy(bytes.data(), total));
}

/* maxBytes past what an answer carries reads that much; the end flag stays the source's, so the
   client reads on for the rest. */
bool streamRead(const Call &call, const Values &in, Values &out)
{
    auto source = Streams(call, stringAt(in, 0)).source();
    if (!source) return false;
    const PB_INT limit = readLimit(call.request);
    auto bytes = readUpTo(source.get(), limit < 0 ? in.ints[1] : std::min(in.ints[1], limit));
    out.ints[0] = pbByteSourceEnd(source.get());
    out.ints[1] = pbByteSourceError(source.get());
    out.objs[2] = pb::adopt((pbObj *)bytes.release());
    return true;
}

/* The error flag, answered twice. */
bool streamWrite(const Call &call, const Values &in, Values &out)
{
    auto sink = Streams(call, stringAt(in, 0)).sink();
    if (!sink) return false;
    pbByteSinkWrite(sink.get(), bufferAt(in, 1));
    out.ints[0] = out.ints[1] = pbByteSinkError(sink.get());
    return true;
}

bool streamClose(const Call &call, const Values &in, Values &out)
{
    Streams streams(call, stringAt(in, 0));
    auto stream = streams.stream();
    if (!stream) return false;
    if (pbObjSort(stream.get()) == pbByteSourceSort()) {
        out.ints[0] = pbByteSourceError(pbByteSourceFrom(stream.get()));
    } else {
        pbByteSink *sink = pbByteSinkFrom(stream.get());
        pbByteSinkFlush(sink);
        out.ints[0] = pbByteSinkError(sink);
    }
    streams.remove();
    return true;
}

constexpr Row kRows[] = {
    {"resFileRead", {kName}, fileRead, {kOptionalBuffer}},
    {"resFileWrite", {kName, kBuffer}, fileWrite, {kBool}},
    {"resFileExists", {kName}, fileExists, {kBool}},
    {"resFileDelete", {kName}, fileDelete, {kBool}},
    {"resFileRename", {kName, kName}, fileRename, {kBool}},
    {"resFileSize", {kName}, fileSize, {kInt}},
    {"resFileModificationTime", {kName}, fileModificationTime, {kOptionalString}},
    {"resFileIsDirectory", {kName}, fileIsDirectory, {kBool}},
    {"resFileCreateDirectory", {kName}, fileCreateDirectory, {kBool}},
    {"resFileDeleteDirectory", {kName, kBool}, fileDeleteDirectory, {kBool}},
    {"resFileListDirectory", {kName}, fileListDirectory, {kOptionalStore}},
    {"resFileStreamOpenRead", {kString, kName}, streamOpen<false>, {kBool}},
    {"resFileStreamOpenWrite", {kString, kName}, streamOpen<true>, {kBool}},
    {"resFileStreamRead", {kString, kCount}, streamRead, {kBool, kBool, kBuffer}},
    {"resFileStreamWrite", {kString, kBuffer}, streamWrite, {kBool, kBool}},
    {"resFileStreamClose", {kString}, streamClose, {kBool}},
};

constexpr PB_INT kRowCount = sizeof kRows / sizeof kRows[0];

/* The payload's values by the kinds, every byte of it; false when a value is missing or
   malformed, a name's text is no name, a count is negative or bytes are left over. */
bool decode(const Kind (&kinds)[kMaxValues], pbBuffer *payload, Values &v)
{
    auto dec = pb::adopt(pbDecoderCreate(payload));
    for (int i = 0; i < kMaxValues && kinds[i] != kEnd; i++) {
        switch (kinds[i]) {
        case kName: {
            pb::Ref<pbString> text;
            if (!pbDecoderTryDecodeString(dec.get(), text.ptr())) return false;
            v.objs[i] = pb::adopt((pbObj *)resNameTryDecode(text.get()));
            if (!v.objs[i]) return false;
            break;
        }
        case kString: {
            pb::Ref<pbString> text;
            if (!pbDecoderTryDecodeString(dec.get(), text.ptr())) return false;
            v.objs[i] = pb::adopt((pbObj *)text.release());
            break;
        }
        case kBuffer: {
            pb::Ref<pbBuffer> bytes;
            if (!pbDecoderTryDecodeBuffer(dec.get(), bytes.ptr())) return false;
            v.objs[i] = pb::adopt((pbObj *)bytes.release());
            break;
        }
        case kBool: {
            PB_BOOL flag = PB_FALSE;
            if (!pbDecoderTryDecodeBool(dec.get(), &flag)) return false;
            v.ints[i] = flag;
            break;
        }
        case kCount:
            if (!pbDecoderTryDecodeInt(dec.get(), &v.ints[i]) || v.ints[i] < 0) return false;
            break;
        default:
            PB_UNREACHABLE();
        }
    }
    return pbDecoderRemaining(dec.get()) == 0;
}

pb::Ref<pbBuffer> encode(const Kind (&kinds)[kMaxValues], const Values &v)
{
    auto enc = pb::adopt(pbEncoderCreate());
    for (int i = 0; i < kMaxValues && kinds[i] != kEnd; i++) {
        switch (kinds[i]) {
        case kName:
            pbEncoderEncodeString(enc.get(), pb::adopt(resNameEncode(nameAt(v, i))).get());
            break;
        case kString: pbEncoderEncodeString(enc.get(), stringAt(v, i)); break;
        case kBuffer: pbEncoderEncodeBuffer(enc.get(), bufferAt(v, i)); break;
        case kBool: pbEncoderEncodeBool(enc.get(), v.ints[i] ? PB_TRUE : PB_FALSE); break;
        case kCount:
        case kInt: pbEncoderEncodeInt(enc.get(), v.ints[i]); break;
        case kOptionalBuffer: pbEncoderEncodeOptionalBuffer(enc.get(), bufferAt(v, i)); break;
        case kOptionalString: pbEncoderEncodeOptionalString(enc.get(), stringAt(v, i)); break;
        case kOptionalStore: pbEncoderEncodeOptionalStore(enc.get(), pbStoreFrom(v.objs[i].get())); break;
        case kEnd: break;
        }
    }
    return pb::adopt(pbEncoderBuffer(enc.get()));
}

/* Malformed requests and stream misuse are released unanswered, which the server answers with an
   error; a failed operation answers success with its failure value. The payload comes raw, read by
   the row's values; the closure is the module's stream token. */
template <size_t I>
void invoke(pbObj *closure, ipcServerRequest *request, const ipc___FunctionPayload *values)
{
    const Row &row = kRows[I];
    Values in;
    if (!decode(row.request, values->raw, in)) return;
    Values out;
    if (!row.operation(Call{request, pbBoxedUniqueFrom(closure)}, in, out)) return;
    ipc___ServerRequestRespond(request, PB_TRUE, encode(row.answer, out).get(), PB_TRUE);
}

template <size_t... I>
constexpr std::array<ipc___FunctionRow, sizeof...(I)> functionRows(std::index_sequence<I...>)
{
    return {{{kRows[I].name, IPC___FUNCTION_PAYLOAD_RAW, invoke<I>}...}};
}

constexpr auto kFunctionRows = functionRows(std::make_index_sequence<kRowCount>());

pbBoxedUnique *streamToken = nullptr;
ipc___FunctionRows *functions = nullptr;

}  // namespace

extern "C" {

void res___IpcFileStartup(void)
{
    streamToken = pbBoxedUniqueCreate();
    functions = ipc___FunctionRowsCreate(kFunctionRows.data(), kRowCount, pbBoxedUniqueObj(streamToken));
}

void res___IpcFileShutdown(void)
{
    pb::replace(&functions, nullptr);
    pb::replace(&streamToken, nullptr);
}

PB_INT res___IpcFileFunctionCount(void) { return kRowCount; }

pbBuffer *res___IpcFileDecodeRequest(PB_INT function, pbBuffer *payload)
{
    PB_ASSERT(function >= 0 && function < kRowCount);
    PB_ASSERT(payload);
    Values v;
    if (!decode(kRows[function].request, payload, v)) return nullptr;
    return encode(kRows[function].request, v).release();
}

}  // extern "C"
