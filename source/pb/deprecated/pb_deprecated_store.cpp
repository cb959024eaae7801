/* The legacy binary store form. */
#include "pb/base/pb_store_value_private.h"
#include "pb/deprecated/pb_deprecated_store.h"

#include <string.h>

#include <utility>
#include <vector>

#include "pb/base/pb_buffer.h"
#include "pb/base/pb_dict.h"
#include "pb/base/pb_store.h"
#include "pb/base/pb_store_private.h"
#include "pb/base/pb_string.h"
#include "pb/base/pb_vector.h"
#include "pb/deprecated/pb_decoder.h"
#include "pb/deprecated/pb_encoder.h"
#include "pb/deprecated/pb_encoder_private.h"
#include "pb/runtime/pb_ref.h"

namespace {

/* A managed array's addresses are its positions in as many digits as the last one has. */
PB_INT arrayAddressWidth(PB_INT count)
{
    PB_INT width = 1;
    for (PB_INT rest = count - 1; rest >= 10; rest /= 10) width++;
    return width;
}

void arrayAddressDigits(uint8_t *digits, PB_INT pos, PB_INT width)
{
    for (PB_INT k = width - 1; k >= 0; k--, pos /= 10) digits[k] = (uint8_t)('0' + pos % 10);
}

/* The address's String form, written straight rather than made as a string. */
void encodeArrayAddress(pbEncoder *enc, PB_INT pos, PB_INT width)
{
    uint8_t digits[20];
    arrayAddressDigits(digits, pos, width);
    pbEncoderEncodeInt(enc, width);
    pbEncoderWriteBytes(enc, digits, width);
}

/* Reads only the entry at pos of an array of texts at width: its canonical address (entries in
   list order, which is also the order a member table sorts them in, none repeated), the text, no
   sub-store; into *text, when asked for, the text. */
bool tryDecodeTextEntry(pbDecoder *dec, PB_INT pos, PB_INT width, pbString **text)
{
    PB_INT length;
    uint8_t digits[20], expected[20];
    if (!pbDecoderTryDecodeInt(dec, &length) || length != width) return false;
    if (!pbDecoderTryReadBytes(dec, digits, width)) return false;
    arrayAddressDigits(expected, pos, width);
    if (memcmp(digits, expected, (size_t)width) != 0) return false;
    PB_BOOL present, sub;
    if (!pbDecoderTryDecodeBool(dec, &present) || !present) return false;
    if (!pbDecoderTryDecodeString(dec, text)) return false;
    if (!pbDecoderTryDecodeBool(dec, &sub) || sub) {
        if (text) pb::replace(text, nullptr);
        return false;
    }
    return true;
}

/* The count and every entry of an array of texts (see tryDecodeTextEntry); each text appended to
   *taken when it is given. */
bool readTextArray(pbDecoder *dec, PB_INT *count, std::vector<pbObj *> *taken)
{
    PB_INT n;
    if (!pbDecoderTryDecodeInt(dec, &n) || n < 0 || n > pbDecoderRemaining(dec)) return false;
    const PB_INT width = n ? arrayAddressWidth(n) : 0;
    for (PB_INT i = 0; i < n; i++) {
        pbString *text = nullptr;
        if (!tryDecodeTextEntry(dec, i, width, taken ? &text : nullptr)) return false;
        if (taken) taken->push_back(pbStringObj(text));
    }
    *count = n;
    return true;
}

/* Texts up to this length are written in room for their longest form, given back after. */
constexpr PB_INT kEntryAtOnceChars = 4096;

/* An entry of a managed array of texts: its address, the text, no sub-store. */
void encodeTextEntry(pbEncoder *enc, PB_INT pos, PB_INT width, pbString *text)
{
    if (pbStringLength(text) > kEntryAtOnceChars) {
        encodeArrayAddress(enc, pos, width);
        pbEncoderEncodeBool(enc, PB_TRUE);
        pbEncoderEncodeString(enc, text);
        pbEncoderEncodeBool(enc, PB_FALSE);
        return;
    }
    // A line of output is one entry of many: written at once rather than field by field.
    const PB_INT most = PB___ENCODER_INT_FORM_MAX + width + 1 + PB___ENCODER_INT_FORM_MAX + 3 * pbStringLength(text) + 1;
    uint8_t *const start = pb___EncoderAppendRoom(enc, most);
    uint8_t *at = start + pb___EncoderIntForm(start, width);
    arrayAddressDigits(at, pos, width);
    at += width;
    *at++ = 0x01;  // present
    at = pb___EncoderStringForm(at, text);
    *at++ = 0x00;  // no sub-store
    pb___EncoderDropTail(enc, most - (PB_INT)(at - start));
}

/* The byte after the text entry at pos in bytes, which this writer wrote. */
PB_INT textEntryEnd(const uint8_t *bytes, PB_INT pos)
{
    pos += 2 + bytes[pos + 1] + 1;  // address (width's Int form, digits), present
    const PB_INT n = bytes[pos] & 0x7F;
    PB_INT chars = 0;
    for (PB_INT i = 1; i <= n; i++) chars = chars << 8 | bytes[pos + i];
    pos += 1 + n;
    while (chars > 0) {
        // Eight code points below 0x80 are eight bytes: a line of output is walked a word a step.
        uint64_t word;
        while (chars >= 8 && (memcpy(&word, bytes + pos, 8), !(word & 0x8080808080808080ull))) {
            pos += 8;
            chars -= 8;
        }
        if (chars == 0) break;
        pos += bytes[pos] < 0x80 ? 1 : 3;
        chars--;
    }
    return pos + 1;  // no sub-store
}

/* The count entries from at on, written at width, widened by one digit each in place: moved right
   from the last to the first, each past the digits added before it. Only at 10, 100, ... entries. */
void widenTextEntries(pbEncoder *enc, PB_INT at, PB_INT count, PB_INT width)
{
    std::vector<PB_INT> starts((size_t)count + 1);
    const uint8_t *bytes = pb___EncoderBytes(enc);
    starts[0] = at;
    for (PB_INT k = 0; k < count; k++) starts[(size_t)k + 1] = textEntryEnd(bytes, starts[(size_t)k]);
    PB_ASSERT(starts[(size_t)count] == pbEncoderLength( enc ));
    pb___EncoderAppendRoom(enc, count);
    uint8_t *moved = pb___EncoderBytes(enc);
    for (PB_INT k = count - 1; k >= 0; k--) {
        const PB_INT from = starts[(size_t)k], to = from + k;
        // Past the width's Int form (0x01, width) the rest moves; a leading zero digit goes before it.
        memmove(moved + to + 3, moved + from + 2, (size_t)(starts[(size_t)k + 1] - from - 2));
        moved[to] = 0x01;
        moved[to + 1] = (uint8_t)(width + 1);
        moved[to + 2] = '0';
    }
}

void encodeStore(pbStore *store, pbEncoder *enc)
{
    const PB_INT length = pbStoreLength(store);
    pbEncoderEncodeInt(enc, length);
    PB_INT width = 0;
    if (length > 0 && (pbStoreHints(store) & PB_STORE_HINT_ARRAY_MANAGED)) width = arrayAddressWidth(length);
    for (PB_INT i = 0; i < length; i++) {
        if (width) {
            encodeArrayAddress(enc, i, width);
        } else {
            auto address = pb::adopt(pbStoreAddressAt(store, i));
            pbEncoderEncodeString(enc, address.get());
        }
        // A null value has the empty text; hints are not written.
        auto value = pb::adopt(pbStoreValueAt(store, i));
        pbEncoderEncodeOptionalString(enc, value.get());
        auto sub = pb::adopt(pbStoreStoreAt(store, i));
        pbEncoderEncodeBool(enc, sub ? PB_TRUE : PB_FALSE);
        if (sub) encodeStore(sub.get(), enc);
    }
}

pbStore *decodeStore(pbDecoder *dec, PB_INT depth)
{
    if (depth >= PB___STORE_LEGACY_MAX_LEVELS) {
        pbDecoderSetError(dec);
        return nullptr;
    }
    PB_INT count;
    if (!pbDecoderTryDecodeInt(dec, &count)) return nullptr;
    if (count < 0) {
        pbDecoderSetError(dec);
        return nullptr;
    }
    // Members are collected and sorted once; every member takes bytes, so a false count ends
    // at the data's end without an allocation sized by it.
    std::vector<std::pair<pb::Ref<pbString>, pb::Ref<pbObj>>> members;
    for (PB_INT i = 0; i < count; i++) {
        pb::Ref<pbString> address;
        if (!pbDecoderTryDecodeString(dec, address.ptr())) return nullptr;
        if (!pbStoreAddressOk(address.get())) {
            pbDecoderSetError(dec);
            return nullptr;
        }
        pb::Ref<pbString> value;
        if (!pbDecoderTryDecodeOptionalString(dec, value.ptr())) return nullptr;
        PB_BOOL hasStore;
        if (!pbDecoderTryDecodeBool(dec, &hasStore)) return nullptr;
        pb::Ref<pbObj> member;
        if (hasStore) {
            pbStore *sub = decodeStore(dec, depth + 1);
            if (!sub) return nullptr;
            member = pb::adopt(pbStoreObj(sub));
        } else if (value) {
            member = pb::adopt(pb___StoreValueObj(pb___StoreValueCreate(value.get())));
        } else {
            continue;
        }
        members.emplace_back(std::move(address), std::move(member));
    }
    // Of repeated addresses the last wins: the dictionary keeps the first of equal keys, so the
    // members go in backwards.
    // Each list is made at once and takes the references: appended one by one, a vector grows
    // by a fixed slack and a large store moved its lists every few members.
    std::vector<pbObj *> keyObjs, valueObjs;
    keyObjs.reserve(members.size());
    valueObjs.reserve(members.size());
    for (auto it = members.rbegin(); it != members.rend(); ++it) {
        keyObjs.push_back(pbStringObj(it->first.release()));
        valueObjs.push_back(it->second.release());
    }
    auto keys = pb::adopt(pbVectorCreateFromObjsCopy(keyObjs.data(), (PB_INT)keyObjs.size()));
    auto values = pb::adopt(pbVectorCreateFromObjsCopy(valueObjs.data(), (PB_INT)valueObjs.size()));
    pbDict *dict = pbDictCreateWithKeysAndValues(keys.get(), values.get());
    return pb___StoreCreateUse(0, dict, nullptr);
}

}  // namespace

