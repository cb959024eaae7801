/* The EC named curve enum as one table of rows (enumerant, libcrypto identifier, short name,
   description), with sorted indexes for the look-ups by identifier and by short name. */
#include "cry/pkey/cry_pkey_ec_named_curve.h"
#include "cry/pkey/cry_pkey_ec_named_curve_private.h"

#include <stdint.h>

#include <algorithm>
#include <array>

#include "cry/cry_private.h"
#include "pb/base/pb_enum.h"
#include "pb/base/pb_named_value.h"
#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_mem.h"

namespace {

// One curve, with the keys each look-up goes by. The table of these rows, kCurves, is the only
// data written by hand; the name list and the two sorted indexes are computed from it at compile
// time, so a changed row carries through to every look-up. Going from a curve to its data is a
// plain subscript, since a row's position is its enum value. Going from an identifier or short
// name back to the curve is a binary search through an index of row positions.
struct Curve {
    // Its value must equal the row's position, which the static_assert below the table enforces.
    pb::NamedValue named;
    // libcrypto's number for the curve. It does not rise with the enum value (row 12 has 716, row
    // 13 has 409), so searching by it needs an index of its own.
    PB_INT nid;
    // Matched byte for byte, case included, and has to be unique in the table for the search by
    // name to have one answer.
    const char *shortName;
    // For display only: several curves share a text, such as secp160k1 and secp160r1, so it cannot
    // identify a curve.
    const char *displayName;
};

// In value order, which is libcrypto's order of its built-in curves.
// clang-format off
constexpr Curve kCurves[] = {
    {PB_NAMED(CRY_PKEY_EC_NAMED_CURVE_SECP112R1), 704, "secp112r1", "SECG/WTLS curve over a 112 bit prime field"},
    {PB_NAMED(CRY_PKEY_EC_NAMED_CURVE_SECP112R2), 705, "secp112r2", "SECG curve over a 112 bit prime field"},
    {PB_NAMED(CRY_PKEY_EC_NAMED_CURVE_SECP128R1), 706, "secp128r1", "SECG curve over a 128 bit prime field"},
    {PB_NAMED(CRY_PKEY_EC_NAMED_CURVE_SECP128R2), 707, "secp128r2", "SECG curve over a 128 bit prime field"},
    {PB_NAMED(CRY_PKEY_EC_NAMED_CURVE_SECP160K1), 708, "secp160k1", "SECG curve over a 160 bit prime field"},
    {PB_NAMED(CRY_PKEY_EC_NAMED_CURVE_SECP160R1), 709, "secp160r1", "SECG curve over a 160 bit prime field"},
    {PB_NAMED(CRY_PKEY_EC_NAMED_CURVE_SECP160R2), 710, "secp160r2", "SECG/WTLS curve over a 160 bit prime field"},
    {PB_NAMED(CRY_PKEY_EC_NAMED_CURVE_SECP192K1), 711, "secp192k1", "SECG curve over a 192 bit prime field"},
    {PB_NAMED(CRY_PKEY_EC_NAMED_CURVE_SECP224K1), 712, "secp224k1", "SECG curve over a 224 bit prime field"},
    {PB_NAMED(CRY_PKEY_EC_NAMED_CURVE_SECP224R1), 713, "secp224r1", "NIST/SECG curve over a 224 bit prime field"},
    {PB_NAMED(CRY_PKEY_EC_NAMED_CURVE_SECP256K1), 714, "secp256k1", "SECG curve over a 256 bit prime field"},
    {PB_NAMED(CRY_PKEY_EC_NAMED_CURVE_SECP384R1), 715, "secp384r1", "NIST/SECG curve over a 384 bit prime field"},
    {PB_NAMED(CRY_PKEY_EC_NAMED_CURVE_SECP521R1), 716, "secp521r1", "NIST/SECG curve over a 521 bit prime field"},
    {PB_NAMED(CRY_PKEY_EC_NAMED_CURVE_PRIME192V1), 409, "prime192v1", "NIST/X9.62/SECG curve over a 192 bit prime field"},
    {PB_NAMED(CRY_PKEY_EC_NAMED_CURVE_PRIME192V2), 410, "prime192v2", "X9.62 curve over a 192 bit prime field"},
    {PB_NAMED(CRY_PKEY_EC_NAMED_CURVE_PRIME192V3), 411, "prime192v3", "X9.62 curve over a 192 bit prime field"},
    {PB_NAMED(CRY_PKEY_EC_NAMED_CURVE_PRIME239V1), 412, "prime239v1", "X9.62 curve over a 239 bit prime field"},
    {PB_NAMED(CRY_PKEY_EC_NAMED_CURVE_PRIME239V2), 413, "prime239v2", "X9.62 curve over a 239 bit prime field"},
    {PB_NAMED(CRY_PKEY_EC_NAMED_CURVE_PRIME239V3), 414, "prime239v3", "X9.62 curve over a 239 bit prime field"},
    {PB_NAMED(CRY_PKEY_EC_NAMED_CURVE_PRIME256V1), 415, "prime256v1", "X9.62/SECG curve over a 256 bit prime field"},
    {PB_NAMED(CRY_PKEY_EC_NAMED_CURVE_SECT113R1), 717, "sect113r1", "SECG curve over a 113 bit binary field"},
    {PB_NAMED(CRY_PKEY_EC_NAMED_CURVE_SECT113R2), 718, "sect113r2", "SECG curve over a 113 bit binary field"},
    {PB_NAMED(CRY_PKEY_EC_NAMED_CURVE_SECT131R1), 719, "sect131r1", "SECG/WTLS curve over a 131 bit binary field"},
    {PB_NAMED(CRY_PKEY_EC_NAMED_CURVE_SECT131R2), 720, "sect131r2", "SECG curve over a 131 bit binary field"},
    {PB_NAMED(CRY_PKEY_EC_NAMED_CURVE_SECT163K1), 721, "sect163k1", "NIST/SECG/WTLS curve over a 163 bit binary field"},
    {PB_NAMED(CRY_PKEY_EC_NAMED_CURVE_SECT163R1), 722, "sect163r1", "SECG curve over a 163 bit binary field"},
    {PB_NAMED(CRY_PKEY_EC_NAMED_CURVE_SECT163R2), 723, "sect163r2", "NIST/SECG curve over a 163 bit binary field"},
    {PB_NAMED(CRY_PKEY_EC_NAMED_CURVE_SECT193R1), 724, "sect193r1", "SECG curve over a 193 bit binary field"},
    {PB_NAMED(CRY_PKEY_EC_NAMED_CURVE_SECT193R2), 725, "sect193r2", "SECG curve over a 193 bit binary field"},
    {PB_NAMED(CRY_PKEY_EC_NAMED_CURVE_SECT233K1), 726, "sect233k1", "NIST/SECG/WTLS curve over a 233 bit binary field"},
    {PB_NAMED(CRY_PKEY_EC_NAMED_CURVE_SECT233R1), 727, "sect233r1", "NIST/SECG/WTLS curve over a 233 bit binary field"},
    {PB_NAMED(CRY_PKEY_EC_NAMED_CURVE_SECT239K1), 728, "sect239k1", "SECG curve over a 239 bit binary field"},
    {PB_NAMED(CRY_PKEY_EC_NAMED_CURVE_SECT283K1), 729, "sect283k1", "NIST/SECG curve over a 283 bit binary field"},
    {PB_NAMED(CRY_PKEY_EC_NAMED_CURVE_SECT283R1), 730, "sect283r1", "NIST/SECG curve over a 283 bit binary field"},
    {PB_NAMED(CRY_PKEY_EC_NAMED_CURVE_SECT409K1), 731, "sect409k1", "NIST/SECG curve over a 409 bit binary field"},
    {PB_NAMED(CRY_PKEY_EC_NAMED_CURVE_SECT409R1), 732, "sect409r1", "NIST/SECG curve over a 409 bit binary field"},
    {PB_NAMED(CRY_PKEY_EC_NAMED_CURVE_SECT571K1), 733, "sect571k1", "NIST/SECG curve over a 571 bit binary field"},
    {PB_NAMED(CRY_PKEY_EC_NAMED_CURVE_SECT571R1), 734, "sect571r1", "NIST/SECG curve over a 571 bit binary field"},
    {PB_NAMED(CRY_PKEY_EC_NAMED_CURVE_C2PNB163V1), 684, "c2pnb163v1", "X9.62 curve over a 163 bit binary field"},
    {PB_NAMED(CRY_PKEY_EC_NAMED_CURVE_C2PNB163V2), 685, "c2pnb163v2", "X9.62 curve over a 163 bit binary field"},
    {PB_NAMED(CRY_PKEY_EC_NAMED_CURVE_C2PNB163V3), 686, "c2pnb163v3", "X9.62 curve over a 163 bit binary field"},
    {PB_NAMED(CRY_PKEY_EC_NAMED_CURVE_C2PNB176V1), 687, "c2pnb176v1", "X9.62 curve over a 176 bit binary field"},
    {PB_NAMED(CRY_PKEY_EC_NAMED_CURVE_C2TNB191V1), 688, "c2tnb191v1", "X9.62 curve over a 191 bit binary field"},
    {PB_NAMED(CRY_PKEY_EC_NAMED_CURVE_C2TNB191V2), 689, "c2tnb191v2", "X9.62 curve over a 191 bit binary field"},
    {PB_NAMED(CRY_PKEY_EC_NAMED_CURVE_C2TNB191V3), 690, "c2tnb191v3", "X9.62 curve over a 191 bit binary field"},
    {PB_NAMED(CRY_PKEY_EC_NAMED_CURVE_C2PNB208W1), 693, "c2pnb208w1", "X9.62 curve over a 208 bit binary field"},
    {PB_NAMED(CRY_PKEY_EC_NAMED_CURVE_C2TNB239V1), 694, "c2tnb239v1", "X9.62 curve over a 239 bit binary field"},
    {PB_NAMED(CRY_PKEY_EC_NAMED_CURVE_C2TNB239V2), 695, "c2tnb239v2", "X9.62 curve over a 239 bit binary field"},
    {PB_NAMED(CRY_PKEY_EC_NAMED_CURVE_C2TNB239V3), 696, "c2tnb239v3", "X9.62 curve over a 239 bit binary field"},
    {PB_NAMED(CRY_PKEY_EC_NAMED_CURVE_C2PNB272W1), 699, "c2pnb272w1", "X9.62 curve over a 272 bit binary field"},
    {PB_NAMED(CRY_PKEY_EC_NAMED_CURVE_C2PNB304W1), 700, "c2pnb304w1", "X9.62 curve over a 304 bit binary field"},
    {PB_NAMED(CRY_PKEY_EC_NAMED_CURVE_C2TNB359V1), 701, "c2tnb359v1", "X9.62 curve over a 359 bit binary field"},
    {PB_NAMED(CRY_PKEY_EC_NAMED_CURVE_C2PNB368W1), 702, "c2pnb368w1", "X9.62 curve over a 368 bit binary field"},
    {PB_NAMED(CRY_PKEY_EC_NAMED_CURVE_C2TNB431R1), 703, "c2tnb431r1", "X9.62 curve over a 431 bit binary field"},
    {PB_NAMED(CRY_PKEY_EC_NAMED_CURVE_WAP_WSG_IDM_ECID_WTLS1), 735, "wap-wsg-idm-ecid-wtls1", "WTLS curve over a 113 bit binary field"},
    {PB_NAMED(CRY_PKEY_EC_NAMED_CURVE_WAP_WSG_IDM_ECID_WTLS3), 736, "wap-wsg-idm-ecid-wtls3", "NIST/SECG/WTLS curve over a 163 bit binary field"},
    {PB_NAMED(CRY_PKEY_EC_NAMED_CURVE_WAP_WSG_IDM_ECID_WTLS4), 737, "wap-wsg-idm-ecid-wtls4", "SECG curve over a 113 bit binary field"},
    {PB_NAMED(CRY_PKEY_EC_NAMED_CURVE_WAP_WSG_IDM_ECID_WTLS5), 738, "wap-wsg-idm-ecid-wtls5", "X9.62 curve over a 163 bit binary field"},
    {PB_NAMED(CRY_PKEY_EC_NAMED_CURVE_WAP_WSG_IDM_ECID_WTLS6), 739, "wap-wsg-idm-ecid-wtls6", "SECG/WTLS curve over a 112 bit prime field"},
    {PB_NAMED(CRY_PKEY_EC_NAMED_CURVE_WAP_WSG_IDM_ECID_WTLS7), 740, "wap-wsg-idm-ecid-wtls7", "SECG/WTLS curve over a 160 bit prime field"},
    {PB_NAMED(CRY_PKEY_EC_NAMED_CURVE_WAP_WSG_IDM_ECID_WTLS8), 741, "wap-wsg-idm-ecid-wtls8", "WTLS curve over a 112 bit prime field"},
    {PB_NAMED(CRY_PKEY_EC_NAMED_CURVE_WAP_WSG_IDM_ECID_WTLS9), 742, "wap-wsg-idm-ecid-wtls9", "WTLS curve over a 160 bit prime field"},
    {PB_NAMED(CRY_PKEY_EC_NAMED_CURVE_WAP_WSG_IDM_ECID_WTLS10), 743, "wap-wsg-idm-ecid-wtls10", "NIST/SECG/WTLS curve over a 233 bit binary field"},
    {PB_NAMED(CRY_PKEY_EC_NAMED_CURVE_WAP_WSG_IDM_ECID_WTLS11), 744, "wap-wsg-idm-ecid-wtls11", "NIST/SECG/WTLS curve over a 233 bit binary field"},
    {PB_NAMED(CRY_PKEY_EC_NAMED_CURVE_WAP_WSG_IDM_ECID_WTLS12), 745, "wap-wsg-idm-ecid-wtls12", "WTLS curve over a 224 bit prime field"},
    {PB_NAMED(CRY_PKEY_EC_NAMED_CURVE_OAKLEY_EC2N_3), 749, "Oakley-EC2N-3", "IPSec/IKE/Oakley curve #3 over a 155 bit binary field."},
    {PB_NAMED(CRY_PKEY_EC_NAMED_CURVE_OAKLEY_EC2N_4), 750, "Oakley-EC2N-4", "IPSec/IKE/Oakley curve #4 over a 185 bit binary field."},
    {PB_NAMED(CRY_PKEY_EC_NAMED_CURVE_BRAINPOOL_P160R1), 921, "brainpoolP160r1", "RFC 5639 curve over a 160 bit prime field"},
    {PB_NAMED(CRY_PKEY_EC_NAMED_CURVE_BRAINPOOL_P160T1), 922, "brainpoolP160t1", "RFC 5639 curve over a 160 bit prime field"},
    {PB_NAMED(CRY_PKEY_EC_NAMED_CURVE_BRAINPOOL_P192R1), 923, "brainpoolP192r1", "RFC 5639 curve over a 192 bit prime field"},
    {PB_NAMED(CRY_PKEY_EC_NAMED_CURVE_BRAINPOOL_P192T1), 924, "brainpoolP192t1", "RFC 5639 curve over a 192 bit prime field"},
    {PB_NAMED(CRY_PKEY_EC_NAMED_CURVE_BRAINPOOL_P224R1), 925, "brainpoolP224r1", "RFC 5639 curve over a 224 bit prime field"},
    {PB_NAMED(CRY_PKEY_EC_NAMED_CURVE_BRAINPOOL_P224T1), 926, "brainpoolP224t1", "RFC 5639 curve over a 224 bit prime field"},
    {PB_NAMED(CRY_PKEY_EC_NAMED_CURVE_BRAINPOOL_P256R1), 927, "brainpoolP256r1", "RFC 5639 curve over a 256 bit prime field"},
    {PB_NAMED(CRY_PKEY_EC_NAMED_CURVE_BRAINPOOL_P256T1), 928, "brainpoolP256t1", "RFC 5639 curve over a 256 bit prime field"},
    {PB_NAMED(CRY_PKEY_EC_NAMED_CURVE_BRAINPOOL_P320R1), 929, "brainpoolP320r1", "RFC 5639 curve over a 320 bit prime field"},
    {PB_NAMED(CRY_PKEY_EC_NAMED_CURVE_BRAINPOOL_P320T1), 930, "brainpoolP320t1", "RFC 5639 curve over a 320 bit prime field"},
    {PB_NAMED(CRY_PKEY_EC_NAMED_CURVE_BRAINPOOL_P384R1), 931, "brainpoolP384r1", "RFC 5639 curve over a 384 bit prime field"},
    {PB_NAMED(CRY_PKEY_EC_NAMED_CURVE_BRAINPOOL_P384T1), 932, "brainpoolP384t1", "RFC 5639 curve over a 384 bit prime field"},
    {PB_NAMED(CRY_PKEY_EC_NAMED_CURVE_BRAINPOOL_P512R1), 933, "brainpoolP512r1", "RFC 5639 curve over a 512 bit prime field"},
    {PB_NAMED(CRY_PKEY_EC_NAMED_CURVE_BRAINPOOL_P512T1), 934, "brainpoolP512t1", "RFC 5639 curve over a 512 bit prime field"},
    {PB_NAMED(CRY_PKEY_EC_NAMED_CURVE_SM2), 1172, "SM2", "SM2 curve over a 256 bit prime field"},
};
// clang-format on
constexpr size_t kCount = sizeof kCurves / sizeof kCurves[0];

// Row i has to hold value i, because row() subscripts the table with the value and find() returns
// a position as the value. With the first two rows swapped, value 0 would yield identifier 705
// instead of 704.
constexpr bool rowsInValueOrder()
{
    for (size_t i = 0; i < kCount; i++)
        if (kCurves[i].named.value != (PB_INT)i) return false;
    return true;
}
// The count catches a row left out or added, the order check a row in the wrong place. With SM2 at
// 81 the table needs 82 rows. A curve added after SM2 has to take its place here and in
// CRY_PKEY_EC_NAMED_CURVE_OK, since both name the last curve.
static_assert(kCount == CRY_PKEY_EC_NAMED_CURVE_SM2 + 1 && rowsInValueOrder());

// Wraps the array because a function cannot return a bare one, and namesOf() has to return it by
// value.
struct Names {
    pb::NamedValue values[kCount];
};

// Copies the enumerant part of each row into an array of its own: in kCurves those parts lie
// apart, with the other columns between them, while the enum definition below is given an array of
// named values alone.
constexpr Names namesOf()
{
    Names names{};
    for (size_t i = 0; i < kCount; i++) names.values[i] = kCurves[i].named;
    return names;
}
constexpr Names kNames = namesOf();

using Index = std::array<uint8_t, kCount>;

// Builds an index: the row positions, ordered by what less compares in the rows they stand for.
// The rows themselves stay put, as their order is the enum's. std::sort does not keep equal
// elements in order, but identifiers and short names are both unique, so the result is fully
// determined. Running it in a constant expression needs C++20.
template <class Less>
constexpr Index sortedBy(Less less)
{
    Index index{};
    // Starts from the identity 0, 1, 2 and so on. A uint8_t holds positions up to 255, so the 82
    // rows fit; a table of more than 256 rows would need a wider element type, as position 256
    // would wrap to 0.
    for (size_t i = 0; i < kCount; i++) index[i] = (uint8_t)i;
    // The elements are positions, so the comparison goes through the table to the rows.
    std::sort(index.begin(), index.end(), [&](uint8_t a, uint8_t b) { return less(kCurves[a], kCurves[b]); });
    return index;
}

// Begins with rows 13 to 19 (identifiers 409 to 415), goes on with row 38 (684), and reaches row 0
// (704) only after row 53 (703).
constexpr Index kByNid = sortedBy([](const Curve &a, const Curve &b) { return a.nid < b.nid; });
// Compares text, not the pointers. The order is by byte value, so capitals come first: the two
// Oakley curves, then SM2, then brainpoolP160r1.
constexpr Index kByShortName = sortedBy(
    [](const Curve &a, const Curve &b) { return std::string_view(a.shortName) < std::string_view(b.shortName); });

// Binary search for the one row whose key equals the given one. keyOf must extract the same key,
// compared the same way, as the index was sorted by; otherwise curves that are in the table can be
// missed. Gives -1 when there is none, which is not a valid curve, so callers have to test for it
// before passing the result on.
template <class Key, class KeyOf>
cryPkeyEcNamedCurve find(const Index &index, Key key, KeyOf keyOf)
{
    // Finds the first entry whose key is not below the wanted one, which need not be equal:
    // identifier 691 lands on 693.
    const auto at = std::lower_bound(index.begin(), index.end(), key,
                                     [&](uint8_t curve, const Key &k) { return keyOf(kCurves[curve]) < k; });
    // The end test has to come first, as there is no entry to read there; a key above all others,
    // such as identifier 1173, ends up there.
    if (at == index.end() || keyOf(kCurves[*at]) != key) return -1;
    // The position is the enum value, so no translation is needed.
    return *at;
}

// The way from a curve to its data for the functions below. The range check comes before the
// subscript, so the -1 of a failed look-up fails the assertion instead of reading before the
// table. The reference is to static data and stays valid.
const Curve &row(cryPkeyEcNamedCurve curve)
{
    PB_ASSERT(CRY_PKEY_EC_NAMED_CURVE_OK( curve ));
    return kCurves[curve];
}

}  // namespace

