/* Decoding of names, integers, strings and times of certificates and CRLs. */
#include "cry/x509/cry_x509_decode_private.h"

#include <openssl/asn1.h>
#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/crypto.h>
#include <openssl/x509.h>

#include <memory>

#include "bn/bn_int_internal.h"
#include "pb/base/pb_buffer.h"
#include "pb/charset/pb_charset.h"
#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_abort.h"

namespace {

// esc_2253, esc_ctrl, use_quote, utf8, dump_unknown, dump_der, ", " and " + " between, last RDN first.
constexpr unsigned long kNameFlags = ASN1_STRFLGS_ESC_2253 | ASN1_STRFLGS_ESC_CTRL | ASN1_STRFLGS_ESC_QUOTE |
                                     ASN1_STRFLGS_UTF8_CONVERT | ASN1_STRFLGS_DUMP_UNKNOWN |
                                     ASN1_STRFLGS_DUMP_DER | XN_FLAG_SEP_CPLUS_SPC | XN_FLAG_DN_REV;
// Stops the build if the libcrypto headers ever give these flags other bits, since the printed
// name text would otherwise change without notice.
static_assert(kNameFlags == 1180443);

struct BioFree {
    void operator()(BIO *bio) const { BIO_free(bio); }
};

// Reads exactly count decimal digits, with no sign or blank allowed, and sets *value only on
// success. The caller must know that count bytes are there. "07" gives 0 * 10 + 0 = 0, then 0 * 10
// + 7 = 7.
bool digits(const unsigned char *p, int count, unsigned *value)
{
    unsigned v = 0;
    for (int i = 0; i < count; i++) {
        if (p[i] < '0' || p[i] > '9') return false;
        v = v * 10 + (p[i] - '0');
    }
    *value = v;
    return true;
}

// The month must already be known to be 1..12, because it indexes the table. February has 29 days
// in 2024 and 2000, but 28 in 1900, which divides by 100 and not by 400.
unsigned daysInMonth(unsigned year, unsigned month)
{
    static constexpr unsigned kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
    return month == 2 && leap ? 29 : kDays[month - 1];
}

}  // namespace

extern "C" {

pbString *cry___X509TryDecodeX509Name(const X509_NAME *name)
{
    PB_ASSERT(name);
    std::unique_ptr<BIO, BioFree> bio(BIO_new(BIO_s_mem()));
    PB_ASSERT(bio);
    if (X509_NAME_print_ex(bio.get(), name, 0, kNameFlags) < 0) return nullptr;
    // The memory BIO's bytes are read where they lie, which is what reading it to its end gives.
    char *data = nullptr;
    // The bytes belong to the BIO, so the string must be made before bio goes out of scope. Length
    // 0 is no failure and takes the ASCII path below.
    const long length = BIO_get_mem_data(bio.get(), &data);
    if (length < 0 || (length > 0 && !data)) return nullptr;
    // One byte of 0x80 or more sends the whole text through the UTF-8 converter, which is told to
    // abort on an invalid character; pure ASCII needs no conversion.
    bool ascii = true;
    for (long i = 0; i < length && ascii; i++) ascii = (unsigned char)data[i] < 0x80;
    if (ascii) return pbStringCreateFromAscii(data, length);
    auto bytes = pb::adopt(pbBufferCreateFromBytesCopy(data, length));
    return pbCharsetTryConvertBufferToStringWithFlags(PB_CHARSET_UTF_8, bytes.get(),
                                                      PB_CHARSET_FLAG_ABORT_ON_INVALID_CHARACTER);
}

bnInt *cry___X509TryDecodeAsn1Integer(const ASN1_INTEGER *integer)
{
    PB_ASSERT(integer);
    BIGNUM *bn = ASN1_INTEGER_to_BN(integer, nullptr);
    return bn ? bn___IntCreateFromBignumUse(bn) : nullptr;
}

pbString *cry___X509TryDecodeAsn1String(const ASN1_STRING *string)
{
    PB_ASSERT(string);
    unsigned char *utf8 = nullptr;
    // A negative length is a conversion failure and 0 an empty string; both give null. The buffer
    // is libcrypto's allocation and is freed on either path.
    const int length = ASN1_STRING_to_UTF8(&utf8, string);
    pbString *text = length > 0 && utf8 ? pbStringCreateFromUtf8((const char *)utf8, length) : nullptr;
    OPENSSL_free(utf8);
    return text;
}

pbTime *cry___X509TryDecodeAsn1Time(const ASN1_TIME *time)
{
    PB_ASSERT(time);
    const int type = ASN1_STRING_type(time);
    if (type != V_ASN1_UTCTIME && type != V_ASN1_GENERALIZEDTIME) return nullptr;
    const int length = ASN1_STRING_length(time);
    const unsigned char *p = ASN1_STRING_get0_data(time);
    if (length < 0 || !p) return nullptr;
    for (int i = 0; i < length; i++)
        if (p[i] >= 0x80) return nullptr;
    const unsigned char *end = p + length;
    unsigned year;
    if (type == V_ASN1_GENERALIZEDTIME) {
        // 15 is four year digits, ten for month to second, and the closing Z; the UTCTime minimum
        // of 13 has two year digits. These minimums keep the fixed-offset reads below inside the
        // string.
        if (length < 15 || !digits(p, 4, &year)) return nullptr;
        p += 4;
    } else {
        if (length < 13 || !digits(p, 2, &year)) return nullptr;
        // Two-digit years cover 1950 to 2049: 49 becomes 2049 and 50 becomes 1950.
        year += year < 50 ? 2000 : 1900;
        p += 2;
    }
    unsigned month, day, hour, minute, second;
    if (!digits(p, 2, &month) || month < 1 || month > 12) return nullptr;
    // Comes after the month check, which daysInMonth relies on.
    if (!digits(p + 2, 2, &day) || day < 1 || day > daysInMonth(year, month)) return nullptr;
    if (!digits(p + 4, 2, &hour) || hour > 23) return nullptr;
    if (!digits(p + 6, 2, &minute) || minute > 59) return nullptr;
    if (!digits(p + 8, 2, &second) || second > 61) return nullptr;
    p += 10;
    // A fraction needs at least one digit and is then dropped: "20240229120000.5Z" gives 12:00:00
    // on 29 February 2024. In a UTCTime the dot fails the final check.
    if (type == V_ASN1_GENERALIZEDTIME && p < end && *p == '.') {
        const unsigned char *fraction = ++p;
        while (p < end && *p >= '0' && *p <= '9') p++;
        if (p == fraction) return nullptr;
    }
    // Exactly one character may remain, so an offset such as +0100 or trailing bytes give null.
    if (end - p != 1 || *p != 'Z') return nullptr;
    auto tm = pb::adopt(pbTimeCreate());
    pbTimeSetYear(tm.ptr(), year);
    pbTimeSetMonth(tm.ptr(), month);
    pbTimeSetDay(tm.ptr(), day);
    pbTimeSetHour(tm.ptr(), hour);
    pbTimeSetMinute(tm.ptr(), minute);
    pbTimeSetSecond(tm.ptr(), second);
    return tm.release();
}

}  // extern "C"
