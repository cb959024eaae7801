/* IDNA names from code points and separators: never an abort; a valid name converts both ways to
   valid names with as many labels, ToASCII of its ToUnicode form is its ToASCII form, letter case
   aside, and it equals its ToUnicode form. */
#include "in/dns/in_dns_idna.h"
#include "in/dns/in_dns_idna_private.h"
#include "in_dns_fuzz_support.h"
#include "pb/base/pb_string.h"
#include "pb/base/pb_vector.h"
#include "pb/runtime/pb_ref.h"

namespace in_idna_name_fuzz {

namespace {

PB_INT labelCount(pbString *name)
{
    auto labels = pb::adopt(in___DnsIdnaLabelsTrySplit(name, PB_TRUE, PB_FALSE));
    return labels ? pbVectorLength(labels.get()) : -1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    pbfuzz::ensureRuntime("in");
    pbfuzz::setInput(data, size);
    const std::u32string text = indnsfuzz::codePoints(data, size);
    auto name = pb::adopt(pbStringCreateFromCharsCopy(reinterpret_cast<const PB_CHAR *>(text.data()), (PB_INT)text.size()));

    const bool std3 = in___DnsIdnaDomainNameOk(name.get(), PB_TRUE, PB_TRUE);
    if (!inDnsIdnaDomainNameOk(name.get())) {
        PBFUZZ_CHECK(!std3);
        return 0;
    }
    const PB_INT count = labelCount(name.get());
    auto ascii = pb::adopt(inDnsIdnaDomainNameToAscii(name.get()));
    auto unicode = pb::adopt(inDnsIdnaDomainNameToUnicode(name.get()));
    PBFUZZ_CHECK(inDnsIdnaDomainNameOk(ascii.get()) && inDnsIdnaDomainNameOk(unicode.get()));
    PBFUZZ_CHECK(labelCount(ascii.get()) == count && labelCount(unicode.get()) == count);
    auto again = pb::adopt(inDnsIdnaDomainNameToAscii(unicode.get()));
    PBFUZZ_CHECK(pbStringEqualsCaseFold(again.get(), ascii.get()));
    // Not Equals(name, ascii): names compare by their Unicode forms, and a compatibility character
    // (U+FF6D) stays in the name's while Nameprep has mapped it in the ASCII form's.
    PBFUZZ_CHECK(inDnsIdnaDomainNameEquals(name.get(), unicode.get()));
    for (PB_INT i = 0, n = pbStringLength(ascii.get()); i < n; i++) {
        const PB_CHAR c = pbStringCharAt(ascii.get(), i);
        PBFUZZ_CHECK(c > 0x1F && c < 0x7F);
    }
    if (std3) {
        auto std3Ascii = pb::adopt(in___DnsIdnaDomainNameToAscii(name.get(), PB_TRUE, PB_TRUE));
        PBFUZZ_CHECK(pbStringEquals(std3Ascii.get(), ascii.get()));
    }
    return 0;
}

}  // namespace in_idna_name_fuzz
