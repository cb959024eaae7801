/* The header of store files: the value, the writer and the reader. */
#include "pb/io/pb_header.h"
#include "pb/io/pb_header_private.h"
#include "pb/io/pb_header_decode_result_private.h"

#include <string.h>

#include <vector>

#include "pb/base/pb_buffer.h"
#include "pb/base/pb_name.h"
#include "pb/base/pb_store.h"
#include "pb/base/pb_store_decode.h"
#include "pb/base/pb_store_encode_standard.h"
#include "pb/base/pb_store_encode_standard_private.h"
#include "pb/base/pb_string.h"
#include "pb/charset/pb_charset.h"
#include "pb/charset/pb_charset_flags.h"
#include "pb/io/pb_header_fields_private.h"
#include "pb/io/pb_location.h"
#include "pb/io/pb_nlf_flags.h"
#include "pb/io/pb_nlf_flags_private.h"
#include "pb/runtime/pb_module.h"
#include "pb/runtime/pb_module_version.h"
#include "pb/runtime/pb_ref.h"
#include "pb/unicode/pb_unicode_properties.h"

PB_TYPE_CREATE_DECLARE(pbHeader, pbHeader);

namespace {

using Fields = pb::HeaderFields<pbHeader, pbHeaderCreateFrom>;

void headerFree(pbObj *obj)
{
    auto *h = (pbHeader *)obj;
    Fields::free(h);
    pb::replace(&h->store, nullptr);
}

constexpr PB_INT kSeparatorLength = 72;

/* ---- Reading. ---- */

bool isBlank(uint8_t b) { return b == ' ' || b == '\t'; }

/* The location of a line: lines passed after the base location's own line (line 1 without one). */
pbLocation *locationAt(pbLocation *base, PB_INT linesPassed)
{
    if (base) return pbLocationCreateWithLineOffsetAndColumn(base, linesPassed, -1);
    pbLocation *location = pbLocationCreate();
    pbLocationSetLine(&location, 1 + linesPassed);
    return location;
}

struct Reader {
    const uint8_t *bytes;
    PB_INT length;
    PB_INT pos = 0;
    PB_INT lines = 0;
    pbLocation *base;

