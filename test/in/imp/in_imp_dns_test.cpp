/* The system resolver. The SRV answer handling and the domain run anywhere; the look-ups run only
   in a network and mount namespace of the test's own (the cases named Netns), with /etc/hosts,
   /etc/resolv.conf and /etc/nsswitch.conf bind-mounted from test files and a stub DNS server
   (in_dns_stub.py) on 127.0.0.1:53, so that nothing reaches the host's resolver. Run them alone
   with: ZN_IN_NETNS=1 unshare --mount --net build/test/bin/zentrelad-in-test --gtest_filter='*Netns*' */
#include <fcntl.h>
#include <net/if.h>
#include <poll.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "../in_test_support.h"
#include "in_dns_stub_fixture.h"
#include "../../tr/support/tr_recording_backend.h"
#include "in/dns/in_dns_idna.h"
#include "in/imp/in_imp_dns_unix_private.h"
#include "pb/base/pb_signalable.h"
#include "support/pb_test_support.h"

extern char **environ;

namespace in_imp_dns_test {
namespace {

using intest::str;

bool hasLine(const std::vector<std::string> &lines, const std::string &needle)
{
    for (const std::string &line : lines)
        if (line.find(needle) != std::string::npos) return true;
    return false;
}

/* The index the backend gave the last stream titled title ("" if none): lines of streams that
   earlier tests left alive are replayed to a new backend, so a case reads its own stream's. */
std::string streamIndex(const std::vector<std::string> &lines, const std::string &title)
{
    std::string found;
    for (const std::string &line : lines) {
        std::istringstream words(line);
        std::string verb, index, name;
        words >> verb >> index >> name;
        if (verb == "streamStart" && name == title) found = index;
    }
    return found;
}

/* The lines of the last stream with that title to start: a backend made now is also replayed the
   streams still open, such as an earlier look-up's that is not yet freed. */
std::vector<std::string> linesOfLastStream(const std::vector<std::string> &lines, const std::string &title)
{
    const std::string index = streamIndex(lines, title);
    std::vector<std::string> out;
    for (const std::string &line : lines) {
        std::istringstream words(line);
        std::string verb, at;
        words >> verb >> at;
        if (!index.empty() && at == index) out.push_back(line);
    }
    return out;
}

std::string joined(const std::vector<std::string> &lines)
{
    std::string all;
    for (const std::string &line : lines) all += line + "\n";
    return all;
}

/* ---- The SRV answer handling, on wire bytes made here. ---- */

using Bytes = std::vector<uint8_t>;

void put16(Bytes *b, unsigned v)
{
    b->push_back((uint8_t)(v >> 8));
    b->push_back((uint8_t)v);
}

Bytes name(const std::string &dotted)
{
    Bytes out;
    std::istringstream labels(dotted);
    for (std::string label; std::getline(labels, label, '.');) {
        out.push_back((uint8_t)label.size());
        out.insert(out.end(), label.begin(), label.end());
    }
    out.push_back(0);
    return out;
}

/* An answer record naming the question by a pointer. */
Bytes record(unsigned type, const Bytes &data)
{
    Bytes r = {0xc0, 0x0c};
    put16(&r, type);
    put16(&r, 1);
    put16(&r, 0);
    put16(&r, 60);
    put16(&r, (unsigned)data.size());
    r.insert(r.end(), data.begin(), data.end());
    return r;
}

Bytes srv(unsigned priority, unsigned weight, unsigned port, const std::string &target)
{
    Bytes d;
    put16(&d, priority);
    put16(&d, weight);
    put16(&d, port);
    Bytes t = name(target);
    d.insert(d.end(), t.begin(), t.end());
    return record(33, d);
}

Bytes answer(unsigned rcode, const std::vector<Bytes> &records)
{
    Bytes m;
    put16(&m, 0x1234);
    put16(&m, 0x8180 | rcode);
    put16(&m, 1);
    put16(&m, (unsigned)records.size());
    put16(&m, 0);
    put16(&m, 0);
    Bytes q = name("_sip._udp.example.test");
    m.insert(m.end(), q.begin(), q.end());
    put16(&m, 33);
    put16(&m, 1);
    for (const Bytes &r : records) m.insert(m.end(), r.begin(), r.end());
    return m;
}

/* Priority and port of each record, "null" for no vector. */
std::string shown(pbVector *vec)
{
    if (!vec) return "null";
    std::string out;
    for (PB_INT i = 0; i < pbVectorLength(vec); i++) {
        auto s = pb::adopt(inDnsDataInSrvFrom(pbVectorObjAt(vec, i)));
        out += (out.empty() ? "" : " ") + std::to_string(inDnsDataInSrvPriority(s.get())) + "/" +
               std::to_string(inDnsDataInSrvPort(s.get()));
    }
    return out;
}

TEST(ImpDnsSrvAnswerTest, DecodedCollectedOnceAndOrdered)
{
    const Bytes cname = record(5, name("other.example.test"));
    struct Case {
        const char *what;
        Bytes wire;
        std::vector<std::string> accepted;  // the orders the result may take
        const char *text;                   // the last text of the trace
        bool notFound;                      // a null that answers "no such records"
    };
    const std::vector<Case> cases = {
        {"priority groups",
         answer(0, {srv(20, 0, 3, "c.test"), srv(10, 60, 1, "a.test"), srv(10, 40, 2, "b.test")}),
         {"10/1 10/2 20/3", "10/2 10/1 20/3"},
         "result: ",
         false},
        {"a duplicate once", answer(0, {srv(10, 5, 7, "d.test"), srv(10, 5, 7, "d.test")}), {"10/7"}, "result: ", false},
        {"a CNAME beside an SRV record", answer(0, {cname, srv(1, 0, 9, "e.test")}), {"1/9"}, "result: ", false},
        {"a CNAME only (no data)", answer(0, {cname}), {"null"}, "result: null", true},
        {"no answer (name error)", answer(3, {}), {"null"}, "result: null", true},
        {"a failing server", answer(2, {}), {"null"}, "result: null", false},
        {"a refusing server", answer(5, {}), {"null"}, "result: null", false},
        {"bytes that do not decode", Bytes{1, 2, 3}, {"null"}, "inDnsMessageTryDecode(): null", false},
        {"no bytes", Bytes{}, {"null"}, "inDnsMessageTryDecode(): null", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        trtest::RecordingBackend rec(0);
        auto trace = pb::adopt(trStreamCreateCstr("TEST", -1));
        PB_BOOL notFound = !c.notFound;
        auto result =
            pb::adopt(in___ImpDnsSrvAnswerTryOrder(c.wire.data(), (PB_INT)c.wire.size(), trace.get(), &notFound));
        EXPECT_EQ(bool(notFound), c.notFound);
        const std::string got = shown(result.get());
        EXPECT_NE(std::find(c.accepted.begin(), c.accepted.end(), got), c.accepted.end()) << got;
        const std::vector<std::string> lines = rec.lines();
        const std::string own = streamIndex(lines, "TEST");
        EXPECT_TRUE(hasLine(lines, "message " + own + " " + c.text)) << joined(lines);
        EXPECT_EQ(hasLine(lines, "setProperty " + own + " trNotable=true"), result.get() == nullptr) << joined(lines);
        // Untraced (a look-up makes no stream while no backend takes messages): the same answer.
        PB_BOOL untracedNotFound = !c.notFound;
        auto untraced =
            pb::adopt(in___ImpDnsSrvAnswerTryOrder(c.wire.data(), (PB_INT)c.wire.size(), nullptr, &untracedNotFound));
        EXPECT_EQ(bool(untracedNotFound), c.notFound);
        EXPECT_NE(std::find(c.accepted.begin(), c.accepted.end(), shown(untraced.get())), c.accepted.end());
    }
}

TEST(ImpDnsTest, DomainHasFourThreads)
{
    const auto count = [] {
        const std::set<std::string> names = pbtest::threadNames();
        return std::count_if(names.begin(), names.end(), [](const std::string &n) { return n.rfind("IN_DNS_", 0) == 0; });
    };
    // The threads name themselves once they run, which on a loaded machine can be a while.
    EXPECT_TRUE(pbtest::waitFor([&] { return count() >= 4; }, "four IN_DNS_ threads"));
    EXPECT_EQ(count(), 4);
}

TEST(ImpDnsDeathTest, NullImpAborts)
{
    // The check comes before a look-up is queued: a fork of this program serves it.
    EXPECT_DEATH(in___ImpDnsQueryAddresses(nullptr), pbtest::abortReport("source/in/imp/in_imp_dns_unix", "imp"));
    EXPECT_DEATH(in___ImpDnsQuerySrv(nullptr), pbtest::abortReport("source/in/imp/in_imp_dns_unix", "imp"));
}

/* ---- Look-ups in the test's own namespaces. ---- */

using indnsstub::kHosts;
using indnsstub::LogEntry;
using indnsstub::monotonicNow;
using indnsstub::spawn;

class ImpDnsNetnsTest : public indnsstub::StubDnsNetnsTest {};

using indnsstub::waitEnd;

pb::Ref<in___DnsQueryAddressesImp> queueAddresses(const std::string &utf8)
{
    auto imp =
        pb::adopt(in___DnsQueryAddressesImpCreate(pb::adopt(inDnsOptionsCreate()).get(), str(utf8).get(), nullptr));
    in___ImpDnsQueryAddresses(imp.get());
    return imp;
}

bool ended(in___DnsQueryAddressesImp *imp)
{
    return waitEnd(imp, in___DnsQueryAddressesImpEndAddSignalable, in___DnsQueryAddressesImpEndDelSignalable);
}

/* The addresses of an ended look-up as hexadecimal bytes, blank-separated; "error" after an error. */
std::string hexAddresses(in___DnsQueryAddressesImp *imp)
{
    if (in___DnsQueryAddressesImpError(imp)) return "error";
    std::string out;
    for (PB_INT i = 0; i < in___DnsQueryAddressesImpAddressesLength(imp); i++) {
        auto address = pb::adopt(in___DnsQueryAddressesImpAddressAt(imp, i));
        std::string hex;
        char buf[3];
        for (PB_INT b = 0; b < inAddressLength(address.get()); b++) {
            snprintf(buf, sizeof buf, "%02x", inAddressBacking(address.get())[b]);
            hex += buf;
        }
        out += (out.empty() ? "" : " ") + hex;
    }
    return out;
}

TEST_F(ImpDnsNetnsTest, AddressesEqualPythonsGetaddrinfo)
{
    const std::vector<std::string> names = {"dual.test", "v6only.test",    "dups.test",
                                            "localhost", "hostsonly.test", "hostsdual.test"};
    std::string program = "import socket\nfor name in [";
    for (const std::string &n : names) program += "'" + n + "',";
    program +=
        "]:\n"
        "    try:\n"
        "        infos = socket.getaddrinfo(name, None)\n"
        "    except socket.gaierror:\n"
        "        print('error'); continue\n"
        "    keys = sorted({(f != socket.AF_INET, socket.inet_pton(f, sa[0])) for f, _, _, _, sa in infos})\n"
        "    print(' '.join(b.hex() for _, b in keys))\n";
    std::string out;
    bool ok = false;
    ASSERT_TRUE(pbtest::runPython(program, &out, &ok));
    ASSERT_TRUE(ok) << out;
    std::istringstream python(out);
    for (const std::string &n : names) {
        SCOPED_TRACE(n);
        std::string expected;
        std::getline(python, expected);
        auto imp = queueAddresses(n);
        ASSERT_TRUE(ended(imp.get()));
        EXPECT_EQ(hexAddresses(imp.get()), expected);
    }
    // IPv4 first, each once, whatever the order of the answer and the socket types.
    auto dual = queueAddresses("dual.test");
    ASSERT_TRUE(ended(dual.get()));
    EXPECT_EQ(hexAddresses(dual.get()), "c0000205 c0000207 20010db8000000000000000000000005");
}

TEST_F(ImpDnsNetnsTest, TraceOfALookUpIsLinkedFromTheImp)
{
    trtest::RecordingBackend rec(0);
    auto imp = queueAddresses("dual.test");
    ASSERT_TRUE(ended(imp.get()));
    const std::vector<std::string> lines = rec.lines();
    EXPECT_TRUE(hasLine(lines, " in___ImpDnsDoQueryAddresses()")) << joined(lines);
    EXPECT_TRUE(hasLine(lines, " domainName: dual.test")) << joined(lines);
    EXPECT_TRUE(hasLine(lines, " domainNameAscii: dual.test")) << joined(lines);
    EXPECT_TRUE(hasLine(lines, " result: ")) << joined(lines);
    EXPECT_TRUE(hasLine(lines, " inDnsError=false")) << joined(lines);
    // From the imp's stream to the look-up's, of the link kind 4 (anchor flags 20, incoming).
    std::string impIndex, lookupIndex;
    for (const std::string &line : lines) {
        std::istringstream words(line);
        std::string verb, index, title;
        words >> verb >> index >> title;
        if (verb != "streamStart") continue;
        if (title == "IN___DNS_QUERY_ADDRESSES_IMP") impIndex = index;
        if (title == "in___ImpDnsDoQueryAddresses()") lookupIndex = index;
    }
    const bool linked = hasLine(lines, "setLink " + impIndex + " - " + lookupIndex + " - 4");
    EXPECT_TRUE(linked) << joined(lines);
}

/* An answer that the name has no addresses (no such name, no data) is told from a server's failure. */
TEST_F(ImpDnsNetnsTest, NamesNotFoundEndWithAnError)
{
    struct Case {
        const char *name, *text;
        bool notFound;
    };
    for (const Case &c : {Case{"missing.test", "getaddrinfo(): EAI_NONAME", true},
                          Case{"nodata.test", "getaddrinfo(): EAI_", true},
                          Case{"servfail.test", "getaddrinfo(): EAI_AGAIN", false}}) {
        SCOPED_TRACE(c.name);
        // Untraced first: the look-up then has no stream of its own, and the same end.
        auto untraced = queueAddresses(c.name);
        ASSERT_TRUE(ended(untraced.get()));
        EXPECT_TRUE(in___DnsQueryAddressesImpError(untraced.get()));
        EXPECT_EQ(bool(in___DnsQueryAddressesImpNotFound(untraced.get())), c.notFound);
        trtest::RecordingBackend rec(0);
        auto imp = queueAddresses(c.name);
        ASSERT_TRUE(ended(imp.get()));
        EXPECT_TRUE(in___DnsQueryAddressesImpError(imp.get()));
        EXPECT_EQ(bool(in___DnsQueryAddressesImpNotFound(imp.get())), c.notFound);
        const std::vector<std::string> own = linesOfLastStream(rec.lines(), "IN___DNS_QUERY_ADDRESSES_IMP");
        EXPECT_EQ(hasLine(own, " inDnsNotFound=true"), c.notFound) << joined(rec.lines());
        EXPECT_EQ(pb::adopt(in___DnsQueryAddressesImpAddressesVector(imp.get())).get(), nullptr);
        const std::vector<std::string> lines = rec.lines();
        EXPECT_TRUE(hasLine(lines, std::string(" ") + c.text)) << joined(lines);
        EXPECT_TRUE(hasLine(lines, " inDnsError=true")) << joined(lines);
        EXPECT_TRUE(hasLine(lines, " trNotable=true")) << joined(lines);
    }
}

TEST_F(ImpDnsNetnsTest, InternationalisedNameReachesTheStubInAsciiForm)
{
    auto imp = queueAddresses(
        "b\xc3\xbc"
        "cher.test");
    ASSERT_TRUE(ended(imp.get()));
    EXPECT_EQ(hexAddresses(imp.get()), "c0000250");
    EXPECT_GE(questions("A", "xn--bcher-kva.test"), 1);
}

TEST_F(ImpDnsNetnsTest, NamesOfEtcHostsAskNoQuestion)
{
    for (const char *n : {"hostsonly.test", "localhost"}) {
        SCOPED_TRACE(n);
        auto imp = queueAddresses(n);
        ASSERT_TRUE(ended(imp.get()));
        EXPECT_FALSE(in___DnsQueryAddressesImpError(imp.get()));
        EXPECT_EQ(questions("A", n) + questions("AAAA", n), 0);
    }
    // A final full stop given by the caller goes: one name, asked once per type.
    const int before = questions("A", "dual.test");
    auto imp = queueAddresses("dual.test.");
    ASSERT_TRUE(ended(imp.get()));
    EXPECT_FALSE(in___DnsQueryAddressesImpError(imp.get()));
    EXPECT_EQ(questions("A", "dual.test"), before + 1);
}

/* A last label that Nameprep maps to a full stop (U+2024) would give an ASCII form "x.a." that names
   "x.a": the name check refuses it, so no imp is made for it and the resolver's own guard against
   such a form is never reached. */
TEST(ImpDnsTest, NamesWhoseAsciiFormEndsInAFullStopAreRefused)
{
    for (const char *name : {"x.a\xe2\x80\xa4", "_x._tcp.a\xe2\x80\xa4"})
        EXPECT_FALSE(inDnsIdnaDomainNameOk(str(name).get())) << name;
}

TEST_F(ImpDnsNetnsTest, ReverseLookupsGiveTheNameOrAnError)
{
    struct Case {
        const char *address, *result, *text;
    };
    for (const Case &c : {Case{"192.0.2.5", "ptr-host.test", " result: "},
                          Case{"192.0.2.6",
                               "b\xc3\xbc"
                               "cher.test",
                               " result: "},
                          Case{"127.0.0.1", "localhost", " result: "},
                          // No PTR record: no name, not the address's text.
                          Case{"192.0.2.99", "error", " getnameinfo(): EAI_NONAME"}}) {
        SCOPED_TRACE(c.address);
        trtest::RecordingBackend rec(0);
        auto imp = pb::adopt(in___DnsQueryDomainNamesImpCreate(pb::adopt(inDnsOptionsCreate()).get(),
                                                               intest::address(c.address).get(), nullptr));
        in___ImpDnsQueryDomainNames(imp.get());
        ASSERT_TRUE(waitEnd(imp.get(), in___DnsQueryDomainNamesImpEndAddSignalable,
                            in___DnsQueryDomainNamesImpEndDelSignalable));
        std::string got = "error";
        if (!in___DnsQueryDomainNamesImpError(imp.get())) {
            ASSERT_EQ(in___DnsQueryDomainNamesImpDomainNamesLength(imp.get()), 1);
            got = pbtest::textOf(in___DnsQueryDomainNamesImpDomainNameAt(imp.get(), 0));
        }
        EXPECT_EQ(got, c.result);
        EXPECT_TRUE(hasLine(rec.lines(), c.text)) << joined(rec.lines());
    }
}

pb::Ref<in___DnsQuerySrvImp> queueSrv(const std::string &service)
{
    auto imp = pb::adopt(in___DnsQuerySrvImpCreate(pb::adopt(inDnsOptionsCreate()).get(), str(service).get(), nullptr));
    in___ImpDnsQuerySrv(imp.get());
    return imp;
}

TEST_F(ImpDnsNetnsTest, SrvLookupsOrderCollectAndFail)
{
    struct Case {
        const char *service;
        std::vector<std::string> accepted;
        const char *text;
        bool notFound;
    };
    const std::vector<Case> cases = {
        {"_sip._udp.example.test", {"10/5060 10/5061 20/5062", "10/5061 10/5060 20/5062"}, " result: ", false},
        {"_dup._tcp.example.test", {"10/5070"}, " result: ", false},
        {"_cname._tcp.example.test", {"null"}, " result: null", true},
        {"_none._tcp.example.test", {"null"}, " result: null", true},
        {"_servfail._udp.example.test", {"null"}, " res_send(): ", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.service);
        trtest::RecordingBackend rec(0);
        auto imp = queueSrv(c.service);
        ASSERT_TRUE(waitEnd(imp.get(), in___DnsQuerySrvImpEndAddSignalable, in___DnsQuerySrvImpEndDelSignalable));
        auto result = pb::adopt(in___DnsQuerySrvImpDataInSrvsVector(imp.get()));
        const std::string got = shown(result.get());
        EXPECT_NE(std::find(c.accepted.begin(), c.accepted.end(), got), c.accepted.end()) << got;
        EXPECT_EQ(in___DnsQuerySrvImpError(imp.get()), result.get() == nullptr);
        EXPECT_EQ(bool(in___DnsQuerySrvImpNotFound(imp.get())), c.notFound);
        EXPECT_TRUE(hasLine(rec.lines(), c.text)) << joined(rec.lines());
        EXPECT_GE(questions("SRV", c.service), 1);
    }
}

/* SRV look-ups take one thread in turn, address look-ups one each. The stub answers each question
   half a second after it: an attempt whose second address look-up the load held up longer than
   that shows no overlap, and is tried again; look-ups taken in turn never overlap. */
TEST_F(ImpDnsNetnsTest, SrvLookupsRunOneAfterTheOtherAddressLookupsTogether)
{
    const std::string s1 = "_slow1._udp.example.test", s2 = "_slow2._udp.example.test";
    for (int attempt = 1;; attempt++) {
        SCOPED_TRACE("attempt " + std::to_string(attempt));
        const size_t from = stubLog().size();
        auto srv1 = queueSrv(s1);
        auto srv2 = queueSrv(s2);
        auto a1 = queueAddresses("slow-a1.test");
        auto a2 = queueAddresses("slow-a2.test");
        for (auto *imp : {srv1.get(), srv2.get()})
            ASSERT_TRUE(waitEnd(imp, in___DnsQuerySrvImpEndAddSignalable, in___DnsQuerySrvImpEndDelSignalable));
        ASSERT_TRUE(ended(a1.get()));
        ASSERT_TRUE(ended(a2.get()));
        std::map<std::string, double> first;  // per "Q name" / "R name"
        const std::vector<LogEntry> log = stubLog();
        for (size_t i = from; i < log.size(); i++) first.emplace(log[i].kind + " " + log[i].name, log[i].time);
        ASSERT_TRUE(first.count("Q " + s1) && first.count("Q " + s2) && first.count("Q slow-a1.test") &&
                    first.count("Q slow-a2.test"));
        // Serial: the later SRV question arrives after the earlier one was first answered (a
        // resolver retransmit makes the stub answer again, possibly after the later question).
        const bool oneFirst = first["Q " + s1] < first["Q " + s2];
        EXPECT_GE(first["Q " + (oneFirst ? s2 : s1)], first["R " + (oneFirst ? s1 : s2)]);
        // Together: both address look-ups asked before either was answered.
        const double asked = std::max(first["Q slow-a1.test"], first["Q slow-a2.test"]);
        const double answered = std::min(first["R slow-a1.test"], first["R slow-a2.test"]);
        if (asked >= answered && attempt < 5) continue;
        EXPECT_LT(asked, answered);
        break;
    }
}

TEST_F(ImpDnsNetnsTest, ChildRuntimeUnloadWaitsForADelayedLookUp)
{
    std::vector<std::string> env;
    for (char **e = environ; *e; e++) env.push_back(*e);
    env.push_back("IN_IMP_DNS_CHILD=1");
    std::vector<char *> envp;
    for (std::string &e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    int out[2];
    ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
    const pid_t pid = spawn({"/proc/self/exe", "--gtest_filter=ImpDnsNetnsChild.DISABLED_QueueDelayedLookUpAndLeave",
                             "--gtest_also_run_disabled_tests"},
                            -1, out[1], envp.data());
    close(out[1]);
    ASSERT_GT(pid, 0);
    std::string output;
    const int status = pbtest::collectChild(out[0], pid, &output);
    const double exited = monotonicNow();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << output;
    EXPECT_NE(output.find("queued"), std::string::npos) << output;
    double answered = -1;
    for (const LogEntry &e : stubLog())
        if (e.kind == "R" && e.name == "slow-child.test") answered = e.time;
    ASSERT_GT(answered, 0) << "the stub never answered the child's look-up";
    EXPECT_GE(exited, answered) << output;
}

/* Run only by the case above, in a child: queues a look-up the stub answers after a second, lets
   go of it and leaves, so that the runtime's shutdown meets the pending work item. */
TEST(ImpDnsNetnsChild, DISABLED_QueueDelayedLookUpAndLeave)
{
    ASSERT_TRUE(getenv("IN_IMP_DNS_CHILD")) << "run by ImpDnsNetnsTest.ChildRuntimeUnloadWaitsForADelayedLookUp";
    queueAddresses("slow-child.test");
    printf("queued\n");
}

}  // namespace
}  // namespace in_imp_dns_test
