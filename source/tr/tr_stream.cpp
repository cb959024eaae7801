/* Trace streams. A stream's own lock serialises changes of its special properties and payload
   messages and is always taken before the trace system's lock; an ordinary property takes only the
   latter. */
#include "tr/tr_stream.h"
#include "tr/tr_stream_internal.h"

#include <stdarg.h>
#include <string.h>

#include <algorithm>

#include "pb/base/pb_buffer.h"
#include "pb/base/pb_identifier.h"
#include "pb/base/pb_name.h"
#include "pb/base/pb_store.h"
#include "pb/base/pb_string.h"
#include "pb/base/pb_string_format.h"
#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_lock.h"
#include "tr/tr_private.h"
#include "tr/tr_property_value.h"
#include "tr/tr_system.h"
#include "tr/tr_system_private.h"

// Gives callers a handle on one trace stream and passes its texts, messages, properties and marks
// on to the trace system, which knows the stream by the index it returned at creation. Public
// setters turn a name and a value into objects and meet in trStreamSetProperty; the special names
// then go through setPropertyLocked, which checks the value, updates the copy held here and
// forwards real changes. Message calls first ask whether a backend accepts them, so that unwanted
// text is mostly not built. tr___StreamStartup must run before properties are set, because the
// special names and shared bool values are made there.
struct trStream {
    pbObj obj;
    pb___Lock lock;
    // Null until creation has finished; streamFree takes a non-null value as the sign that the
    // trace system was told of the stream.
    pbIdentifier *ident;
    pbString *title;
    // The trace system's index for this stream, passed with every tr___SystemStream call after the
    // start. It is set once in trStreamCreate, so it is read without the lock.
    PB_INT idx;
    // 0 or 1. Changes are made with the stream lock held, but trStreamNotable and the early exits
    // read it without, hence the atomic access.
    int32_t notable;
    // An owned reference, or null while no type is set. A message with a payload requires it to be
    // set.
    pbString *propPayloadType;
    // A trStreamFlag value, or -1 for none; 0 and above count as set, so a zeroed field would not
    // mean "no flag".
    PB_INT flag;
    // The store last set, as an owned reference, or null. It is kept so that setting the same or
    // an equal configuration again can stop here.
    pbStore *configuration;
};

namespace {

// These four names live from tr___StreamStartup to tr___StreamShutdown and do not change in
// between, so they are compared without a lock.
pbString *payloadTypeName = nullptr;
pbString *notableName = nullptr;
pbString *streamFlagName = nullptr;
pbString *configurationName = nullptr;
/* The two bool values, shared by every stream: a value never changes once made. */
trPropertyValue *trueValue = nullptr;
trPropertyValue *falseValue = nullptr;

bool notableLoad(trStream *trs) { return __atomic_load_n(&trs->notable, __ATOMIC_ACQUIRE) != 0; }

/* Whether the flag went from `from` to its opposite here. */
bool notableSwap(trStream *trs, int32_t from)
{
    // The new value is the opposite of the expected one: from 0 stores 1, from 1 stores 0. If the
    // flag already has the target value the exchange fails and the result is false, which tells
    // the caller that there is nothing to forward.
    return __atomic_compare_exchange_n(&trs->notable, &from, !from, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE);
}

void streamFree(pbObj *obj)
{
    trStream *trs = (trStream *)obj;
    // The end is reported first, while the stream's fields are still whole. A stream freed without
    // an identifier was not started, so no end is sent for it.
    if (trs->ident) tr___SystemStreamEnd(trs->idx);
    pb___LockFinalize(&trs->lock);
    pb::replace(&trs->ident, nullptr);
    pb::replace(&trs->title, nullptr);
    pb::replace(&trs->propPayloadType, nullptr);
    pb::replace(&trs->configuration, nullptr);
}

}  // namespace

PB_TYPE_DEFINE(tr, TR_STREAM, trStream, trStream, streamFree, nullptr, nullptr);

