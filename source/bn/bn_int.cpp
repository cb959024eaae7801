/* Big integers over libcrypto's BIGNUM. Every operation makes a new BIGNUM (the editors copy a
   shared value first), so a value others hold never changes. A libcrypto failure here is a lack of
   memory and aborts, as running out of memory does everywhere in the system. */
#include "bn/bn_int.h"
#include "bn/bn_int_internal.h"

#include <limits.h>
#include <openssl/bn.h>
#include <openssl/crypto.h>

#include <memory>
#include <utility>

#include "pb/base/pb_format.h"
#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_abort.h"
#include "pb/sys/pb_int.h"
#include "pb/sys/pb_mem.h"
#include "pb/unicode/pb_unicode_properties.h"

/* libcrypto counts bits and bytes in int. */
#define PB_INT_TO_SIGNED_INT_CONV_OK(v) ((v) >= INT_MIN && (v) <= INT_MAX)

struct bnInt {
    pbObj obj;
    BIGNUM *value;
};

namespace {

void intFree(pbObj *obj)
{
    BN_free(bnIntFrom(obj)->value);
}

PB_INT intCompare(pbObj *objA, pbObj *objB)
{
    return BN_cmp(bnIntFrom(objA)->value, bnIntFrom(objB)->value);
}

pbString *intToString(pbObj *obj) { return bnIntConvertToDecimalString(bnIntFrom(obj)); }

}  // namespace

PB_TYPE_DEFINE(bn, BN_INT, bnInt, bnInt, intFree, intCompare, intToString);

namespace {

BIGNUM *newBignum()
{
    BIGNUM *bn = BN_new();
    PB_ASSERT(bn);
    return bn;
}

/* A context for one multiplication or division, freed when the call ends. */
struct Ctx {
    BN_CTX *ctx = BN_CTX_new();
    Ctx() { PB_ASSERT(ctx); }
    ~Ctx() { BN_CTX_free(ctx); }
    Ctx(const Ctx &) = delete;
    Ctx &operator=(const Ctx &) = delete;
};

/* The caller's variable, made private for an edit. */
BIGNUM *editable(bnInt **val)
{
    return pb::makePrivate(val, bnIntCreateFrom)->value;
}

void checkBit(PB_INT bit)
{
    PB_ASSERT(bit >= 0);
    PB_ASSERT(PB_INT_TO_SIGNED_INT_CONV_OK( bit ));
}

/* The bits low..high of the magnitude, checked, set or cleared one by one from the highest down. */
void setBits(bnInt **val, PB_INT low, PB_INT high)
{
    BIGNUM *value = editable(val);
    // The highest first, so the number grows once.
    for (PB_INT bit = high; bit >= low; bit--) PB_ASSERT(BN_set_bit( value, (int)bit ));
}

void clearBits(bnInt **val, PB_INT low, PB_INT high)
{
    BIGNUM *value = editable(val);
    // Bits at or above the bit length are clear already (BN_clear_bit refuses them), so the loop
    // starts at the top bit: a range up to 2^31 - 1 costs what the number's length costs.
    for (PB_INT bit = pbIntMin(high, (PB_INT)BN_num_bits(value) - 1); bit >= low; bit--)
        BN_clear_bit(value, (int)bit);
    // A magnitude cleared to zero is a zero that is not negative.
    if (BN_is_zero(value)) BN_set_negative(value, 0);
}

/* Text as libcrypto reads it: an optional leading "-", then each digit as its ASCII character.
   Null for any other character or when there is no digit. */
bnInt *tryCreateFromText(pbString *pbs, bool hex)
{
    PB_ASSERT(pbs);
    const PB_CHAR *chars = pbStringBacking(pbs);
    const PB_INT length = pbStringLength(pbs);
    // libcrypto reads at most INT_MAX / 4 digits; more is no number it can hold.
    if (length > INT_MAX / 4) return nullptr;
    // Serials (up to 49 digits) convert on the stack.
    char local[64];
    std::unique_ptr<char[]> heap(length < (PB_INT)sizeof local ? nullptr : new char[length + 1]);
    char *ascii = heap ? heap.get() : local;
    PB_INT used = 0;
    for (PB_INT i = 0; i < length; i++) {
        const PB_CHAR c = chars[i];
        if (c == '-' && i == 0) {
            ascii[used++] = '-';
            continue;
        }
        // ASCII digits, what serials are written in, skip the Unicode tables.
        const PB_INT digit = c >= '0' && c <= '9' ? (PB_INT)(c - '0')
                             : hex               ? pbUnicodeHexadecimalDigitValue(c)
                                                 : pbUnicodeDecimalDigitValue(c);
        if (digit < 0) return nullptr;
        ascii[used++] = "0123456789abcdef"[digit];
    }
    ascii[used] = 0;
    if (used == 0 || (used == 1 && ascii[0] == '-')) return nullptr;
    BIGNUM *bn = nullptr;
    const int read = hex ? BN_hex2bn(&bn, ascii) : BN_dec2bn(&bn, ascii);
    PB_ASSERT(read == (int)used);
    return bn___IntCreateFromBignumUse(bn);
}

/* One division: the quotient into dv, the remainder into rm, either may be left out. */
void divide(bnInt *vala, bnInt *valb, BIGNUM *dv, BIGNUM *rm)
{
    PB_ASSERT(vala);
    PB_ASSERT(valb);
    Ctx guard;
    BN_CTX *ctx = guard.ctx;
    if (!rm)
        PB_ASSERT(BN_div( dv, NULL, vala->value, valb->value, ctx ));
    else if (!dv)
        PB_ASSERT(BN_div( NULL, rm, vala->value, valb->value, ctx ));
    else
        PB_ASSERT(BN_div( dv, rm, vala->value, valb->value, ctx ));
}

/* The editors of the arithmetic: the result replaces the variable's value. */
void setResult(bnInt **vala, bnInt *valb, bnInt *(*operation)(bnInt *, bnInt *))
{
    PB_ASSERT(vala);
    PB_ASSERT(*vala);
    PB_ASSERT(valb);
    pb::replace(vala, operation(*vala, valb));
}

}  // namespace