    PB_INT blanksFrom(PB_INT at) const
    {
        while (at < length && isBlank(bytes[at])) at++;
        return at;
    }
    PB_INT equalsFrom(PB_INT at) const
    {
        while (at < length && bytes[at] == '=') at++;
        return at;
    }
    PB_INT newlineAt(PB_INT at, pbNlfFlags *kind) const
    {
        return pb___NlfFlagsSkipUtf8BytesNlf(bytes + at, length - at, PB_NLF_FLAGS_ALL, kind);
    }
    pbHeaderDecodeResult *fail(PB_INT code) const
    {
        auto location = pb::adopt(locationAt(base, lines));
        return pb___HeaderDecodeResultCreateErrorWithCode(code, location.get());
    }
};

bool whiteSpace(PB_CHAR c) { return pbUnicodeIsWhiteSpace(c); }

/* The indicator text split at runs of white space; false for three parts or more. */
bool splitIndicator(pbString *text, pb::Ref<pbString> *first, pb::Ref<pbString> *second)
{
    const PB_CHAR *chs = pbStringBacking(text);
    PB_INT n = pbStringLength(text);
    PB_INT start = 0;
    while (start < n && whiteSpace(chs[start])) start++;
    while (n > start && whiteSpace(chs[n - 1])) n--;
    PB_INT end = start;
    while (end < n && !whiteSpace(chs[end])) end++;
    *first = pb::adopt(pbStringCreateFromCharsCopy(chs + start, end - start));
    if (end == n) return true;
    PB_INT next = end;
    while (next < n && whiteSpace(chs[next])) next++;
    PB_INT stop = next;
    while (stop < n && !whiteSpace(chs[stop])) stop++;
    if (stop != n) return false;
    *second = pb::adopt(pbStringCreateFromCharsCopy(chs + next, n - next));
    return true;
}

pbHeaderDecodeResult *decode(pbBuffer *buffer, pbLocation *base)
{
    Reader r{pbBufferBacking(buffer), pbBufferLength(buffer), 0, 0, base};
    if (r.length >= 3 && r.bytes[0] == 0xEF && r.bytes[1] == 0xBB && r.bytes[2] == 0xBF) r.pos = 3;
    if (r.pos == r.length) return r.fail(PB_HEADER_DECODE_ERROR_CODE_HEADER_START);

    // Blank lines.
    for (;;) {
        const PB_INT at = r.blanksFrom(r.pos);
        const PB_INT nl = r.newlineAt(at, nullptr);
        if (!nl) {
            if (at == r.length) return r.fail(PB_HEADER_DECODE_ERROR_CODE_HEADER_START);
            break;
        }
        r.pos = at + nl;
        r.lines++;
    }

    // Leading separator.
    PB_INT at = r.blanksFrom(r.pos);
    PB_INT afterEquals = r.equalsFrom(at);
    if (afterEquals - at < 3) return r.fail(PB_HEADER_DECODE_ERROR_CODE_HEADER_START);
    at = r.blanksFrom(afterEquals);
    pbNlfFlags separatorKind = 0;
    PB_INT nl = r.newlineAt(at, &separatorKind);
    if (!nl) return r.fail(PB_HEADER_DECODE_ERROR_CODE_HEADER_START);
    r.pos = at + nl;
    r.lines++;

    // Indicator line.
    const PB_INT indicatorLength = pb___NlfFlagsSkipUtf8BytesNonNlf(r.bytes + r.pos, r.length - r.pos, PB_NLF_FLAGS_ALL);
    auto indicatorBytes = pb::adopt(pbBufferCreateFromBytesCopy(r.bytes + r.pos, indicatorLength));
    auto indicator = pb::adopt(pbCharsetTryConvertBufferToStringWithFlags(
        PB_CHARSET_UTF_8, indicatorBytes.get(),
        PB_CHARSET_FLAG_ABORT_ON_INVALID_CHARACTER | PB_CHARSET_FLAG_IGNORE_BYTE_ORDER_MARK));
    if (!indicator) return r.fail(PB_HEADER_DECODE_ERROR_CODE_INDICATOR);
    pb::Ref<pbString> type, versionText;
    if (!splitIndicator(indicator.get(), &type, &versionText)) return r.fail(PB_HEADER_DECODE_ERROR_CODE_INDICATOR);
    if (!pbNameOk(type.get(), PB_TRUE)) return r.fail(PB_HEADER_DECODE_ERROR_CODE_TYPE);
    pb::Ref<pb___ModuleVersion> version;
    if (versionText) {
        version = pb::adopt(pbModuleVersionTryCreateFromString(versionText.get()));
        if (!version) return r.fail(PB_HEADER_DECODE_ERROR_CODE_MODULE_VERSION);
    }
    r.pos += indicatorLength;
    nl = r.newlineAt(r.pos, nullptr);
    if (!nl) return r.fail(PB_HEADER_DECODE_ERROR_CODE_INDICATOR);
    r.pos += nl;
    r.lines++;

    // Store lines, up to the trailing separator.
    const PB_INT storeStart = r.pos;
    const PB_INT storeLines = r.lines;
    for (;;) {
        if (r.pos == r.length) return r.fail(PB_HEADER_DECODE_ERROR_CODE_HEADER_END);
        at = r.blanksFrom(r.pos);
        if (r.equalsFrom(at) - at >= 3) break;
        const PB_INT lineLength = pb___NlfFlagsSkipUtf8BytesNonNlf(r.bytes + r.pos, r.length - r.pos, PB_NLF_FLAGS_ALL);
        nl = r.newlineAt(r.pos + lineLength, nullptr);
        if (!nl) return r.fail(PB_HEADER_DECODE_ERROR_CODE_HEADER_END);
        r.pos += lineLength + nl;
        r.lines++;
    }
    const PB_INT storeEnd = r.pos;

    // Trailing separator, ended by the leading separator's kind of newline.
    at = r.blanksFrom(r.equalsFrom(r.blanksFrom(r.pos)));
    pbNlfFlags kind = 0;
    nl = r.newlineAt(at, &kind);
    if (!nl || kind != separatorKind) return r.fail(PB_HEADER_DECODE_ERROR_CODE_HEADER_END_NLF);
    r.pos = at + nl;
    r.lines++;

    auto storeText = pb::adopt(pbBufferCreateFromBytesCopy(r.bytes + storeStart, storeEnd - storeStart));
    auto storeBase = pb::adopt(locationAt(base, storeLines));
    auto storeResult = pb::adopt(pbStoreDecode(storeText.get(), storeBase.get()));
    if (pbStoreDecodeResultIsError(storeResult.get())) {
        auto error = pb::adopt(pbStoreDecodeResultError(storeResult.get()));
        return pb___HeaderDecodeResultCreateErrorWithStoreDecodeError(error.get());
    }
    auto store = pb::adopt(pbStoreDecodeResultStore(storeResult.get()));
    auto header = pb::adopt(pbHeaderCreate(type.get()));
    if (version) pbHeaderSetModuleVersion(header.ptr(), version.get());
    pbHeaderSetStore(header.ptr(), store.get());
    auto trailing = pb::adopt(pbBufferCreateFromBytesCopy(r.bytes + r.pos, r.length - r.pos));
    auto trailingBase = pb::adopt(locationAt(base, r.lines));
    return pbHeaderDecodeResultCreateSuccess(header.get(), trailing.get(), trailingBase.get());
}

}  // namespace

