/* The writer of the binary trace format. All three versions share the field encodings of the binary
   value codec; they differ in the type bytes (0x20.. or 0x30..), the form of identifiers, the
   tool-specific record and the link kind byte. */
#include "trio/base/trio_backend_encode_private.h"

#include "pb/base/pb_name.h"
#include "pb/base/pb_store.h"
#include "pb/base/pb_store_address.h"
#include "pb/deprecated/pb_encoder.h"
#include "pb/runtime/pb_ref.h"
#include "pb/runtime/pb_runtime_info.h"
#include "pb/sys/pb_abort.h"
#include "tr/tr_anchor_flags.h"
#include "tr/tr_property_value_internal.h"

namespace trio::encode {

namespace {

/* Record types as offsets from the version's header type. */
enum Record : PB_INT {
    // The numeric order is part of the format, since the offset is added to the version's base: a
    // message is 6, so 0x26 in the oldest version and 0x36 in the later two. A new record type
    // goes at the end; put in between, it would shift the type byte of all that follow.
    kHeader = 0,
    kTimeSync,
    kStreamStart,
    kStreamEnd,
    kStreamSetProperty,
    kStreamDelProperty,
    kStreamMessage,
    kStreamSetLink,
    kStreamDelLink,
    kToolSpecificData,
};

// 24 * 60 * 60 * 1000. The time sync record carries it as a field right after the timestamp.
constexpr PB_INT kMillisecondsPerDay = 86400000;

// Settles three things: the base of the type bytes, the form of identifiers and whether the
// tool-specific record exists. The link kind byte does not hang on this but on a test for the
// newest version in streamSetLink.
bool oldest(trioVersion version) { return version == TRIO_VERSION_20160816; }

// Builds one record: the constructor writes the type byte, the field methods append in the order
// they are called, and done() hands out the result. The fields carry no names or tags of their own
// here, so the order of calls in each function below is the layout of its record.
class Writer {
public:
    // Either way enc_ owns one reference: a lent encoder is retained, a new one adopted. The
    // destructor thus gives back only the writer's own reference, and a lent encoder stays with
    // its caller for the next record.
    Writer(trioVersion version, Record record, pbEncoder *into)
        : version_(version), enc_(into ? pb::retain(into) : pb::adopt(pbEncoderCreate()))
    {
        // Also guards header(), which uses the version as an array index once its writer is made.
        PB_ASSERT(TRIO_VERSION_OK( version ));
        // A lent encoder may still hold the previous record, whose bytes would otherwise stand
        // before this one's type byte.
        if (into) pbEncoderClear(into);
        // With kStreamEnd = 3 this gives 0x23 or 0x33. The two later versions share their type
        // bytes, so only the date text in the header record tells them apart.
        pbEncoderWriteByte(enc_.get(), (oldest(version) ? 0x20 : 0x30) + record);
    }

    // Borrowed, for the few fields that have no method here: raw bytes, stores, optional buffers
    // and property values that are already encoded.
    pbEncoder *enc() const { return enc_.get(); }

    // For integer fields of records; the type byte and the link kind byte are written as plain
    // bytes instead.
    void integer(PB_INT value) { pbEncoderEncodeInt(enc_.get(), value); }
    void string(pbString *text) { pbEncoderEncodeString(enc_.get(), text); }
    // For texts that may be null, which are the two annotations of a link. The other texts go
    // through string(), and those that come in as parameters are asserted non-null first.
    void optionalString(pbString *text) { pbEncoderEncodeOptionalString(enc_.get(), text); }

    /* The 32 hexadecimal digits: a buffer of ASCII bytes in the oldest version, a string after;
       both give the same bytes. */
    void identifier(pbIdentifier *ident)
    {
        // The adopted temporary lives until the end of the full statement, so the buffer or string
        // outlasts the encoding call and is released after it.
        if (oldest(version_)) pbEncoderEncodeBuffer(enc_.get(), pb::adopt(pbIdentifierBuffer(ident)).get());
        else pbEncoderEncodeString(enc_.get(), pb::adopt(pbIdentifierString(ident)).get());
    }

    /* Timestamp and stream index, which most event records begin with. */
    void at(PB_INT timestamp, PB_INT stream)
    {
        // The timestamp comes first, then the stream. Header and tool-specific records have
        // neither, and a time sync has only the timestamp.
        integer(timestamp);
        integer(stream);
    }

