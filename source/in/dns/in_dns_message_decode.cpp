/* The DNS wire decoder. One name table per message maps the offset of every label, end label and
   final pointer of the names read so far to the rest of that name; the cursor only moves forward,
   so the table grows in offset order and a pointer is one binary search. A name's wire form,
   pointer targets included, is held to 255 octets, which bounds every name's text and with it the
   table's memory by the length of the message. */
#include "in/dns/in_dns_message_decode.h"
#include "in/dns/in_dns_resource_record_private.h"

#include <algorithm>
#include <vector>

#include "in/dns/in_dns_idna.h"
#include "pb/charset/pb_charset.h"
#include "pb/charset/pb_charset_flags.h"
#include "pb/deprecated/pb_decoder.h"
#include "pb/runtime/pb_ref.h"

namespace {

constexpr PB_INT kNameWireMax = 255;
constexpr PB_INT kTtlMax = 2147483647;
constexpr PB_INT kWireClassIn = 1;
enum Type : PB_INT {
    kTypeA = 1, kTypeNs = 2, kTypeCname = 5, kTypeSoa = 6, kTypePtr = 12, kTypeMx = 15, kTypeTxt = 16, kTypeAaaa = 28, kTypeSrv = 33
};

/* The rest of a name: text[start..], and its wire length (the end label included). */
struct Rest {
    pb::Ref<pbString> text;
    PB_INT start = 0;
    PB_INT wire = 1;
};

struct Entry {
    PB_INT offset;
    Rest rest;
};

struct Reader {
    pb::Ref<pbDecoder> dec;
    std::vector<Entry> table;
};

bool readUint(Reader &r, int bytes, PB_INT *value)
{
    uint8_t b[4];
    if (!pbDecoderTryReadBytes(r.dec.get(), b, bytes)) return false;
    PB_INT v = 0;
    for (int i = 0; i < bytes; i++) v = v << 8 | b[i];
    *value = v;
    return true;
}

const Rest *lookup(const Reader &r, PB_INT offset)
{
    auto it = std::lower_bound(r.table.begin(), r.table.end(), offset,
                               [](const Entry &e, PB_INT o) { return e.offset < o; });
    return it != r.table.end() && it->offset == offset ? &it->rest : nullptr;
}

/* The text of a rest as a string of its own, or null when it is empty. */
pbString *restText(const Rest &rest)
{
    if (!rest.text) return nullptr;
    const PB_INT length = pbStringLength(rest.text.get());
    if (rest.start >= length) return nullptr;
    return rest.start ? pbStringCreateFromTrailing(rest.text.get(), length - rest.start) : pbStringRetain(rest.text.get());
}

/* One plain label of length bytes: valid UTF-8 that passes the label check, in Unicode form. */
pbString *readLabel(Reader &r, PB_INT length)
{
    uint8_t bytes[63];
    if (!pbDecoderTryReadBytes(r.dec.get(), bytes, length)) return nullptr;
    auto buffer = pb::adopt(pbBufferCreateFromBytesCopy(bytes, length));
    auto label = pb::adopt(pbCharsetTryConvertBufferToStringWithFlags(PB_CHARSET_UTF_8, buffer.get(),
                                                                       PB_CHARSET_FLAG_ABORT_ON_INVALID_CHARACTER));
    if (!label || !inDnsIdnaLabelOk(label.get())) return nullptr;
    return inDnsIdnaLabelToUnicode(label.get());
}

struct Label {
    PB_INT offset;
    PB_INT wire;
    pb::Ref<pbString> text;
};

/* A name at the cursor: true and the name, null for the root; false when it does not decode. Its
   offsets go into the table once it is whole, so it cannot point into itself. */
bool readName(Reader &r, pb::Ref<pbString> *name)
{
    std::vector<Label> labels;
    PB_INT wire = 0, tailOffset = 0;
    Rest tail;
    for (;;) {
        tailOffset = pbDecoderOffset(r.dec.get());
        PB_INT head;
        if (!readUint(r, 1, &head)) return false;
        if (head == 0) break;
        if ((head & 0xC0) == 0xC0) {
            PB_INT low;
            if (!readUint(r, 1, &low)) return false;
            const Rest *target = lookup(r, (head & 0x3F) << 8 | low);
            if (!target) return false;
            tail = *target;
            break;
        }
        if (head & 0xC0) return false;
        // Room must stay for at least the end label.
        wire += head + 1;
        if (wire + 1 > kNameWireMax) return false;
        auto text = pb::adopt(readLabel(r, head));
        if (!text) return false;
        labels.push_back({tailOffset, head + 1, std::move(text)});
    }
    if (wire + tail.wire > kNameWireMax) return false;

    auto rest = pb::adopt(restText(tail));
    auto full = pb::adopt(pbStringCreate());
    std::vector<PB_INT> starts;
    for (const Label &label : labels) {
        if (!starts.empty()) pbStringAppendChar(full.ptr(), '.');
        starts.push_back(pbStringLength(full.get()));
        pbStringAppend(full.ptr(), label.text.get());
    }
    if (rest) {
        if (!labels.empty()) pbStringAppendChar(full.ptr(), '.');
        pbStringAppend(full.ptr(), rest.get());
    }
    if (pbStringLength(full.get()) && !inDnsIdnaDomainNameOk(full.get())) return false;

    PB_INT restWire = wire + tail.wire;
    for (size_t i = 0; i < labels.size(); i++) {
        r.table.push_back({labels[i].offset, {full, starts[i], restWire}});
        restWire -= labels[i].wire;
    }
    r.table.push_back({tailOffset, tail});
    *name = pbStringLength(full.get()) ? std::move(full) : nullptr;
    return true;
}

/* A name that must not be the root. */
bool readHostName(Reader &r, pb::Ref<pbString> *name) { return readName(r, name) && *name; }

bool readTxt(Reader &r, PB_INT end, inDnsResourceRecord **record, PB_INT cls)
{
    auto txt = pb::adopt(inDnsDataTxtCreate());
    while (pbDecoderOffset(r.dec.get()) < end) {
        PB_INT length;
        if (!readUint(r, 1, &length) || pbDecoderOffset(r.dec.get()) + length > end) return false;
        auto buffer = pb::adopt(pbBufferCreate());
        if (!pbDecoderTryRead(r.dec.get(), buffer.ptr(), length)) return false;
        inDnsDataTxtAppendBuffer(txt.ptr(), buffer.get());
    }
    inDnsResourceRecordSetTxt(record, cls, txt.get());
    return true;
}

bool readSoa(Reader &r, inDnsResourceRecord **record, PB_INT cls)
{
    pb::Ref<pbString> mname, rname;
    if (!readHostName(r, &mname) || !readHostName(r, &rname)) return false;
    PB_INT serial, times[4];
    if (pbDecoderRemaining(r.dec.get()) < 20 || !readUint(r, 4, &serial)) return false;
    for (PB_INT &time : times)
        if (!readUint(r, 4, &time) || time > kTtlMax) return false;
    if (serial > kTtlMax) serial -= (PB_INT)1 << 32;
    auto soa = pb::adopt(inDnsDataSoaCreate(mname.get(), rname.get(), serial, times[0], times[1], times[2], times[3]));
    inDnsResourceRecordSetSoa(record, cls, soa.get());
    return true;
}

/* The RDATA of a record by its type; other types carry no data and are skipped. */
bool readData(Reader &r, PB_INT type, PB_INT cls, PB_INT length, inDnsResourceRecord **record)
{
    const PB_INT end = pbDecoderOffset(r.dec.get()) + length;
    pb::Ref<pbString> name;
    switch (type) {
    case kTypeA:
    case kTypeAaaa: {
        const PB_INT size = type == kTypeA ? 4 : 16;
        uint8_t bytes[16];
        if (length != size || cls != kWireClassIn || !pbDecoderTryReadBytes(r.dec.get(), bytes, size)) return false;
        auto address = pb::adopt(type == kTypeA ? inAddressCreateV4(bytes) : inAddressCreateV6(bytes));
        (type == kTypeA ? inDnsResourceRecordSetInA : inDnsResourceRecordSetInAaaa)(record, address.get());
        break;
    }
    case kTypeCname:
    case kTypeNs:
    case kTypePtr:
        if (!readHostName(r, &name)) return false;
        (type == kTypeCname ? inDnsResourceRecordSetCname : type == kTypeNs ? inDnsResourceRecordSetNs
                                                                    : inDnsResourceRecordSetPtr)(record, cls, name.get());
        break;
    case kTypeMx: {
        PB_INT preference;
        if (length < 2 || !readUint(r, 2, &preference) || !readHostName(r, &name)) return false;
        auto mx = pb::adopt(inDnsDataMxCreate(preference, name.get()));
        inDnsResourceRecordSetMx(record, cls, mx.get());
        break;
    }
    case kTypeSoa:
        if (!readSoa(r, record, cls)) return false;
        break;
    case kTypeTxt:
        if (!readTxt(r, end, record, cls)) return false;
        break;
    case kTypeSrv: {
        PB_INT priority, weight, port;
        if (cls != kWireClassIn || length < 6 || !readUint(r, 2, &priority) || !readUint(r, 2, &weight) ||
            !readUint(r, 2, &port) || !readName(r, &name))
            return false;
        auto srv = pb::adopt(inDnsDataInSrvCreate(priority, weight, port, name.get()));
        inDnsResourceRecordSetInSrv(record, srv.get());
        break;
    }
    default:
        if (!pbDecoderTrySkip(r.dec.get(), length)) return false;
    }
    return pbDecoderOffset(r.dec.get()) == end;
}

inDnsResourceRecord *readRecord(Reader &r)
{
    pb::Ref<pbString> name;
    PB_INT type, cls, ttl, length;
    if (!readName(r, &name) || pbDecoderRemaining(r.dec.get()) < 10) return nullptr;
    if (!readUint(r, 2, &type) || !readUint(r, 2, &cls) || !readUint(r, 4, &ttl) || !readUint(r, 2, &length))
        return nullptr;
    // A TTL with the top bit set reads as 0.
    if (ttl > kTtlMax) ttl = 0;
    if (pbDecoderRemaining(r.dec.get()) < length) return nullptr;
    auto record = pb::adopt(in___DnsResourceRecordCreate(name.get(), type, cls, ttl));
    return readData(r, type, cls, length, record.ptr()) ? record.release() : nullptr;
}

inDnsQuestionRecord *readQuestion(Reader &r)
{
    pb::Ref<pbString> name;
    PB_INT type, cls;
    if (!readName(r, &name) || !readUint(r, 2, &type) || !readUint(r, 2, &cls)) return nullptr;
    return inDnsQuestionRecordCreate(name.get(), type, cls);
}

/* count records into a new section; the section grows as they are read. */
pbVector *readSection(Reader &r, PB_INT count, bool questions)
{
    auto section = pb::adopt(pbVectorCreate());
    for (PB_INT i = 0; i < count; i++) {
        auto item = pb::adopt(questions ? inDnsQuestionRecordObj(readQuestion(r)) : inDnsResourceRecordObj(readRecord(r)));
        if (!item) return nullptr;
        pbVectorAppendObj(section.ptr(), item.get());
    }
    return section.release();
}

}  // namespace

