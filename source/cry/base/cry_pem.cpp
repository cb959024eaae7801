/* PEM blocks: the value, its text form and the decoder over text lines, shared with the vector
   of blocks. */
#include "cry/base/cry_pem.h"
#include "cry/base/cry_pem_private.h"

#include <string.h>

#include <string>

#include "cry/base/cry_pem_label.h"
#include "pb/charset/pb_charset.h"
#include "pb/io/pb_buffer_byte_source.h"
#include "pb/io/pb_nlf_line_source.h"
#include "pb/sys/pb_abort.h"
#include "pb/sys/pb_chars_cs_ascii.h"
#include "rfc/base/rfc_base.h"

// Keeps a PEM block as one reference to a label and one to its bytes, and converts it to text and
// back. Encoding puts Base64 lines between a BEGIN and an END line. Decoding first splits bytes
// into strings with readLines, then Lines cleans them once and hands out one block per take(). The
// single-block decoders also insist that no line is left over. Copies share label and data, which
// works because the setters swap a reference and leave the shared object unchanged.
struct cryPem {
    pbObj obj;
    pbString *label;
    pbBuffer *data;
};

namespace {

// Drops the two references newPem took.
void pemFree(pbObj *obj)
{
    cryPem *pem = cryPemFrom(obj);
    pbStringRelease(pem->label);
    pbBufferRelease(pem->data);
}

/* Absent before present. */
PB_INT compareMembers(pbObj *a, pbObj *b)
{
    if (!a || !b) return (a != nullptr) - (b != nullptr);
    return pbObjCompare(a, b);
}

// The label decides first; the data is compared only between equal labels.
PB_INT pemCompare(pbObj *objA, pbObj *objB)
{
    cryPem *a = cryPemFrom(objA);
    cryPem *b = cryPemFrom(objB);
    if (PB_INT r = compareMembers(pbStringObj(a->label), pbStringObj(b->label))) return r;
    return compareMembers(pbBufferObj(a->data), pbBufferObj(b->data));
}

}  // namespace

PB_TYPE_DEFINE(cry, CRY_PEM, cryPem, cryPem, pemFree, pemCompare, nullptr);

namespace {

constexpr char kBegin[] = "-----BEGIN ";
constexpr char kEnd[] = "-----END ";
constexpr char kDashes[] = "-----";
// sizeof counts the closing zero, hence the minus 1: the three lengths are 11, 9 and 5.
constexpr PB_INT kBeginLength = sizeof kBegin - 1;
constexpr PB_INT kEndLength = sizeof kEnd - 1;
constexpr PB_INT kDashesLength = sizeof kDashes - 1;

// Accepted when reading; cryPemEncode writes CR LF only.
constexpr pbNlfFlags kAllNewlines = PB_NLF_FLAG_LF | PB_NLF_FLAG_CR | PB_NLF_FLAG_CRLF | PB_NLF_FLAG_NEL |
                                    PB_NLF_FLAG_VT | PB_NLF_FLAG_FF | PB_NLF_FLAG_LS | PB_NLF_FLAG_PS;

// Takes references of its own, so the caller still releases the ones it passed in.
cryPem *newPem(pbString *label, pbBuffer *data)
{
    cryPem *pem = cryPemCreateObj();
    pem->label = pbStringRetain(label);
    pem->data = pbBufferRetain(data);
    return pem;
}

/* The label between a prefix and the dashes of a BEGIN or END line; false when the line has
   another shape. */
bool framed(pbString *line, const char *prefix, PB_INT prefixLength, const PB_CHAR **label, PB_INT *labelLength)
{
    // The label handed back points into the line's own characters and is valid only as long as
    // they are.
    const PB_INT length = pbStringLength(line);
    // Keeps prefix and dashes from overlapping and the label length from going negative.
    // "-----BEGIN -----" has 11 + 5 = 16 characters, just enough, and gives an empty label.
    if (length < prefixLength + kDashesLength) return false;
    if (!pbStringBeginsWithCstr(line, prefix, prefixLength) || !pbStringEndsWithCstr(line, kDashes, kDashesLength))
        return false;
    *label = pbStringBacking(line) + prefixLength;
    *labelLength = length - prefixLength - kDashesLength;
    return true;
}

// Reserves one byte for each character, then converts straight into the reserved space.
void appendAscii(std::string *out, pbString *text)
{
    const PB_INT length = pbStringLength(text);
    const size_t at = out->size();
    out->resize(at + (size_t)length);
    pbCharsConvertToAscii(out->data() + at, length, pbStringBacking(text), length, PB_FALSE);
}

// Adds no line end; the text must bring its own, as frameLine's does.
void appendLine(pbBuffer **dest, const std::string &line)
{
    pbBufferAppendBytes(dest, line.data(), (PB_INT)line.size());
}

// With kBegin and the label "CERTIFICATE" this gives "-----BEGIN CERTIFICATE-----" and CR LF.
std::string frameLine(const char *prefix, pbString *label)
{
    std::string line = prefix;
    appendAscii(&line, label);
    return line + kDashes + "\r\n";
}

}  // namespace

