/* One proxy value of the apt fragment, any text after the key: what parses comes back from its
   line as the same endpoint, and the line never carries a host apt could read options out of. */
#include <string>

#include "fuzz_support.h"
#include "pb/runtime/pb_ref.h"
#include "zna_admin/misc/zna_admin_repository_proxy_private.h"

namespace zna_proxy_fragment_fuzz {

namespace {

bool sameText(pbString *a, pbString *b)
{
    return a ? b && pbStringEqualsChars(a, pbStringBacking(b), pbStringLength(b)) : !b;
}

/* Addresses keep the text they were read in ("db8" or "DB8"): the same host is the same form. */
pb::Ref<pbString> hostForm(znaAdminProxyData *proxy)
{
    return pb::adopt(znaAdmin___RepositoryProxyHostForm(pb::adopt(znaAdminProxyDataHostname(proxy)).get()));
}

bool sameEndpoint(znaAdminProxyData *a, znaAdminProxyData *b)
{
    return znaAdminProxyDataPort(a) == znaAdminProxyDataPort(b) &&
           sameText(hostForm(a).get(), hostForm(b).get()) &&
           sameText(pb::adopt(znaAdminProxyDataUsername(a)).get(), pb::adopt(znaAdminProxyDataUsername(b)).get()) &&
           sameText(pb::adopt(znaAdminProxyDataPassword(a)).get(), pb::adopt(znaAdminProxyDataPassword(b)).get());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    pbfuzz::ensureRuntime();
    pbfuzz::setInput(data, size);
    auto text = pb::adopt(pbStringCreateFromUtf8((const char *)data, (PB_INT)size));
    auto first = pb::adopt(znaAdmin___RepositoryProxyDataFromString(text.get()));
    if (!first) return 0;
    // A password without a user name is not written, so it cannot come back.
    if (!znaAdminProxyDataHasUsername(first.get())) znaAdminProxyDataDelPassword(first.ptr());
    auto line = pb::adopt(znaAdmin___RepositoryProxyUrl("http", first.get()));
    PBFUZZ_CHECK(line);
    const PB_INT keyLength = 20;  // "Acquire::http::Proxy"
    const PB_CHAR *chars = pbStringBacking(line.get());
    PB_INT quotes = 0;
    for (PB_INT i = 0; i < pbStringLength(line.get()); i++) {
        PBFUZZ_CHECK(chars[i] > 0x20 || (i == keyLength && chars[i] == ' '));
        PBFUZZ_CHECK((chars[i] < 0x7f && chars[i] != ';') || i == pbStringLength(line.get()) - 1);
        PBFUZZ_CHECK(chars[i] != '{' && chars[i] != '}');
        quotes += chars[i] == '"';
    }
    PBFUZZ_CHECK(quotes == 2);
    auto rest = pb::adopt(pbStringCreateFromTrailing(line.get(), pbStringLength(line.get()) - keyLength));
    auto second = pb::adopt(znaAdmin___RepositoryProxyDataFromString(rest.get()));
    PBFUZZ_CHECK(second);
    PBFUZZ_CHECK(sameEndpoint(first.get(), second.get()));
    return 0;
}

}  // namespace zna_proxy_fragment_fuzz