// Takes the names from kNames and the valid range from the header's macro, so a new row needs no
// change here.
PB_ENUM_DEFINE(cryPkeyEcNamedCurve, cry___PkeyEcNamedCurve, kNames.values, CRY_PKEY_EC_NAMED_CURVE_OK, curve);

namespace cry {

// Points at a string literal of the table: NUL-terminated, valid for the whole run and not to be
// freed.
const char *ecNamedCurveOpensslSn(cryPkeyEcNamedCurve curve) { return row(curve).shortName; }

// The view need not be NUL-terminated, as its length takes part in the comparison: "secp256" does
// not match "secp256k1". Gives -1 for an unknown name.
cryPkeyEcNamedCurve ecNamedCurveFromOpensslSn(std::string_view shortName)
{
    return find(kByShortName, shortName, [](const Curve &c) { return std::string_view(c.shortName); });
}

}  // namespace cry

extern "C" {

// A new string on each call, which the caller owns.
pbString *cryPkeyEcNamedCurveDisplayName(cryPkeyEcNamedCurve curve)
{
    return pbStringCreateFromCstr(row(curve).displayName, -1);
}

// The inverse of cry___PkeyEcNamedCurveFromOpensslNid: 19 gives 415, and 415 gives 19.
PB_INT cry___PkeyEcNamedCurveToOpensslNid(cryPkeyEcNamedCurve curve) { return row(curve).nid; }

pbString *cry___PkeyEcNamedCurveToOpensslSn(cryPkeyEcNamedCurve curve)
{
    return pbStringCreateFromCstr(row(curve).shortName, -1);
}

// Gives -1 for an identifier that is not in the table, libcrypto's NID_undef (0) included.
cryPkeyEcNamedCurve cry___PkeyEcNamedCurveFromOpensslNid(PB_INT nid)
{
    return find(kByNid, nid, [](const Curve &c) { return c.nid; });
}

cryPkeyEcNamedCurve cry___PkeyEcNamedCurveFromOpensslSn(pbString *shortName)
{
    PB_ASSERT(shortName);
    PB_INT length = 0;
    // Asks for no terminating NUL, unlike the PKCS#12 password, so the length has to go along into
    // the view.
    char *utf8 = pbStringConvertToUtf8(shortName, PB_FALSE, &length);
    const cryPkeyEcNamedCurve curve = cry::ecNamedCurveFromOpensslSn(std::string_view(utf8, (size_t)length));
    // Only after the look-up, which reads the text through the view; the result is a number and
    // keeps no pointer into it.
    pbMemFree(utf8);
    return curve;
}

}  // extern "C"