namespace cry::pem {

// Stacks a byte source, an ASCII decoder and a line splitter, each read through the one before it.
pb::Ref<pbVector> readLines(pbBuffer *buffer)
{
    PB_ASSERT(buffer);
    auto bytes = pb::adopt(pbBufferByteSourceCreate(buffer));
    auto byteSource = pb::adopt(pbBufferByteSourceByteSource(bytes.get()));
    auto chars = pb::adopt(
        pbCharsetCreateCharSource(byteSource.get(), PB_CHARSET_ASCII, PB_CHARSET_FLAG_ABORT_ON_INVALID_CHARACTER));
    auto nlf = pb::adopt(pbNlfLineSourceCreate(chars.get(), kAllNewlines));
    auto source = pb::adopt(pbNlfLineSourceLineSource(nlf.get()));
    auto lines = pb::adopt(pbLineSourceReadLines(source.get(), -1));
    // An error shows only after reading, so lines gathered before a bad byte are dropped and not
    // passed on as a shortened text.
    if (pbLineSourceError(source.get())) return {};
    return lines;
}

Lines::Lines(pbVector *vector) : lines_(pb::adopt(pbVectorCreate()))
{
    PB_ASSERT(vector);
    PB_ASSERT(pbVectorContainsOnly( vector, pbStringSort() ));
    const PB_INT length = pbVectorLength(vector);
    pbObj **items = pbVectorBacking(vector);
    for (PB_INT i = 0; i < length; i++) {
        // Trimmed through a separate reference, since pbStringTrim may put another string into the
        // variable it is given; the caller's slot is not written.
        auto line = pb::retain(pbStringFrom(items[i]));
        pbStringTrim(line.ptr());
        // Tested after trimming, so a line of spaces and an indented "#" line are dropped too.
        if (pbStringLength(line.get()) == 0 || pbStringBeginsWithChar(line.get(), '#')) continue;
        pbVectorAppendObj(lines_.ptr(), pbStringObj(line.get()));
    }
    count_ = pbVectorLength(lines_.get());
}

// Moves next_ forward as it reads, and does not move it back when the block turns out malformed.
bool Lines::take(pb::Ref<cryPem> *pem)
{
    *pem = {};
    if (empty()) return true;
    // A block needs at least a BEGIN and an END line. next_ has not moved yet, so the lone line
    // stays in rest().
    if (count_ - next_ == 1) return false;
    pbObj **lines = pbVectorBacking(lines_.get());
    const PB_CHAR *label;
    PB_INT labelLength;
    pbString *begin = pbStringFrom(lines[next_++]);
    if (!framed(begin, kBegin, kBeginLength, &label, &labelLength)) return false;
    auto labelString = pb::adopt(pbStringCreateFromCharsCopy(label, labelLength));
    if (!cryPemLabelOk(labelString.get())) return false;

    std::string text;
    while (next_ < count_) {
        pbString *line = pbStringFrom(lines[next_++]);
        const PB_CHAR *endLabel;
        PB_INT endLabelLength;
        // A line without the END shape is taken as Base64 text, even a second BEGIN line; the
        // decoder judges the joined text later.
        if (!framed(line, kEnd, kEndLength, &endLabel, &endLabelLength)) {
            appendAscii(&text, line);
            continue;
        }
        // The lengths are compared first, so memcmp reads no further than either label. memcmp
        // counts bytes, hence the factor sizeof(PB_CHAR).
        if (endLabelLength != labelLength || memcmp(endLabel, label, (size_t)labelLength * sizeof(PB_CHAR)) != 0)
            return false;
        // The lines were joined without breaks, so a Base64 group may run across two of them.
        auto base64 = pb::adopt(pbBufferCreateFromBytesCopy(text.data(), (PB_INT)text.size()));
        auto data = pb::adopt(rfcBaseTryDecode(base64.get(), RFC_BASE_ENCODING_BASE64));
        if (!data) return false;
        *pem = pb::adopt(newPem(labelString.get(), data.get()));
        return true;
    }
    // The lines ran out before an END line.
    return false;
}

pb::Ref<pbVector> Lines::rest() const
{
    // With 10 cleaned lines and 4 taken, these are the last 6.
    return pb::adopt(pbVectorCreateFromTrailing(lines_.get(), count_ - next_));
}

}  // namespace cry::pem

