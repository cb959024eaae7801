/* The JSON encoder. The text grows in one buffer of code points and becomes a string once, or, for
   UTF-8 bytes, in one buffer of bytes; runs of characters that need no escape are copied whole.
   Surrogate code points are written as \u escapes: raw, they would make text that strict readers
   (ours included) refuse. */
#include "pb/json/pb_json_encode.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "pb/base/pb_buffer.h"
#include "pb/base/pb_dict.h"
#include "pb/base/pb_string.h"
#include "pb/base/pb_vector.h"
#include "pb/charset/pb_charset.h"
#include "pb/charset/pb_charset_flags.h"
#include "pb/io/pb_nlf_flags.h"
#include "pb/json/pb_json_flags.h"
#include "pb/json/pb_json_value_private.h"
#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_chars_cs_utf8.h"
#include "pb/sys/pb_mem.h"

namespace {

bool raw(PB_CHAR ch) { return ch >= 0x20 && ch != '"' && ch != '\\' && (ch < 0xD800 || ch > 0xDFFF); }

bool hasSurrogate(pbString *pbs)
{
    const PB_CHAR *chs = pbStringBacking(pbs);
    for (PB_INT i = 0; i < pbStringLength(pbs); i++)
        if (chs[i] >= 0xD800 && chs[i] <= 0xDFFF) return true;
    return false;
}

/* The text as code points. */
class CharsOut {
public:
    void ascii(char ch) { out_.push_back((unsigned char)ch); }
    void ascii(const char *from, const char *to) { out_.insert(out_.end(), from, to); }
    void chars(const PB_CHAR *chs, PB_INT n) { out_.insert(out_.end(), chs, chs + n); }
    pbString *string() const { return pbStringCreateFromCharsCopy(out_.data(), (PB_INT)out_.size()); }

private:
    std::vector<PB_CHAR> out_;
};

/* The text as UTF-8 bytes; it never gets a surrogate code point (strings escape theirs, and the
   indent and line break are checked before this is chosen). */
/* The bytes grow in one block of the allocator's that the buffer then adopts: no copy at the end,
   and a large block grows by remapping its pages rather than copying them. */
class Utf8Out {
public:
    Utf8Out() = default;
    Utf8Out(const Utf8Out &) = delete;
    Utf8Out &operator=(const Utf8Out &) = delete;
    ~Utf8Out() { pbMemFree(data_); }

    void ascii(char ch)
    {
        room(1);
        data_[used_++] = ch;
    }
    void ascii(const char *from, const char *to)
    {
        const size_t n = (size_t)(to - from);
        room(n);
        memcpy(data_ + used_, from, n);
        used_ += n;
    }
    void chars(const PB_CHAR *chs, PB_INT n)
    {
        // Most text is ASCII (all member names of most documents): byte for byte up to the first
        // other code point, the rest through the conversion, at most four bytes a code point.
        room((size_t)n);
        PB_INT i = 0;
        while (i < n && chs[i] < 0x80) data_[used_++] = (char)chs[i++];
        if (i == n) return;
        room(4 * (size_t)(n - i));
        used_ += (size_t)pbCharsConvertToUtf8(data_ + used_, 4 * (n - i), chs + i, n - i, PB_FALSE);
    }
    /* The bytes as a buffer, which takes them over. */
    pbBuffer *buffer()
    {
        if (used_) data_ = (char *)pbMemRealloc(data_, (PB_INT)used_);
        pbBuffer *result = pbBufferCreateFromBytesUse(data_, (PB_INT)used_);
        data_ = nullptr;
        used_ = capacity_ = 0;
        return result;
    }

private:
    void room(size_t n)
    {
        if (capacity_ - used_ >= n) return;
        capacity_ = std::max({used_ + n, 2 * capacity_, (size_t)256});
        data_ = (char *)pbMemRealloc(data_, (PB_INT)capacity_);
    }

