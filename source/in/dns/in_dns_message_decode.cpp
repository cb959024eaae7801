/* The DNS wire decoder. One name table per message maps the offset of every label, end label and
   final pointer of the names read so far to the rest of that name; the cursor only moves forward,
   so the table grows in offset order and a pointer is one binary search. A name's wire form,
   pointer targets included, is held to 255 octets, which bounds every name's text and with it the
   table's memory by the length of the message. */
#include "in/dns/in_dns_message_decode.h"
#include "in/dns/in_dns_message_private.h"
#include "in/dns/in_dns_resource_record_private.h"

#include <string.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "in/dns/in_dns_idna.h"
#include "in/dns/in_dns_idna_private.h"
#include "pb/base/pb_bytes.h"
#include "pb/charset/pb_charset.h"
#include "pb/charset/pb_charset_flags.h"
#include "pb/runtime/pb_ref.h"

namespace {

constexpr PB_INT kNameWireMax = 255;
constexpr PB_INT kTtlMax = 2147483647;
constexpr PB_INT kWireClassIn = 1;
enum Type : PB_INT {
    kTypeA = 1, kTypeNs = 2, kTypeCname = 5, kTypeSoa = 6, kTypePtr = 12, kTypeMx = 15, kTypeTxt = 16, kTypeAaaa = 28, kTypeSrv = 33
};

/* The rest of a name: text[start..], and its wire length (the end label included). The text is
   one of the reader's strings. */
struct Rest {
    pbString *text = nullptr;
    PB_INT start = 0;
    PB_INT wire = 1;
};

struct Entry {
    PB_INT offset;
    Rest rest;
};

/* The message's bytes are read in place; the caller's buffer holds them while the reader lives. */
struct Reader {
    pb::bytes::Reader in;
    std::vector<Entry> table;
    // Every name made so far, held once here: the table and the names handed out borrow them.
    std::vector<pb::Ref<pbString>> strings;
    // The name being read: its text (a label's Unicode form is no longer than its wire form, so
    // the text is within the wire limit) and its labels (each two octets at least).
    PB_CHAR chars[kNameWireMax];
    PB_INT length = 0;
    struct Label {
        PB_INT offset, wire, start;  // start: where its text begins in chars
    } labels[kNameWireMax / 2];
    PB_INT labelCount = 0;
};

PB_INT offset(const Reader &r) { return (PB_INT)r.in.offset(); }

/* A big-endian number as wide as T. */
template <class T>
bool readUint(Reader &r, PB_INT *value)
{
    T v;
    if (!r.in.uint(&v)) return false;
    *value = v;
    return true;
}

Rest *lookup(Reader &r, PB_INT offset)
{
    auto it = std::lower_bound(r.table.begin(), r.table.end(), offset,
                               [](const Entry &e, PB_INT o) { return e.offset < o; });
    return it != r.table.end() && it->offset == offset ? &it->rest : nullptr;
}

/* The text of a rest as a string of its own, or null when it is empty. A rest inside a longer name
   becomes a string once; every later pointer to it shares that string. */
pbString *restText(Reader &r, Rest &rest)
{
    if (!rest.text) return nullptr;
    const PB_INT length = pbStringLength(rest.text);
    if (rest.start >= length) return nullptr;
    if (rest.start) {
        r.strings.push_back(pb::adopt(pbStringCreateFromTrailing(rest.text, length - rest.start)));
        rest.text = r.strings.back().get();
        rest.start = 0;
    }
    return rest.text;
}

bool hasAcePrefix(const uint8_t *label, PB_INT length)
{
    return length >= 4 && (label[0] | 0x20) == 'x' && (label[1] | 0x20) == 'n' && label[2] == '-' && label[3] == '-';
}

/* One plain label of length bytes onto r.chars: valid UTF-8 that passes the label check, in Unicode
   form. An ASCII label without the ACE prefix is its own Unicode form and is checked in place. */
bool readLabel(Reader &r, PB_INT length)
{
    std::span<const uint8_t> bytes;
    if (!r.in.bytes((size_t)length, &bytes)) return false;
    const uint8_t *label = bytes.data();
    PB_CHAR *out = r.chars + r.length;
    bool ascii = true;
    for (PB_INT i = 0; i < length; i++) {
        ascii = ascii && label[i] < 0x80;
        out[i] = label[i];
    }
    if (ascii && !hasAcePrefix(label, length)) {
        r.length += length;
        return in___DnsIdnaAsciiLabelOk(out, length, PB_FALSE);
    }
    auto buffer = pb::adopt(pbBufferCreateFromBytesCopy(label, length));
    auto text = pb::adopt(pbCharsetTryConvertBufferToStringWithFlags(PB_CHARSET_UTF_8, buffer.get(),
                                                                      PB_CHARSET_FLAG_ABORT_ON_INVALID_CHARACTER));
    if (!text || !inDnsIdnaLabelOk(text.get())) return false;
    auto unicode = pb::adopt(inDnsIdnaLabelToUnicode(text.get()));
    const PB_INT count = pbStringLength(unicode.get());
    if (count > length) return false;  // never: ToUnicode does not lengthen a label
    memcpy(out, pbStringBacking(unicode.get()), (size_t)count * sizeof(PB_CHAR));
    r.length += count;
    return true;
}

/* A name at the cursor: true and the name, null for the root; false when it does not decode. Its
   offsets go into the table once it is whole, so it cannot point into itself. Each label is checked
   as it is read; the rest behind a pointer was checked when it was read, so the whole name is not
   checked again, and a name that is only a pointer is the string already made for it. */
bool readName(Reader &r, pbString **name)
{
    r.length = 0;
    r.labelCount = 0;
    PB_INT wire = 0, tailOffset = 0;
    Rest tail;
    for (;;) {
        tailOffset = offset(r);
        PB_INT head;
        if (!readUint<uint8_t>(r, &head)) return false;
        if (head == 0) break;
        if ((head & 0xC0) == 0xC0) {
            PB_INT low;
            if (!readUint<uint8_t>(r, &low)) return false;
            Rest *target = lookup(r, (head & 0x3F) << 8 | low);
            if (!target) return false;
            restText(r, *target);
            tail = *target;
            break;
        }
        if (head & 0xC0) return false;
        // Room must stay for at least the end label.
        wire += head + 1;
        if (wire + 1 > kNameWireMax) return false;
        if (r.labelCount) r.chars[r.length++] = '.';
        r.labels[r.labelCount++] = {tailOffset, head + 1, r.length};
        if (!readLabel(r, head)) return false;
    }
    if (wire + tail.wire > kNameWireMax) return false;

    pbString *full = tail.text;
    if (r.labelCount) {
        if (tail.text) {
            const PB_INT restLength = pbStringLength(tail.text);
            if (r.length + 1 + restLength > kNameWireMax) return false;  // never: as above
            r.chars[r.length++] = '.';
            memcpy(r.chars + r.length, pbStringBacking(tail.text), (size_t)restLength * sizeof(PB_CHAR));
            r.length += restLength;
        }
        r.strings.push_back(pb::adopt(pbStringCreateFromCharsCopy(r.chars, r.length)));
        full = r.strings.back().get();
    }
    PB_INT restWire = wire + tail.wire;
    for (PB_INT i = 0; i < r.labelCount; i++) {
        const Reader::Label &label = r.labels[i];
        r.table.push_back({label.offset, {full, label.start, restWire}});
        restWire -= label.wire;
    }
    r.table.push_back({tailOffset, tail});
    *name = full;
    return true;
}

/* A name that must not be the root. */
bool readHostName(Reader &r, pbString **name) { return readName(r, name) && *name; }

using Datum = pb::Ref<pbObj>;

bool readTxt(pb::bytes::Reader &data, Datum *datum)
{
    auto txt = pb::adopt(inDnsDataTxtCreate());
    while (!data.done()) {
        pb::bytes::Reader text;
        if (!data.prefixed(pb::bytes::Prefix::U8, &text)) return false;
        auto buffer = pb::adopt(pbBufferCreateFromBytesCopy(text.rest().data(), (PB_INT)text.remaining()));
        inDnsDataTxtAppendBuffer(txt.ptr(), buffer.get());
    }
    *datum = pb::adopt(inDnsDataTxtObj(txt.release()));
    return true;
}

bool readSoa(Reader &r, Datum *datum)
{
    pbString *mname, *rname;
    if (!readHostName(r, &mname) || !readHostName(r, &rname)) return false;
    PB_INT serial, times[4];
    if (!readUint<uint32_t>(r, &serial)) return false;
    for (PB_INT &time : times)
        if (!readUint<uint32_t>(r, &time) || time > kTtlMax) return false;
    if (serial > kTtlMax) serial -= (PB_INT)1 << 32;
    *datum = pb::adopt(inDnsDataSoaObj(
        inDnsDataSoaCreate(mname, rname, serial, times[0], times[1], times[2], times[3])));
    return true;
}

/* The RDATA at the cursor by the record's type, as its datum; other types carry no data and are
   skipped. */
bool readDatum(Reader &r, PB_INT type, PB_INT cls, PB_INT length, Datum *datum)
{
    pbString *name = nullptr;
    switch (type) {
    case kTypeA:
    case kTypeAaaa: {
        const PB_INT size = type == kTypeA ? 4 : 16;
        uint8_t bytes[16];
        if (length != size || cls != kWireClassIn || !r.in.copy(bytes, (size_t)size)) return false;
        *datum = pb::adopt(inAddressObj(type == kTypeA ? inAddressCreateV4(bytes) : inAddressCreateV6(bytes)));
        break;
    }
    case kTypeCname:
    case kTypeNs:
    case kTypePtr:
        if (!readHostName(r, &name)) return false;
        *datum = pb::retain(pbStringObj(name));
        break;
    case kTypeMx: {
        PB_INT preference;
        if (!readUint<uint16_t>(r, &preference) || !readHostName(r, &name)) return false;
        *datum = pb::adopt(inDnsDataMxObj(inDnsDataMxCreate(preference, name)));
        break;
    }
    case kTypeSoa:
        if (!readSoa(r, datum)) return false;
        break;
    case kTypeTxt:
        if (!readTxt(r.in, datum)) return false;
        break;
    case kTypeSrv: {
        PB_INT priority, weight, port;
        if (cls != kWireClassIn || !readUint<uint16_t>(r, &priority) || !readUint<uint16_t>(r, &weight) ||
            !readUint<uint16_t>(r, &port) || !readName(r, &name))
            return false;
        *datum = pb::adopt(inDnsDataInSrvObj(inDnsDataInSrvCreate(priority, weight, port, name)));
        break;
    }
    default:
        return true;
    }
    return r.in.done();
}

/* The RDATA through a cursor of its own, which its datum must use up; a name in it may still
   point anywhere before it. */
bool readData(Reader &r, PB_INT type, PB_INT cls, PB_INT length, Datum *datum)
{
    pb::bytes::Reader data;
    if (!r.in.sub((size_t)length, &data)) return false;
    std::swap(r.in, data);
    const bool ok = readDatum(r, type, cls, length, datum);
    std::swap(r.in, data);
    return ok;
}

inDnsResourceRecord *readRecord(Reader &r)
{
    pbString *name = nullptr;
    PB_INT type, cls, ttl, length;
    if (!readName(r, &name) || !readUint<uint16_t>(r, &type) || !readUint<uint16_t>(r, &cls) ||
        !readUint<uint32_t>(r, &ttl) || !readUint<uint16_t>(r, &length))
        return nullptr;
    // A TTL with the top bit set reads as 0.
    if (ttl > kTtlMax) ttl = 0;
    Datum datum;
    if (!readData(r, type, cls, length, &datum)) return nullptr;
    return in___DnsResourceRecordCreateDecoded(name, type, cls, ttl, datum.release());
}

inDnsQuestionRecord *readQuestion(Reader &r)
{
    pbString *name = nullptr;
    PB_INT type, cls;
    if (!readName(r, &name) || !readUint<uint16_t>(r, &type) || !readUint<uint16_t>(r, &cls)) return nullptr;
    return inDnsQuestionRecordCreate(name, type, cls);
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
    Reader r;
    r.in = pb::bytes::Reader(pbBufferBacking(buf), (size_t)pbBufferLength(buf));
    PB_INT header[6];
    for (PB_INT &field : header)
        if (!readUint<uint16_t>(r, &field)) return nullptr;
    // A small message's names without the table moving.
    r.table.reserve(16);
    pb::Ref<pbVector> sections[4];
    for (int i = 0; i < 4; i++) {
        sections[i] = pb::adopt(readSection(r, header[2 + i], i == 0));
        if (!sections[i]) return nullptr;
    }
    pbVector *const vectors[4] = {sections[0].get(), sections[1].get(), sections[2].get(), sections[3].get()};
    return in___DnsMessageCreateDecoded(header[0], header[1], vectors);
}
