/* DNS messages and the wire decoder: fixtures built byte by byte for the header, names and their
   pointers, each RDATA rule, the name length limit, labels that are no valid UTF-8 or hold a full
   stop, TTLs with the top bit set; the message value; and dnspython as a peer on seeded messages
   and their mutants. */
#include <gtest/gtest.h>

#include <stdio.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "in/dns/in_dns_idna.h"
#include "in/dns/in_dns_message.h"
#include "in/dns/in_dns_message_decode.h"
#include "in/dns/in_dns_message_encode.h"
#include "in/dns/in_dns_resource_record_private.h"
#include "pb/charset/pb_charset.h"
#include "pb/runtime/pb_ref.h"
#include "pb/charset/pb_charset_flags.h"
#include "support/pb_test_support.h"

namespace in_dns_message_test {

namespace {

using Bytes = std::vector<uint8_t>;
using Msg = pb::Ref<inDnsMessage>;

// ---- building wire messages ----

void put16(Bytes &b, unsigned v)
{
    b.push_back((uint8_t)(v >> 8));
    b.push_back((uint8_t)v);
}

// Big-endian like put16: the high half goes first. A value of 2147483648 becomes 80 00 00 00,
// which is how the TTL and SOA tests set the top bit.
void put32(Bytes &b, uint32_t v)
{
    put16(b, v >> 16);
    put16(b, v & 0xFFFF);
}

// Writes the twelve header bytes. The two counts used most come first in the parameter list, but
// the order on the wire is id, flags, qd, an, ns, ar. The counts are written as given and are not
// tied to what a test appends, so a case can promise more records than it holds.
Bytes header(unsigned qd, unsigned an, unsigned ns = 0, unsigned ar = 0, unsigned id = 0x1234, unsigned flags = 0x8180)
{
    Bytes b;
    for (unsigned v : {id, flags, qd, an, ns, ar}) put16(b, v);
    return b;
}

/* Labels of a dotted text, then the end label (or nothing when open, for a pointer to follow). */
Bytes name(const std::string &dotted, bool open = false)
{
    Bytes b;
    std::string label;
    std::istringstream in(dotted);
    while (std::getline(in, label, '.')) {
        // Empty pieces are dropped, so name("") yields just the end label, a single 0 byte, which
        // is the root name.
        if (label.empty()) continue;
        // The length is cut to one byte and not held to 63 here. A test that wants a label of a
        // chosen length, or with a full stop inside, builds it with labelOf or from raw bytes.
        b.push_back((uint8_t)label.size());
        b.insert(b.end(), label.begin(), label.end());
    }
    if (!open) b.push_back(0);
    return b;
}

// The two top bits mark a pointer and the other 14 hold the offset, counted from the start of the
// message. The shift binds tighter than the or: pointer(43) gives C0 2B. Offsets must stay below
// 0x4000, or they would run into the marker bits.
Bytes pointer(unsigned offset) { return {(uint8_t)(0xC0 | offset >> 8), (uint8_t)offset}; }

Bytes cat(std::initializer_list<Bytes> parts)
{
    Bytes b;
    for (const Bytes &p : parts) b.insert(b.end(), p.begin(), p.end());
    return b;
}

// The owner comes as finished wire bytes, so it may be a plain name, labels with a pointer at the
// end, a bare pointer or deliberately broken bytes. Four bytes of type and class follow it.
Bytes question(const Bytes &owner, unsigned type = 33, unsigned cls = 1)
{
    Bytes b = owner;
    put16(b, type);
    put16(b, cls);
    return b;
}

// With the default rdlength the field holds the real size of rdata. Any value from 0 up is written
// in its place while the data is still appended whole, so the two can disagree: the eleven bytes
// of c.example with rdlength 3 make a name that runs past its record.
Bytes record(const Bytes &owner, unsigned type, unsigned cls, uint32_t ttl, const Bytes &rdata, int rdlength = -1)
{
    Bytes b = owner;
    put16(b, type);
    put16(b, cls);
    put32(b, ttl);
    put16(b, rdlength < 0 ? (unsigned)rdata.size() : (unsigned)rdlength);
    b.insert(b.end(), rdata.begin(), rdata.end());
    return b;
}

// The target starts six bytes into the data, after three 16-bit numbers. NamesInRdata relies on
// this when it works out a pointer offset.
Bytes srvData(unsigned priority, unsigned weight, unsigned port, const Bytes &target)
{
    Bytes b;
    for (unsigned v : {priority, weight, port}) put16(b, v);
    return cat({b, target});
}

// Returns an empty Msg when the decoder refuses the bytes, so callers must test it before use.
// dumpOf turns that case into "!".
Msg decode(const Bytes &wire)
{
    auto buf = pb::adopt(pbBufferCreateFromBytesCopy(wire.data(), (PB_INT)wire.size()));
    return Msg::adopt(inDnsMessageTryDecode(buf.get()));
}

// ---- the dump both sides write: names as the UTF-8 hex of each label ----

std::string hexOf(const std::string &bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    // The loop variable is unsigned because a plain char may be signed, and a byte such as 0xC3
    // would then give a negative index into digits.
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

std::string nameDump(pbString *name)
{
    // A null name is the root and dumps as "-". An empty string object would dump as nothing at
    // all, so a decoder that returned one for the root would fail the comparison.
    if (!name) return "-";
    // The text is split at full stops and each label is written in hex, so "a.b" becomes "61.62".
    // Spaces, semicolons and non-ASCII bytes in a label therefore cannot be mistaken for the
    // separators of the dump, which onlyTheirs and onlyOurs later split on.
    std::string out, text = pbtest::utf8(name), label;
    std::istringstream in(text);
    while (std::getline(in, label, '.')) out += (out.empty() ? "" : ".") + hexOf(label);
    return out;
}

// For getters that hand their caller a reference: the temporary Ref lives until the end of the
// full expression, so the string is still held while nameDump reads it and is released afterwards.
std::string take(pbString *adopted) { return nameDump(pb::adopt(adopted).get()); }

std::string bufferHex(pbBuffer *buf)
{
    return hexOf(std::string((const char *)pbBufferBacking(buf), (size_t)pbBufferLength(buf)));
}

// Finds the kind of data by asking the typed getters in turn; one that returns null does not
// apply. If none does, as for type 99, the result is empty and the record's dump ends in the space
// that recordDump puts before the data.
std::string dataDump(inDnsResourceRecord *rr)
{
    std::ostringstream out;
    auto a = pb::adopt(inDnsResourceRecordInA(rr));
    if (!a) a = pb::adopt(inDnsResourceRecordInAaaa(rr));
    if (a) return bufferHex(pb::adopt(inAddressToBuffer(a.get())).get());
    for (auto getter : {inDnsResourceRecordNs, inDnsResourceRecordCname, inDnsResourceRecordPtr})
        if (auto n = pb::adopt(getter(rr))) return nameDump(n.get());
    if (auto mx = pb::adopt(inDnsResourceRecordMx(rr))) {
        out << inDnsDataMxPreference(mx.get()) << ' ' << take(inDnsDataMxExchange(mx.get()));
    } else if (auto soa = pb::adopt(inDnsResourceRecordSoa(rr))) {
        out << take(inDnsDataSoaMname(soa.get())) << ' ' << take(inDnsDataSoaRname(soa.get())) << ' '
            << inDnsDataSoaSerial(soa.get()) << ' ' << inDnsDataSoaRefresh(soa.get()) << ' '
            << inDnsDataSoaRetry(soa.get()) << ' ' << inDnsDataSoaExpire(soa.get()) << ' '
            << inDnsDataSoaMinimum(soa.get());
    } else if (auto txt = pb::adopt(inDnsResourceRecordTxt(rr))) {
        // The count is written first so that no strings and one empty string stay apart: "0:"
        // against "1:". Three strings "hi", "" and "x" give "3:6869,,78".
        out << inDnsDataTxtBuffersLength(txt.get()) << ':';
        for (PB_INT i = 0; i < inDnsDataTxtBuffersLength(txt.get()); i++)
            out << (i ? "," : "") << bufferHex(pb::adopt(inDnsDataTxtBufferAt(txt.get(), i)).get());
    } else if (auto srv = pb::adopt(inDnsResourceRecordInSrv(rr))) {
        out << inDnsDataInSrvPriority(srv.get()) << ' ' << inDnsDataInSrvWeight(srv.get()) << ' '
            << inDnsDataInSrvPort(srv.get()) << ' ' << take(inDnsDataInSrvTarget(srv.get()));
    }
    return out.str();
}

std::string recordDump(inDnsResourceRecord *rr)
{
    // The order of the fields is a contract with the peer's dump and with onlyTheirs, which picks
    // words by position: after the section tag come owner, type, class, TTL and then the data from
    // word 5 on.
    std::ostringstream out;
    out << take(inDnsResourceRecordName(rr)) << ' ' << inDnsResourceRecordType(rr) << ' '
        << inDnsResourceRecordClass(rr) << ' ' << inDnsResourceRecordTtl(rr) << ' ' << dataDump(rr);
    return out.str();
}

/* The message as the peer dumps it; dnspython keeps the OPT record apart, so it comes last. */
std::string dump(inDnsMessage *msg)
{
    std::ostringstream out;
    out << "H " << inDnsMessageId(msg) << ' ' << inDnsMessageIsQuery(msg) << ' ' << inDnsMessageOperation(msg) << ' '
        << inDnsMessageAuthoritativeAnswer(msg) << ' ' << inDnsMessageTruncation(msg) << ' '
        << inDnsMessageRecursionDesired(msg) << ' ' << inDnsMessageRecursionAvailable(msg) << ' '
        << inDnsMessageResponse(msg);
    for (PB_INT i = 0; i < inDnsMessageQuestionLength(msg); i++) {
        auto q = pb::adopt(inDnsMessageQuestionRecordAt(msg, i));
        out << " ; Q " << take(inDnsQuestionRecordName(q.get())) << ' ' << inDnsQuestionRecordType(q.get()) << ' '
            << inDnsQuestionRecordClass(q.get());
    }
    std::string opt;
    using At = inDnsResourceRecord *(*)(inDnsMessage *, PB_INT);
    // Each section is paired with its length and element functions so that one loop can dump all
    // three. The tags A, N and D are the first words that onlyTheirs looks for when it reads a
    // dump back.
    const std::pair<char, std::pair<PB_INT (*)(inDnsMessage *), At>> sections[] = {
        {'A', {inDnsMessageAnswerLength, inDnsMessageAnswerResourceRecordAt}},
        {'N', {inDnsMessageAuthorityLength, inDnsMessageAuthorityResourceRecordAt}},
        {'D', {inDnsMessageAdditionalLength, inDnsMessageAdditionalResourceRecordAt}}};
    for (const auto &[tag, fns] : sections) {
        for (PB_INT i = 0; i < fns.first(msg); i++) {
            auto rr = pb::adopt(fns.second(msg, i));
            // Only a type 41 record in the additional section is set aside for the end. In the
            // answer or authority section it stays in its place under that section's tag.
            if (tag == 'D' && inDnsResourceRecordType(rr.get()) == 41)
                opt = " ; O " + recordDump(rr.get());
            else
                out << " ; " << tag << ' ' << recordDump(rr.get());
        }
    }
    return out.str() + opt;
}

// The mark for a refused message is the one the peer's output uses as well, so both results can be
// compared as plain strings.
std::string dumpOf(const Bytes &wire)
{
    Msg msg = decode(wire);
    return msg ? dump(msg.get()) : "!";
}

/* The expected dump of a name given as UTF-8 text, "-" for the root. */
std::string n(const std::string &text)
{
    if (text.empty()) return "-";
    auto pbs = pb::adopt(pbStringCreateFromCstr(text.c_str(), -1));
    return nameDump(pbs.get());
}

// The dump of the default header: 0x1234 is 4660, and in 0x8180 the top bit is set, so the query
// field is 0, with recursion desired and recursion available as the two ones. Operation,
// authoritative answer, truncation and response are 0.
const std::string H = "H 4660 0 0 0 0 1 1 0";
const std::string refused = "!";

struct WireCase {
    const char *what;
    Bytes wire;
    std::string dump;
};

void checkWires(const std::vector<WireCase> &cases)
{
    // EXPECT rather than ASSERT, so that one wrong case does not hide the ones after it; the
    // case's text names it in the report.
    for (const WireCase &c : cases) EXPECT_EQ(dumpOf(c.wire), c.dump) << c.what;
}

// The constants here are built in the order they are defined, and sipQuestion copies sipName, so
// sipName has to stay above it.
const Bytes sipName = name("_sip._tcp.example.com");  // at offset 12 after the header
const Bytes sipQuestion = question(sipName);

TEST(InDnsMessageDecodeTest, HeaderAndSections)
{
    // One byte short of a full header. The case after it in the table, a whole header with four
    // zero counts, shows that twelve bytes are enough for a message.
    Bytes eleven = header(0, 0);
    eleven.pop_back();
    const Bytes a = {192, 0, 2, 1};
    // In the flags 0x7FFF only the top bit is clear, so the message is a query and both four-bit
    // codes read 15. The three set bits between recursion available and the response code have no
    // field in the dump. Trailing bytes after the last counted record are ignored, whereas a count
    // with no bytes behind it is refused.
    checkWires({
        {"11 bytes", eleven, refused},
        {"empty sections", header(0, 0), H},
        {"all flags", header(0, 0, 0, 0, 65535, 0x7FFF), "H 65535 1 15 1 1 1 1 15"},
        {"root question", cat({header(1, 0), question(name(""), 2, 1)}), H + " ; Q - 2 1"},
        {"question cut in its type", cat({header(1, 0), name("a"), {0, 1}}), refused},
        {"a count beyond the records", cat({header(1, 65535), sipQuestion}), refused},
        {"trailing bytes", cat({header(1, 0), sipQuestion, {1, 2, 3}}), H + " ; Q " + n("_sip._tcp.example.com") + " 33 1"},
        {"each section", cat({header(0, 1, 1, 1), record(name("a"), 1, 1, 7, a), record(name("b"), 1, 1, 8, a),
                               record(name("c"), 1, 1, 9, a)}),
         H + " ; A " + n("a") + " 1 1 7 c0000201 ; N " + n("b") + " 1 1 8 c0000201 ; D " + n("c") + " 1 1 9 c0000201"},
        {"RDLENGTH beyond the message", cat({header(0, 1), record(name("a"), 99, 1, 0, {1, 2}, 3)}), refused},
    });
}

// The table holds the offsets where earlier names had a label, their end label or their final
// pointer; nothing else is a pointer target.
TEST(InDnsMessageDecodeTest, Pointers)
{
    // Each label takes one length byte plus its text: 12 + 5 + 5 + 8 + 4 puts the end label at 34,
    // and type and class fill 35 to 38. The header already counts two questions, so a case has to
    // append the second one, which starts at 39.
    const Bytes q = cat({header(2, 0), sipQuestion});  // labels at 12, 17, 22, 30, the end at 34; then 39
    const std::string first = " ; Q " + n("_sip._tcp.example.com") + " 33 1 ; Q ";
    // The open label takes 39 to 42, which is what puts the pointer at 43. It must be built open:
    // an end label in front of the pointer would finish the name there.
    const Bytes www = cat({name("www", true), pointer(12)});  // at 39, its pointer at 43
    checkWires({
        {"to an earlier name", cat({q, question(pointer(12))}), H + first + n("_sip._tcp.example.com") + " 33 1"},
        {"to a label", cat({q, question(pointer(17))}), H + first + n("_tcp.example.com") + " 33 1"},
        {"to the last label", cat({q, question(pointer(30))}), H + first + n("com") + " 33 1"},
        {"to an end label", cat({q, question(pointer(34))}), H + first + "- 33 1"},
        {"labels, then a pointer", cat({q, question(cat({name("a.b", true), pointer(17)}))}),
         H + first + n("a.b._tcp.example.com") + " 33 1"},
        {"to the header", cat({q, question(pointer(0))}), refused},
        {"to offset 11", cat({q, question(pointer(11))}), refused},
        {"forward", cat({q, question(pointer(60))}), refused},
        {"into a label", cat({q, question(pointer(14))}), refused},
        {"to itself", cat({q, question(pointer(39))}), refused},
        {"to its own first label", cat({q, question(cat({name("x", true), pointer(39)}))}), refused},
        {"cut after its first byte", cat({q, Bytes{0xC0}}), refused},
        {"label kind 01", cat({header(1, 0), question({0x41, 'a', 0})}), refused},
        {"label kind 10", cat({header(1, 0), question({0x81, 'a', 0})}), refused},
    });
    // A final pointer is a target itself and stands for the name it referred to.
    const Bytes three = cat({header(3, 0), sipQuestion, question(www), question(pointer(43))});
    // The third question's name is only a pointer to 43, where the bytes C0 0C lead on to offset
    // 12. It therefore reads as the sip name without the www label in front.
    EXPECT_EQ(dumpOf(three), H + first + n("www._sip._tcp.example.com") + " 33 1 ; Q " +
                                 n("_sip._tcp.example.com") + " 33 1");
}

// Writes the length byte as it is, even beyond 63. A length of 64 is 0x40, whose two top bits are
// 01, so it reads as the unsupported label kind and not as a long label.
Bytes labelOf(size_t length, char c = 'a')
{
    Bytes b{(uint8_t)length};
    b.insert(b.end(), length, (uint8_t)c);
    return b;
}

// A wire name of 255 octets, pointer targets included, decodes; 256 fail. Without the limit a
// 64 KiB answer of one-byte labels makes names whose text grows with the square of its length.
TEST(InDnsMessageDecodeTest, NameLengthLimit)
{
    // Three labels of 63 take 3 * 64 = 192 octets. A fourth label of 61 adds 62 and the end label
    // 1, which makes 255; with 62 characters it is 256. The pointer cases reach the same sums from
    // a short name on the wire, so the limit has to count the labels behind the pointer too.
    const Bytes l63 = labelOf(63), three = cat({l63, labelOf(63, 'b'), labelOf(63, 'c')});
    const std::string text = std::string(63, 'a') + "." + std::string(63, 'b') + "." + std::string(63, 'c');
    checkWires({
        {"255 octets", cat({header(1, 0), question(cat({three, labelOf(61, 'd'), {0}}))}),
         H + " ; Q " + n(text + "." + std::string(61, 'd')) + " 33 1"},
        {"256 octets", cat({header(1, 0), question(cat({three, labelOf(62, 'd'), {0}}))}), refused},
        {"255 through a pointer", cat({header(2, 0), question(cat({three, {0}})), question(cat({labelOf(61, 'd'), pointer(12)}))}),
         H + " ; Q " + n(text) + " 33 1 ; Q " + n(std::string(61, 'd') + "." + text) + " 33 1"},
        {"256 through a pointer", cat({header(2, 0), question(cat({three, {0}})), question(cat({labelOf(62, 'd'), pointer(12)}))}),
         refused},
        {"64 octets in a label", cat({header(1, 0), question(cat({labelOf(64), {0}}))}), refused},
    });
    // 32000 one-byte labels in a 64 KiB answer stop at the limit.
    Bytes many = header(1, 0);
    // The whole message is 12 + 64000 + 1 + 4 = 64017 bytes, so it would fit in a 16-bit length
    // and only the name limit can refuse it.
    for (int i = 0; i < 32000; i++) many.insert(many.end(), {1, 'a'});
    many.push_back(0);
    EXPECT_EQ(dumpOf(question(many)), refused);
}

// Only a zero length byte ends a name, and a label is valid UTF-8 that passes the label check.
TEST(InDnsMessageDecodeTest, Labels)
{
    // Read leniently, the label 0xC3 would be empty and end the name, and 00 21 00 01 would be
    // taken as type and class.
    const Bytes incomplete = cat({header(1, 0), Bytes{1, 0xC3, 0, 0x21, 0, 1, 0}});
    // The raw UTF-8 label and its ACE form must both give the same Unicode text. The string
    // literals are split after \xBC because the following c is a hex digit and would otherwise be
    // taken into the escape. The label's length 7 counts bytes, two of them for the one non-ASCII
    // letter.
    checkWires({
        {"incomplete UTF-8", incomplete, refused},
        {"overlong UTF-8", cat({header(1, 0), question({2, 0xC0, 0xAF, 0})}), refused},
        {"surrogate", cat({header(1, 0), question({3, 0xED, 0xA0, 0x80, 0})}), refused},
        {"full stop in a label", cat({header(1, 0), question(cat({Bytes{3, 'a', '.', 'b'}, name("com")}))}), refused},
        {"control character", cat({header(1, 0), question({3, 'a', 1, 'b', 0})}), refused},
        {"raw UTF-8", cat({header(1, 0), question(cat({Bytes{7, 'b', 0xC3, 0xBC, 'c', 'h', 'e', 'r'}, name("de")}))}),
         H + " ; Q " + n("b\xC3\xBC" "cher.de") + " 33 1"},
        {"ACE", cat({header(1, 0), question(name("xn--bcher-kva.example"))}), H + " ; Q " + n("b\xC3\xBC" "cher.example") + " 33 1"},
        // Its Punycode holds U+3002, an ideographic full stop: it stays ACE.
        {"ACE of a full stop", cat({header(1, 0), question(name("xn--ab-yka4629b.com"))}),
         H + " ; Q " + n("xn--ab-yka4629b.com") + " 33 1"},
        {"space and underscore", cat({header(1, 0), question(name("a b._x"))}), H + " ; Q " + n("a b._x") + " 33 1"},
    });
}

TEST(InDnsMessageDecodeTest, Ttl)
{
    // Type 99 with no data leaves the TTL as the only thing under test. A refused message gives
    // -1, which cannot be confused with the 0 expected for large TTLs. The cast keeps both returns
    // of one type, as the deduced return type of the lambda requires.
    auto ttlOf = [](uint32_t ttl) {
        Msg msg = decode(cat({header(0, 1), record(name("a"), 99, 1, ttl, {})}));
        if (!msg) return (PB_INT)-1;
        return inDnsResourceRecordTtl(pb::adopt(inDnsMessageAnswerResourceRecordAt(msg.get(), 0)).get());
    };
    EXPECT_EQ(ttlOf(0), 0);
    EXPECT_EQ(ttlOf(2147483647u), 2147483647);
    // From 2^31 on a TTL reads as 0 and the record is kept; it is neither refused nor negative.
    // The line above holds the largest value that passes unchanged.
    EXPECT_EQ(ttlOf(2147483648u), 0);
    EXPECT_EQ(ttlOf(4294967295u), 0);
}

TEST(InDnsMessageDecodeTest, RdataRules)
{
    const Bytes a = {192, 0, 2, 1}, aaaa = {0x20, 1, 0xD, 0xB8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    const Bytes owner = name("o");
    const std::string o = n("o");
    // Wraps the data in a message with a single answer, owner "o" and TTL 5, so that a case
    // differs from its neighbours only in type, class, data or a false RDLENGTH.
    auto one = [&](unsigned type, unsigned cls, const Bytes &rdata, int rdlength = -1) {
        return cat({header(0, 1), record(owner, type, cls, 5, rdata, rdlength)});
    };
    auto answer = [&](const std::string &rest) { return H + " ; A " + o + " " + rest; };
    Bytes soa = cat({name("ns.example"), name("host.example")});
    // The serial may use all 32 bits and is dumped as a signed number, so 0xFFFFFFFF is expected
    // as -1. The other four numbers are times and may go up to 2147483647, which the last one
    // does.
    for (uint32_t v : {0xFFFFFFFFu, 1u, 2u, 3u, 2147483647u}) put32(soa, v);
    Bytes soaHigh = cat({name("ns"), name("h")});
    // The second number is the refresh time, one above the largest value allowed, and the other
    // numbers are harmless, so the refusal can only come from it.
    for (uint32_t v : {1u, 2147483648u, 1u, 1u, 1u}) put32(soaHigh, v);
    // Dropping the last byte also shortens the RDLENGTH that record writes, so the record is
    // consistent in itself and only the numbers are one byte short of 20.
    const Bytes soaShort(soa.begin(), soa.end() - 1);
    // The data must fill RDLENGTH exactly for the types that are read: a byte too few or too many
    // is refused. A root name is refused for CNAME, MX and SOA but allowed as an SRV target. Class
    // matters for A, AAAA and SRV, while a CNAME in class 3 is read. The record after the skipped
    // type 99 shows that reading resumes right behind its seven bytes.
    checkWires({
        {"A", one(1, 1, a), answer("1 1 5 c0000201")},
        {"A of 3 bytes", one(1, 1, {1, 2, 3}), refused},
        {"A of 5 bytes", one(1, 1, {1, 2, 3, 4, 5}), refused},
        {"A in class 3", one(1, 3, a), refused},
        {"AAAA", one(28, 1, aaaa), answer("28 1 5 20010db8000000000000000000000001")},
        {"AAAA of 15 bytes", one(28, 1, Bytes(aaaa.begin(), aaaa.end() - 1)), refused},
        {"AAAA of 17 bytes", one(28, 1, cat({aaaa, {0}})), refused},
        {"AAAA in class 4", one(28, 4, aaaa), refused},
        {"CNAME in class 3", one(5, 3, name("c.example")), H + " ; A " + o + " 5 3 5 " + n("c.example")},
        {"NS", one(2, 1, name("ns")), answer("2 1 5 " + n("ns"))},
        {"PTR", one(12, 1, name("p")), answer("12 1 5 " + n("p"))},
        {"CNAME of the root", one(5, 1, name("")), refused},
        {"CNAME past RDLENGTH", one(5, 1, name("c.example"), 3), refused},
        {"CNAME short of RDLENGTH", cat({header(0, 1), record(owner, 5, 1, 5, cat({name("c"), {0}}))}), refused},
        {"MX", one(15, 1, cat({{0, 10}, name("mx")})), answer("15 1 5 10 " + n("mx"))},
        {"MX of 1 byte", one(15, 1, {0}), refused},
        {"MX of the root", one(15, 1, {0, 10, 0}), refused},
        {"MX with a byte over", one(15, 1, cat({{0, 10}, name("mx"), {0}})), refused},
        {"SOA", one(6, 1, soa), answer("6 1 5 " + n("ns.example") + " " + n("host.example") + " -1 1 2 3 2147483647")},
        {"SOA with 19 bytes of numbers", one(6, 1, soaShort), refused},
        {"SOA refresh above 2^31-1", one(6, 1, soaHigh), refused},
        {"SOA of the root", one(6, 1, cat({name(""), name("h"), Bytes(20, 0)})), refused},
        {"TXT", one(16, 1, {2, 'h', 'i', 0, 1, 'x'}), answer("16 1 5 3:6869,,78")},
        {"empty TXT", one(16, 1, {}), answer("16 1 5 0:")},
        {"TXT past RDLENGTH", one(16, 1, {3, 'h', 'i'}), refused},
        {"TXT past RDLENGTH in the message", cat({one(16, 1, {3, 'h', 'i'}, 2), {'x'}}), refused},
        {"SRV", one(33, 1, srvData(10, 20, 5060, name("sip.example"))), answer("33 1 5 10 20 5060 " + n("sip.example"))},
        {"SRV without target", one(33, 1, srvData(1, 2, 3, name(""))), answer("33 1 5 1 2 3 -")},
        {"SRV of 5 bytes", one(33, 1, {0, 1, 0, 2, 0}), refused},
        {"SRV in class 3", one(33, 3, srvData(1, 2, 3, name(""))), refused},
        {"type 99 skipped", cat({header(0, 2), record(owner, 99, 1, 5, {6, 'a', 'b', 'c', 'd', 'e', 'f'}),
                                 record(owner, 1, 1, 5, a)}),
         answer("99 1 5  ; A " + o + " 1 1 5 c0000201")},
        {"type 99 of no data", one(99, 3, {}), H + " ; A " + o + " 99 3 5 "},
    });
}

// Names in RDATA share the table: their labels are targets for later names and they may point
// back into owner names.
TEST(InDnsMessageDecodeTest, NamesInRdata)
{
    // Owner "o" at 12 (3 bytes), then type .. RDLENGTH (10), then the target at 25 + 6 = 31.
    const Bytes first = record(name("o"), 33, 1, 5, srvData(1, 2, 3, name("sip.example")));
    // The data is four bytes, two for the label x and two for the pointer. RDLENGTH counts these
    // bytes in the message and not the longer name they stand for.
    const Bytes second = record(pointer(31), 5, 1, 5, cat({name("x", true), pointer(12)}));
    EXPECT_EQ(dumpOf(cat({header(0, 2), first, second})),
              H + " ; A " + n("o") + " 33 1 5 1 2 3 " + n("sip.example") + " ; A " + n("sip.example") + " 5 1 5 " +
                  n("x.o"));
}

// ---- the message value ----

TEST(InDnsMessageTest, CreateSetAndCopyOnWrite)
{
    Msg msg = Msg::adopt(inDnsMessageCreate());
    EXPECT_EQ(dump(msg.get()), "H 0 1 0 0 0 0 0 0");
    // A second reference to the same message. The setters take the address of msg's pointer so
    // that they can replace it with a copy, and shared must still show the fresh values after all
    // of them have run.
    Msg shared = pb::retain(msg.get());
    inDnsMessageSetId(msg.ptr(), 65535);
    inDnsMessageSetQuery(msg.ptr(), PB_FALSE);
    inDnsMessageSetOperation(msg.ptr(), 15);
    // Any nonzero value has to be stored as PB_TRUE. The dump prints the field as a number, so a
    // kept 7 would show there as well.
    inDnsMessageSetAuthoritativeAnswer(msg.ptr(), 7);
    inDnsMessageSetTruncation(msg.ptr(), PB_TRUE);
    inDnsMessageSetRecursionDesired(msg.ptr(), PB_TRUE);
    inDnsMessageSetRecursionAvailable(msg.ptr(), PB_TRUE);
    inDnsMessageSetResponse(msg.ptr(), 15);
    EXPECT_EQ(inDnsMessageAuthoritativeAnswer(msg.get()), PB_TRUE);
    EXPECT_EQ(dump(msg.get()), "H 65535 0 15 1 1 1 1 15");
    EXPECT_EQ(dump(shared.get()), "H 0 1 0 0 0 0 0 0");

    auto q = pb::adopt(inDnsQuestionRecordCreate(nullptr, 33, 1));
    auto rr = pb::adopt(in___DnsResourceRecordCreate(nullptr, 99, 1, 0));
    auto questions = pb::adopt(pbVectorCreate()), records = pb::adopt(pbVectorCreate());
    pbVectorAppendObj(questions.ptr(), inDnsQuestionRecordObj(q.get()));
    pbVectorAppendObj(records.ptr(), inDnsResourceRecordObj(rr.get()));
    // Taken anew because msg has been replaced since shared was made. It checks that setting a
    // vector copies a shared message just as setting a plain field does.
    Msg before = pb::retain(msg.get());
    inDnsMessageSetQuestionVector(msg.ptr(), questions.get());
    inDnsMessageSetAnswerVector(msg.ptr(), records.get());
    inDnsMessageSetAuthorityVector(msg.ptr(), records.get());
    inDnsMessageSetAdditionalVector(msg.ptr(), records.get());
    EXPECT_EQ(inDnsMessageQuestionLength(before.get()), 0);
    EXPECT_EQ(dump(msg.get()), "H 65535 0 15 1 1 1 1 15 ; Q - 33 1 ; A - 99 1 0  ; N - 99 1 0  ; D - 99 1 0 ");
    auto again = pb::adopt(inDnsMessageQuestionRecordAt(msg.get(), 0));
    // Compares pointers, not contents: the message hands back the very objects it was given, for a
    // single question as well as for the whole answer vector.
    EXPECT_EQ(again.get(), q.get());
    EXPECT_EQ(pb::adopt(inDnsMessageAnswerVector(msg.get())).get(), records.get());

    // Identity: a copy with equal contents is another message.
    Msg copy = Msg::adopt(inDnsMessageCreateFrom(msg.get()));
    EXPECT_FALSE(inDnsMessageEquals(copy.get(), msg.get()));
    EXPECT_TRUE(inDnsMessageEquals(msg.get(), msg.get()));
}

TEST(InDnsMessageDeathTest, Misuse)
{
    Msg msg = Msg::adopt(inDnsMessageCreate());
    auto wrong = pb::adopt(pbVectorCreate());
    // A vector of strings is wrong for every section. The vector of questions built below it is
    // fine for the question section but wrong for answers, so the check must depend on the
    // section.
    pbVectorAppendObj(wrong.ptr(), pbStringObj(pb::adopt(pbStringCreateFromCstr("x", -1)).get()));
    auto q = pb::adopt(inDnsQuestionRecordCreate(nullptr, 1, 1));
    auto questions = pb::adopt(pbVectorCreate());
    pbVectorAppendObj(questions.ptr(), inDnsQuestionRecordObj(q.get()));
    const std::string file = "source/in/dns/in_dns_message";
    struct Case {
        std::function<void()> call;
        std::string expression;
    };
    const Case cases[] = {
        {[&] { inDnsMessageSetId(msg.ptr(), 65536); }, "IN_DNS_MESSAGE_ID_OK( id )"},
        {[&] { inDnsMessageSetId(msg.ptr(), -1); }, "IN_DNS_MESSAGE_ID_OK( id )"},
        {[&] { inDnsMessageSetOperation(msg.ptr(), 16); }, "IN_DNS_MESSAGE_CODE_OK( operation )"},
        {[&] { inDnsMessageSetResponse(msg.ptr(), -1); }, "IN_DNS_MESSAGE_CODE_OK( response )"},
        {[&] { inDnsMessageSetAnswerVector(msg.ptr(), wrong.get()); }, "pbVectorContainsOnly( vec, sectionSort(section) )"},
        {[&] { inDnsMessageSetAnswerVector(msg.ptr(), questions.get()); }, "pbVectorContainsOnly( vec, sectionSort(section) )"},
        {[&] { inDnsMessageSetQuestionVector(msg.ptr(), nullptr); }, "vec"},
            };
    // Each call dies in a child process, so msg in this process stays unchanged and the cases can
    // share it in any order. The expected report holds the source text of the failed assertion, so
    // rewording an assertion means changing it here too.
    for (const Case &c : cases) EXPECT_DEATH(c.call(), pbtest::abortReport(file, c.expression)) << c.expression;
    // A null buffer is a caller's error and aborts, unlike malformed bytes, for which the decoder
    // returns null.
    EXPECT_DEATH(inDnsMessageTryDecode(nullptr), pbtest::abortReport(file + "_decode", "buf"));
    EXPECT_DEATH(inDnsMessageEncode(msg.get()), pbtest::abortReport(file + "_encode", "inDnsMessageEncode() not implemented"));
}

// ---- dnspython as a peer ----

std::string peerScript()
{
    // Without the variable the path is relative to the current directory, so the test then has to
    // be started from the top of the source tree to find the script.
    const char *sourceDir = getenv("ZN_SOURCE_DIR");
    return std::string(sourceDir ? sourceDir : ".") + "/test/in/dns/in_dns_message_peer.py";
}

/* The peer's output lines, or none when Debian's python3 or its dnspython is missing. */
std::vector<std::string> runPeer(const std::string &arguments)
{
    std::vector<std::string> lines;
    if (access("/usr/bin/python3", X_OK) != 0) return lines;
    const std::string command = "/usr/bin/python3 " + peerScript() + " " + arguments + " 2>&1";
    FILE *pipe = popen(command.c_str(), "r");
    if (!pipe) return lines;
    std::string line;
    // The character is kept in an int so that EOF stays distinct from the byte 0xFF. A line is
    // stored only at its newline, so an unfinished last line is left out.
    for (int c; (c = fgetc(pipe)) != EOF;) {
        if (c != '\n') {
            line += (char)c;
            continue;
        }
        lines.push_back(line);
        line.clear();
    }
    // A failing exit status discards everything read so far, so neither partial output nor the
    // error text that 2>&1 mixes in is taken for dumps.
    if (pclose(pipe) != 0) lines.clear();
    return lines;
}

// Reads two digits at a time and leaves out an odd last digit. Text that does not start with a hex
// digit makes std::stoi throw, so callers must rule out other marks first.
Bytes fromHex(const std::string &hex)
{
    Bytes out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back((uint8_t)std::stoi(hex.substr(i, 2), nullptr, 16));
    return out;
}

std::string toHex(const Bytes &bytes) { return hexOf(std::string(bytes.begin(), bytes.end())); }

/* Why dnspython may read a message this decoder refuses, from dnspython's dump: a label that is no
   UTF-8 or fails the label check (a full stop, a control character), a pointer to an offset that
   started no label (" P"), A, AAAA or SRV outside class IN, a root name where a host name is
   required, or an SOA time with the top bit set; empty when none applies. */
std::string onlyTheirs(const std::string &theirs)
{
    // The mark is looked for before the dump is split, and it wins over the other reasons.
    if (theirs.size() > 2 && theirs.compare(theirs.size() - 2, 2, " P") == 0) return "pointer";
    std::istringstream records(theirs);
    // One row of words for each part between semicolons, for example A, owner, type, class, TTL
    // and data. The tests on row.size() below guard each position, because questions have no TTL
    // or data and skipped types may have no data words.
    std::vector<std::vector<std::string>> rows;
    for (std::string item; std::getline(records, item, ';');) {
        std::istringstream words(item);
        std::vector<std::string> row;
        for (std::string w; words >> w;) row.push_back(w);
        rows.push_back(row);
    }
    // The name fields: every owner, and the names in the data of NS, CNAME, PTR, MX, SOA and SRV.
    for (const auto &row : rows) {
        if (row.size() < 2 || row[0] == "H") continue;
        std::vector<std::string> names = {row[1]};
        const int type = row.size() > 2 ? std::stoi(row[2]) : 0;
        // Data starts at word 5. MX has its preference there and its name at 6, SOA has names at 5
        // and 6, and SRV has three numbers before its target at 8.
        if (row[0] != "Q" && row.size() > 5) {
            if (type == 2 || type == 5 || type == 12 || type == 6) names.push_back(row[5]);
            if ((type == 15 || type == 6) && row.size() > 6) names.push_back(row[6]);
            if (type == 33 && row.size() > 8) names.push_back(row[8]);
        }
        for (const std::string &w : names) {
            // Must come before fromHex, since a label holding this mark is not plain hex.
            if (w.find('~') != std::string::npos) return "label";
            if (w == "-") continue;
            std::istringstream labels(w);
            for (std::string label; std::getline(labels, label, '.');) {
                const Bytes utf8 = fromHex(label);
                auto text = pb::adopt(pbStringCreateFromCstr((const char *)utf8.data(), (PB_INT)utf8.size()));
                if (!inDnsIdnaLabelOk(text.get())) return "label";
            }
        }
    }
    for (const auto &row : rows) {
        if (row.size() < 5 || (row[0] != "A" && row[0] != "N" && row[0] != "D")) continue;
        const int type = std::stoi(row[2]), cls = std::stoi(row[3]);
        if ((type == 1 || type == 28 || type == 33) && cls != 1) return "class";
        if ((type == 2 || type == 5 || type == 12) && row.size() > 5 && row[5] == "-") return "root";
        if (type == 15 && row.size() > 6 && row[6] == "-") return "root";
        if (type == 6 && row.size() > 11) {
            if (row[5] == "-" || row[6] == "-") return "root";
            // Words 8 to 11 are refresh, retry, expire and minimum; the serial at 7 is left out
            // because it has no such limit. std::stoll is needed because a value like 2147483648
            // would make std::stoi throw.
            for (int i = 8; i < 12; i++)
                if (std::stoll(row[i]) > 2147483647) return "soa";
        }
    }
    return "";
}

/* Why this decoder may read a message dnspython refuses: a record of a type outside the nine,
   whose RDATA is skipped here and checked there (OPT and its placement among them), or an OPCODE
   dnspython does not know or reads as an update. */
std::string onlyOurs(inDnsMessage *msg)
{
    const PB_INT op = inDnsMessageOperation(msg);
    if (op != 0 && op != 1 && op != 2 && op != 4) return "opcode";
    const std::string d = dump(msg);
    std::istringstream records(d);
    for (std::string item; std::getline(records, item, ';');) {
        std::istringstream words(item);
        std::string tag, owner;
        int type = 0;
        // The header and questions carry no data, so they cannot explain a refusal. An OPT record,
        // tagged O with type 41, does reach the test below and counts as a skipped type.
        if (!(words >> tag >> owner >> type) || tag == "Q" || tag == "H") continue;
        if (type != 1 && type != 2 && type != 5 && type != 6 && type != 12 && type != 15 && type != 16 && type != 28 &&
            type != 33)
            return "skipped type";
    }
    return "";
}

int peerCount()
{
    const char *env = getenv("ZN_DNS_PEER_COUNT");
    return env ? atoi(env) : 500;
}

// Seeded messages of every kind the decoder reads, written by dnspython with compression: ours
// reads each as dnspython's from_wire does, record by record and label by label. 500 by
// default (dnspython takes about 1.5 ms a message); ZN_DNS_PEER_COUNT=10000 runs the full sweep.
TEST(InDnsMessagePeerTest, DnspythonMessages)
{
    const std::vector<std::string> lines = runPeer("gen 43 " + std::to_string(peerCount()));
    if (lines.empty())
        GTEST_SKIP() << pbtest::missingDependency("python3-dnspython")
                     << "Debian's python3 with python3-dnspython is missing";
    // The first line is printed on a mismatch.
    ASSERT_EQ((int)lines.size(), peerCount()) << lines[0];
    int failures = 0;
    for (const std::string &line : lines) {
        // Each line holds the wire bytes in hex, a tab and the peer's own dump of them.
        const size_t tab = line.find('\t');
        ASSERT_NE(tab, std::string::npos) << line;
        const std::string ours = dumpOf(fromHex(line.substr(0, tab))), theirs = line.substr(tab + 1);
        // Every difference is counted but only the first five are printed. The increment stands
        // after the comparison, so equal dumps leave the count alone.
        if (ours != theirs && ++failures <= 5) ADD_FAILURE() << "wire " << line.substr(0, tab) << "\nours   " << ours << "\ntheirs " << theirs;
    }
    EXPECT_EQ(failures, 0);
}

// Mutants of those messages (bytes flipped, cut, inserted): whatever ours reads, dnspython reads
// the same; what only one side reads falls in a named class.
TEST(InDnsMessagePeerTest, DnspythonMutants)
{
    const int count = peerCount();
    const std::vector<std::string> lines = runPeer("gen 4343 " + std::to_string(count));
    if (lines.empty())
        GTEST_SKIP() << pbtest::missingDependency("python3-dnspython")
                     << "Debian's python3 with python3-dnspython is missing";
    // A fixed seed gives the same mutants for the same input lines. The code takes remainders of
    // rng() instead of using the standard distributions, whose results may differ between library
    // implementations.
    std::mt19937_64 rng(20261213);
    std::vector<Bytes> mutants;
    for (int i = 0; i < count; i++) {
        Bytes wire = fromHex(lines[(size_t)i].substr(0, lines[(size_t)i].find('\t')));
        // One to three edits. A cut at offset 0 leaves nothing, and the loop must then stop, since
        // the next remainder would divide by zero.
        for (int edits = 1 + (int)(rng() % 3); edits > 0 && !wire.empty(); edits--) {
            const size_t at = rng() % wire.size();
            switch (rng() % 4) {
            case 0:
            // The mask is 1 to 255 and never 0, so a flip does change the byte. Two of the four
            // cases lead here, which makes flips about half of all edits.
            case 1: wire[at] ^= (uint8_t)(1 + rng() % 255); break;
            case 2: wire.resize(at); break;
            default: wire.insert(wire.begin() + (ptrdiff_t)at, (uint8_t)rng()); break;
            }
        }
        mutants.push_back(wire);
    }
    const std::string path = ::testing::TempDir() + "/in_dns_message_mutants.txt";
    {
        // The inner block closes the file, and so flushes it, before the peer is started to read
        // it. An empty mutant is written as an empty line, which keeps line numbers and mutant
        // indexes in step.
        std::ofstream file(path);
        for (const Bytes &m : mutants) file << toHex(m) << '\n';
    }
    const std::vector<std::string> theirs = runPeer("read " + path);
    // Results are matched to mutants by index alone, so the peer has to answer each input line
    // with exactly one output line.
    ASSERT_EQ(theirs.size(), mutants.size());
    std::map<std::string, int> classes;
    int failures = 0;
    for (size_t i = 0; i < mutants.size(); i++) {
        Msg msg = decode(mutants[i]);
        std::string t = theirs[i], why;
        // dnspython refuses bytes after the last record, which are ignored here.
        const bool trailing = t.size() > 2 && t.compare(t.size() - 2, 2, " T") == 0;
        // The marks are stripped from the end, first T and then U, so a dump carrying both in that
        // order loses both. A mark P is left in place for onlyTheirs.
        if (trailing) t.resize(t.size() - 2);
        // Python's codec refused an ACE label over code points unassigned in Unicode 3.2.
        const bool unassigned = t.size() > 2 && t.compare(t.size() - 2, 2, " U") == 0;
        if (unassigned) t.resize(t.size() - 2);
        // A peer line that is "!" or starts with E counts as not read. Together with msg this
        // gives four outcomes, and each mutant is counted in exactly one class.
        if (msg && t != "!" && t[0] != 'E') {
            const std::string ours = dump(msg.get());
            if (ours == t) {
                classes[trailing ? "both, equal, dnspython only ignoring trailing bytes" : "both, equal"]++;
                continue;
            }
            // Reached only when both sides read the message and differ. Two reasons excuse that,
            // an unassigned code point and opcode 5, which the peer reads as an update; any other
            // difference is a failure.
            why = unassigned ? "ACE label unassigned in Unicode 3.2" : inDnsMessageOperation(msg.get()) == 5 ? "opcode" : "";
            if (why.empty() && ++failures <= 5)
                ADD_FAILURE() << "wire " << toHex(mutants[i]) << "\nours   " << ours << "\ntheirs " << t;
            classes["both, " + why]++;
        } else if (msg) {
            // A refusal on one side alone is accepted only when onlyOurs, or onlyTheirs in the
            // opposite case, can name a reason. An empty reason is a failure, so a new kind of
            // disagreement shows up here.
            why = onlyOurs(msg.get());
            if (why.empty() && ++failures <= 5)
                ADD_FAILURE() << "only ours reads " << toHex(mutants[i]) << "\nours " << dump(msg.get()) << "\n" << t;
            classes["only ours, " + why]++;
        } else if (t != "!" && t[0] != 'E') {
            why = onlyTheirs(t);
            if (why.empty() && ++failures <= 5)
                ADD_FAILURE() << "only dnspython reads " << toHex(mutants[i]) << "\ntheirs " << t;
            classes["only dnspython, " + why]++;
        } else {
            classes["neither"]++;
        }
    }
    std::string summary;
    // The map is sorted by class name, so the summary keeps its order between runs. Inside this
    // loop name and n are the map's key and count and hide the helper functions of the same names.
    for (const auto &[name, n] : classes) summary += name + ": " + std::to_string(n) + "\n";
    RecordProperty("classes", summary);
    printf("%s", summary.c_str());
    EXPECT_EQ(failures, 0) << summary;
}

}  // namespace

}  // namespace in_dns_message_test
