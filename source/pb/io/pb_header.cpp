/* The header of store files: the value, the writer and the reader. */
#include "pb/io/pb_header.h"
#include "pb/io/pb_header_private.h"
#include "pb/io/pb_header_decode_result_private.h"

#include <string.h>

#include <span>
#include <vector>

#include "pb/base/pb_buffer.h"
#include "pb/base/pb_bytes.h"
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

// Holds the header value and converts it to and from its text form. The type and module version go
// through the shared Fields template, while the store is handled directly here. Encoding writes
// separator, indicator, store text and separator; decoding walks a line cursor over the same
// sequence and stops at the first failure, which becomes an error result with a code and a line.
// The order of the decoding steps matters, because each one starts at the line where the previous
// one left the cursor.
PB_TYPE_CREATE_DECLARE(pbHeader, pbHeader);

namespace {

using Fields = pb::HeaderFields<pbHeader, pbHeaderCreateFrom>;

// The store is not among the members that Fields manages, so it has to be let go separately.
void headerFree(pbObj *obj)
{
    auto *h = (pbHeader *)obj;
    Fields::free(h);
    pb::replace(&h->store, nullptr);
}

// Only the encoder uses this width; the decoder accepts three or more equals signs.
constexpr PB_INT kSeparatorLength = 72;

/* ---- Reading. ---- */

bool isBlank(uint8_t b) { return b == ' ' || b == '\t'; }
bool isEquals(uint8_t b) { return b == '='; }

/* The location of a line: lines passed after the base location's own line (line 1 without one). */
pbLocation *locationAt(pbLocation *base, PB_INT linesPassed)
{
    if (base) return pbLocationCreateWithLineOffsetAndColumn(base, linesPassed, -1);
    pbLocation *location = pbLocationCreate();
    pbLocationSetLine(&location, 1 + linesPassed);
    return location;
}

/* The cursor over the text and the lines it has passed. It moves a line at a time; positions
   ahead of it are counted from it. */
struct Reader {
    pb::bytes::Reader in;
    // Blank lines and separators count too, so this is the distance of the cursor's line from the
    // first one.
    PB_INT lines = 0;
    // Borrowed and possibly null; it must stay alive for as long as the reader is used.
    pbLocation *base;