extern "C" {

bnInt *bn___IntCreateFromBignumUse(BIGNUM *bn)
{
    PB_ASSERT(bn);
    bnInt *created = bnIntCreateObj();
    created->value = bn;
    return created;
}

bnInt *bn___IntCreateFromBignumCopy(const BIGNUM *bn)
{
    PB_ASSERT(bn);
    BIGNUM *copy = BN_dup(bn);
    PB_ASSERT(copy);
    return bn___IntCreateFromBignumUse(copy);
}

bnInt *bnIntCreate(void) { return bn___IntCreateFromBignumUse(newBignum()); }

bnInt *bnIntCreateFrom(bnInt *source)
{
    PB_ASSERT(source);
    return bn___IntCreateFromBignumCopy(source->value);
}

bnInt *bnIntCreateFromInt(PB_INT value)
{
    auto text = pb::adopt(pbFormatEncodeInt(value, 16, 0, 0));
    bnInt *created = tryCreateFromText(text.get(), true);
    PB_ASSERT(created);
    return created;
}

bnInt *bnIntCreateFromBuffer(pbBuffer *buf)
{
    PB_ASSERT(buf);
    auto bytes = pb::retain(buf);
    if (pbBufferBitLength(bytes.get()) % 8 != 0) pbBufferBitPrependAlignment(bytes.ptr());
    const PB_INT length = pbBufferLength(bytes.get());
    PB_ASSERT(PB_INT_TO_SIGNED_INT_CONV_OK( length ));
    if (length == 0) return bnIntCreate();
    BIGNUM *bn = BN_bin2bn(pbBufferBacking(bytes.get()), (int)length, nullptr);
    PB_ASSERT(bn);
    return bn___IntCreateFromBignumUse(bn);
}

bnInt *bnIntTryCreateFromDecimalString(pbString *pbs) { return tryCreateFromText(pbs, false); }

bnInt *bnIntTryCreateFromHexadecimalString(pbString *pbs) { return tryCreateFromText(pbs, true); }

pbBuffer *bnIntConvertToBufferUnsigned(bnInt *val)
{
    PB_ASSERT(val);
    const int length = BN_num_bytes(val->value);
    if (length == 0) return pbBufferCreateFromByte(0);
    auto *bytes = (unsigned char *)pbMemAlloc(length);
    PB_ASSERT(BN_bn2bin( val->value, bytes ) == length);
    return pbBufferCreateFromBytesUse(bytes, length);
}

pbString *bnIntConvertToDecimalString(bnInt *val)
{
    PB_ASSERT(val);
    char *text = BN_bn2dec(val->value);
    PB_ASSERT(text);
    pbString *pbs = pbStringCreateFromCstr(text, -1);
    OPENSSL_free(text);
    return pbs;
}

pbString *bnIntConvertToHexadecimalString(bnInt *val, PB_BOOL upperCase)
{
    PB_ASSERT(val);
    char *text = BN_bn2hex(val->value);
    PB_ASSERT(text);
    // libcrypto writes upper-case letters.
    if (!upperCase)
        for (char *c = text; *c; c++)
            if (*c >= 'A' && *c <= 'F') *c = (char)(*c - 'A' + 'a');
    pbString *pbs = pbStringCreateFromCstr(text, -1);
    OPENSSL_free(text);
    return pbs;
}

PB_BOOL bnIntIsZero(bnInt *val)
{
    PB_ASSERT(val);
    return BN_is_zero(val->value);
}

PB_BOOL bnIntIsOne(bnInt *val)
{
    PB_ASSERT(val);
    return BN_is_one(val->value);
}

PB_BOOL bnIntIsPositive(bnInt *val)
{
    PB_ASSERT(val);
    return !BN_is_negative(val->value);
}

PB_BOOL bnIntIsNegative(bnInt *val)
{
    PB_ASSERT(val);
    return BN_is_negative(val->value) != 0;
}

PB_BOOL bnIntIsEven(bnInt *val)
{
    PB_ASSERT(val);
    return !BN_is_odd(val->value);
}

PB_BOOL bnIntIsOdd(bnInt *val)
{
    PB_ASSERT(val);
    return BN_is_odd(val->value);
}

PB_BOOL bnIntIsLessThan(bnInt *val, bnInt *comparand)
{
    PB_ASSERT(val);
    PB_ASSERT(comparand);
    return BN_cmp(val->value, comparand->value) < 0;
}

PB_BOOL bnIntIsLessThanOrEqual(bnInt *val, bnInt *comparand)
{
    PB_ASSERT(val);
    PB_ASSERT(comparand);
    return BN_cmp(val->value, comparand->value) <= 0;
}

PB_BOOL bnIntIsGreaterThan(bnInt *val, bnInt *comparand)
{
    PB_ASSERT(val);
    PB_ASSERT(comparand);
    return BN_cmp(val->value, comparand->value) > 0;
}

PB_BOOL bnIntIsGreaterThanOrEqual(bnInt *val, bnInt *comparand)
{
    PB_ASSERT(val);
    PB_ASSERT(comparand);
    return BN_cmp(val->value, comparand->value) >= 0;
}

void bnIntSetSign(bnInt **val, PB_BOOL positive)
{
    PB_ASSERT(val);
    PB_ASSERT(*val);
    // libcrypto keeps zero non-negative whatever it is asked.
    BN_set_negative(editable(val), !positive);
}

void bnIntSetPositive(bnInt **val) { bnIntSetSign(val, PB_TRUE); }

void bnIntSetNegative(bnInt **val) { bnIntSetSign(val, PB_FALSE); }

bnInt *bnIntAbs(bnInt *val)
{
    PB_ASSERT(val);
    if (!BN_is_negative(val->value)) return bnIntRetain(val);
    bnInt *result = bnIntCreateFrom(val);
    BN_set_negative(result->value, 0);
    return result;
}

bnInt *bnIntMin(bnInt *vala, bnInt *valb)
{
    PB_ASSERT(vala);
    PB_ASSERT(valb);
    return bnIntRetain(BN_cmp(valb->value, vala->value) < 0 ? valb : vala);
}

bnInt *bnIntMax(bnInt *vala, bnInt *valb)
{
    PB_ASSERT(vala);
    PB_ASSERT(valb);
    return bnIntRetain(BN_cmp(valb->value, vala->value) > 0 ? valb : vala);
}

bnInt *bnIntAdd(bnInt *vala, bnInt *valb)
{
    PB_ASSERT(vala);
    PB_ASSERT(valb);
    auto result = pb::adopt(bnIntCreate());
    PB_ASSERT(BN_add( result->value, vala->value, valb->value ));
    return result.release();
}

bnInt *bnIntSub(bnInt *vala, bnInt *valb)
{
    PB_ASSERT(vala);
    PB_ASSERT(valb);
    auto result = pb::adopt(bnIntCreate());
    PB_ASSERT(BN_sub( result->value, vala->value, valb->value ));
    return result.release();
}

bnInt *bnIntMul(bnInt *vala, bnInt *valb)
{
    PB_ASSERT(vala);
    PB_ASSERT(valb);
    auto result = pb::adopt(bnIntCreate());
    Ctx guard;
    BN_CTX *ctx = guard.ctx;
    PB_ASSERT(BN_mul( result->value, vala->value, valb->value, ctx ));
    return result.release();
}

bnInt *bnIntDiv(bnInt *vala, bnInt *valb)
{
    auto result = pb::adopt(bnIntCreate());
    divide(vala, valb, result->value, nullptr);
    return result.release();
}

bnInt *bnIntMod(bnInt *vala, bnInt *valb)
{
    auto result = pb::adopt(bnIntCreate());
    divide(vala, valb, nullptr, result->value);
    return result.release();
}

bnInt *bnIntDivMod(bnInt *vala, bnInt *valb, bnInt **rem)
{
    auto quotient = pb::adopt(bnIntCreate());
    auto remainder = pb::adopt(bnIntCreate());
    divide(vala, valb, quotient->value, remainder->value);
    if (rem) pb::replace(rem, remainder.release());
    return quotient.release();
}

bnInt *bnIntMid(bnInt *vala, bnInt *valb)
{
    bnInt *sum = bnIntAdd(vala, valb);
    PB_ASSERT(BN_rshift1( sum->value, sum->value ));
    return sum;
}

void bnIntSetAdd(bnInt **vala, bnInt *valb) { setResult(vala, valb, bnIntAdd); }

void bnIntSetSub(bnInt **vala, bnInt *valb) { setResult(vala, valb, bnIntSub); }

void bnIntSetMul(bnInt **vala, bnInt *valb) { setResult(vala, valb, bnIntMul); }

void bnIntSetDiv(bnInt **vala, bnInt *valb) { setResult(vala, valb, bnIntDiv); }

void bnIntSetMod(bnInt **vala, bnInt *valb) { setResult(vala, valb, bnIntMod); }

void bnIntSetDivMod(bnInt **vala, bnInt *valb, bnInt **rem)
{
    PB_ASSERT(vala);
    PB_ASSERT(*vala);
    pb::replace(vala, bnIntDivMod(*vala, valb, rem));
}

void bnIntSortPair(bnInt **vala, bnInt **valb)
{
    PB_ASSERT(vala);
    PB_ASSERT(*vala);
    PB_ASSERT(valb);
    PB_ASSERT(*valb);
    if (BN_cmp((*vala)->value, (*valb)->value) > 0) std::swap(*vala, *valb);
}

bnInt *bnIntConstrain(bnInt *val, bnInt *vala, bnInt *valb)
{
    PB_ASSERT(val);
    PB_ASSERT(vala);
    PB_ASSERT(valb);
    bnInt *lower = vala, *upper = valb;
    bnIntSortPair(&lower, &upper);
    if (BN_cmp(val->value, lower->value) <= 0) return bnIntRetain(lower);
    if (BN_cmp(val->value, upper->value) >= 0) return bnIntRetain(upper);
    return bnIntRetain(val);
}

PB_BOOL bnIntBitIsSet(bnInt *val, PB_INT bit)
{
    PB_ASSERT(val);
    checkBit(bit);
    return BN_is_bit_set(val->value, (int)bit);
}

void bnIntBitSet(bnInt **val, PB_INT bit)
{
    PB_ASSERT(val);
    PB_ASSERT(*val);
    checkBit(bit);
    setBits(val, bit, bit);
}

void bnIntBitSetRange(bnInt **val, PB_INT a, PB_INT b)
{
    PB_ASSERT(val);
    PB_ASSERT(*val);
    PB_ASSERT(a >= 0);
    PB_ASSERT(b >= 0);
    PB_ASSERT(PB_INT_TO_SIGNED_INT_CONV_OK( a ));
    PB_ASSERT(PB_INT_TO_SIGNED_INT_CONV_OK( b ));
    pbIntSortPair(&a, &b);
    setBits(val, a, b);
}

void bnIntBitClear(bnInt **val, PB_INT bit)
{
    PB_ASSERT(val);
    PB_ASSERT(*val);
    checkBit(bit);
    clearBits(val, bit, bit);
}

void bnIntBitClearRange(bnInt **val, PB_INT a, PB_INT b)
{
    PB_ASSERT(val);
    PB_ASSERT(*val);
    PB_ASSERT(a >= 0);
    PB_ASSERT(b >= 0);
    PB_ASSERT(PB_INT_TO_SIGNED_INT_CONV_OK( a ));
    PB_ASSERT(PB_INT_TO_SIGNED_INT_CONV_OK( b ));
    pbIntSortPair(&a, &b);
    clearBits(val, a, b);
}

}  // extern "C"