    char *data_ = nullptr;
    size_t used_ = 0;
    size_t capacity_ = 0;
};

template <class Out>
class Encoder {
public:
    Encoder(pbJsonOptions *opt)
    {
        const PB_INT flags = pbJsonFlagsNormalize(pbJsonOptionsFlags(opt));
        singleLine_ = (flags & PB_JSON_FLAG_ENCODE_SINGLE_LINE) != 0;
        packed_ = (flags & PB_JSON_FLAG_ENCODE_PACKED) != 0;
        indent_ = pb::adopt(pbJsonOptionsEncodeIndent(opt));
        nl_ = pb::adopt(pbNlfFlagsNlfString(pbJsonOptionsEncodeNlfFlags(opt)));
    }

    /* Whether the indent and the line break could go into UTF-8 as they are. */
    bool utf8Safe() const { return !hasSurrogate(indent_.get()) && !hasSurrogate(nl_.get()); }

    Out &run(pbJsonValue *val)
    {
        value(val, 0);
        if (!singleLine_) append(nl_.get());
        return out_;
    }

private:
    void append(const char *ascii)
    {
        while (*ascii) out_.ascii(*ascii++);
    }
    void append(pbString *pbs)
    {
        out_.chars(pbStringBacking(pbs), pbStringLength(pbs));
    }

    /* Before each member or item at depth k+1 (k the container's depth), and before its close. */
    void lineBreak(PB_INT levels)
    {
        if (packed_) return;
        if (singleLine_) {
            out_.ascii(' ');
            return;
        }
        append(nl_.get());
        for (PB_INT i = 0; i < levels; i++) append(indent_.get());
    }

    void quoted(pbString *pbs) { quoted(pbStringBacking(pbs), pbStringLength(pbs)); }

    void quoted(const PB_CHAR *chs, PB_INT n)
    {
        static const char kHex[] = "0123456789ABCDEF";
        out_.ascii('"');
        PB_INT i = 0;
        while (i < n) {
            const PB_INT run = i;
            while (i < n && raw(chs[i])) i++;
            out_.chars(chs + run, i - run);
            if (i >= n) break;
            const PB_CHAR ch = chs[i++];
            out_.ascii('\\');
            switch (ch) {
            case '"': out_.ascii('"'); break;
            case '\\': out_.ascii('\\'); break;
            case 0x08: out_.ascii('b'); break;
            case 0x09: out_.ascii('t'); break;
            case 0x0A: out_.ascii('n'); break;
            case 0x0C: out_.ascii('f'); break;
            case 0x0D: out_.ascii('r'); break;
            default:
                out_.ascii('u');
                for (int shift = 12; shift >= 0; shift -= 4) out_.ascii(kHex[(ch >> shift) & 0xF]);
            }
        }
        out_.ascii('"');
    }

    /* An object's or array's n elements between open and close, each written by element(i). */
    template <class Element>
    void container(char open, char close, PB_INT n, PB_INT depth, Element element)
    {
        out_.ascii(open);
        if (n == 0) {
            out_.ascii(close);
            return;
        }
        for (PB_INT i = 0; i < n; i++) {
            if (i) out_.ascii(',');
            lineBreak(depth + 1);
            element(i);
        }
        lineBreak(depth);
        out_.ascii(close);
    }

    void member(pbString *name)
    {
        quoted(name);
        out_.ascii(':');
        if (!packed_) out_.ascii(' ');
    }

    /* A packed element: numbers and strings are written from their texts, without a value. */
    void element(const pb::json::Packed &packed, PB_INT depth)
    {
        if (packed.kind() == pb::json::Packed::kValue) {
            value((pbJsonValue *)packed.value, depth);
        } else if (packed.kind() == pb::json::Packed::kString) {
            quoted(packed.chars, packed.stringLength());
        } else {
            char ascii[pb::json::Packed::kLongest];
            out_.ascii(ascii, ascii + packed.ascii(ascii));
        }
    }