namespace {

/* Whether a name may be one of the four special ones, all "tr" and at least nine characters: most
   names are told apart here without four string comparisons. */
bool maybeSpecial(pbString *prop)
{
    // The length is tested before the first two characters are read, so short names are not read
    // past their end. "trNotable" is the shortest special name with exactly nine characters; a new
    // special name that is shorter or starts differently would be treated as ordinary unless this
    // test changes too.
    const PB_CHAR *chars = pbStringBacking(prop);
    return pbStringLength(prop) >= 9 && chars[0] == 't' && chars[1] == 'r';
}

/* The rules of the four special properties; any other name is forwarded as it is. Stream lock held. */
void setPropertyLocked(trStream *trs, pbString *prop, trPropertyValue *value)
{
    if (!maybeSpecial(prop)) {
        tr___SystemStreamSetProperty(trs->idx, prop, value);
        return;
    }
    if (pbStringEquals(prop, payloadTypeName)) {
        PB_ASSERT_MSG("trPayloadType property must have string value", trPropertyValueHasString(value));
        pb::Ref<pbString> payloadType = pb::adopt(trPropertyValueString(value));
        PB_ASSERT_MSG("trPayloadType property malformed", pbNameOk(payloadType.get(), PB_TRUE));
        // Setting the type already held ends here, before the trace system's lock is taken. The
        // new reference is dropped by payloadType.
        if (trs->propPayloadType && pbObjCompare((pbObj *)trs->propPayloadType, payloadType.obj()) == 0) return;
        pb::replace(&trs->propPayloadType, payloadType.release());
    } else if (pbStringEquals(prop, notableName)) {
        PB_ASSERT_MSG("trNotable property must have bool value", trPropertyValueHasBool(value));
        // Only true is accepted: a stream stops being notable by deleting the property, not by
        // setting it to false.
        PB_ASSERT_MSG("trNotable property value malformed", trPropertyValueBool(value));
        if (!notableSwap(trs, 0)) return;
    } else if (pbStringEquals(prop, streamFlagName)) {
        PB_ASSERT_MSG("trStreamFlag property must have string value", trPropertyValueHasString(value));
        pb::Ref<pbString> name = pb::adopt(trPropertyValueString(value));
        // The property carries the flag's name as text while the stream keeps its number, so two
        // texts that name the same flag count as no change in the test below.
        const PB_INT flag = trStreamFlagFromString(name.get());
        PB_ASSERT_MSG("trStreamFlag property value malformed", TR_STREAM_FLAG_OK(flag));
        if (flag == trs->flag) return;
        trs->flag = flag;
    } else if (pbStringEquals(prop, configurationName)) {
        PB_ASSERT_MSG("trConfiguration property must have store value", trPropertyValueHasStore(value));
        pb::Ref<pbStore> store = pb::adopt(trPropertyValueStore(value));
        if (store.get() == trs->configuration) return;
        // An equal copy is held in place of the old one but goes no further: the trace system would
        // drop it as equal, after comparing a configuration of any size under its global lock.
        const bool equal = trs->configuration && pbStoreEquals(trs->configuration, store.get());
        // Even an equal store replaces the old one, so that the caller's next set of this same
        // object ends at the pointer test above without another comparison of contents.
        pb::replace(&trs->configuration, store.release());
        if (equal) return;
    }
    // Reached by special properties that changed and by names that merely look special, such as
    // "trSomething", which pass maybeSpecial but match none of the four. The stream lock is still
    // held, so the trace system sees changes in the order in which the stream's own copy took
    // them.
    tr___SystemStreamSetProperty(trs->idx, prop, value);
}

/* Stream lock held. */
void delPropertyLocked(trStream *trs, pbString *prop)
{
    if (!maybeSpecial(prop)) {
        tr___SystemStreamDelProperty(trs->idx, prop);
        return;
    }
    // Each special property is forwarded as deleted only if it was set here. Deleting twice
    // therefore reaches the trace system once, and the local copy is cleared before the call.
    if (pbStringEquals(prop, payloadTypeName)) {
        if (!trs->propPayloadType) return;
        pb::replace(&trs->propPayloadType, nullptr);
    } else if (pbStringEquals(prop, notableName)) {
        if (!notableSwap(trs, 1)) return;
    } else if (pbStringEquals(prop, streamFlagName)) {
        if (trs->flag < 0) return;
        trs->flag = -1;
    } else if (pbStringEquals(prop, configurationName)) {
        if (!trs->configuration) return;
        pb::replace(&trs->configuration, nullptr);
    }
    tr___SystemStreamDelProperty(trs->idx, prop);
}

/* Names, titles and payload types given as C texts are nearly always the same few literals: short
   ASCII texts are kept in a small table, one entry per slot made once and held until shutdown, and
   a text found there is not converted again. Another text in a taken slot is made each time. An
   entry keeps the text's bytes, so finding it is a length and a memcmp (a match is ASCII too). */
constexpr size_t kTextSlots = 128; /* the top seven bits of a hash */
// The longest text kept, in bytes. A text of exactly 64 bytes fills the entry, which is why the
// bytes carry no terminator and the length is stored beside them.
constexpr size_t kTextMax = 64;

// Owns one reference to its string. An entry is filled before it is published in a slot and not
// changed afterwards, so readers need no lock.
struct TextEntry {
    pbString *string;
    size_t length;
    char bytes[kTextMax];
};

// Static storage, so each slot starts out null. A slot goes from null to an entry once and back to
// null only in tr___StreamShutdown; that is what lets cachedText use an entry without counting it.
TextEntry *textSlots[kTextSlots];

// Copies the bytes because the text may start at any address. The caller must have at least eight
// bytes to read.
uint64_t load8(const char *p)
{
    uint64_t v;
    memcpy(&v, p, 8);
    return v;
}

/* The length, the first eight and the last eight bytes: literals apart in any of them. */
size_t textSlot(const char *text, size_t n)
{
    // From eight bytes on, the two loads may overlap: for the nine bytes of "trNotable" they read
    // "trNotabl" and "rNotable". Texts that differ only in the middle share a slot, which costs a
    // conversion but gives no wrong result, since cachedText compares all bytes.
    uint64_t h = n;
    if (n >= 8) h ^= load8(text) * 0x9E3779B97F4A7C15u ^ load8(text + n - 8) * 0xC2B2AE3D27D4EB4Fu;
    else
        for (size_t i = 0; i < n; i++) h = (h ^ (unsigned char)text[i]) * 0x100000001B3u;
    // Shifting 64 bits right by 57 leaves seven, a slot from 0 to 127. The shift and kTextSlots
    // must change together, or the index could run past the table.
    return (size_t)((h * 0x9E3779B97F4A7C15u) >> 57);
}

// Checked only before a text is stored. A lookup needs no such test, because bytes equal to a
// stored entry have already passed it.
bool cacheable(const char *text, size_t n)
{
    for (size_t i = 0; i < n; i++)
        if (text[i] == 0 || (unsigned char)text[i] >= 0x80) return false;
    return true;
}

pb::Ref<pbString> cachedText(const char *text, PB_INT length)
{
    // A negative length means a zero-terminated text. The original length, not n, goes to the
    // string constructor, which handles the negative case itself.
    const size_t n = length < 0 ? strlen(text) : (size_t)length;
    if (n > kTextMax) return pb::adopt(pbStringCreateFromCstr(text, length));
    TextEntry **slot = &textSlots[textSlot(text, n)];
    // Acquire pairs with the release in the exchange below: a thread that sees the pointer also
    // sees the entry's length, bytes and string.
    TextEntry *held = __atomic_load_n(slot, __ATOMIC_ACQUIRE);
    if (held && held->length == n && memcmp(held->bytes, text, n) == 0) return pb::retain(held->string);
    auto made = pb::adopt(pbStringCreateFromCstr(text, length));
    // A taken slot is not evicted, as another thread may be reading its entry at this moment. The
    // new string is simply returned uncached.
    if (held || !cacheable(text, n)) return made;
    auto *entry = new TextEntry{pbStringRetain(made.get()), n, {}};
    memcpy(entry->bytes, text, n);
    TextEntry *expected = nullptr;
    // Two threads may find the slot empty together. One exchange succeeds; the loser gives back
    // the entry's reference and deletes its entry, but still returns its own string, which is
    // equally valid.
    if (!__atomic_compare_exchange_n(slot, &expected, entry, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE)) {
        pbStringRelease(entry->string);
        delete entry;
    }
    return made;
}

/* The property setter families: each public form converts its name once (one of the three name
   helpers) and builds its value once (one of the value helpers), then calls setProperty. */
pb::Ref<pbString> propName(pbString *prop)
{
    PB_ASSERT(prop);
    return pb::retain(prop);
}

pb::Ref<pbString> propName(const char *prop, PB_INT propLength)
{
    PB_ASSERT(prop);
    // Narrow names go through the text table, so a repeated literal usually costs a hash and a
    // compare. The wide form below is converted on each call.
    return cachedText(prop, propLength);
}

pb::Ref<pbString> propName(const PB_CHAR *prop, PB_INT propLength)
{
    PB_ASSERT(prop);
    return pb::adopt(pbStringCreateFromWcstr(prop, propLength));
}

// Hands out another reference to a value made at start-up, so setting a bool allocates no value
// object.
pb::Ref<trPropertyValue> boolValue(PB_BOOL value) { return pb::retain(value ? trueValue : falseValue); }
pb::Ref<trPropertyValue> intValue(PB_INT value) { return pb::adopt(trPropertyValueCreateInt(value)); }
pb::Ref<trPropertyValue> stringValue(pbString *value) { return pb::adopt(trPropertyValueCreateString(value)); }
// Unlike the other kinds, a buffer value is encoded as it is created, so a buffer that is not
// whole bytes fails here in the caller and not later in a backend.
pb::Ref<trPropertyValue> bufferValue(pbBuffer *value) { return pb::adopt(trPropertyValueCreateBuffer(value)); }
pb::Ref<trPropertyValue> storeValue(pbStore *value) { return pb::adopt(trPropertyValueCreateStore(value)); }

pb::Ref<trPropertyValue> formattedValue(pbString *format, va_list args)
{
    PB_ASSERT(format);
    return stringValue(pb::adopt(pbStringCreateFromFormatArgList(format, args)).get());
}

pb::Ref<trPropertyValue> formattedValue(const char *format, PB_INT length, va_list args)
{
    return stringValue(pb::adopt(pbStringCreateFromFormatCstrArgList(format, length, args)).get());
}

pb::Ref<trPropertyValue> formattedValue(const PB_CHAR *format, PB_INT length, va_list args)
{
    return stringValue(pb::adopt(pbStringCreateFromFormatWcstrArgList(format, length, args)).get());
}

void setProperty(trStream *trs, const pb::Ref<pbString> &prop, const pb::Ref<trPropertyValue> &value)
{
    trStreamSetProperty(trs, prop.get(), value.get());
}

void deliverMessage(trStream *trs, PB_BOOL highVolume, pbBuffer *payload, pbString *text)
{
    if (!payload) {
        tr___SystemStreamMessage(trs->idx, highVolume, nullptr, text);
        return;
    }
    // A payload is interpreted by its type, so the lock is held from the check until the message
    // is handed over; otherwise another thread could change or delete the type in between.
    // Messages without a payload skip the lock.
    pb::LockGuard guard(&trs->lock);
    PB_ASSERT(trs->propPayloadType);
    tr___SystemStreamMessage(trs->idx, highVolume, payload, text);
}

/* Whether a format may hold a "~" directive, which releases its argument: such a text is formatted
   even for no backend, or the argument would leak. Any other is skipped unformatted. */
bool releasesArguments(pbString *format)
{
    PB_ASSERT(format);
    const PB_CHAR *chars = pbStringBacking(format);
    // Any "~" counts, even one that is plain text in the format. The answer may be a needless yes,
    // which costs one formatting, but not a wrong no.
    return std::find(chars, chars + pbStringLength(format), (PB_CHAR)'~') != chars + pbStringLength(format);
}

bool releasesArguments(const char *format, PB_INT length)
{
    PB_ASSERT(format);
    return length < 0 ? strchr(format, '~') != nullptr : memchr(format, '~', (size_t)length) != nullptr;
}

bool releasesArguments(const PB_CHAR *format, PB_INT length)
{
    PB_ASSERT(format);
    // With a negative length the loop stops at the terminator; otherwise it looks at exactly
    // length characters and does not stop at a zero.
    for (PB_INT i = 0; length < 0 ? format[i] != 0 : i < length; i++)
        if (format[i] == '~') return true;
    return false;
}

bool accepts(PB_BOOL highVolume)
{
    return highVolume ? trSystemAcceptsHighVolumeMessages() : trSystemAcceptsMessages();
}

}  // namespace

