/* The server name a TLS or DTLS client sends. A policy admits every valid IDNA name, but the
   server name extension carries host names only, so names like "*.example" stay at home. */
#include "in/dns/in_dns_idna_internal.h"
#include "ins/base/ins_server_name_private.h"

extern "C" {

pbString *ins___ServerNameTryAscii(pbString *name, trStream *trs)
{
    PB_ASSERT(name);
    PB_ASSERT(trs);
    if (!in___DnsIdnaDomainNameOk(name, PB_TRUE, PB_TRUE)) {
        trStreamSetNotable(trs);
        trStreamTextFormatCstr(trs, "[ins___ServerNameTryAscii()] no host name, no server name sent: %s", -1, name);
        return nullptr;
    }
    return in___DnsIdnaDomainNameToAscii(name, PB_TRUE, PB_TRUE);
}

}  // extern "C"
