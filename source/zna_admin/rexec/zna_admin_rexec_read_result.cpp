/* Remote execution read results and their store form. Restoring forgives: whatever of the two
   members reads is taken, the rest is left out, so a daemon's odd answer never fails a client. */
#include "zna_admin/rexec/zna_admin_rexec_read_result.h"

#include <vector>

#include "pb/base/pb_buffer.h"
#include "pb/base/pb_store_address.h"
#include "pb/base/pb_string.h"
#include "pb/deprecated/pb_decoder.h"
#include "pb/deprecated/pb_deprecated_store.h"
#include "pb/deprecated/pb_encoder.h"
#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_abort.h"
#include "zna_admin/rexec/zna_admin_rexec_read_result_private.h"

struct znaAdminRexecReadResult {
    pbObj obj;
    pbVector *output;
    PB_BOOL hasExitValue;
    PB_INT exitValue;
};

namespace {

constexpr const char *kOutput = "output";

void readResultFree(pbObj *obj) { pb::replace(&znaAdminRexecReadResultFrom(obj)->output, nullptr); }

znaAdminRexecReadResult *readResultEditable(znaAdminRexecReadResult **result)
{
    PB_ASSERT(result);
    PB_ASSERT(*result);
    return pb::makePrivate(result, znaAdminRexecReadResultCreateFrom);
}

/* The store form up to the lines of an answer of lines alone: one member, "output", with no
   value and a sub-store. */
void encodeOutputHead(pbEncoder *enc)
{
    pbEncoderEncodeInt(enc, 1);
    pbEncoderEncodeString(enc, pb::adopt(pbStringCreateFromCstr(kOutput, -1)).get());
    pbEncoderEncodeOptionalString(enc, nullptr);
    pbEncoderEncodeBool(enc, PB_TRUE);
}

}  // namespace

PB_TYPE_DEFINE(zna_admin, ZNA_ADMIN_REXEC_READ_RESULT, znaAdminRexecReadResult, znaAdminRexecReadResult,
               readResultFree, nullptr, nullptr);

