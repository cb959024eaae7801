/* Parts of any text: the located spans rebuild the IRI, every present part passes its own rule,
   getters agree with the Has tests, and setting a part to its own value changes nothing. */
#include "iri/iri_gens.h"
#include "iri/iri_gens_private.h"
#include "iri_fuzz_support.h"

namespace iri_gens_fuzz {

namespace {

// A run of characters from offset up to, but not including, offset + length. Offsets count from
// the start of the input string, not from the enclosing part, so spans of different parts can be
// compared directly.
struct Span {
    PB_INT offset, length;
};

Span locate(pbString *iri, PB_INT part)
{
    Span s{};
    iri___PartLocate(iri, part, &s.offset, &s.length);
    return s;
}

/* b follows a directly, or is empty (an absent part sits anywhere its insertion place says). */
bool joins(const Span &a, const Span &b) { return b.length == 0 || a.offset + a.length == b.offset; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    irifuzz::begin(data, size);
    auto iri = irifuzz::string(data, size);
    const Span whole = locate(iri.get(), IRI_GENS_PART_IRI);
    const Span scheme = locate(iri.get(), IRI_GENS_PART_SCHEME);
    const Span opaque = locate(iri.get(), IRI_GENS_PART_OPAQUE);
    const Span hier = locate(iri.get(), IRI_GENS_PART_HIER);
    const Span authority = locate(iri.get(), IRI_GENS_PART_AUTHORITY);
    const Span userInfo = locate(iri.get(), IRI_GENS_PART_USERINFO);
    const Span host = locate(iri.get(), IRI_GENS_PART_HOST);
    const Span port = locate(iri.get(), IRI_GENS_PART_PORT);
    const Span path = locate(iri.get(), IRI_GENS_PART_PATH);
    const Span query = locate(iri.get(), IRI_GENS_PART_QUERY);
    const Span fragment = locate(iri.get(), IRI_GENS_PART_FRAGMENT);

    // Checked even when no IRI was found; the layout checks below need a whole that is not empty.
    PBFUZZ_CHECK(whole.offset + whole.length <= pbStringLength(iri.get()));
    if (whole.length > 0) {
        // IRI = scheme opaque; opaque = hier query fragment; hier = authority path;
        // authority = "//" userinfo host port.
        PBFUZZ_CHECK(scheme.offset == whole.offset || scheme.length == 0);
        PBFUZZ_CHECK(opaque.offset == whole.offset + scheme.length);
        PBFUZZ_CHECK(opaque.offset + opaque.length == whole.offset + whole.length);
        PBFUZZ_CHECK(hier.offset == opaque.offset);
        PBFUZZ_CHECK(hier.length + query.length + fragment.length == opaque.length);
        // The fragment is joined to hier and query taken as one span, so with no query it must
        // start right where hier ends.
        PBFUZZ_CHECK(joins(hier, query) && joins(Span{hier.offset, hier.length + query.length}, fragment));
        PBFUZZ_CHECK(authority.length + path.length == hier.length);
        PBFUZZ_CHECK(authority.length == 0 || authority.offset == hier.offset);
        PBFUZZ_CHECK(joins(authority, path));
        if (authority.length > 0) {
            // In the same example, 2 for "//", 2 for "u@", 1 for "h" and 2 for ":8" make 7. The
            // offsets below are compared exactly, not through joins, so an empty user info, host
            // or port must still report its place inside a present authority.
            PBFUZZ_CHECK(2 + userInfo.length + host.length + port.length == authority.length);
            PBFUZZ_CHECK(userInfo.offset == authority.offset + 2);
            PBFUZZ_CHECK(host.offset == userInfo.offset + userInfo.length);
            PBFUZZ_CHECK(port.offset == host.offset + host.length);
        } else {
            PBFUZZ_CHECK(userInfo.length == 0 && host.length == 0 && port.length == 0);
        }
    }

    // Walking the parts by number relies on the part constants being consecutive from IRI to
    // OPAQUE.
    for (PB_INT part = IRI_GENS_PART_IRI; part <= IRI_GENS_PART_OPAQUE; part++) {
        auto value = pb::adopt(iriGensPart(iri.get(), part));
        PBFUZZ_CHECK((bool)value == (bool)iriGensHasPart(iri.get(), part));
        // A part can be present yet empty; it has passed the Has check above, and the rule and the
        // setter are not tried on it.
        if (!value || pbStringLength(value.get()) == 0) continue;
        PBFUZZ_CHECK(iriGensValidatePart(part, value.get()));
        // The setter gets the address of this second reference, so it can put another string there
        // while iri keeps the original to compare with.
        auto same = pb::retain(iri.get());
        iriGensSetPart(same.ptr(), part, value.get());
        PBFUZZ_CHECK(pbStringEquals(same.get(), iri.get()));
    }
    (void)iriGensPort(iri.get());
    // Splitting the path and setting it back must restore the text for every input, also when no
    // IRI was found.
    auto segments = pb::adopt(iriGensPathVector(iri.get()));
    auto rebuilt = pb::retain(iri.get());
    iriGensSetPathVector(rebuilt.ptr(), segments.get(), PB_FALSE, PB_FALSE);
    PBFUZZ_CHECK(pbStringEquals(rebuilt.get(), iri.get()));
    return 0;
}

}  // namespace iri_gens_fuzz
