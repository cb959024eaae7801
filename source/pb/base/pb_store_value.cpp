/* Store values: creation with canonical texts, the five shared values, typed readings and
   locations with copy on write. */
#include "pb/base/pb_store_value.h"
#include "pb/base/pb_store_value_hints_private.h"
#include "pb/base/pb_store_value_private.h"

#include "pb/base/pb_format.h"
#include "pb/base/pb_format_private.h"
#include "pb/base/pb_string.h"
#include "pb/base/pb_string_private.h"
#include "pb/pb_private.h"
#include "pb/runtime/pb_ref.h"

// Holds one store member as a text with a type hint and an optional source location. Typed
// creators turn a value into its text, and the typed readers scan that text again, so the number
// itself is not stored. Start-up makes five shared values that the creators hand out with an extra
// reference; the module's own references keep them shared, so setting a location on one goes to a
// private copy. Start-up must therefore run before null, booleans, 0 or -1 are created.
PB_TYPE_CREATE_DECLARE(pb___StoreValue, pb___StoreVal);

namespace {

pb___StoreVal *sharedNull = nullptr;
pb___StoreVal *sharedTrue = nullptr;
pb___StoreVal *sharedFalse = nullptr;
pb___StoreVal *sharedZero = nullptr;
pb___StoreVal *sharedMinusOne = nullptr;

pbObj *asObj(pbLocation *location) { return reinterpret_cast<pbObj *>(location); }

// The creators end here, so the hints are cut to their defined bits and the text is retained in
// one place.
pb___StoreVal *valueFresh(pbString *text, PB_INT hints)
{
    auto *v = pb___StoreValueCreateObj();
    v->hints = pb___StoreValueHintsNormalize(hints);
    v->text = pbStringRetain(text);
    return v;
}

pb___StoreVal *valueFromCstr(const char *text, PB_INT hints)
{
    auto pbs = pb::adopt(pbStringCreateFromCstr(text, -1));
    return valueFresh(pbs.get(), hints);
}

pb___StoreVal *shared(pb___StoreVal *v) { return pb___StoreValueRetain(v); }

void valueFree(pbObj *obj)
{
    auto *v = (pb___StoreVal *)obj;
    pbStringRelease(v->text);
    v->text = nullptr;
    if (v->location) pbObjRelease(asObj(v->location));
    v->location = nullptr;
}

// A missing object sorts before a present one, and two missing ones are equal.
PB_INT compareObjs(pbObj *a, pbObj *b)
{
    if (!a || !b) return a ? 1 : b ? -1 : 0;
    return pbObjCompare(a, b);
}

// Orders by hints first, then text, then location, so two values with the same text still differ
// when only one has a location. An integer "1" and a plain "1" differ too, by hints 4 and 0.
PB_INT valueCompare(pbObj *objA, pbObj *objB)
{
    auto *a = (pb___StoreVal *)objA, *b = (pb___StoreVal *)objB;
    if (a->hints != b->hints) return a->hints < b->hints ? -1 : 1;
    if (PB_INT r = pbObjCompare(&a->text->obj, &b->text->obj)) return r;
    return compareObjs(asObj(a->location), asObj(b->location));
}

void makePrivate(pb___StoreVal **value) { pb::makePrivate(value, pb___StoreValueCreateFrom); }

}  // namespace

PB_TYPE_DEFINE(pb, PB___STORE_VALUE, pb___StoreValue, pb___StoreVal, valueFree, valueCompare, nullptr);

