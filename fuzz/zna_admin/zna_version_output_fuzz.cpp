/* A loader's version output, as lines, through both parsers: the first byte picks the product.
   An answer holds all three values; the older form's version has no blank, and its operating
   system and hardware are a known identifier or "unknown (...)". */
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "pb/base/pb_store_address.h"
#include "pb/base/pb_string.h"
#include "pb/base/pb_vector.h"
#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_mem.h"
#include "tr/tr_stream.h"
#include "zna_admin/misc/zna_admin_versions_private.h"

namespace zna_version_output_fuzz {

namespace {

constexpr const char *kProducts[] = {"zentrel", "zentrelmon", "zentrelad", "zentrelucma", "zentreltr", "zentrelfe"};
constexpr size_t kLinesMax = 1000;

std::string value(pbStore *store, const char *key)
{
    auto text = pb::adopt(pbStoreValueCstr(store, key, -1));
    PBFUZZ_CHECK(text);
    PB_INT length = 0;
    char *bytes = pbStringConvertToUtf8(text.get(), PB_FALSE, &length);
    std::string out(bytes, (size_t)length);
    pbMemFree(bytes);
    return out;
}

bool identifier(const std::string &id)
{
    if (id.rfind("unknown (", 0) == 0) return id.back() == ')';
    for (char c : id)
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) return false;
    return !id.empty();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    pbfuzz::ensureRuntime("zna_admin");
    pbfuzz::setInput(data, size);
    const char *product = kProducts[pbfuzz::take(data, size) % 6];
    auto lines = pb::adopt(pbVectorCreate());
    size_t start = 0;
    for (size_t i = 0; i <= size && (size_t)pbVectorLength(lines.get()) < kLinesMax; i++) {
        if (i < size && data[i] != '\n') continue;
        pbVectorAppendStringCstr(lines.ptr(), (const char *)data + start, (PB_INT)(i - start));
        start = i + 1;
    }
    auto trs = pb::adopt(trStreamCreateCstr("ZNA_VERSION_OUTPUT_FUZZ", -1));
    auto name = pb::adopt(pbStringCreateFromCstr(product, -1));
    if (auto special = pb::adopt(znaAdmin___VersionFromSpecialOutput(lines.get(), name.get(), trs.get()))) {
        for (const char *key : {"version", "os", "cpu"}) (void)value(special.get(), key);
    }
    if (auto simple = pb::adopt(znaAdmin___VersionFromSimpleOutput(lines.get(), name.get(), trs.get()))) {
        PBFUZZ_CHECK(value(simple.get(), "version").find(' ') == std::string::npos);
        PBFUZZ_CHECK(identifier(value(simple.get(), "os")));
        PBFUZZ_CHECK(identifier(value(simple.get(), "cpu")));
    }
    return 0;
}

}  // namespace zna_version_output_fuzz