    void value(pbJsonValue *val, PB_INT depth)
    {
        switch (val->type) {
        case PB_JSON_TYPE_NULL: append("null"); return;
        case PB_JSON_TYPE_FALSE: append("false"); return;
        case PB_JSON_TYPE_TRUE: append("true"); return;
        case PB_JSON_TYPE_NUMBER: {
            char ascii[32];
            const PB_INT length = pb___JsonValueNumberAscii(val, ascii);
            if (length < 0) append(val->number);
            else out_.ascii(ascii, ascii + length);
            return;
        }
        case PB_JSON_TYPE_STRING: {
            PB_INT length;
            const PB_CHAR *chs = pb___JsonValueStringChars(val, &length);
            quoted(chs, length);
            return;
        }
        case PB_JSON_TYPE_OBJECT: {
            PB_INT n;
            pbString *const *names;
            if (const pb::json::Packed *items = pb___JsonValueObjectPacked(val, &n, &names)) {
                container('{', '}', n, depth, [&](PB_INT i) {
                    member(names[i]);
                    element(items[i], depth + 1);
                });
                return;
            }
            const pb___DictPair *members = pb___JsonValueObjectPairs(val, &n);
            container('{', '}', n, depth, [&](PB_INT i) {
                member((pbString *)members[i].key);
                value((pbJsonValue *)members[i].val, depth + 1);
            });
            return;
        }
        case PB_JSON_TYPE_ARRAY: {
            PB_INT n;
            if (const pb::json::Packed *items = pb___JsonValueArrayPacked(val, &n)) {
                container('[', ']', n, depth, [&](PB_INT i) { element(items[i], depth + 1); });
                return;
            }
            pbObj *const *objs = pb___JsonValueArrayItems(val, &n);
            container('[', ']', n, depth, [&](PB_INT i) { value((pbJsonValue *)objs[i], depth + 1); });
            return;
        }
        }
    }

    bool singleLine_ = false;
    bool packed_ = false;
    pb::Ref<pbString> indent_;
    pb::Ref<pbString> nl_;
    Out out_;
};

pb::Ref<pbJsonOptions> optionsWithFlags(PB_INT flags)
{
    auto opt = pb::adopt(pbJsonOptionsCreate());
    pbJsonOptionsSetFlags(opt.ptr(), flags);
    return opt;
}

}  // namespace

extern "C" {

pbString *pbJsonEncodeToStringWithOptions(pbJsonValue *val, pbJsonOptions *opt)
{
    PB_ASSERT(val);
    PB_ASSERT(opt);
    return Encoder<CharsOut>(opt).run(val).string();
}

pbString *pbJsonEncodeToString(pbJsonValue *val)
{
    auto opt = pb::adopt(pbJsonOptionsCreate());
    return pbJsonEncodeToStringWithOptions(val, opt.get());
}

pbString *pbJsonEncodeToStringWithFlags(pbJsonValue *val, PB_INT flags)
{
    return pbJsonEncodeToStringWithOptions(val, optionsWithFlags(flags).get());
}

pbBuffer *pbJsonTryEncodeWithOptions(pbJsonValue *val, pbJsonOptions *opt)
{
    PB_ASSERT(val);
    PB_ASSERT(opt);
    // Straight to UTF-8 bytes when the character set would only encode the text: no byte order mark
    // to insert and nothing in it that UTF-8 cannot hold.
    if (pbJsonOptionsEncodeCharset(opt) == PB_CHARSET_UTF_8 &&
        !(pbJsonOptionsEncodeCharsetFlags(opt) & PB_CHARSET_FLAG_INSERT_BYTE_ORDER_MARK)) {
        Encoder<Utf8Out> encoder(opt);
        if (encoder.utf8Safe()) return encoder.run(val).buffer();
    }
    auto text = pb::adopt(pbJsonEncodeToStringWithOptions(val, opt));
    return pbCharsetTryConvertStringToBufferWithFlags(pbJsonOptionsEncodeCharset(opt), text.get(),
                                                      pbJsonOptionsEncodeCharsetFlags(opt));
}

pbBuffer *pbJsonEncode(pbJsonValue *val)
{
    auto opt = pb::adopt(pbJsonOptionsCreate());
    pbBuffer *result = pbJsonTryEncodeWithOptions(val, opt.get());
    PB_ASSERT(result);
    return result;
}

pbBuffer *pbJsonEncodeWithFlags(pbJsonValue *val, PB_INT flags)
{
    pbBuffer *result = pbJsonTryEncodeWithOptions(val, optionsWithFlags(flags).get());
    PB_ASSERT(result);
    return result;
}

}  // extern "C"
