/* DNS messages from the network: the decoder never aborts, and a message it returns holds valid
   names no longer than a 255-octet wire name allows, TTLs in range and only data of its type. */
#include "fuzz_support.h"
#include "in/dns/in_dns_idna.h"
#include "in/dns/in_dns_message.h"
#include "in/dns/in_dns_message_decode.h"
#include "pb/runtime/pb_ref.h"

namespace in_dns_message_decode_fuzz {

namespace {

void checkName(pbString *adopted, bool required)
{
    auto name = pb::adopt(adopted);
    PBFUZZ_CHECK(name || !required);
    if (name) PBFUZZ_CHECK(pbStringLength(name.get()) <= 253 && inDnsIdnaDomainNameOk(name.get()));
}

void checkRecord(inDnsResourceRecord *rr)
{
    checkName(inDnsResourceRecordName(rr), false);
    PBFUZZ_CHECK(inDnsResourceRecordTtl(rr) >= 0 && inDnsResourceRecordTtl(rr) <= 2147483647);
    const PB_INT type = inDnsResourceRecordType(rr);
    checkName(inDnsResourceRecordCname(rr), type == 5);
    checkName(inDnsResourceRecordNs(rr), type == 2);
    checkName(inDnsResourceRecordPtr(rr), type == 12);
    if (auto mx = pb::adopt(inDnsResourceRecordMx(rr))) checkName(inDnsDataMxExchange(mx.get()), true);
    if (auto soa = pb::adopt(inDnsResourceRecordSoa(rr))) {
        checkName(inDnsDataSoaMname(soa.get()), true);
        checkName(inDnsDataSoaRname(soa.get()), true);
    }
    if (auto srv = pb::adopt(inDnsResourceRecordInSrv(rr))) {
        PBFUZZ_CHECK(type == 33 && inDnsResourceRecordClass(rr) == 1);
        checkName(inDnsDataInSrvTarget(srv.get()), false);
    }
    if (auto a = pb::adopt(inDnsResourceRecordInA(rr))) PBFUZZ_CHECK(type == 1 && inAddressIsV4(a.get()));
    if (auto a = pb::adopt(inDnsResourceRecordInAaaa(rr))) PBFUZZ_CHECK(type == 28 && inAddressIsV6(a.get()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    pbfuzz::ensureRuntime("in");
    pbfuzz::setInput(data, size);
    auto buf = pb::adopt(pbBufferCreateFromBytesCopy(data, (PB_INT)size));
    auto msg = pb::adopt(inDnsMessageTryDecode(buf.get()));
    if (!msg) return 0;
    PBFUZZ_CHECK(size >= 12);
    for (PB_INT i = 0; i < inDnsMessageQuestionLength(msg.get()); i++)
        checkName(inDnsQuestionRecordName(pb::adopt(inDnsMessageQuestionRecordAt(msg.get(), i)).get()), false);
    for (PB_INT i = 0; i < inDnsMessageAnswerLength(msg.get()); i++)
        checkRecord(pb::adopt(inDnsMessageAnswerResourceRecordAt(msg.get(), i)).get());
    for (PB_INT i = 0; i < inDnsMessageAuthorityLength(msg.get()); i++)
        checkRecord(pb::adopt(inDnsMessageAuthorityResourceRecordAt(msg.get(), i)).get());
    for (PB_INT i = 0; i < inDnsMessageAdditionalLength(msg.get()); i++)
        checkRecord(pb::adopt(inDnsMessageAdditionalResourceRecordAt(msg.get(), i)).get());
    return 0;
}

}  // namespace in_dns_message_decode_fuzz