    // The caller owns the returned buffer. The writer does not clear the encoder here; that
    // happens when the next record is begun in it.
    pbBuffer *done() { return pbEncoderBuffer(enc_.get()); }

private:
    // Kept past the constructor because identifier() chooses its form by it.
    trioVersion version_;
    pb::Ref<pbEncoder> enc_;
};

}  // namespace

// Field order: magic bytes, version date, system identifier, trace identifier, a fixed text, the
// runtime information store, then a store about this output. There is no timestamp; time comes in
// with timeSync records.
pbBuffer *header(trioVersion version, pbIdentifier *systemIdentifier, pbIdentifier *traceIdentifier, trioFlags flags,
                 pbEncoder *into)
{
    PB_ASSERT(systemIdentifier);
    PB_ASSERT(traceIdentifier);
    Writer w(version, kHeader, into);
    pbEncoderWriteBytes(w.enc(), "QJT", 4);  // with its terminating zero byte
    // Indexed by the version itself, so the entries must stay in the order of the version values,
    // and a new version needs an entry here.
    static const char *const kDates[] = {"20160816", "20181004", "20191112"};
    w.string(pb::adopt(pbStringCreateFromCstr(kDates[version], -1)).get());
    w.identifier(systemIdentifier);
    w.identifier(traceIdentifier);
    w.string(pb::adopt(pbStringCreateFromCstr("QJWO", -1)).get());
    pbEncoderEncodeStore(w.enc(), pb::adopt(pbRuntimeInfo()).get());
    // The setters take the address of the reference, so the store is read through output.get()
    // only after both values are in.
    auto output = pb::adopt(pbStoreCreate());
    pbStoreSetValueCstr(output.ptr(), "trioFlags", -1, pb::adopt(trioFlagsToString(flags)).get());
    // The clock is read when the header is encoded, so two headers with the same arguments can
    // differ in their bytes.
    pbStoreSetValueCstr(output.ptr(), "trioTime", -1, pb::adopt(pbTimeToString(pb::adopt(pbTimeNow()).get())).get());
    pbEncoderEncodeStore(w.enc(), output.get());
    return w.done();
}

// Ties a trace timestamp to a calendar time: timestamp, milliseconds per day, six date and time
// fields, then the offset, nine integers in all.
pbBuffer *timeSync(trioVersion version, PB_INT timestamp, pbTime *utcTime, PB_INT utcOffset, pbEncoder *into)
{
    PB_ASSERT(timestamp >= 0);
    PB_ASSERT(utcTime);
    // At most one day either way, in seconds: 24 * 3600 = 86400. An offset of two hours is 7200.
    PB_ASSERT(utcOffset >= -86400 && utcOffset <= 86400);
    Writer w(version, kTimeSync, into);
    w.integer(timestamp);
    w.integer(kMillisecondsPerDay);
    // The list fixes the order from year down to second, with the offset last. Nothing finer than
    // a second is written.
    for (PB_INT field : {pbTimeYear(utcTime), pbTimeMonth(utcTime), pbTimeDay(utcTime), pbTimeHour(utcTime),
                         pbTimeMinute(utcTime), pbTimeSecond(utcTime), utcOffset})
        w.integer(field);
    return w.done();
}

// The only event record with an identifier, and so the only one whose encoding takes a different
// path in the oldest version.
pbBuffer *streamStart(trioVersion version, PB_INT timestamp, PB_INT stream, pbIdentifier *identifier, pbString *title,
                      pbEncoder *into)
{
    PB_ASSERT(timestamp >= 0);
    PB_ASSERT(stream >= 0);
    PB_ASSERT(identifier);
    PB_ASSERT(title);
    Writer w(version, kStreamStart, into);
    w.at(timestamp, stream);
    w.identifier(identifier);
    w.string(title);
    return w.done();
}

// Nothing follows the timestamp and stream index.
pbBuffer *streamEnd(trioVersion version, PB_INT timestamp, PB_INT stream, pbEncoder *into)
{
    PB_ASSERT(timestamp >= 0);
    PB_ASSERT(stream >= 0);
    Writer w(version, kStreamEnd, into);
    w.at(timestamp, stream);
    return w.done();
}

// Name and value are both required; a property is removed with streamDelProperty, not by a null
// value.
pbBuffer *streamSetProperty(trioVersion version, PB_INT timestamp, PB_INT stream, pbString *name,
                            trPropertyValue *value, pbEncoder *into)
{
    PB_ASSERT(timestamp >= 0);
    PB_ASSERT(stream >= 0);
    PB_ASSERT(name);
    PB_ASSERT(value);
    Writer w(version, kStreamSetProperty, into);
    w.at(timestamp, stream);
    w.string(name);
    // The trace system encodes the value and is not told the version, so the value's form is the
    // same in all three. It is appended with the plain write, not as a buffer field like a message
    // payload.
    pbEncoderWrite(w.enc(), pb::adopt(tr___PropertyValueEncode(value)).get());
    return w.done();
}

pbBuffer *streamDelProperty(trioVersion version, PB_INT timestamp, PB_INT stream, pbString *name, pbEncoder *into)
{
    PB_ASSERT(timestamp >= 0);
    PB_ASSERT(stream >= 0);
    PB_ASSERT(name);
    Writer w(version, kStreamDelProperty, into);
    w.at(timestamp, stream);
    w.string(name);
    return w.done();
}

// The payload may be null, which the optional encoding records; the text must be there.
pbBuffer *streamMessage(trioVersion version, PB_INT timestamp, PB_INT stream, pbBuffer *payload, pbString *text,
                        pbEncoder *into)
{
    PB_ASSERT(timestamp >= 0);
    PB_ASSERT(stream >= 0);
    PB_ASSERT(text);
    Writer w(version, kStreamMessage, into);
    w.at(timestamp, stream);
    pbEncoderEncodeOptionalBuffer(w.enc(), payload);
    w.string(text);
    return w.done();
}

// The record stands under the source stream, and the destination follows as a plain index. Either
// annotation may be null.
pbBuffer *streamSetLink(trioVersion version, PB_INT timestamp, PB_INT sourceStream, pbString *sourceAnnotation,
                        PB_INT destinationStream, pbString *destinationAnnotation, PB_INT linkFlags, pbEncoder *into)
{
    PB_ASSERT(timestamp >= 0);
    PB_ASSERT(sourceStream >= 0);
    PB_ASSERT(destinationStream >= 0);
    Writer w(version, kStreamSetLink, into);
    w.at(timestamp, sourceStream);
    w.optionalString(sourceAnnotation);
    w.integer(destinationStream);
    w.optionalString(destinationAnnotation);
    // In the older two versions the record ends with the destination annotation. An extra byte
    // there would be taken for the start of what follows.
    if (version == TRIO_VERSION_20191112) {
        // Checked only in this branch, as the exported encoders of the older versions have no link
        // flags and pass 0 in their place.
        PB_ASSERT(trLinkFlagsValid( linkFlags ));
        // Flag 1, 2 or 4 as 0, 1 or 2.
        pbEncoderWriteByte(w.enc(), linkFlags == 1 ? 0 : linkFlags == 2 ? 1 : 2);
    }
    return w.done();
}

// Names the link by stream and annotation alone, so the annotation is required here although
// streamSetLink accepts null.
pbBuffer *streamDelLink(trioVersion version, PB_INT timestamp, PB_INT stream, pbString *annotation, pbEncoder *into)
{
    PB_ASSERT(timestamp >= 0);
    PB_ASSERT(stream >= 0);
    PB_ASSERT(annotation);
    Writer w(version, kStreamDelLink, into);
    w.at(timestamp, stream);
    w.string(annotation);
    return w.done();
}

// Belongs to no stream and carries no timestamp: tool, function and an argument that may be null.
pbBuffer *toolSpecificData(trioVersion version, pbString *toolIdentifier, pbString *function, pbBuffer *argument,
                           pbEncoder *into)
{
    PB_ASSERT(toolIdentifier);
    PB_ASSERT(function);
    PB_ASSERT(pbNameCamelCaseOk( toolIdentifier, PB_TRUE ));
    PB_ASSERT(pbNameCamelCaseOk( function, PB_TRUE ));
    // Comes after the assertions, so bad names are caught in every version, and before the writer
    // is made, so a lent encoder is not cleared and still holds its earlier record.
    if (oldest(version)) return nullptr;
    Writer w(version, kToolSpecificData, into);
    w.string(toolIdentifier);
    w.string(function);
    pbEncoderEncodeOptionalBuffer(w.enc(), argument);
    return w.done();
}

}  // namespace trio::encode

