/* DNS question and resource records: the typed constructors and setters with their one data
   slot, copy on write, identity, and the preconditions. */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "in/dns/in_dns_question_record.h"
#include "in/dns/in_dns_resource_record.h"
#include "in/dns/in_dns_resource_record_private.h"
#include "pb/runtime/pb_ref.h"
#include "support/pb_test_support.h"

namespace in_dns_record_test {

namespace {

using Rr = pb::Ref<inDnsResourceRecord>;

pb::Ref<pbString> str(const char *text) { return pb::adopt(pbStringCreateFromCstr(text, -1)); }

pb::Ref<inAddress> v4()
{
    const uint8_t bytes[4] = {192, 0, 2, 1};
    return pb::adopt(inAddressCreateV4(bytes));
}

pb::Ref<inAddress> v6()
{
    const uint8_t bytes[16] = {0x20, 1, 0xD, 0xB8};
    return pb::adopt(inAddressCreateV6(bytes));
}

/* Which getters give data: one letter each (C N P M S T A 6 V), "-" for none. */
std::string slots(inDnsResourceRecord *rr)
{
    std::string out;
    auto has = [](pbObj *adopted) {
        const bool set = adopted;
        if (adopted) pbObjRelease(adopted);
        return set;
    };
    if (has(pbStringObj(inDnsResourceRecordCname(rr)))) out += 'C';
    if (has(pbStringObj(inDnsResourceRecordNs(rr)))) out += 'N';
    if (has(pbStringObj(inDnsResourceRecordPtr(rr)))) out += 'P';
    if (has(inDnsDataMxObj(inDnsResourceRecordMx(rr)))) out += 'M';
    if (has(inDnsDataSoaObj(inDnsResourceRecordSoa(rr)))) out += 'S';
    if (has(inDnsDataTxtObj(inDnsResourceRecordTxt(rr)))) out += 'T';
    if (has(inAddressObj(inDnsResourceRecordInA(rr)))) out += 'A';
    if (has(inAddressObj(inDnsResourceRecordInAaaa(rr)))) out += '6';
    if (has(inDnsDataInSrvObj(inDnsResourceRecordInSrv(rr)))) out += 'V';
    return out.empty() ? "-" : out;
}

std::string shape(inDnsResourceRecord *rr)
{
    return std::to_string(inDnsResourceRecordType(rr)) + "/" + std::to_string(inDnsResourceRecordClass(rr)) + " " +
           slots(rr);
}

TEST(InDnsRecordTest, TypedConstructors)
{
    auto owner = str("o.example"), target = str("t.example");
    auto mx = pb::adopt(inDnsDataMxCreate(1, target.get()));
    auto soa = pb::adopt(inDnsDataSoaCreate(target.get(), target.get(), 1, 2, 3, 4, 5));
    auto txt = pb::adopt(inDnsDataTxtCreate());
    auto srv = pb::adopt(inDnsDataInSrvCreate(1, 2, 3, nullptr));
    const struct {
        Rr rr;
        std::string shape;
    } cases[] = {
        {Rr::adopt(inDnsResourceRecordCreateCname(owner.get(), 3, 1, target.get())), "5/3 C"},
        {Rr::adopt(inDnsResourceRecordCreateNs(owner.get(), 1, 1, target.get())), "2/1 N"},
        {Rr::adopt(inDnsResourceRecordCreatePtr(nullptr, 4, 1, target.get())), "12/4 P"},
        {Rr::adopt(inDnsResourceRecordCreateMx(owner.get(), 1, 1, mx.get())), "15/1 M"},
        {Rr::adopt(inDnsResourceRecordCreateSoa(owner.get(), 1, 1, soa.get())), "6/1 S"},
        {Rr::adopt(inDnsResourceRecordCreateTxt(owner.get(), 255, 1, txt.get())), "16/255 T"},
        {Rr::adopt(inDnsResourceRecordCreateInA(owner.get(), 1, v4().get())), "1/1 A"},
        {Rr::adopt(inDnsResourceRecordCreateInAaaa(owner.get(), 1, v6().get())), "28/1 6"},
        {Rr::adopt(inDnsResourceRecordCreateInSrv(owner.get(), 2147483647, srv.get())), "33/1 V"},
        {Rr::adopt(in___DnsResourceRecordCreate(nullptr, 99, 65535, 0)), "99/65535 -"},
    };
    for (const auto &c : cases) EXPECT_EQ(shape(c.rr.get()), c.shape);
    EXPECT_EQ(pbtest::textOf(inDnsResourceRecordNs(cases[1].rr.get())), "t.example");
    EXPECT_EQ(pbtest::textOf(inDnsResourceRecordPtr(cases[2].rr.get())), "t.example");
    EXPECT_FALSE(inDnsResourceRecordHasName(cases[2].rr.get()));
    EXPECT_EQ(pbtest::textOf(inDnsResourceRecordName(cases[2].rr.get())), "(null)");
    EXPECT_EQ(inDnsResourceRecordTtl(cases[8].rr.get()), 2147483647);
    EXPECT_EQ(pb::adopt(inDnsResourceRecordMx(cases[3].rr.get())).get(), mx.get());
}

TEST(InDnsRecordTest, SettersClearEverySlotAndCopyOnWrite)
{
    auto target = str("t.example");
    Rr rr = Rr::adopt(inDnsResourceRecordCreateCname(str("o").get(), 3, 60, target.get()));
    Rr shared = pb::retain(rr.get());
    inDnsResourceRecordSetMx(rr.ptr(), 3, pb::adopt(inDnsDataMxCreate(1, target.get())).get());
    EXPECT_EQ(shape(rr.get()), "15/3 M");
    EXPECT_EQ(shape(shared.get()), "5/3 C");
    inDnsResourceRecordSetInA(rr.ptr(), v4().get());
    EXPECT_EQ(shape(rr.get()), "1/1 A");
    inDnsResourceRecordSetInAaaa(rr.ptr(), v6().get());
    EXPECT_EQ(shape(rr.get()), "28/1 6");
    inDnsResourceRecordSetTxt(rr.ptr(), 4, pb::adopt(inDnsDataTxtCreate()).get());
    EXPECT_EQ(shape(rr.get()), "16/4 T");
    inDnsResourceRecordSetSoa(rr.ptr(), 1, pb::adopt(inDnsDataSoaCreate(target.get(), target.get(), 0, 0, 0, 0, 0)).get());
    EXPECT_EQ(shape(rr.get()), "6/1 S");
    inDnsResourceRecordSetInSrv(rr.ptr(), pb::adopt(inDnsDataInSrvCreate(0, 0, 0, nullptr)).get());
    EXPECT_EQ(shape(rr.get()), "33/1 V");
    inDnsResourceRecordSetNs(rr.ptr(), 2, target.get());
    EXPECT_EQ(shape(rr.get()), "2/2 N");
    inDnsResourceRecordSetPtr(rr.ptr(), 2, target.get());
    EXPECT_EQ(shape(rr.get()), "12/2 P");
    inDnsResourceRecordSetCname(rr.ptr(), 2, target.get());
    EXPECT_EQ(shape(rr.get()), "5/2 C");

    Rr named = pb::retain(rr.get());
    inDnsResourceRecordSetTtl(rr.ptr(), 0);
    inDnsResourceRecordDelName(rr.ptr());
    EXPECT_FALSE(inDnsResourceRecordHasName(rr.get()));
    EXPECT_TRUE(inDnsResourceRecordHasName(named.get()));
    EXPECT_EQ(inDnsResourceRecordTtl(named.get()), 60);
    inDnsResourceRecordSetName(rr.ptr(), str("n.example").get());
    EXPECT_EQ(pbtest::textOf(inDnsResourceRecordName(rr.get())), "n.example");
    Rr copy = Rr::adopt(inDnsResourceRecordCreateFrom(rr.get()));
    EXPECT_EQ(shape(copy.get()), "5/2 C");
    EXPECT_FALSE(inDnsResourceRecordEquals(copy.get(), rr.get()));

    auto q = pb::adopt(inDnsQuestionRecordCreate(nullptr, 33, 1));
    auto sharedQ = pb::retain(q.get());
    EXPECT_FALSE(inDnsQuestionRecordHasName(q.get()));
    EXPECT_EQ(pbtest::textOf(inDnsQuestionRecordName(q.get())), "(null)");
    inDnsQuestionRecordSetName(q.ptr(), str("_sip._udp.example").get());
    inDnsQuestionRecordSetType(q.ptr(), 65535);
    inDnsQuestionRecordSetClass(q.ptr(), 0);
    EXPECT_EQ(pbtest::textOf(inDnsQuestionRecordName(q.get())), "_sip._udp.example");
    EXPECT_EQ(inDnsQuestionRecordType(q.get()) * 100000 + inDnsQuestionRecordClass(q.get()), 6553500000);
    EXPECT_EQ(inDnsQuestionRecordType(sharedQ.get()), 33);
    inDnsQuestionRecordDelName(q.ptr());
    EXPECT_FALSE(inDnsQuestionRecordHasName(q.get()));
    EXPECT_FALSE(inDnsQuestionRecordEquals(q.get(), pb::adopt(inDnsQuestionRecordCreateFrom(q.get())).get()));
}

TEST(InDnsRecordDeathTest, Preconditions)
{
    auto bad = str("a..b"), name = str("x");
    Rr rr = Rr::adopt(in___DnsResourceRecordCreate(nullptr, 1, 1, 0));
    auto q = pb::adopt(inDnsQuestionRecordCreate(nullptr, 1, 1));
    const std::string rrFile = "source/in/dns/in_dns_resource_record", qFile = "source/in/dns/in_dns_question_record";
    struct Case {
        std::function<void()> call;
        std::string file, expression;
    };
    const Case cases[] = {
        {[&] { in___DnsResourceRecordCreate(nullptr, 1, 1, 2147483648LL); }, rrFile, "IN_DNS_TTL_OK( ttl )"},
        {[&] { in___DnsResourceRecordCreate(nullptr, 1, 1, -1); }, rrFile, "IN_DNS_TTL_OK( ttl )"},
        {[&] { in___DnsResourceRecordCreate(nullptr, 65536, 1, 0); }, rrFile, "IN_DNS_CODE_OK( type )"},
        {[&] { in___DnsResourceRecordCreate(nullptr, 1, -1, 0); }, rrFile, "IN_DNS_CODE_OK( cls )"},
        {[&] { in___DnsResourceRecordCreate(bad.get(), 1, 1, 0); }, rrFile, "!optionalIdn || inDnsIdnaDomainNameOk( optionalIdn )"},
        {[&] { inDnsResourceRecordSetTtl(rr.ptr(), -1); }, rrFile, "IN_DNS_TTL_OK( ttl )"},
        {[&] { inDnsResourceRecordSetName(rr.ptr(), bad.get()); }, rrFile, "inDnsIdnaDomainNameOk( name )"},
        {[&] { inDnsResourceRecordSetCname(rr.ptr(), 1, bad.get()); }, rrFile, "inDnsIdnaDomainNameOk( cname )"},
        {[&] { inDnsResourceRecordSetNs(rr.ptr(), 65536, name.get()); }, rrFile, "IN_DNS_CODE_OK( cls )"},
        {[&] { inDnsResourceRecordSetInA(rr.ptr(), v6().get()); }, rrFile, "inAddressIsV4( ina )"},
        {[&] { inDnsResourceRecordSetInAaaa(rr.ptr(), v4().get()); }, rrFile, "inAddressIsV6( ina )"},
        {[&] { inDnsResourceRecordSetMx(rr.ptr(), 1, nullptr); }, rrFile, "mx"},
        {[&] { inDnsResourceRecordSetInSrv(rr.ptr(), nullptr); }, rrFile, "srv"},
        {[&] { inDnsResourceRecordCreateTxt(nullptr, 1, 0, nullptr); }, rrFile, "txt"},
        {[&] { inDnsQuestionRecordCreate(nullptr, -1, 1); }, qFile, "IN_DNS_CODE_OK( qtype )"},
        {[&] { inDnsQuestionRecordSetClass(q.ptr(), 65536); }, qFile, "IN_DNS_CODE_OK( qclass )"},
        {[&] { inDnsQuestionRecordSetName(q.ptr(), bad.get()); }, qFile, "inDnsIdnaDomainNameOk( name )"},
    };
    for (const Case &c : cases) EXPECT_DEATH(c.call(), pbtest::abortReport(c.file, c.expression)) << c.expression;
}

}  // namespace

}  // namespace in_dns_record_test