extern "C" {

cryPem *cryPemCreate(void)
{
    auto label = pb::adopt(pbStringCreate());
    auto data = pb::adopt(pbBufferCreate());
    return newPem(label.get(), data.get());
}

// Also the copier that makePrivate uses in the setters.
cryPem *cryPemCreateFrom(cryPem *source)
{
    PB_ASSERT(source);
    return newPem(source->label, source->data);
}

// The caller gets a reference of its own and must release it.
pbString *cryPemLabel(cryPem *pem)
{
    PB_ASSERT(pem);
    return pbStringRetain(pem->label);
}

pbBuffer *cryPemData(cryPem *pem)
{
    PB_ASSERT(pem);
    return pbBufferRetain(pem->data);
}

void cryPemSetLabel(cryPem **pem, pbString *label)
{
    PB_ASSERT(pem);
    PB_ASSERT(*pem);
    PB_ASSERT(label);
    PB_ASSERT(cryPemLabelOk( label ));
    // Must come before the change: it may put a copy into *pem, and only own may be written.
    cryPem *own = pb::makePrivate(pem, cryPemCreateFrom);
    // The new label is retained before replace runs, so the block's current label can be passed
    // back in.
    pb::replace(&own->label, pbStringRetain(label));
}

void cryPemSetData(cryPem **pem, pbBuffer *data)
{
    PB_ASSERT(pem);
    PB_ASSERT(*pem);
    PB_ASSERT(data);
    cryPem *own = pb::makePrivate(pem, cryPemCreateFrom);
    pb::replace(&own->data, pbBufferRetain(data));
}

pbBuffer *cryPemEncode(cryPem *pem)
{
    PB_ASSERT(pem);
    auto options = pb::adopt(rfcBaseOptionsCreate());
    // 64 characters carry 48 bytes. 100 bytes become 136 characters, in lines of 64, 64 and 8.
    rfcBaseOptionsSetOutputLineLength(options.ptr(), 64);
    rfcBaseOptionsSetOutputNlf(options.ptr(), PB_NLF_FLAG_CRLF);
    // Ends the last data line too, and writes a line end alone for empty data.
    rfcBaseOptionsSetFlags(options.ptr(), RFC_BASE_FLAG_ENCODE_ENSURE_TRAILING_NLF);
    auto base64 = pb::adopt(rfcBaseEncodeWithOptions(pem->data, RFC_BASE_ENCODING_BASE64, options.get()));
    auto out = pb::adopt(pbBufferCreate());
    appendLine(out.ptr(), frameLine(kBegin, pem->label));
    pbBufferAppend(out.ptr(), base64.get());
    appendLine(out.ptr(), frameLine(kEnd, pem->label));
    return out.release();
}

pbVector *cryPemEncodeToStringVector(cryPem *pem)
{
    auto text = pb::adopt(cryPemEncode(pem));
    return cry::pem::readLines(text.get()).release();
}

pbStore *cryPemStore(cryPem *pem)
{
    auto lines = pb::adopt(cryPemEncodeToStringVector(pem));
    auto store = pb::adopt(pbStoreCreateArray());
    for (PB_INT i = 0; i < pbVectorLength(lines.get()); i++)
        pbStoreAppendValue(store.ptr(), pbStringFrom(pbVectorBacking(lines.get())[i]));
    return store.release();
}

cryPem *cryPemTryRestore(pbStore *store)
{
    PB_ASSERT(store);
    auto lines = pb::adopt(pbVectorCreate());
    const PB_INT length = pbStoreLength(store);
    // An index for which pbStoreValueAt gives null is skipped, not refused.
    for (PB_INT i = 0; i < length; i++)
        if (auto value = pb::adopt(pbStoreValueAt(store, i))) pbVectorAppendObj(lines.ptr(), pbStringObj(value.get()));
    return cryPemTryDecodeFromStringVector(lines.get());
}

cryPem *cryPemTryDecodeFromStringVector(pbVector *vector)
{
    cry::pem::Lines lines(vector);
    pb::Ref<cryPem> pem;
    // take() is also true when there is no block, so !pem catches empty text and the last test
    // catches lines after the block.
    if (!lines.take(&pem) || !pem || !lines.empty()) return nullptr;
    return pem.release();
}

cryPem *cryPemTryDecode(pbBuffer *buffer)
{
    auto lines = cry::pem::readLines(buffer);
    return lines ? cryPemTryDecodeFromStringVector(lines.get()) : nullptr;
}

PB_BOOL cry___PemTryDecodeFromStringVector(pbVector **vector, cryPem **pem)
{
    PB_ASSERT(vector);
    PB_ASSERT(pem);
    pb::replace(pem, (cryPem *)nullptr);
    cry::pem::Lines lines(*vector);
    pb::Ref<cryPem> found;
    const bool ok = lines.take(&found);
    // Done on failure too: the caller's vector then holds the cleaned lines that take() did not
    // reach. Lines keeps its own vector, so the old one can be let go here.
    pb::replace(vector, lines.rest().release());
    *pem = found.release();
    return ok;
}

}  // extern "C"
