/* SRV answers from the network, as the resolver handles them: decoded, each SRV record taken once,
   ordered for a client. Never an abort; a result is non-empty, holds each distinct SRV record of
   the answer section once and nothing else, in ascending priority; "not found" only without one. */
#include "fuzz_support.h"
#include "in/dns/in_dns_data_in_srv.h"
#include "in/dns/in_dns_message.h"
#include "in/dns/in_dns_message_decode.h"
#include "in/dns/in_dns_resource_record.h"
#include "in/imp/in_imp_dns_unix_private.h"
#include "pb/base/pb_dict.h"
#include "pb/runtime/pb_ref.h"

namespace in_dns_srv_answer_fuzz {

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    pbfuzz::ensureRuntime("in");
    pbfuzz::setInput(data, size);
    auto trace = pb::adopt(trStreamCreateCstr("IN_DNS_SRV_ANSWER_FUZZ", -1));
    PB_BOOL notFound = PB_TRUE;
    auto result = pb::adopt(in___ImpDnsSrvAnswerTryOrder(data, (PB_INT)size, trace.get(), &notFound));
    PBFUZZ_CHECK(!(result && notFound));
    // What the answer section holds, each distinct record once.
    auto expected = pb::adopt(pbDictCreate());
    if (auto msg = pb::adopt(inDnsMessageTryDecode(pb::adopt(pbBufferCreateFromBytesCopy(data, (PB_INT)size)).get())))
        for (PB_INT i = 0; i < inDnsMessageAnswerLength(msg.get()); i++) {
            auto rr = pb::adopt(inDnsMessageAnswerResourceRecordAt(msg.get(), i));
            if (auto srv = pb::adopt(inDnsResourceRecordInSrv(rr.get())))
                pbDictSetObjKey(expected.ptr(), inDnsDataInSrvObj(srv.get()), inDnsDataInSrvObj(srv.get()));
        }
    PBFUZZ_CHECK(!result == (pbDictLength(expected.get()) == 0));
    if (!result) return 0;
    PBFUZZ_CHECK(pbVectorContainsOnly(result.get(), inDnsDataInSrvSort()));
    PBFUZZ_CHECK(pbVectorLength(result.get()) == pbDictLength(expected.get()));
    auto seen = pb::adopt(pbDictCreate());
    PB_INT priority = -1;
    for (PB_INT i = 0; i < pbVectorLength(result.get()); i++) {
        auto srv = pb::adopt(inDnsDataInSrvFrom(pbVectorObjAt(result.get(), i)));
        PBFUZZ_CHECK(pbDictHasObjKey(expected.get(), inDnsDataInSrvObj(srv.get())));
        PBFUZZ_CHECK(!pbDictHasObjKey(seen.get(), inDnsDataInSrvObj(srv.get())));
        pbDictSetObjKey(seen.ptr(), inDnsDataInSrvObj(srv.get()), inDnsDataInSrvObj(srv.get()));
        PBFUZZ_CHECK(inDnsDataInSrvPriority(srv.get()) >= priority);
        priority = inDnsDataInSrvPriority(srv.get());
    }
    return 0;
}

}  // namespace in_dns_srv_answer_fuzz
