/* Helpers shared by the JSON tests: decoding short texts, the packed text of a value, code points. */
#pragma once

#include <gtest/gtest.h>

#include <iterator>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "pb/base/pb_buffer.h"
#include "pb/base/pb_string.h"
#include "pb/io/pb_location.h"
#include "pb/json/pb_json_decode.h"
#include "pb/json/pb_json_encode.h"
#include "pb/json/pb_json_flags.h"
#include "pb/runtime/pb_ref.h"
#include "support/pb_test_support.h"

namespace jsontest {

using Value = pb::Ref<pbJsonValue>;
using Result = pb::Ref<pbJsonDecodeResult>;

inline pb::Ref<pbString> str(const std::string &utf8)
{
    return pb::adopt(pbStringCreateFromUtf8(utf8.data(), (PB_INT)utf8.size()));
}

inline pb::Ref<pbString> chars(const std::u32string &text)
{
    return pb::adopt(pbStringCreateFromCharsCopy((const PB_CHAR *)text.data(), (PB_INT)text.size()));
}

inline std::u32string codePoints(pbString *pbs)
{
    return std::u32string((const char32_t *)pbStringBacking(pbs), (size_t)pbStringLength(pbs));
}

inline pb::Ref<pbJsonOptions> options(PB_INT flags, PB_INT maxDepth = 0)
{
    auto opt = pb::adopt(pbJsonOptionsCreate());
    pbJsonOptionsSetFlags(opt.ptr(), flags);
    if (maxDepth > 0) pbJsonOptionsSetDecodeMaxDepth(opt.ptr(), maxDepth);
    return opt;
}

inline Result decodeText(pbString *text, PB_INT flags = 0, PB_INT maxDepth = 0)
{
    return pb::adopt(pbJsonDecodeStringWithOptions(text, options(flags, maxDepth).get(), nullptr));
}

inline Result decode(const std::string &utf8, PB_INT flags = 0, PB_INT maxDepth = 0)
{
    return decodeText(str(utf8).get(), flags, maxDepth);
}

inline Value value(pbJsonDecodeResult *result) { return pb::adopt(pbJsonDecodeResultValue(result)); }

inline Value decoded(const std::string &utf8, PB_INT flags = 0)
{
    auto result = decode(utf8, flags);
    EXPECT_TRUE(pbJsonDecodeResultIsSuccess(result.get())) << utf8;
    return value(result.get());
}

/* The packed text of a value. */
inline std::string packed(pbJsonValue *val)
{
    return pbtest::utf8(
        pb::adopt(pbJsonEncodeToStringWithFlags(val, PB_JSON_FLAG_ENCODE_SINGLE_LINE | PB_JSON_FLAG_ENCODE_PACKED)).get());
}

/* Code, line and column of a decode error (code -1 for success). */
struct Outcome {
    PB_INT code = -1;
    PB_INT line = -1;
    PB_INT column = -1;
    bool operator==(const Outcome &o) const { return code == o.code && line == o.line && column == o.column; }
};

inline std::ostream &operator<<(std::ostream &os, const Outcome &o)
{
    return os << "{code " << o.code << ", line " << o.line << ", column " << o.column << "}";
}

inline Outcome outcome(pbJsonDecodeResult *result)
{
    Outcome o;
    auto error = pb::adopt(pbJsonDecodeResultError(result));
    if (!error) return o;
    o.code = pbJsonDecodeErrorCode(error.get());
    if (auto location = pb::adopt(pbJsonDecodeErrorLocation(error.get()))) {
        o.line = pbLocationLine(location.get());
        o.column = pbLocationColumn(location.get());
    }
    return o;
}

/* A random document of strings (non-ASCII, escapes, lone surrogates), numbers, literals, arrays and
   objects, depth levels deep at most. */
inline std::string randomDocument(std::mt19937_64 &rng, int depth)
{
    static const char *const kTexts[] = {"a", "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80", "\\n", "\\u00e9",
                                         "\\uD83D\\uDE00", "\\uD800", "\\\"", " ", "long text of some length"};
    auto text = [&] {
        std::string out = "\"";
        for (int n = (int)(rng() % 5); n > 0; n--) out += kTexts[rng() % std::size(kTexts)];
        return out + "\"";
    };
    switch (depth > 0 ? rng() % 7 : rng() % 4) {
    case 0: return text();
    case 1: return std::to_string((long long)(rng() % 2000000) - 1000000) + (rng() % 3 ? "" : ".25e-3");
    case 2: return rng() % 2 ? "true" : "null";
    case 3: return "-0";
    case 4:
    case 5: {
        std::string out = "[";
        for (int n = (int)(rng() % 4); n > 0; n--) out += randomDocument(rng, depth - 1) + (n > 1 ? ", " : "");
        return out + "]";
    }
    default: {
        std::string out = "{";
        for (int n = (int)(rng() % 4); n > 0; n--) out += text() + ":" + randomDocument(rng, depth - 1) + (n > 1 ? "," : "");
        return out + "}";
    }
    }
}

/* Shares the items of a decoded array among threads, drops the document while they run and has
   each read its items in turn (read(item, index) false for a wrong one) and drop them: the wrong
   items of each thread. */
template <class Read>
std::vector<int> readAndFreedOnThreads(Value doc, int threads, Read read)
{
    std::vector<std::vector<Value>> shares((size_t)threads);
    for (PB_INT i = 0, n = pbJsonValueArrayLength(doc.get()); i < n; i++)
        shares[(size_t)(i % threads)].push_back(pb::adopt(pbJsonValueArrayAt(doc.get(), i)));
    std::vector<std::thread> running;
    std::vector<int> wrong((size_t)threads, 0);
    for (int t = 0; t < threads; t++)
        running.emplace_back([&, t] {
            std::vector<Value> &share = shares[(size_t)t];
            for (size_t k = 0; k < share.size(); k++) {
                if (!read(share[k].get(), (PB_INT)(k * (size_t)threads + (size_t)t))) wrong[(size_t)t]++;
                share[k] = nullptr;
            }
        });
    doc = nullptr;
    for (auto &th : running) th.join();
    return wrong;
}

}  // namespace jsontest