extern "C" {

void tr___StreamStartup(void)
{
    payloadTypeName = pbStringCreateFromCstr("trPayloadType", -1);
    notableName = pbStringCreateFromCstr("trNotable", -1);
    streamFlagName = pbStringCreateFromCstr("trStreamFlag", -1);
    configurationName = pbStringCreateFromCstr("trConfiguration", -1);
    trueValue = trPropertyValueCreateBool(PB_TRUE);
    falseValue = trPropertyValueCreateBool(PB_FALSE);
}

void tr___StreamShutdown(void)
{
    pb::replace(&payloadTypeName, nullptr);
    pb::replace(&notableName, nullptr);
    pb::replace(&streamFlagName, nullptr);
    pb::replace(&configurationName, nullptr);
    pb::replace(&trueValue, nullptr);
    pb::replace(&falseValue, nullptr);
    // The entries are taken by reference so that the slots themselves become null, and a later
    // start-up finds an empty table. The accesses are plain, so no other thread may be in
    // cachedText by now.
    for (TextEntry *&entry : textSlots) {
        if (entry) pbStringRelease(entry->string);
        delete entry;
        entry = nullptr;
    }
}

trStream *trStreamCreate(pbString *title)
{
    PB_ASSERT(title);
    trStream *trs = trStreamCreateObj();
    pb___LockInitialize(&trs->lock);
    // The code relies on trStreamCreateObj to hand out the other fields zeroed: notable,
    // propPayloadType and configuration are read later without being set here.
    trs->flag = -1;
    trs->title = pbStringRetain(title);
    pb::Ref<pbIdentifier> ident = pb::adopt(pbIdentifierCreate());
    trs->idx = tr___SystemStreamStart(ident.get(), title);
    // Set last: a stream with an identifier has started and ends in the trace system when freed.
    trs->ident = ident.release();
    return trs;
}

trStream *trStreamCreateCstr(const char *title, PB_INT length)
{
    PB_ASSERT(title);
    return trStreamCreate(cachedText(title, length).get());
}

trStream *trStreamCreateWcstr(const PB_CHAR *title, PB_INT length)
{
    PB_ASSERT(title);
    return trStreamCreate(pb::adopt(pbStringCreateFromWcstr(title, length)).get());
}

pbIdentifier *trStreamIdentifier(trStream *trs)
{
    PB_ASSERT(trs);
    // Identifier and title do not change between creation and free, so both are returned without
    // the lock, each as a new reference.
    return pbIdentifierRetain(trs->ident);
}

pbString *trStreamTitle(trStream *trs)
{
    PB_ASSERT(trs);
    return pbStringRetain(trs->title);
}

PB_INT tr___StreamIndex(trStream *trs)
{
    PB_ASSERT(trs);
    return trs->idx;
}

void trStreamText(trStream *trs, pbString *text)
{
    PB_ASSERT(trs);
    if (!trSystemAcceptsMessages()) return;
    tr___SystemStreamMessage(trs->idx, PB_FALSE, nullptr, text);
}

void trStreamTextCstr(trStream *trs, const char *text, PB_INT length)
{
    PB_ASSERT(trs);
    // Tested before the conversion, so that no string is made when no backend wants it;
    // trStreamText then tests again. Message texts do not use the text table, where they would
    // occupy slots until shutdown.
    if (!trSystemAcceptsMessages()) return;
    trStreamText(trs, pb::adopt(pbStringCreateFromCstr(text, length)).get());
}

void trStreamTextWcstr(trStream *trs, const PB_CHAR *text, PB_INT length)
{
    PB_ASSERT(trs);
    if (!trSystemAcceptsMessages()) return;
    trStreamText(trs, pb::adopt(pbStringCreateFromWcstr(text, length)).get());
}

void trStreamTextFormat(trStream *trs, pbString *format, ...)
{
    PB_ASSERT(trs);
    if (!trSystemAcceptsMessages() && !releasesArguments(format)) return;
    va_list args;
    va_start(args, format);
    pb::Ref<pbString> text = pb::adopt(pbStringCreateFromFormatArgList(format, args));
    va_end(args);
    // When the text was formatted only to release its arguments, trStreamText finds no accepting
    // backend and drops it.
    trStreamText(trs, text.get());
}

void trStreamTextFormatCstr(trStream *trs, const char *format, PB_INT length, ...)
{
    PB_ASSERT(trs);
    if (!trSystemAcceptsMessages() && !releasesArguments(format, length)) return;
    va_list args;
    va_start(args, length);
    pb::Ref<pbString> text = pb::adopt(pbStringCreateFromFormatCstrArgList(format, length, args));
    va_end(args);
    trStreamText(trs, text.get());
}

void trStreamTextFormatWcstr(trStream *trs, const PB_CHAR *format, PB_INT length, ...)
{
    PB_ASSERT(trs);
    if (!trSystemAcceptsMessages() && !releasesArguments(format, length)) return;
    va_list args;
    va_start(args, length);
    pb::Ref<pbString> text = pb::adopt(pbStringCreateFromFormatWcstrArgList(format, length, args));
    va_end(args);
    trStreamText(trs, text.get());
}

void trStreamMessage(trStream *trs, PB_BOOL highVolume, pbBuffer *payload, pbString *text)
{
    PB_ASSERT(trs);
    if (!accepts(highVolume)) return;
    deliverMessage(trs, highVolume, payload, text);
}

void trStreamMessageCstr(trStream *trs, PB_BOOL highVolume, pbBuffer *payload, const char *text, PB_INT length)
{
    PB_ASSERT(trs);
    if (!accepts(highVolume)) return;
    deliverMessage(trs, highVolume, payload, pb::adopt(pbStringCreateFromCstr(text, length)).get());
}

void trStreamMessageWcstr(trStream *trs, PB_BOOL highVolume, pbBuffer *payload, const PB_CHAR *text,
                          PB_INT length)
{
    PB_ASSERT(trs);
    if (!accepts(highVolume)) return;
    deliverMessage(trs, highVolume, payload, pb::adopt(pbStringCreateFromWcstr(text, length)).get());
}

void trStreamMessageFormat(trStream *trs, PB_BOOL highVolume, pbBuffer *payload, pbString *format, ...)
{
    PB_ASSERT(trs);
    if (!accepts(highVolume) && !releasesArguments(format)) return;
    va_list args;
    va_start(args, format);
    pb::Ref<pbString> text = pb::adopt(pbStringCreateFromFormatArgList(format, args));
    va_end(args);
    // Goes through trStreamMessage and not straight to deliverMessage, because a "~" format gets
    // here even when no backend accepts; the acceptance test there drops such a message.
    trStreamMessage(trs, highVolume, payload, text.get());
}

void trStreamMessageFormatCstr(trStream *trs, PB_BOOL highVolume, pbBuffer *payload, const char *format,
                               PB_INT length, ...)
{
    PB_ASSERT(trs);
    if (!accepts(highVolume) && !releasesArguments(format, length)) return;
    va_list args;
    va_start(args, length);
    pb::Ref<pbString> text = pb::adopt(pbStringCreateFromFormatCstrArgList(format, length, args));
    va_end(args);
    trStreamMessage(trs, highVolume, payload, text.get());
}

void trStreamMessageFormatWcstr(trStream *trs, PB_BOOL highVolume, pbBuffer *payload, const PB_CHAR *format,
                                PB_INT length, ...)
{
    PB_ASSERT(trs);
    if (!accepts(highVolume) && !releasesArguments(format, length)) return;
    va_list args;
    va_start(args, length);
    pb::Ref<pbString> text = pb::adopt(pbStringCreateFromFormatWcstrArgList(format, length, args));
    va_end(args);
    trStreamMessage(trs, highVolume, payload, text.get());
}

void trStreamSetProperty(trStream *trs, pbString *prop, trPropertyValue *value)
{
    PB_ASSERT(trs);
    PB_ASSERT(prop);
    PB_ASSERT(value);
    // An ordinary property touches no field of the stream: the trace system's lock is enough.
    if (!maybeSpecial(prop)) return tr___SystemStreamSetProperty(trs->idx, prop, value);
    // The typed setters end up here too, so "trStreamFlag" set by name follows the same rules as
    // trStreamSetFlag.
    pb::LockGuard guard(&trs->lock);
    setPropertyLocked(trs, prop, value);
}

/* The setter table: name form (pbString, Cstr, Wcstr) by value kind, one line each. */
void trStreamSetPropertyBool(trStream *trs, pbString *prop, PB_BOOL value)
{
    setProperty(trs, propName(prop), boolValue(value));
}

void trStreamSetPropertyInt(trStream *trs, pbString *prop, PB_INT value)
{
    setProperty(trs, propName(prop), intValue(value));
}

void trStreamSetPropertyString(trStream *trs, pbString *prop, pbString *value)
{
    setProperty(trs, propName(prop), stringValue(value));
}

void trStreamSetPropertyStringFormat(trStream *trs, pbString *prop, pbString *format, ...)
{
    va_list args;
    va_start(args, format);
    // Properties are formatted whether or not a backend is listening, since there is no acceptance
    // test on this path. Arguments that "~" releases are therefore consumed without a check like
    // the one the message functions make. Name and value are temporaries that live until
    // setProperty returns.
    setProperty(trs, propName(prop), formattedValue(format, args));
    va_end(args);
}

void trStreamSetPropertyStringFormatCstr(trStream *trs, pbString *prop, const char *format, PB_INT length, ...)
{
    va_list args;
    va_start(args, length);
    setProperty(trs, propName(prop), formattedValue(format, length, args));
    va_end(args);
}

void trStreamSetPropertyStringFormatWcstr(trStream *trs, pbString *prop, const PB_CHAR *format, PB_INT length, ...)
{
    va_list args;
    va_start(args, length);
    setProperty(trs, propName(prop), formattedValue(format, length, args));
    va_end(args);
}

void trStreamSetPropertyBuffer(trStream *trs, pbString *prop, pbBuffer *value)
{
    setProperty(trs, propName(prop), bufferValue(value));
}

void trStreamSetPropertyStore(trStream *trs, pbString *prop, pbStore *value)
{
    setProperty(trs, propName(prop), storeValue(value));
}

void trStreamSetPropertyCstr(trStream *trs, const char *prop, PB_INT propLength, trPropertyValue *value)
{
    setProperty(trs, propName(prop, propLength), pb::retain(value));
}

void trStreamSetPropertyCstrBool(trStream *trs, const char *prop, PB_INT propLength, PB_BOOL value)
{
    setProperty(trs, propName(prop, propLength), boolValue(value));
}

void trStreamSetPropertyCstrInt(trStream *trs, const char *prop, PB_INT propLength, PB_INT value)
{
    setProperty(trs, propName(prop, propLength), intValue(value));
}

void trStreamSetPropertyCstrString(trStream *trs, const char *prop, PB_INT propLength, pbString *value)
{
    setProperty(trs, propName(prop, propLength), stringValue(value));
}

void trStreamSetPropertyCstrStringFormat(trStream *trs, const char *prop, PB_INT propLength, pbString *format, ...)
{
    va_list args;
    va_start(args, format);
    setProperty(trs, propName(prop, propLength), formattedValue(format, args));
    va_end(args);
}

void trStreamSetPropertyCstrStringFormatCstr(trStream *trs, const char *prop, PB_INT propLength,
                                             const char *format, PB_INT length, ...)
{
    va_list args;
    va_start(args, length);
    setProperty(trs, propName(prop, propLength), formattedValue(format, length, args));
    va_end(args);
}

void trStreamSetPropertyCstrStringFormatWcstr(trStream *trs, const char *prop, PB_INT propLength,
                                              const PB_CHAR *format, PB_INT length, ...)
{
    va_list args;
    va_start(args, length);
    setProperty(trs, propName(prop, propLength), formattedValue(format, length, args));
    va_end(args);
}

void trStreamSetPropertyCstrBuffer(trStream *trs, const char *prop, PB_INT propLength, pbBuffer *value)
{
    setProperty(trs, propName(prop, propLength), bufferValue(value));
}

void trStreamSetPropertyCstrStore(trStream *trs, const char *prop, PB_INT propLength, pbStore *value)
{
    setProperty(trs, propName(prop, propLength), storeValue(value));
}

void trStreamSetPropertyWcstr(trStream *trs, const PB_CHAR *prop, PB_INT propLength, trPropertyValue *value)
{
    setProperty(trs, propName(prop, propLength), pb::retain(value));
}

void trStreamSetPropertyWcstrBool(trStream *trs, const PB_CHAR *prop, PB_INT propLength, PB_BOOL value)
{
    setProperty(trs, propName(prop, propLength), boolValue(value));
}

void trStreamSetPropertyWcstrInt(trStream *trs, const PB_CHAR *prop, PB_INT propLength, PB_INT value)
{
    setProperty(trs, propName(prop, propLength), intValue(value));
}

void trStreamSetPropertyWcstrString(trStream *trs, const PB_CHAR *prop, PB_INT propLength, pbString *value)
{
    setProperty(trs, propName(prop, propLength), stringValue(value));
}

void trStreamSetPropertyWcstrStringFormat(trStream *trs, const PB_CHAR *prop, PB_INT propLength,
                                          pbString *format, ...)
{
    va_list args;
    va_start(args, format);
    setProperty(trs, propName(prop, propLength), formattedValue(format, args));
    va_end(args);
}

void trStreamSetPropertyWcstrStringFormatCstr(trStream *trs, const PB_CHAR *prop, PB_INT propLength,
                                              const char *format, PB_INT length, ...)
{
    va_list args;
    va_start(args, length);
    setProperty(trs, propName(prop, propLength), formattedValue(format, length, args));
    va_end(args);
}

void trStreamSetPropertyWcstrStringFormatWcstr(trStream *trs, const PB_CHAR *prop, PB_INT propLength,
                                               const PB_CHAR *format, PB_INT length, ...)
{
    va_list args;
    va_start(args, length);
    setProperty(trs, propName(prop, propLength), formattedValue(format, length, args));
    va_end(args);
}

void trStreamSetPropertyWcstrBuffer(trStream *trs, const PB_CHAR *prop, PB_INT propLength, pbBuffer *value)
{
    setProperty(trs, propName(prop, propLength), bufferValue(value));
}

void trStreamSetPropertyWcstrStore(trStream *trs, const PB_CHAR *prop, PB_INT propLength, pbStore *value)
{
    setProperty(trs, propName(prop, propLength), storeValue(value));
}

void trStreamDelProperty(trStream *trs, pbString *prop)
{
    PB_ASSERT(trs);
    PB_ASSERT(prop);
    if (!maybeSpecial(prop)) return tr___SystemStreamDelProperty(trs->idx, prop);
    pb::LockGuard guard(&trs->lock);
    delPropertyLocked(trs, prop);
}

void trStreamDelPropertyCstr(trStream *trs, const char *prop, PB_INT propLength)
{
    // Uses the same text table as the setters, so setting and deleting by one literal can share a
    // single string.
    trStreamDelProperty(trs, propName(prop, propLength).get());
}

void trStreamDelPropertyWcstr(trStream *trs, const PB_CHAR *prop, PB_INT propLength)
{
    trStreamDelProperty(trs, propName(prop, propLength).get());
}

pbString *trStreamPayloadType(trStream *trs)
{
    PB_ASSERT(trs);
    pb::LockGuard guard(&trs->lock);
    // The reference is taken under the lock; without it, a concurrent change could release the
    // string between the read and the retain.
    return trs->propPayloadType ? pbStringRetain(trs->propPayloadType) : nullptr;
}

PB_BOOL trStreamHasPayloadType(trStream *trs)
{
    PB_ASSERT(trs);
    pb::LockGuard guard(&trs->lock);
    return trs->propPayloadType != nullptr;
}

void trStreamSetPayloadType(trStream *trs, pbString *payloadType)
{
    PB_ASSERT(trs);
    PB_ASSERT(pbNameOk( payloadType, PB_TRUE ));
    pb::LockGuard guard(&trs->lock);
    // Repeats the test in setPropertyLocked to avoid building a property value for an unchanged
    // type.
    if (trs->propPayloadType && pbStringEquals(trs->propPayloadType, payloadType)) return;
    // Calls the locked form directly, because trStreamSetProperty would take the stream lock a
    // second time.
    setPropertyLocked(trs, payloadTypeName, stringValue(payloadType).get());
}

void trStreamSetPayloadTypeCstr(trStream *trs, const char *payloadType, PB_INT length)
{
    PB_ASSERT(payloadType);
    trStreamSetPayloadType(trs, cachedText(payloadType, length).get());
}

void trStreamSetPayloadTypeWcstr(trStream *trs, const PB_CHAR *payloadType, PB_INT length)
{
    PB_ASSERT(payloadType);
    trStreamSetPayloadType(trs, pb::adopt(pbStringCreateFromWcstr(payloadType, length)).get());
}

void trStreamDelPayloadType(trStream *trs)
{
    PB_ASSERT(trs);
    pb::LockGuard guard(&trs->lock);
    delPropertyLocked(trs, payloadTypeName);
}

PB_BOOL trStreamNotable(trStream *trs)
{
    PB_ASSERT(trs);
    return notableLoad(trs);
}

void trStreamSetNotable(trStream *trs)
{
    PB_ASSERT(trs);
    // An early exit without the lock, so marking a notable stream again costs one atomic read.
    // Another thread may change the flag before the lock is taken; notableSwap then decides
    // whether anything is forwarded.
    if (notableLoad(trs)) return;
    pb::LockGuard guard(&trs->lock);
    setPropertyLocked(trs, notableName, trueValue);
}

void trStreamDelNotable(trStream *trs)
{
    PB_ASSERT(trs);
    if (!notableLoad(trs)) return;
    pb::LockGuard guard(&trs->lock);
    delPropertyLocked(trs, notableName);
}

PB_INT trStreamFlag(trStream *trs)
{
    PB_ASSERT(trs);
    pb::LockGuard guard(&trs->lock);
    return trs->flag;
}

PB_BOOL trStreamHasFlag(trStream *trs) { return trStreamFlag(trs) >= 0; }

void trStreamSetFlag(trStream *trs, PB_INT flag)
{
    PB_ASSERT(trs);
    PB_ASSERT(TR_STREAM_FLAG_OK(flag));
    pb::LockGuard guard(&trs->lock);
    if (trs->flag == flag) return;
    // The number is turned into its name for the trace system, and setPropertyLocked parses it
    // back to update the stream's field.
    setPropertyLocked(trs, streamFlagName, stringValue(pb::adopt(trStreamFlagToString(flag)).get()).get());
}

void trStreamDelFlag(trStream *trs)
{
    PB_ASSERT(trs);
    pb::LockGuard guard(&trs->lock);
    delPropertyLocked(trs, streamFlagName);
}

pbStore *trStreamConfiguration(trStream *trs)
{
    PB_ASSERT(trs);
    pb::LockGuard guard(&trs->lock);
    return trs->configuration ? pbStoreRetain(trs->configuration) : nullptr;
}

PB_BOOL trStreamHasConfiguration(trStream *trs)
{
    PB_ASSERT(trs);
    pb::LockGuard guard(&trs->lock);
    return trs->configuration != nullptr;
}

void trStreamSetConfiguration(trStream *trs, pbStore *configuration)
{
    PB_ASSERT(trs);
    PB_ASSERT(configuration);
    pb::LockGuard guard(&trs->lock);
    // Only the same object is caught here; an equal copy is recognised by content in
    // setPropertyLocked.
    if (trs->configuration == configuration) return;
    setPropertyLocked(trs, configurationName, storeValue(configuration).get());
}

void trStreamDelConfiguration(trStream *trs)
{
    PB_ASSERT(trs);
    pb::LockGuard guard(&trs->lock);
    delPropertyLocked(trs, configurationName);
}

void trStreamSetExplicitMark(trStream *trs, trMark *mark)
{
    PB_ASSERT(trs);
    PB_ASSERT(mark);
    // The stream object keeps no marks. The mark calls pass just the index and the mark on, so
    // they need no stream lock.
    tr___SystemStreamSetExplicitMark(trs->idx, mark);
}

void trStreamDelExplicitMark(trStream *trs, trMark *mark)
{
    PB_ASSERT(trs);
    PB_ASSERT(mark);
    tr___SystemStreamDelExplicitMark(trs->idx, mark);
}

PB_BOOL trStreamHasExplicitMark(trStream *trs, trMark *mark)
{
    PB_ASSERT(trs);
    PB_ASSERT(mark);
    return tr___SystemStreamHasExplicitMark(trs->idx, mark);
}

PB_BOOL trStreamHasRelayedMark(trStream *trs, trMark *mark)
{
    PB_ASSERT(trs);
    PB_ASSERT(mark);
    return tr___SystemStreamHasRelayedMark(trs->idx, mark);
}

}  // extern "C"
