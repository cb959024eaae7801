/* The DTLS BIO: reads take the io's received datagrams (cut to the buffer) and ask to retry when
   none is queued, writes queue one datagram each to the fixed or the last source address, the
   control requests answer MTU, flush and peer, and the debug lines name each request as bio.h
   does. */
#include <netinet/in.h>
#include <sys/socket.h>

#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <openssl/bio.h>

#include "in/udp/in_udp_address_internal.h"
#include "ins/dtls/ins_dtls_bio_private.h"
#include "ins/dtls/ins_dtls_io_private.h"
#include "ins/support/ins_dtls_io_test_support.h"
#include "pb/runtime/pb_ref.h"
#include "support/pb_test_support.h"
#include "tr/support/tr_recording_backend.h"

namespace ins_dtls_bio_test {
namespace {

using instest::packet;
using instest::payloadOf;
using instest::remoteOf;
using instest::udpAddress;

// Lets unique_ptr release the BIO with BIO_free at the end of a scope. A BIO made inside a call
// expression lives until that full expression ends, which the misuse cases rely on.
struct BioFree {
    void operator()(BIO *bio) const { BIO_free(bio); }
};
using Bio = std::unique_ptr<BIO, BioFree>;

// The defaults are a 1400 byte datagram limit and no debug lines, so a test names just the setting
// it is about.
pb::Ref<insStackOptions> options(PB_INT maxDatagram = 1400, bool debug = false)
{
    auto opts = pb::adopt(insStackOptionsCreate());
    insStackOptionsSetDtlsMaxDatagram(opts.ptr(), maxDatagram);
    insStackOptionsSetDtlsDebug(opts.ptr(), debug);
    return opts;
}

pb::Ref<trStream> stream() { return pb::adopt(trStreamCreateCstr("DTLS_BIO_TEST", -1)); }

// The default options and the trace stream are released when this function returns, while the BIO
// goes on being used. The tests thus depend on the BIO keeping hold of what it needs from them,
// not on the caller.
Bio bioOn(insDtlsIo *io, inUdpAddress *fixed = nullptr, insStackOptions *opts = nullptr)
{
    auto defaults = options();
    return Bio(ins___DtlsBioCreate(opts ? opts : defaults.get(), io, fixed, stream().get()));
}

std::string sendPayload(insDtlsIo *io)
{
    auto p = pb::adopt(insDtlsIoSendRead(io));
    return p ? remoteOf(p.get()) + " " + payloadOf(p.get()) : "(null)";
}

TEST(InsDtlsBioTest, ReadCutsToTheBufferAndAsksToRetryWhenEmpty)
{
    auto io = pb::adopt(insDtlsIoCreate());
    Bio bio = bioOn(io.get());
    auto from = udpAddress("192.0.2.7", 5004);
    // This datagram has 1500 bytes for a buffer of 1200. The 300 bytes of 'b' must be lost and not
    // served by the next read, which has to return "next" with its 4 bytes.
    insDtlsIoReceiveWrite(io.get(), packet(from.get(), std::string(1200, 'a') + std::string(300, 'b')).get());
    insDtlsIoReceiveWrite(io.get(), packet(from.get(), "next").get());

    std::vector<char> buf(1200);
    EXPECT_EQ(BIO_read(bio.get(), buf.data(), 1200), 1200);
    EXPECT_EQ(std::string(buf.data(), 1200), std::string(1200, 'a'));
    EXPECT_FALSE(BIO_should_retry(bio.get()));
    EXPECT_EQ(BIO_read(bio.get(), buf.data(), 1200), 4);
    EXPECT_EQ(std::string(buf.data(), 4), "next");

    EXPECT_EQ(BIO_read(bio.get(), buf.data(), 1200), -1);
    // The mask 15 covers the read, write, special and retry bits of OpenSSL, so the comparison
    // also proves that neither the write nor the special bit is set.
    EXPECT_EQ(BIO_test_flags(bio.get(), 15), BIO_FLAGS_READ | BIO_FLAGS_SHOULD_RETRY);
    // Finding the queue empty through the BIO must not register a receive alert on the io.
    EXPECT_FALSE(instest::receiveAlertSet(io.get()));

    // A read that finds a datagram clears the retry flags again.
    insDtlsIoReceiveWrite(io.get(), packet(from.get(), "x").get());
    EXPECT_EQ(BIO_read(bio.get(), buf.data(), 1200), 1);
    EXPECT_EQ(BIO_test_flags(bio.get(), 15), 0);
}

TEST(InsDtlsBioTest, WritesGoToTheFixedOrTheLastSourceAddress)
{
    auto a = udpAddress("192.0.2.1", 1000);
    auto b = udpAddress("2001:db8::2", 2000);
    auto fixed = udpAddress("198.51.100.9", 3000);
    struct Case {
        const char *what;
        // Null makes replies follow the source of the datagram read last; otherwise this address
        // is used whatever the source was.
        inUdpAddress *fixed;
        const char *afterA, *afterB;
    } cases[] = {
        {"no fixed address", nullptr, "192.0.2.1:1000", "[2001:DB8::2]:2000"},
        {"fixed address", fixed.get(), "198.51.100.9:3000", "198.51.100.9:3000"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets its own io and BIO, so no source address or queued datagram is carried
        // over from the case before.
        auto io = pb::adopt(insDtlsIoCreate());
        Bio bio = bioOn(io.get(), c.fixed);
        char buf[16];
        insDtlsIoReceiveWrite(io.get(), packet(a.get(), "1").get());
        // The BIO learns the source address by reading. Without a fixed address, a write after a
        // failed read would have no destination and abort the process, hence ASSERT_EQ.
        ASSERT_EQ(BIO_read(bio.get(), buf, sizeof buf), 1);
        EXPECT_EQ(BIO_write(bio.get(), "hello", 5), 5);
        EXPECT_EQ(sendPayload(io.get()), std::string(c.afterA) + " hello");
        insDtlsIoReceiveWrite(io.get(), packet(b.get(), "2").get());
        ASSERT_EQ(BIO_read(bio.get(), buf, sizeof buf), 1);
        EXPECT_EQ(BIO_write(bio.get(), "again", 5), 5);
        EXPECT_EQ(BIO_test_flags(bio.get(), 15), 0);
        EXPECT_EQ(sendPayload(io.get()), std::string(c.afterB) + " again");
        // Two writes must have made exactly two datagrams, so nothing is left to take.
        EXPECT_EQ(sendPayload(io.get()), "(null)");

        // The peer request answers the same address as a socket address.
        sockaddr_storage sa{};
        // The request returns the number of bytes it wrote to the socket address, and the
        // conversion below needs this length. sockaddr_storage has room for the IPv4 and the IPv6
        // form, both of which occur here.
        const long length = BIO_ctrl(bio.get(), BIO_CTRL_DGRAM_GET_PEER, 0, &sa);
        pb::Ref<inUdpAddress> peer;
        ASSERT_TRUE(in___UdpAddressTryConvertFromSockaddr(peer.ptr(), &sa, length));
        EXPECT_EQ(pbtest::textOf(inUdpAddressToString(peer.get())), c.afterB);
    }
}

TEST(InsDtlsBioTest, ControlRequestsAnswerMtuFlushAndNothingElse)
{
    // The configured size is the answer up to 65535: 70000 is cut to that limit, 65535 passes
    // unchanged, and 1 is not raised to some minimum.
    struct Case {
        PB_INT maxDatagram;
        long mtu;
    } cases[] = {{1400, 1400}, {70000, 65535}, {65535, 65535}, {1, 1}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.maxDatagram);
        auto io = pb::adopt(insDtlsIoCreate());
        Bio bio = bioOn(io.get(), nullptr, options(c.maxDatagram).get());
        for (int code : {BIO_CTRL_DGRAM_QUERY_MTU, BIO_CTRL_DGRAM_GET_MTU, BIO_CTRL_DGRAM_GET_FALLBACK_MTU})
            EXPECT_EQ(BIO_ctrl(bio.get(), code, 0, nullptr), c.mtu) << code;
        // Asking for 9000 doesn't get 9000: the answer is still the configured size, 1400 in the
        // first case.
        EXPECT_EQ(BIO_ctrl(bio.get(), BIO_CTRL_DGRAM_SET_MTU, 9000, nullptr), c.mtu);
        // Flush has to report success although there is nothing to flush, as OpenSSL takes 1 as
        // the good result of BIO_flush.
        EXPECT_EQ(BIO_ctrl(bio.get(), BIO_CTRL_FLUSH, 0, nullptr), 1);
        for (int code : {BIO_CTRL_RESET, BIO_CTRL_PENDING, BIO_CTRL_WPENDING, BIO_CTRL_DGRAM_GET_MTU_OVERHEAD,
                         BIO_CTRL_DGRAM_SET_NEXT_TIMEOUT, BIO_CTRL_DGRAM_MTU_EXCEEDED, 500})
            EXPECT_EQ(BIO_ctrl(bio.get(), code, 0, nullptr), 0) << code;
        // A peer request before any datagram was read has no address to give.
        sockaddr_storage sa{};
        // With no fixed address either, the answer is length 0 and not an abort, unlike a write in
        // the same state.
        EXPECT_EQ(BIO_ctrl(bio.get(), BIO_CTRL_DGRAM_GET_PEER, 0, &sa), 0);
    }
}

/* Control code -> name without "BIO_", as the installed bio.h defines them. */
std::map<int, std::string> bioHeaderNames()
{
    std::ifstream in("/usr/include/openssl/bio.h");
    std::stringstream text;
    text << in.rdbuf();
    const std::string header = text.str();
    std::map<int, std::string> names;
    // Group 1 is the name without "BIO_", group 2 the decimal number. Hexadecimal values don't
    // match, because no word boundary follows their leading 0. If two names share a number,
    // emplace keeps the first.
    const std::regex define(R"(#\s*define\s+BIO_((?:CTRL|C)_[A-Z0-9_]+)\s+([0-9]+)\b)");
    for (auto it = std::sregex_iterator(header.begin(), header.end(), define); it != std::sregex_iterator(); ++it)
        names.emplace(std::stoi((*it)[2]), (*it)[1]);
    return names;
}

// The codes whose debug line must carry a name. In the gaps, such as 16 to 29, 103 and 121, the
// line has to say "null", whatever the installed header defines there.
bool namedCode(int code)
{
    return (code >= 1 && code <= 15) || (code >= 30 && code <= 49) || (code >= 100 && code <= 102) ||
           (code >= 104 && code <= 120) || (code >= 122 && code <= 154);
}

TEST(InsDtlsBioTest, DebugLinesNameRequestsAsBioHeaderDoes)
{
    const auto header = bioHeaderNames();
    // Shows that the header was found and parsed. With an empty map, at() throws here, before the
    // loop begins.
    ASSERT_EQ(header.at(46), "CTRL_DGRAM_GET_PEER");
    trtest::RecordingBackend backend;
    auto io = pb::adopt(insDtlsIoCreate());
    Bio bio = bioOn(io.get(), udpAddress("192.0.2.1", 9).get(), options(1400, true).get());
    // The range goes past both ends of the named codes, so 0 and 155 to 160 check the "null" form
    // too.
    for (int code = 0; code <= 160; code++) {
        // Left out because the loop passes a null pointer, and a peer request without a pointer
        // aborts.
        if (code == BIO_CTRL_DGRAM_GET_PEER) continue;
        backend.clear();
        BIO_ctrl(bio.get(), code, 0, nullptr);
        const auto lines = trtest::matching(backend.lines(), "[ins___DtlsBioCtrl()]");
        ASSERT_EQ(lines.size(), 1u) << code;
        const std::string name = namedCode(code) ? header.at(code) : "null";
        // Code 11, for instance, must give "[ins___DtlsBioCtrl()] CTRL_FLUSH (11)", and code 0
        // "null (0)".
        EXPECT_NE(lines[0].find("[ins___DtlsBioCtrl()] " + name + " (" + std::to_string(code) + ")"), std::string::npos)
            << lines[0];
    }

    backend.clear();
    char buf[8];
    // The read line shows result and buffer size, so the empty queue gives "-1/8". The 10 byte
    // datagram queued next is cut to the buffer and gives "8/8", not its full size.
    EXPECT_EQ(BIO_read(bio.get(), buf, 8), -1);
    insDtlsIoReceiveWrite(io.get(), packet(udpAddress("192.0.2.2", 9).get(), "0123456789").get());
    EXPECT_EQ(BIO_read(bio.get(), buf, 8), 8);
    EXPECT_EQ(BIO_write(bio.get(), "abc", 3), 3);
    const auto lines = backend.lines();
    EXPECT_EQ(trtest::matching(lines, "[ins___DtlsBioRead()] -1/8").size(), 1u);
    EXPECT_EQ(trtest::matching(lines, "[ins___DtlsBioRead()] 8/8").size(), 1u);
    EXPECT_EQ(trtest::matching(lines, "[ins___DtlsBioWrite()] 3").size(), 1u);
}

TEST(InsDtlsBioTest, NoDebugLinesWithoutTheOption)
{
    trtest::RecordingBackend backend;
    auto io = pb::adopt(insDtlsIoCreate());
    Bio bio = bioOn(io.get(), udpAddress("192.0.2.1", 9).get());
    char buf[8];
    BIO_read(bio.get(), buf, 8);
    BIO_write(bio.get(), "abc", 3);
    BIO_ctrl(bio.get(), BIO_CTRL_FLUSH, 0, nullptr);
    // The shared prefix matches the read, write and control lines alike, so one search covers the
    // three calls above.
    EXPECT_TRUE(trtest::matching(backend.lines(), "[ins___DtlsBio").empty());
}

TEST(InsDtlsBioDeathTest, Misuse)
{
    auto io = pb::adopt(insDtlsIoCreate());
    auto opts = options();
    auto trace = stream();
    const std::string file = "source/ins/dtls/ins_dtls_bio";
    struct Case {
        const char *what;
        // The lambdas refer to the io, options and stream above, which must outlive the loop.
        // EXPECT_DEATH runs each call in a child process, so an abort there leaves these objects
        // untouched for the next case.
        std::function<void()> call;
        const char *expression;
    } cases[] = {
        {"null options", [&] { ins___DtlsBioCreate(nullptr, io.get(), nullptr, trace.get()); }, "options"},
        {"null io", [&] { ins___DtlsBioCreate(opts.get(), nullptr, nullptr, trace.get()); }, "io"},
        {"null stream", [&] { ins___DtlsBioCreate(opts.get(), io.get(), nullptr, nullptr); }, "traceStream"},
        {"write with no address", [&] { BIO_write(bioOn(io.get()).get(), "x", 1); }, "destination"},
        {"peer request with a long argument",
         [&] {
             sockaddr_storage sa{};
             BIO_ctrl(bioOn(io.get()).get(), BIO_CTRL_DGRAM_GET_PEER, 1, &sa);
         },
         "larg == 0"},
        {"peer request without a pointer", [&] { BIO_ctrl(bioOn(io.get()).get(), BIO_CTRL_DGRAM_GET_PEER, 0, nullptr); },
         "parg"},
    };
    // The report must name the source file and the failed expression. The two peer cases have no
    // address to give either, yet must abort instead of returning 0, so the arguments are checked
    // before the address is looked up.
    for (const Case &c : cases) EXPECT_DEATH(c.call(), pbtest::abortReport(file, c.expression)) << c.what;
}

}  // namespace
}  // namespace ins_dtls_bio_test