extern "C" {

znaAdminRexecReadResult *znaAdminRexecReadResultCreate(void) { return znaAdminRexecReadResultCreateObj(); }

znaAdminRexecReadResult *znaAdminRexecReadResultCreateFromOutput(pbVector *output)
{
    auto *result = znaAdminRexecReadResultCreateObj();
    if (output) result->output = pbVectorRetain(output);
    return result;
}

znaAdminRexecReadResult *znaAdminRexecReadResultCreateFromExitValue(PB_INT exitValue)
{
    auto *result = znaAdminRexecReadResultCreateObj();
    result->hasExitValue = PB_TRUE;
    result->exitValue = exitValue;
    return result;
}

znaAdminRexecReadResult *znaAdminRexecReadResultCreateFrom(znaAdminRexecReadResult *source)
{
    PB_ASSERT(source);
    auto *result = znaAdminRexecReadResultCreateFromOutput(source->output);
    result->hasExitValue = source->hasExitValue;
    result->exitValue = source->exitValue;
    return result;
}

pbStore *znaAdminRexecReadResultStore(znaAdminRexecReadResult *result)
{
    PB_ASSERT(result);
    auto store = pb::adopt(pbStoreCreate());
    if (const PB_INT count = result->output ? pbVectorLength(result->output) : 0) {
        // A managed array names its entries "0".."9", "00".."99" and so on, as the list's length asks.
        auto lines = pb::adopt(pbStoreCreateArray());
        for (PB_INT i = 0; i < count; i++)
            pbStoreAppendValue(lines.ptr(), pb::adopt(pbStringFrom(pbVectorObjAt(result->output, i))).get());
        pbStoreSetStoreCstr(store.ptr(), kOutput, -1, lines.get());
    }
    if (result->hasExitValue) pbStoreSetValueIntCstr(store.ptr(), "exitValue", -1, result->exitValue);
    return store.release();
}

znaAdminRexecReadResult *znaAdminRexecReadResultRestore(pbStore *store)
{
    PB_ASSERT(store);
    auto result = pb::adopt(znaAdminRexecReadResultCreate());
    if (auto lines = pb::adopt(pbStoreStoreCstr(store, kOutput, -1))) {
        const PB_INT count = pbStoreLength(lines.get());
        // Gathered first, the list made at once with their references: appended one by one, a
        // vector grows by a fixed slack. Only nested entries give no lines, as an empty "output" does.
        std::vector<pbObj *> taken;
        for (PB_INT i = 0; i < count; i++)
            if (pbString *line = pbStoreValueAt(lines.get(), i)) taken.push_back(pbStringObj(line));
        if (!taken.empty()) result->output = pbVectorCreateFromObjsCopy(taken.data(), (PB_INT)taken.size());
    }
    PB_INT exitValue = 0;
    if (pbStoreValueIntCstr(store, &exitValue, "exitValue", -1)) {
        result->hasExitValue = PB_TRUE;
        result->exitValue = exitValue;
    }
    return result.release();
}

pbBuffer *znaAdminRexecReadResultEncode(znaAdminRexecReadResult *result)
{
    PB_ASSERT(result);
    if (result->hasExitValue || !result->output || pbVectorLength(result->output) == 0)
        return pbStoreLegacyBinaryEncodeToBuffer(pb::adopt(znaAdminRexecReadResultStore(result)).get());
    // Lines alone, the common answer: the store form's bytes written straight from them, with no
    // store value made for each line.
    auto enc = pb::adopt(pbEncoderCreate());
    encodeOutputHead(enc.get());
    pbStoreLegacyBinaryEncodeTextArrayToEncoder(enc.get(), result->output);
    return pbEncoderBuffer(enc.get());
}

pbBuffer *znaAdmin___RexecReadResultEncodeOutputFrom(pbString *(*next)(void *context), void *context)
{
    PB_ASSERT(next);
    auto head = pb::adopt(pbEncoderCreate());
    encodeOutputHead(head.get());
    PB_INT count = 0;
    auto payload = pb::adopt(pbStoreLegacyBinaryEncodeTextArrayFromSource(pb::adopt(pbEncoderBuffer(head.get())).get(),
                                                                          next, context, &count));
    return count ? payload.release() : nullptr;
}

znaAdminRexecReadResult *znaAdminRexecReadResultTryDecode(pbBuffer *payload)
{
    PB_ASSERT(payload);
    // Lines alone in the form the encoder writes them are read straight into the list; any other
    // form goes the general way, store first.
    PB_INT count;
    if (auto dec = pb::adopt(znaAdmin___RexecReadResultTryDecodeOutputLines(payload, &count))) {
        if (!count) return znaAdminRexecReadResultCreate();
        std::vector<pbObj *> taken((size_t)count);
        for (pbObj *&line : taken) line = pbStringObj(pbStoreLegacyBinaryDecodeTextArrayEntry(dec.get()));
        return znaAdminRexecReadResultCreateFromOutput(
            pb::adopt(pbVectorCreateFromObjsCopy(taken.data(), (PB_INT)taken.size())).get());
    }
    auto store = pb::adopt(pbStoreLegacyBinaryTryDecodeFromBuffer(payload));
    return store ? znaAdminRexecReadResultRestore(store.get()) : nullptr;
}

pbDecoder *znaAdmin___RexecReadResultTryDecodeOutputLines(pbBuffer *payload, PB_INT *count)
{
    PB_ASSERT(payload);
    PB_ASSERT(count);
    auto dec = pb::adopt(pbDecoderCreate(payload));
    PB_INT members;
    pb::Ref<pbString> address, value;
    PB_BOOL sub;
    if (!(pbDecoderTryDecodeInt(dec.get(), &members) && members == 1 &&
          pbDecoderTryDecodeString(dec.get(), address.ptr()) && pbStringEqualsCstr(address.get(), kOutput, -1) &&
          pbDecoderTryDecodeOptionalString(dec.get(), value.ptr()) && !value && pbDecoderTryDecodeBool(dec.get(), &sub) &&
          sub))
        return nullptr;
    // Checked whole first, then read again from the first line on.
    const PB_INT linesAt = pbDecoderOffset(dec.get());
    if (!pbStoreLegacyBinaryTryCheckTextArrayFromDecoder(dec.get(), count) || pbDecoderRemaining(dec.get()) != 0)
        return nullptr;
    auto lines = pb::adopt(pbDecoderCreate(payload));
    PB_INT again = 0;
    const bool read = pbDecoderTrySkip(lines.get(), linesAt) && pbDecoderTryDecodeInt(lines.get(), &again);
    PB_ASSERT(read && again == *count);
    return lines.release();
}

pbVector *znaAdminRexecReadResultOutput(znaAdminRexecReadResult *result)
{
    PB_ASSERT(result);
    return result->output ? pbVectorRetain(result->output) : nullptr;
}

void znaAdminRexecReadResultSetOutput(znaAdminRexecReadResult **result, pbVector *output)
{
    PB_ASSERT(output);
    pb::replace(&readResultEditable(result)->output, pbVectorRetain(output));
}

PB_BOOL znaAdminRexecReadResultHasOutput(znaAdminRexecReadResult *result)
{
    PB_ASSERT(result);
    return PB_BOOL_FROM(result->output != nullptr);
}

void znaAdminRexecReadResultDelOutput(znaAdminRexecReadResult **result)
{
    pb::replace(&readResultEditable(result)->output, nullptr);
}

PB_INT znaAdminRexecReadResultExitValue(znaAdminRexecReadResult *result)
{
    PB_ASSERT(result);
    return result->exitValue;
}

void znaAdminRexecReadResultSetExitValue(znaAdminRexecReadResult **result, PB_INT exitValue)
{
    znaAdminRexecReadResult *own = readResultEditable(result);
    own->hasExitValue = PB_TRUE;
    own->exitValue = exitValue;
}

PB_BOOL znaAdminRexecReadResultHasExitValue(znaAdminRexecReadResult *result)
{
    PB_ASSERT(result);
    return result->hasExitValue;
}

void znaAdminRexecReadResultDelExitValue(znaAdminRexecReadResult **result)
{
    znaAdminRexecReadResult *own = readResultEditable(result);
    own->hasExitValue = PB_FALSE;
    own->exitValue = 0;
}

}  // extern "C"