PB_TYPE_DEFINE(pb, PB_HEADER, pbHeader, pbHeader, headerFree, nullptr, nullptr);

extern "C" {

pbHeader *pbHeaderCreate(pbString *type)
{
    PB_ASSERT(type);
    PB_ASSERT(pbNameOk( type, PB_TRUE ));
    pbHeader *h = pbHeaderCreateObj();
    h->type = pb::retainedField(type);
    h->store = pbStoreCreate();
    return h;
}

pbHeader *pbHeaderCreateFromSort(pbSort *sort, PB_BOOL withModuleVersion)
{
    return Fields::createFromSort(pbHeaderCreate, sort, withModuleVersion);
}

pbHeader *pbHeaderCreateFrom(pbHeader *header)
{
    PB_ASSERT(header);
    pbHeader *h = pbHeaderCreateObj();
    Fields::copy(h, header);
    h->store = pb::retainedField(header->store);
    return h;
}

pbString *pbHeaderType(pbHeader *header) { return Fields::type(header); }

void pbHeaderSetType(pbHeader **header, pbString *type) { Fields::setType(header, type); }

void pbHeaderSetTypeFromSort(pbHeader **header, pbSort *sort, PB_BOOL withModuleVersion)
{
    Fields::setTypeFromSort(header, sort, withModuleVersion);
}

PB_BOOL pbHeaderIsType(pbHeader *header, pbString *type) { return Fields::isType(header, type); }

PB_BOOL pbHeaderIsTypeSort(pbHeader *header, pbSort *sort) { return Fields::isTypeSort(header, sort); }

pb___ModuleVersion *pbHeaderModuleVersion(pbHeader *header) { return Fields::moduleVersion(header); }

PB_BOOL pbHeaderHasModuleVersion(pbHeader *header) { return Fields::hasModuleVersion(header); }

void pbHeaderSetModuleVersion(pbHeader **header, pb___ModuleVersion *version)
{
    Fields::setModuleVersion(header, version);
}

void pbHeaderDelModuleVersion(pbHeader **header) { Fields::delModuleVersion(header); }

void pbHeaderUpdateModuleVersionFromSort(pbHeader **header, pbSort *sort)
{
    Fields::updateModuleVersionFromSort(header, sort);
}

pbStore *pbHeaderStore(pbHeader *header)
{
    PB_ASSERT(header);
    return pb::retainedField(header->store);
}

void pbHeaderSetStore(pbHeader **header, pbStore *store)
{
    PB_ASSERT(store);
    pb::replace(&Fields::editable(header)->store, pb::retainedField(store));
}

pbBuffer *pbHeaderEncode(pbHeader *header)
{
    PB_ASSERT(header);
    auto storeText = pb::adopt(pb___StoreEncodeStandardToBuffer(header->store));
    if (!storeText) return nullptr;
    auto out = pb::adopt(pbBufferCreate());
    pbBufferAppendByteRun(out.ptr(), '=', kSeparatorLength);
    pbBufferAppendByte(out.ptr(), '\n');
    auto indicator = pb::retain(header->type);
    if (header->moduleVersion) {
        auto versionText = pb::adopt(pbModuleVersionToString(header->moduleVersion));
        indicator = pb::adopt(pbStringCreateFrom(header->type));
        pbStringAppendChar(indicator.ptr(), ' ');
        pbStringAppend(indicator.ptr(), versionText.get());
    }
    auto indicatorBytes = pb::adopt(pbCharsetConvertStringToBuffer(PB_CHARSET_UTF_8, indicator.get()));
    pbBufferAppend(out.ptr(), indicatorBytes.get());
    pbBufferAppendByte(out.ptr(), '\n');
    pbBufferAppend(out.ptr(), storeText.get());
    pbBufferAppendByteRun(out.ptr(), '=', kSeparatorLength);
    pbBufferAppendByte(out.ptr(), '\n');
    return out.release();
}

pbHeaderDecodeResult *pbHeaderDecode(pbBuffer *buffer, pbLocation *baseLocation)
{
    PB_ASSERT(buffer);
    return decode(buffer, baseLocation);
}

pbHeader *pbHeaderTryDecode(pbBuffer **buffer, pbLocation **location)
{
    PB_ASSERT(buffer);
    PB_ASSERT(*buffer);
    auto result = pb::adopt(pbHeaderDecode(*buffer, location ? *location : nullptr));
    if (pbHeaderDecodeResultIsError(result.get())) return nullptr;
    pb::replace(buffer, pbHeaderDecodeResultTrailing(result.get()));
    if (location) pb::replace(location, pbHeaderDecodeResultTrailingBaseLocation(result.get()));
    return pbHeaderDecodeResultHeader(result.get());
}

}  // extern "C"