extern "C" inDnsMessage *inDnsMessageTryDecode(pbBuffer *buf)
{
    PB_ASSERT(buf);
    Reader r{pb::adopt(pbDecoderCreate(buf)), {}};
    PB_INT header[6];
    for (PB_INT &field : header)
        if (!readUint(r, 2, &field)) return nullptr;
    auto msg = pb::adopt(inDnsMessageCreate());
    const PB_INT flags = header[1];
    inDnsMessageSetId(msg.ptr(), header[0]);
    inDnsMessageSetQuery(msg.ptr(), PB_BOOL_FROM(!(flags & 0x8000)));
    inDnsMessageSetOperation(msg.ptr(), flags >> 11 & 0xF);
    inDnsMessageSetAuthoritativeAnswer(msg.ptr(), PB_BOOL_FROM(flags & 0x400));
    inDnsMessageSetTruncation(msg.ptr(), PB_BOOL_FROM(flags & 0x200));
    inDnsMessageSetRecursionDesired(msg.ptr(), PB_BOOL_FROM(flags & 0x100));
    inDnsMessageSetRecursionAvailable(msg.ptr(), PB_BOOL_FROM(flags & 0x80));
    inDnsMessageSetResponse(msg.ptr(), flags & 0xF);
    void (*const setters[])(inDnsMessage **, pbVector *) = {inDnsMessageSetQuestionVector, inDnsMessageSetAnswerVector,
                                                            inDnsMessageSetAuthorityVector,
                                                            inDnsMessageSetAdditionalVector};
    for (int i = 0; i < 4; i++) {
        auto section = pb::adopt(readSection(r, header[2 + i], i == 0));
        if (!section) return nullptr;
        setters[i](msg.ptr(), section.get());
    }
    return msg.release();
}