extern "C" {

// Needs the string and format modules started, as it takes the empty string and the format's true
// and false texts.
void pb___StoreValueStartup(void)
{
    auto empty = pb::adopt(pbStringCreate());
    sharedNull = valueFresh(empty.get(), PB___STORE_VALUE_HINT_NULL);
    sharedTrue = valueFresh(pb___FormatPbsTrue, PB___STORE_VALUE_HINT_BOOL);
    sharedFalse = valueFresh(pb___FormatPbsFalse, PB___STORE_VALUE_HINT_BOOL);
    sharedZero = valueFromCstr("0", PB___STORE_VALUE_HINT_INT);
    sharedMinusOne = valueFromCstr("-1", PB___STORE_VALUE_HINT_INT);
}

// Drops only the module's own references; a value still held elsewhere lives on until its holder
// releases it.
void pb___StoreValueShutdown(void)
{
    for (pb___StoreVal **v : {&sharedNull, &sharedTrue, &sharedFalse, &sharedZero, &sharedMinusOne}) {
        pb___StoreValueRelease(*v);
        *v = nullptr;
    }
}

pb___StoreVal *pb___StoreValueCreate(pbString *text)
{
    PB_ASSERT(text);
    return valueFresh(text, 0);
}

pb___StoreVal *pb___StoreValueCreateWithHints(pbString *text, PB_INT hints)
{
    PB_ASSERT(text);
    return valueFresh(text, hints);
}

pb___StoreVal *pb___StoreValueCreateNull(void) { return shared(sharedNull); }

pb___StoreVal *pb___StoreValueCreateBool(PB_BOOL value) { return shared(value ? sharedTrue : sharedFalse); }

pb___StoreVal *pb___StoreValueCreateInt(PB_INT value)
{
    // 0 and -1 come back as shared objects, without formatting a text.
    if (value == 0) return shared(sharedZero);
    if (value == -1) return shared(sharedMinusOne);
    auto text = pb::adopt(pbFormatEncodeInt(value, 10, 0, 0));
    return valueFresh(text.get(), PB___STORE_VALUE_HINT_INT);
}

pb___StoreVal *pb___StoreValueCreateReal(PB_REAL value)
{
    auto text = pb::adopt(pbFormatEncodeReal(value, 10, 0, -1, 0));
    return valueFresh(text.get(), PB___STORE_VALUE_HINT_REAL);
}

// The copy shares the text and location objects with the source by reference; makePrivate uses it
// before a change.
pb___StoreVal *pb___StoreValueCreateFrom(pb___StoreVal *source)
{
    PB_ASSERT(source);
    pb___StoreVal *v = valueFresh(source->text, source->hints);
    if (source->location) v->location = (pbLocation *)pbObjRetain(asObj(source->location));
    return v;
}

PB_INT pb___StoreValueHints(pb___StoreVal *value)
{
    PB_ASSERT(value);
    return value->hints;
}

pbString *pb___StoreValueValue(pb___StoreVal *value)
{
    PB_ASSERT(value);
    return pbStringRetain(value->text);
}

PB_BOOL pb___StoreValueValueNull(pb___StoreVal *value)
{
    PB_ASSERT(value);
    return (value->hints & PB___STORE_VALUE_HINT_NULL) != 0;
}

PB_BOOL pb___StoreValueValueBool(pb___StoreVal *value, PB_BOOL *out)
{
    PB_ASSERT(value);
    return pb___StoreTextReadBool(value->text, out);
}

PB_BOOL pb___StoreValueValueInt(pb___StoreVal *value, PB_INT *out)
{
    PB_ASSERT(value);
    return pb___StoreTextReadInt(value->text, out);
}

PB_BOOL pb___StoreValueValueReal(pb___StoreVal *value, PB_REAL *out)
{
    PB_ASSERT(value);
    return pb___StoreTextReadReal(value->text, out);
}

pbLocation *pb___StoreValueLocation(pb___StoreVal *value)
{
    PB_ASSERT(value);
    return value->location ? (pbLocation *)pbObjRetain(asObj(value->location)) : nullptr;
}

PB_BOOL pb___StoreValueHasLocation(pb___StoreVal *value)
{
    PB_ASSERT(value);
    return value->location != nullptr;
}

void pb___StoreValueSetLocation(pb___StoreVal **value, pbLocation *location)
{
    PB_ASSERT(value);
    PB_ASSERT(*value);
    PB_ASSERT(location);
    // The reference is taken before the old location is dropped, so the value's present location
    // may be passed in again.
    pbObjRetain(asObj(location));
    makePrivate(value);
    pb::replace(&(*value)->location, location);
}

void pb___StoreValueDelLocation(pb___StoreVal **value)
{
    PB_ASSERT(value);
    PB_ASSERT(*value);
    // Leaving early keeps a shared value shared when there is nothing to remove.
    if (!(*value)->location) return;
    makePrivate(value);
    pb::replace(&(*value)->location, nullptr);
}

// "-0.500000" passes: after the sign come one integer digit, the point and exactly six digits.
// "01.500000" fails on the leading zero, "12" for want of a point and "1.5" for having one
// fractional digit.
PB_BOOL pb___StoreRealTextCanonical(const PB_CHAR *chs, PB_INT length)
{
    PB_ASSERT(length >= 0);
    PB_ASSERT(chs || !length);
    auto digit = [](PB_CHAR ch) { return ch >= '0' && ch <= '9'; };
    PB_INT i = 0;
    if (i < length && chs[i] == '-') i++;
    const PB_INT intStart = i;
    while (i < length && digit(chs[i])) i++;
    const PB_INT intDigits = i - intStart;
    if (intDigits == 0 || (intDigits > 1 && chs[intStart] == '0')) return PB_FALSE;
    if (i == length || chs[i] != '.') return PB_FALSE;
    i++;
    if (length - i != 6) return PB_FALSE;
    for (; i < length; i++)
        if (!digit(chs[i])) return PB_FALSE;
    return PB_TRUE;
}

PB_BOOL pb___StoreTextReadBool(pbString *text, PB_BOOL *out)
{
    PB_ASSERT(text);
    PB_BOOL value = PB_FALSE;
    PB_INT consumed = 0;
    if (out) *out = PB_FALSE;
    if (!pbStringScanBool(text, 0, -1, PB_TRUE, &value, &consumed) || consumed != pbStringLength(text))
        return PB_FALSE;
    if (out) *out = value;
    return PB_TRUE;
}

PB_BOOL pb___StoreTextReadInt(pbString *text, PB_INT *out)
{
    PB_ASSERT(text);
    PB_INT value = 0, consumed = 0;
    // -1 is also a valid reading, so only the return value tells failure apart.
    if (out) *out = -1;
    // A scan can stop early, so the whole text must be consumed: "12ab", read as far as index 2,
    // is refused although 12 was found.
    if (!pbStringScanInt(text, 0, -1, -1, &value, &consumed) || consumed != pbStringLength(text)) return PB_FALSE;
    if (out) *out = value;
    return PB_TRUE;
}

PB_BOOL pb___StoreTextReadReal(pbString *text, PB_REAL *out)
{
    PB_ASSERT(text);
    PB_REAL value = 0.0;
    PB_INT consumed = 0;
    if (out) *out = 0.0;
    if (!pbStringScanReal(text, 0, -1, -1, &value, &consumed) || consumed != pbStringLength(text)) return PB_FALSE;
    if (out) *out = value;
    return PB_TRUE;
}

}  // extern "C"
