/* The server name a TLS or DTLS client sends. Host names only, checked when a policy takes them:
   "*.example" or "a b.example" are refused there, and an IP literal is never sent. */
#include "in/dns/in_dns_idna_internal.h"
#include "ins/base/ins_server_name_private.h"

namespace {

/* A dotted IPv4 literal in any of the forms inet_aton reads ends in a number (decimal, octal or
   "0x" hexadecimal), which no top-level domain is (RFC 3696 section 2); an IPv6 literal's colons
   already fail the host rules. */
bool lastLabelNumeric(pbString *name)
{
    const PB_CHAR *chars = pbStringBacking(name);
    PB_INT end = pbStringLength(name);
    if (end > 0 && chars[end - 1] == '.') end--;
    PB_INT begin = end;
    while (begin > 0 && chars[begin - 1] != '.') begin--;
    const bool hex = end - begin > 2 && chars[begin] == '0' && (chars[begin + 1] == 'x' || chars[begin + 1] == 'X');
    if (hex) begin += 2;
    if (begin == end) return false;
    for (PB_INT i = begin; i < end; i++) {
        const PB_CHAR c = chars[i];
        const bool digit = c >= '0' && c <= '9';
        if (!digit && !(hex && ((c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')))) return false;
    }
    return true;
}

}  // namespace

extern "C" {

PB_BOOL ins___ServerNameHostOk(pbString *name)
{
    PB_ASSERT(name);
    return in___DnsIdnaDomainNameOk(name, PB_TRUE, PB_TRUE);
}

PB_BOOL ins___ServerNameOk(pbString *name)
{
    return ins___ServerNameHostOk(name) && !lastLabelNumeric(name);
}

pbString *ins___ServerNameTryAscii(pbString *name, trStream *trs)
{
    PB_ASSERT(name);
    PB_ASSERT(trs);
    if (!ins___ServerNameOk(name)) {
        trStreamSetNotable(trs);
        trStreamTextFormatCstr(trs, "[ins___ServerNameTryAscii()] no host name, no server name sent: %s", -1, name);
        return nullptr;
    }
    return in___DnsIdnaDomainNameToAscii(name, PB_TRUE, PB_TRUE);
}

}  // extern "C"
