/* The JSON encoder. The text grows in one buffer of code points and becomes a string once; runs
   of characters that need no escape are copied whole. Surrogate code points are written as \u
   escapes: raw, they would make text that strict readers (ours included) refuse. */
#include "pb/json/pb_json_encode.h"

#include <vector>

#include "pb/base/pb_buffer.h"
#include "pb/base/pb_dict.h"
#include "pb/base/pb_string.h"
#include "pb/base/pb_vector.h"
#include "pb/charset/pb_charset.h"
#include "pb/io/pb_nlf_flags.h"
#include "pb/json/pb_json_flags.h"
#include "pb/runtime/pb_ref.h"

namespace {

bool raw(PB_CHAR ch) { return ch >= 0x20 && ch != '"' && ch != '\\' && (ch < 0xD800 || ch > 0xDFFF); }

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

    pbString *run(pbJsonValue *val)
    {
        value(val, 0);
        if (!singleLine_) append(nl_.get());
        return pbStringCreateFromCharsCopy(out_.data(), (PB_INT)out_.size());
    }

private:
    void append(const char *ascii)
    {
        while (*ascii) out_.push_back((PB_CHAR)(unsigned char)*ascii++);
    }
    void append(pbString *pbs)
    {
        const PB_CHAR *chs = pbStringBacking(pbs);
        out_.insert(out_.end(), chs, chs + pbStringLength(pbs));
    }

    /* Before each member or item at depth k+1 (k the container's depth), and before its close. */
    void lineBreak(PB_INT levels)
    {
        if (packed_) return;
        if (singleLine_) {
            out_.push_back(' ');
            return;
        }
        append(nl_.get());
        for (PB_INT i = 0; i < levels; i++) append(indent_.get());
    }

    void quoted(pbString *pbs) { quoted(pbStringBacking(pbs), pbStringLength(pbs)); }

    void quoted(const PB_CHAR *chs, PB_INT n)
    {
        static const char kHex[] = "0123456789ABCDEF";
        out_.push_back('"');
        PB_INT i = 0;
        while (i < n) {
            const PB_INT run = i;
            while (i < n && raw(chs[i])) i++;
            out_.insert(out_.end(), chs + run, chs + i);
            if (i >= n) break;
            const PB_CHAR ch = chs[i++];
            out_.push_back('\\');
            switch (ch) {
            case '"': out_.push_back('"'); break;
            case '\\': out_.push_back('\\'); break;
            case 0x08: out_.push_back('b'); break;
            case 0x09: out_.push_back('t'); break;
            case 0x0A: out_.push_back('n'); break;
            case 0x0C: out_.push_back('f'); break;
            case 0x0D: out_.push_back('r'); break;
            default:
                out_.push_back('u');
                for (int shift = 12; shift >= 0; shift -= 4) out_.push_back((PB_CHAR)kHex[(ch >> shift) & 0xF]);
            }
        }
        out_.push_back('"');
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
            else out_.insert(out_.end(), ascii, ascii + length);
            return;
        }
        case PB_JSON_TYPE_STRING: {
            PB_INT length;
            const PB_CHAR *chs = pb___JsonValueStringChars(val, &length);
            quoted(chs, length);
            return;
        }
        case PB_JSON_TYPE_OBJECT: {
            pbDict *members = val->members;
            const PB_INT n = pbDictLength(members);
            if (n == 0) {
                append("{}");
                return;
            }
            out_.push_back('{');
            for (PB_INT i = 0; i < n; i++) {
                if (i) out_.push_back(',');
                lineBreak(depth + 1);
                quoted((pbString *)members->items[i].key);
                out_.push_back(':');
                if (!packed_) out_.push_back(' ');
                value((pbJsonValue *)members->items[i].val, depth + 1);
            }
            lineBreak(depth);
            out_.push_back('}');
            return;
        }
        case PB_JSON_TYPE_ARRAY: {
            pbVector *items = val->items;
            const PB_INT n = pbVectorLength(items);
            if (n == 0) {
                append("[]");
                return;
            }
            pbObj **objs = pbVectorBacking(items);
            out_.push_back('[');
            for (PB_INT i = 0; i < n; i++) {
                if (i) out_.push_back(',');
                lineBreak(depth + 1);
                value((pbJsonValue *)objs[i], depth + 1);
            }
            lineBreak(depth);
            out_.push_back(']');
            return;
        }
        }
    }

    bool singleLine_ = false;
    bool packed_ = false;
    pb::Ref<pbString> indent_;
    pb::Ref<pbString> nl_;
    std::vector<PB_CHAR> out_;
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
    return Encoder(opt).run(val);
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