extern "C" {

void pbStoreLegacyBinaryEncodeToEncoder(pbStore *store, pbEncoder *enc)
{
    PB_ASSERT(store);
    PB_ASSERT(enc);
    encodeStore(store, enc);
}

pbBuffer *pbStoreLegacyBinaryEncodeToBuffer(pbStore *store)
{
    PB_ASSERT(store);
    auto enc = pb::adopt(pbEncoderCreate());
    encodeStore(store, enc.get());
    return pbEncoderBuffer(enc.get());
}

void pbStoreLegacyBinaryEncodeTextArrayToEncoder(pbEncoder *enc, pbVector *texts)
{
    PB_ASSERT(enc);
    PB_ASSERT(texts);
    const PB_INT length = pbVectorLength(texts);
    pbEncoderEncodeInt(enc, length);
    const PB_INT width = arrayAddressWidth(length);
    // Sized as if every text were below 0x80, the usual case; wider ones grow the chunk later. The
    // room an entry written at once takes beyond its form is there too, given back after it.
    PB_INT bytes = 0, atOnce = 0;
    for (PB_INT i = 0; i < length; i++) {
        const PB_INT chars = pbStringLength(pbStringFrom(pbVectorBacking(texts)[i]));
        PB_INT intBytes = 1;
        for (PB_INT rest = chars; rest; rest >>= 8) intBytes++;
        bytes += 2 + width + 1 + intBytes + chars + 1;
        if (chars <= kEntryAtOnceChars && chars > atOnce) atOnce = chars;
    }
    pb___EncoderReserve(enc, bytes + 2 * atOnce + 2 * PB___ENCODER_INT_FORM_MAX);
    for (PB_INT i = 0; i < length; i++) encodeTextEntry(enc, i, width, pbStringFrom(pbVectorBacking(texts)[i]));
}

pbBuffer *pbStoreLegacyBinaryEncodeTextArrayFromSource(pbBuffer *prefix, pbString *(*next)(void *context),
                                                      void *context, PB_INT *count)
{
    PB_ASSERT(prefix);
    PB_ASSERT(next);
    PB_ASSERT(count);
    // The count goes first but is known last: the entries start past room for the prefix and the
    // count's longest form, and the two go right before them at the end, where the bytes begin.
    const PB_INT prefixLength = pbBufferLength(prefix);
    const PB_INT entriesAt = prefixLength + PB___ENCODER_INT_FORM_MAX;
    auto enc = pb::adopt(pbEncoderCreate());
    pbEncoderWriteZero(enc.get(), entriesAt);
    PB_INT n = 0, width = 1;
    while (pbString *text = next(context)) {
        if (n > 0 && arrayAddressWidth(n + 1) > width) widenTextEntries(enc.get(), entriesAt, n, width++);
        encodeTextEntry(enc.get(), n, width, text);
        pbStringRelease(text);
        n++;
    }
    uint8_t form[PB___ENCODER_INT_FORM_MAX];
    const PB_INT formLength = pb___EncoderIntForm(form, n);
    const PB_INT start = entriesAt - formLength - prefixLength;
    uint8_t *bytes = pb___EncoderBytes(enc.get());
    pbBufferReadBytes(prefix, 0, bytes + start, prefixLength);
    memcpy(bytes + entriesAt - formLength, form, (size_t)formLength);
    *count = n;
    return pb___EncoderBufferFrom(enc.get(), start);
}

PB_BOOL pbStoreLegacyBinaryTryDecodeTextArrayFromDecoder(pbDecoder *dec, pbVector **texts)
{
    PB_ASSERT(dec);
    PB_ASSERT(texts);
    // Strings taken here are handed to the list at once, or released on the way out.
    std::vector<pbObj *> taken;
    struct Drop {
        std::vector<pbObj *> &objs;
        ~Drop()
        {
            for (pbObj *obj : objs) pbObjRelease(obj);
        }
    } drop{taken};
    PB_INT count;
    if (!readTextArray(dec, &count, &taken)) return PB_FALSE;
    pb::replace(texts, pbVectorCreateFromObjsCopy(taken.data(), (PB_INT)taken.size()));
    taken.clear();
    return PB_TRUE;
}

PB_BOOL pbStoreLegacyBinaryTryCheckTextArrayFromDecoder(pbDecoder *dec, PB_INT *count)
{
    PB_ASSERT(dec);
    PB_ASSERT(count);
    return PB_BOOL_FROM(readTextArray(dec, count, nullptr));
}

pbString *pbStoreLegacyBinaryDecodeTextArrayEntry(pbDecoder *dec)
{
    PB_ASSERT(dec);
    // Checked whole before: only the width is read from the address, the rest is as it was.
    PB_INT width;
    PB_BOOL flag;
    pbString *text = nullptr;
    const bool read = pbDecoderTryDecodeInt(dec, &width) && pbDecoderTrySkip(dec, width) &&
                      pbDecoderTryDecodeBool(dec, &flag) && pbDecoderTryDecodeString(dec, &text) &&
                      pbDecoderTryDecodeBool(dec, &flag);
    PB_ASSERT(read);
    return text;
}

pbStore *pbStoreLegacyBinaryTryDecodeFromDecoder(pbDecoder *dec)
{
    PB_ASSERT(dec);
    return decodeStore(dec, 0);
}

pbStore *pbStoreLegacyBinaryTryDecodeFromBuffer(pbBuffer *buffer)
{
    PB_ASSERT(buffer);
    auto dec = pb::adopt(pbDecoderCreate(buffer));
    auto store = pb::adopt(decodeStore(dec.get(), 0));
    if (!store || pbDecoderRemaining(dec.get()) != 0) return nullptr;
    return store.release();
}

}  // extern "C"