extern "C" {

// The exported encoders pass no encoder, so each call makes its own and returns an independent
// buffer.
pbBuffer *trio___BackendEncode20160816Header(pbIdentifier *systemIdentifier, pbIdentifier *traceIdentifier, trioFlags flags)
{
    return trio::encode::header(TRIO_VERSION_20160816, systemIdentifier, traceIdentifier, flags);
}

pbBuffer *trio___BackendEncode20160816TimeSync(PB_INT timestamp, pbTime *utcTime, PB_INT utcOffset)
{
    return trio::encode::timeSync(TRIO_VERSION_20160816, timestamp, utcTime, utcOffset);
}

pbBuffer *trio___BackendEncode20160816StreamStart(PB_INT timestamp, PB_INT stream, pbIdentifier *identifier, pbString *title)
{
    return trio::encode::streamStart(TRIO_VERSION_20160816, timestamp, stream, identifier, title);
}

pbBuffer *trio___BackendEncode20160816StreamEnd(PB_INT timestamp, PB_INT stream) { return trio::encode::streamEnd(TRIO_VERSION_20160816, timestamp, stream); }

pbBuffer *trio___BackendEncode20160816StreamSetProperty(PB_INT timestamp, PB_INT stream, pbString *name, trPropertyValue *value)
{
    return trio::encode::streamSetProperty(TRIO_VERSION_20160816, timestamp, stream, name, value);
}

pbBuffer *trio___BackendEncode20160816StreamDelProperty(PB_INT timestamp, PB_INT stream, pbString *name)
{
    return trio::encode::streamDelProperty(TRIO_VERSION_20160816, timestamp, stream, name);
}

pbBuffer *trio___BackendEncode20160816StreamMessage(PB_INT timestamp, PB_INT stream, pbBuffer *payload, pbString *text)
{
    return trio::encode::streamMessage(TRIO_VERSION_20160816, timestamp, stream, payload, text);
}

// The 0 fills the link flags parameter and does not reach the record.
pbBuffer *trio___BackendEncode20160816StreamSetLink(PB_INT timestamp, PB_INT sourceStream, pbString *sourceAnnotation,
                                                    PB_INT destinationStream, pbString *destinationAnnotation)
{
    return trio::encode::streamSetLink(TRIO_VERSION_20160816, timestamp, sourceStream, sourceAnnotation, destinationStream,
                                       destinationAnnotation, 0);
}

pbBuffer *trio___BackendEncode20160816StreamDelLink(PB_INT timestamp, PB_INT stream, pbString *annotation)
{
    return trio::encode::streamDelLink(TRIO_VERSION_20160816, timestamp, stream, annotation);
}

// Against 20160816, the type bytes start at 0x30, identifiers are encoded as strings and the
// tool-specific record is added.
pbBuffer *trio___BackendEncode20181004Header(pbIdentifier *systemIdentifier, pbIdentifier *traceIdentifier, trioFlags flags)
{
    return trio::encode::header(TRIO_VERSION_20181004, systemIdentifier, traceIdentifier, flags);
}

pbBuffer *trio___BackendEncode20181004TimeSync(PB_INT timestamp, pbTime *utcTime, PB_INT utcOffset)
{
    return trio::encode::timeSync(TRIO_VERSION_20181004, timestamp, utcTime, utcOffset);
}

pbBuffer *trio___BackendEncode20181004StreamStart(PB_INT timestamp, PB_INT stream, pbIdentifier *identifier, pbString *title)
{
    return trio::encode::streamStart(TRIO_VERSION_20181004, timestamp, stream, identifier, title);
}

pbBuffer *trio___BackendEncode20181004StreamEnd(PB_INT timestamp, PB_INT stream) { return trio::encode::streamEnd(TRIO_VERSION_20181004, timestamp, stream); }

pbBuffer *trio___BackendEncode20181004StreamSetProperty(PB_INT timestamp, PB_INT stream, pbString *name, trPropertyValue *value)
{
    return trio::encode::streamSetProperty(TRIO_VERSION_20181004, timestamp, stream, name, value);
}

pbBuffer *trio___BackendEncode20181004StreamDelProperty(PB_INT timestamp, PB_INT stream, pbString *name)
{
    return trio::encode::streamDelProperty(TRIO_VERSION_20181004, timestamp, stream, name);
}

pbBuffer *trio___BackendEncode20181004StreamMessage(PB_INT timestamp, PB_INT stream, pbBuffer *payload, pbString *text)
{
    return trio::encode::streamMessage(TRIO_VERSION_20181004, timestamp, stream, payload, text);
}

// Link flags are again passed as 0, since this version's record has no kind byte.
pbBuffer *trio___BackendEncode20181004StreamSetLink(PB_INT timestamp, PB_INT sourceStream, pbString *sourceAnnotation,
                                                    PB_INT destinationStream, pbString *destinationAnnotation)
{
    return trio::encode::streamSetLink(TRIO_VERSION_20181004, timestamp, sourceStream, sourceAnnotation, destinationStream,
                                       destinationAnnotation, 0);
}

pbBuffer *trio___BackendEncode20181004StreamDelLink(PB_INT timestamp, PB_INT stream, pbString *annotation)
{
    return trio::encode::streamDelLink(TRIO_VERSION_20181004, timestamp, stream, annotation);
}

pbBuffer *trio___BackendEncode20181004ToolSpecificData(pbString *toolIdentifier, pbString *function, pbBuffer *argument)
{
    return trio::encode::toolSpecificData(TRIO_VERSION_20181004, toolIdentifier, function, argument);
}

// Against 20181004, the header's date text and the link kind byte are what differ.
pbBuffer *trio___BackendEncode20191112Header(pbIdentifier *systemIdentifier, pbIdentifier *traceIdentifier, trioFlags flags)
{
    return trio::encode::header(TRIO_VERSION_20191112, systemIdentifier, traceIdentifier, flags);
}

pbBuffer *trio___BackendEncode20191112TimeSync(PB_INT timestamp, pbTime *utcTime, PB_INT utcOffset)
{
    return trio::encode::timeSync(TRIO_VERSION_20191112, timestamp, utcTime, utcOffset);
}

pbBuffer *trio___BackendEncode20191112StreamStart(PB_INT timestamp, PB_INT stream, pbIdentifier *identifier, pbString *title)
{
    return trio::encode::streamStart(TRIO_VERSION_20191112, timestamp, stream, identifier, title);
}

pbBuffer *trio___BackendEncode20191112StreamEnd(PB_INT timestamp, PB_INT stream) { return trio::encode::streamEnd(TRIO_VERSION_20191112, timestamp, stream); }

pbBuffer *trio___BackendEncode20191112StreamSetProperty(PB_INT timestamp, PB_INT stream, pbString *name, trPropertyValue *value)
{
    return trio::encode::streamSetProperty(TRIO_VERSION_20191112, timestamp, stream, name, value);
}

pbBuffer *trio___BackendEncode20191112StreamDelProperty(PB_INT timestamp, PB_INT stream, pbString *name)
{
    return trio::encode::streamDelProperty(TRIO_VERSION_20191112, timestamp, stream, name);
}

pbBuffer *trio___BackendEncode20191112StreamMessage(PB_INT timestamp, PB_INT stream, pbBuffer *payload, pbString *text)
{
    return trio::encode::streamMessage(TRIO_VERSION_20191112, timestamp, stream, payload, text);
}

// The one exported encoder that takes link flags: 4 here ends the record with the byte 2.
pbBuffer *trio___BackendEncode20191112StreamSetLink(PB_INT timestamp, PB_INT sourceStream, pbString *sourceAnnotation,
                                                    PB_INT destinationStream, pbString *destinationAnnotation,
                                                    PB_INT linkFlags)
{
    return trio::encode::streamSetLink(TRIO_VERSION_20191112, timestamp, sourceStream, sourceAnnotation, destinationStream,
                                       destinationAnnotation, linkFlags);
}

pbBuffer *trio___BackendEncode20191112StreamDelLink(PB_INT timestamp, PB_INT stream, pbString *annotation)
{
    return trio::encode::streamDelLink(TRIO_VERSION_20191112, timestamp, stream, annotation);
}

pbBuffer *trio___BackendEncode20191112ToolSpecificData(pbString *toolIdentifier, pbString *function, pbBuffer *argument)
{
    return trio::encode::toolSpecificData(TRIO_VERSION_20191112, toolIdentifier, function, argument);
}

}  // extern "C"