    /* The end of the run of bytes that pass test from at on. */
    size_t runFrom(size_t at, bool (*test)(uint8_t)) const
    {
        const std::span<const uint8_t> rest = in.rest();
        while (at < rest.size() && test(rest[at])) at++;
        return at;
    }
    size_t blanksFrom(size_t at) const { return runFrom(at, isBlank); }
    size_t equalsFrom(size_t at) const { return runFrom(at, isEquals); }
    /* The length of the newline at at, 0 when there is none. */
    size_t newlineAt(size_t at, pbNlfFlags *kind) const
    {
        // The position must not exceed the remaining length. The scanning helpers guarantee that,
        // since they stop at the end of the bytes at the latest.
        const std::span<const uint8_t> rest = in.rest().subspan(at);
        return (size_t)pb___NlfFlagsSkipUtf8BytesNlf(rest.data(), (PB_INT)rest.size(), PB_NLF_FLAGS_ALL, kind);
    }
    /* The bytes before the next newline. */
    size_t lineLength() const
    {
        const std::span<const uint8_t> rest = in.rest();
        return (size_t)pb___NlfFlagsSkipUtf8BytesNonNlf(rest.data(), (PB_INT)rest.size(), PB_NLF_FLAGS_ALL);
    }
    /* Passes over a line of length bytes, its newline included. */
    void passLine(size_t length)
    {
        // Bytes and line count advance together; skipping a newline by any other way would shift
        // every later location.
        in.skip(length);
        lines++;
    }
    pbHeaderDecodeResult *fail(PB_INT code) const
    {
        // The error points at the line the cursor is on, so a check has to fail before its line is
        // passed.
        auto location = pb::adopt(locationAt(base, lines));
        return pb___HeaderDecodeResultCreateErrorWithCode(code, location.get());
    }
};

pb::Ref<pbBuffer> bufferOf(std::span<const uint8_t> bytes)
{
    return pb::adopt(pbBufferCreateFromBytesCopy(bytes.data(), (PB_INT)bytes.size()));
}

bool whiteSpace(PB_CHAR c) { return pbUnicodeIsWhiteSpace(c); }

/* The indicator text split at runs of white space; false for three parts or more. */
bool splitIndicator(pbString *text, pb::Ref<pbString> *first, pb::Ref<pbString> *second)
{
    const PB_CHAR *chs = pbStringBacking(text);
    PB_INT n = pbStringLength(text);
    PB_INT start = 0;
    while (start < n && whiteSpace(chs[start])) start++;
    while (n > start && whiteSpace(chs[n - 1])) n--;
    // Both ends are trimmed by now. A blank text leaves start equal to n, which gives an empty
    // first part and success, so the caller's name check has to judge it.
    PB_INT end = start;
    while (end < n && !whiteSpace(chs[end])) end++;
    *first = pb::adopt(pbStringCreateFromCharsCopy(chs + start, end - start));
    // The second part stays unset, which the caller takes as an indicator without a version.
    if (end == n) return true;
    PB_INT next = end;
    while (next < n && whiteSpace(chs[next])) next++;
    PB_INT stop = next;
    while (stop < n && !whiteSpace(chs[stop])) stop++;
    // Trailing white space is gone, so stopping early means a third part: for "a 1 b" stop is 3
    // while n is 5.
    if (stop != n) return false;
    *second = pb::adopt(pbStringCreateFromCharsCopy(chs + next, n - next));
    return true;
}

pbHeaderDecodeResult *decode(pbBuffer *buffer, pbLocation *base)
{
    Reader r{pb::bytes::Reader(pbBufferBacking(buffer), (size_t)pbBufferLength(buffer)), 0, base};
    const std::span<const uint8_t> start = r.in.rest();
    // A UTF-8 byte order mark may come first. It is skipped without passLine because it ends no
    // line.
    if (start.size() >= 3 && start[0] == 0xEF && start[1] == 0xBB && start[2] == 0xBF) r.in.skip(3);
    if (!r.in.remaining()) return r.fail(PB_HEADER_DECODE_ERROR_CODE_HEADER_START);

    // Blank lines.
    for (;;) {
        const size_t at = r.blanksFrom(0);
        const size_t nl = r.newlineAt(at, nullptr);
        // No newline after the blanks means either that the input is used up or that this line has
        // content. In the second case the cursor has not moved, so the separator check sees the
        // line from its first byte.
        if (!nl) {
            if (at == r.in.remaining()) return r.fail(PB_HEADER_DECODE_ERROR_CODE_HEADER_START);
            break;
        }
        r.passLine(at + nl);
    }

    // Leading separator.
    size_t at = r.blanksFrom(0);
    const size_t afterEquals = r.equalsFrom(at);
    // This code marks data that never began as a header; the header byte source refuses to pass
    // such data through.
    if (afterEquals - at < 3) return r.fail(PB_HEADER_DECODE_ERROR_CODE_HEADER_START);
    at = r.blanksFrom(afterEquals);
    // Kept so that the closing separator can be compared with it.
    pbNlfFlags separatorKind = 0;
    size_t nl = r.newlineAt(at, &separatorKind);
    if (!nl) return r.fail(PB_HEADER_DECODE_ERROR_CODE_HEADER_START);
    r.passLine(at + nl);

    // Indicator line.
    const size_t indicatorLength = r.lineLength();
    auto indicatorBytes = bufferOf(r.in.rest().first(indicatorLength));
    // Aborting on invalid characters makes malformed UTF-8 give a null result, reported as an
    // indicator error, instead of a type with altered characters.
    auto indicator = pb::adopt(pbCharsetTryConvertBufferToStringWithFlags(
        PB_CHARSET_UTF_8, indicatorBytes.get(),
        PB_CHARSET_FLAG_ABORT_ON_INVALID_CHARACTER | PB_CHARSET_FLAG_IGNORE_BYTE_ORDER_MARK));
    if (!indicator) return r.fail(PB_HEADER_DECODE_ERROR_CODE_INDICATOR);
    pb::Ref<pbString> type, versionText;
    if (!splitIndicator(indicator.get(), &type, &versionText)) return r.fail(PB_HEADER_DECODE_ERROR_CODE_INDICATOR);
    // The type is judged before the version, so a line with both wrong reports the type.
    if (!pbNameOk(type.get(), PB_TRUE)) return r.fail(PB_HEADER_DECODE_ERROR_CODE_TYPE);
    pb::Ref<pb___ModuleVersion> version;
    if (versionText) {
        version = pb::adopt(pbModuleVersionTryCreateFromString(versionText.get()));
        if (!version) return r.fail(PB_HEADER_DECODE_ERROR_CODE_MODULE_VERSION);
    }
    nl = r.newlineAt(indicatorLength, nullptr);
    if (!nl) return r.fail(PB_HEADER_DECODE_ERROR_CODE_INDICATOR);
    r.passLine(indicatorLength + nl);

    // Store lines, up to the trailing separator.
    const std::span<const uint8_t> storeFrom = r.in.rest();
    const size_t storeStart = r.in.offset();
    const PB_INT storeLines = r.lines;
    for (;;) {
        // This code says that the text ended before a closing separator appeared, and the header
        // byte source answers it by reading more.
        if (!r.in.remaining()) return r.fail(PB_HEADER_DECODE_ERROR_CODE_HEADER_END);
        at = r.blanksFrom(0);
        // Blanks followed by three equals signs end the store wherever they open a line, so no
        // line of the store text may begin that way.
        if (r.equalsFrom(at) - at >= 3) break;
        const size_t lineLength = r.lineLength();
        nl = r.newlineAt(lineLength, nullptr);
        if (!nl) return r.fail(PB_HEADER_DECODE_ERROR_CODE_HEADER_END);
        r.passLine(lineLength + nl);
    }
    // The cursor now stands before the closing separator, so the difference of offsets covers just
    // the store: from 90 to 130 it is 40 bytes.
    const std::span<const uint8_t> storeBytes = storeFrom.first(r.in.offset() - storeStart);

    // Trailing separator, ended by the leading separator's kind of newline.
    at = r.blanksFrom(r.equalsFrom(r.blanksFrom(0)));
    pbNlfFlags kind = 0;
    nl = r.newlineAt(at, &kind);
    // Other text after the equals signs also ends here, as no newline is found. Input cut between
    // the CR and LF of a pair shows a lone CR that differs from the leading separator's newline,
    // which is why the header byte source tries once more on this code.
    if (!nl || kind != separatorKind) return r.fail(PB_HEADER_DECODE_ERROR_CODE_HEADER_END_NLF);
    r.passLine(at + nl);

    auto storeText = bufferOf(storeBytes);
    auto storeBase = pb::adopt(locationAt(base, storeLines));
    // Decoded only after the closing separator was accepted, so an incomplete header is reported
    // as such and not as a broken store.
    auto storeResult = pb::adopt(pbStoreDecode(storeText.get(), storeBase.get()));
    if (pbStoreDecodeResultIsError(storeResult.get())) {
        auto error = pb::adopt(pbStoreDecodeResultError(storeResult.get()));
        return pb___HeaderDecodeResultCreateErrorWithStoreDecodeError(error.get());
    }
    auto store = pb::adopt(pbStoreDecodeResultStore(storeResult.get()));
    auto header = pb::adopt(pbHeaderCreate(type.get()));
    if (version) pbHeaderSetModuleVersion(header.ptr(), version.get());
    pbHeaderSetStore(header.ptr(), store.get());
    // May be empty. The bytes are copied, so the result does not depend on the input buffer.
    auto trailing = bufferOf(r.in.rest());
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
    // The copy shares the store object with its origin until one of them is given another.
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
    // The caller receives its own reference and has to release it.
    return pb::retainedField(header->store);
}

void pbHeaderSetStore(pbHeader **header, pbStore *store)
{
    PB_ASSERT(store);
    // The new store is retained before the old one is let go, so setting the store a header
    // already holds does not destroy it.
    pb::replace(&Fields::editable(header)->store, pb::retainedField(store));
}

pbBuffer *pbHeaderEncode(pbHeader *header)
{
    PB_ASSERT(header);
    // Encoded before any output exists, so a store that cannot be encoded simply returns null.
    auto storeText = pb::adopt(pb___StoreEncodeStandardToBuffer(header->store));
    if (!storeText) return nullptr;
    auto out = pb::adopt(pbBufferCreate());
    pbBufferAppendByteRun(out.ptr(), '=', kSeparatorLength);
    pbBufferAppendByte(out.ptr(), '\n');
    // Without a version the type string itself is written. With one, a new string is built, so
    // that appending leaves the header's type alone: type "abc" and version text "1.2" give "abc
    // 1.2".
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
    // No newline is added after the store text, so text that is not empty must bring its own;
    // otherwise the separator would not open a line and the decoder would run past it.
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
    // Returning before either replacement is what leaves the caller's buffer and location as they
    // were on failure.
    if (pbHeaderDecodeResultIsError(result.get())) return nullptr;
    pb::replace(buffer, pbHeaderDecodeResultTrailing(result.get()));
    if (location) pb::replace(location, pbHeaderDecodeResultTrailingBaseLocation(result.get()));
    return pbHeaderDecodeResultHeader(result.get());
}

}  // extern "C"
