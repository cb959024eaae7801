/* Flag sets: a dictionary name -> bit and a slot per bit holding its name; flag words are written
   and read as names joined by "|". */
#include "pb/base/pb_flagset.h"
#include "pb/base/pb_flagset_private.h"

#include "pb/base/pb_boxed_int.h"
#include "pb/base/pb_name.h"
#include "pb/base/pb_string.h"
#include "pb/base/pb_string_private.h"
#include "pb/base/pb_vector.h"
#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_int.h"

namespace {

using pb::named::checkName;
using pb::named::cstrName;
using pb::named::wcstrName;

// Runs as the free hook handed to PB_TYPE_DEFINE. It gives back the dictionary and one reference
// per filled slot, matching the separate references that pbFlagsetSetFlag and pbFlagsetCreateFrom
// take.
void flagsetFree(pbObj *obj)
{
    pbFlagset *fs = (pbFlagset *)obj;
    pbDictRelease(fs->flagByName);
    for (pbString *&name : fs->nameByBit)
        if (name) pbStringRelease(name), name = nullptr;
}

// May put a copy made by pbFlagsetCreateFrom into *fs, so the setters call it before their first
// write and reach the fields through *fs afterwards.
void makePrivate(pbFlagset **fs) { pb::makePrivate(fs, pbFlagsetCreateFrom); }

/* The flag of name, 0 if none. */
PB_INT lookup(pbFlagset *fs, pbObj *name)
{
    // 0 can stand for a missing name because pbFlagsetSetFlag refuses 0 as a value.
    auto boxed = pb::adopt(pbBoxedIntFrom(pbDictObjKey(fs->flagByName, name)));
    return boxed ? pbBoxedIntValue(boxed.get()) : 0;
}

/* The bits of flags whose slots hold a name. */
PB_INT namedBits(pbFlagset *fs, PB_INT flags)
{
    // The mask is shifted as unsigned so that bit 63, the sign bit of PB_INT, is handled like the
    // others.
    PB_INT named = 0;
    for (int bit = 0; bit < 64; bit++)
        if (fs->nameByBit[bit]) named |= (PB_INT)((PB___INT_UNSIGNED)1 << bit);
    return flags & named;
}

/* What one "|"-separated part adds to the parsed word. */
PB_INT parsePart(pbFlagset *fs, pbString *text)
{
    // The part is borrowed from the vector in pbFlagsetParse, so it is trimmed through a reference
    // of its own.
    auto part = pb::retain(text);
    pbStringTrim(part.ptr());
    const PB_INT flag = lookup(fs, part.obj());
    // Names are tried before numbers. A part that is neither adds 0, so an unknown name does not
    // stop the parse.
    if (flag) return flag;
    PB_INT number = 0, consumed = 0;
    if (!pbStringScanInt(part.get(), 0, -1, -1, &number, &consumed)) return 0;
    // With only bit 0 named, the part "3" adds 3 & 1 = 1.
    return consumed == pbStringLength(part.get()) ? namedBits(fs, number) : number;
}

}  // namespace

PB_TYPE_DEFINE(pb, PB_FLAGSET, pbFlagset, pbFlagset, flagsetFree, nullptr, nullptr);

extern "C" {

pbFlagset *pbFlagsetCreate(void)
{
    pbFlagset *fs = pbFlagsetCreateObj();
    fs->flagByName = pbDictCreate();
    return fs;
}

// The copy shares the dictionary and retains each name. Sharing relies on pbDictSetObjKey and
// pbDictDelObjKey, which get the address of the field, to swap in a dictionary of its own before
// they change one that is shared.
pbFlagset *pbFlagsetCreateFrom(pbFlagset *source)
{
    PB_ASSERT(source);
    pbFlagset *fs = pbFlagsetCreateObj();
    fs->flagByName = pbDictRetain(source->flagByName);
    for (int bit = 0; bit < 64; bit++)
        fs->nameByBit[bit] = source->nameByBit[bit] ? pbStringRetain(source->nameByBit[bit]) : nullptr;
    return fs;
}

pbVector *pbFlagsetFlagsVector(pbFlagset *fs)
{
    PB_ASSERT(fs);
    return pbDictKeysVector(fs->flagByName);
}

PB_INT pbFlagsetFlag(pbFlagset *fs, pbString *name)
{
    PB_ASSERT(fs);
    checkName(name);
    return lookup(fs, &name->obj);
}

PB_INT pbFlagsetFlagCstr(pbFlagset *fs, const char *name, PB_INT nameLength)
{
    // The temporary string made by cstrName lives until the end of the full expression, so the
    // borrowed pointer holds for the whole call. The other Cstr and Wcstr variants rely on the
    // same rule.
    return pbFlagsetFlag(fs, cstrName(name, nameLength).get());
}

PB_INT pbFlagsetFlagWcstr(pbFlagset *fs, const PB_CHAR *name, PB_INT nameLength)
{
    return pbFlagsetFlag(fs, wcstrName(name, nameLength).get());
}

PB_BOOL pbFlagsetHasFlag(pbFlagset *fs, pbString *name) { return pbFlagsetFlag(fs, name) != 0; }

PB_BOOL pbFlagsetHasFlagCstr(pbFlagset *fs, const char *name, PB_INT nameLength)
{
    return pbFlagsetHasFlag(fs, cstrName(name, nameLength).get());
}

PB_BOOL pbFlagsetHasFlagWcstr(pbFlagset *fs, const PB_CHAR *name, PB_INT nameLength)
{
    return pbFlagsetHasFlag(fs, wcstrName(name, nameLength).get());
}

void pbFlagsetSetFlag(pbFlagset **fs, pbString *name, PB_INT value)
{
    PB_ASSERT(fs);
    PB_ASSERT(*fs);
    checkName(name);
    // Exactly one bit may be set: 8 has highest and lowest bit 3 and passes, 6 has 2 and 1 and
    // fails. Zero is ruled out first, as it has no bit to find.
    PB_ASSERT(value && pbIntBitHighest( value ) == pbIntBitLowest( value ));
    makePrivate(fs);
    auto boxed = pb::adopt(pbBoxedIntCreate(value));
    pbDictSetObjKey(&(*fs)->flagByName, &name->obj, boxed.obj());
    // The slot holds its own reference to the name, taken before the previous occupant is
    // replaced.
    pb::replace(&(*fs)->nameByBit[pbIntBitLowest(value)], pbStringRetain(name));
}

void pbFlagsetSetFlagCstr(pbFlagset **fs, const char *name, PB_INT nameLength, PB_INT value)
{
    pbFlagsetSetFlag(fs, cstrName(name, nameLength).get(), value);
}

void pbFlagsetSetFlagWcstr(pbFlagset **fs, const PB_CHAR *name, PB_INT nameLength, PB_INT value)
{
    pbFlagsetSetFlag(fs, wcstrName(name, nameLength).get(), value);
}

void pbFlagsetDelFlag(pbFlagset **fs, pbString *name)
{
    PB_ASSERT(fs);
    PB_ASSERT(*fs);
    checkName(name);
    // The value is read first because it leads to the slot once the dictionary entry is gone. An
    // unknown name returns here, before any private copy is made.
    const PB_INT value = lookup(*fs, &name->obj);
    if (!value) return;
    makePrivate(fs);
    auto hold = pb::retain(name);  // the slot may hold the caller's only reference
    pbDictDelObjKey(&(*fs)->flagByName, &name->obj);
    pb::replace(&(*fs)->nameByBit[pbIntBitLowest(value)], nullptr);
}

void pbFlagsetDelFlagCstr(pbFlagset **fs, const char *name, PB_INT nameLength)
{
    pbFlagsetDelFlag(fs, cstrName(name, nameLength).get());
}

void pbFlagsetDelFlagWcstr(pbFlagset **fs, const PB_CHAR *name, PB_INT nameLength)
{
    pbFlagsetDelFlag(fs, wcstrName(name, nameLength).get());
}

// Walks the bits upwards: with bit 0 named A and bit 2 named C, flags 5 gives "A|C". An unnamed
// set bit fails the assertion.
pbString *pbFlagsetGenerate(pbFlagset *fs, PB_INT flags)
{
    PB_ASSERT(fs);
    auto result = pb::adopt(pbStringCreate());
    for (int bit = 0; bit < 64; bit++) {
        if (!((PB___INT_UNSIGNED)flags & ((PB___INT_UNSIGNED)1 << bit))) continue;
        pbString *name = fs->nameByBit[bit];
        PB_ASSERT(name);
        pbStringDelimitedAppendCharDelimiter(result.ptr(), name, '|');
    }
    return result.release();
}

PB_INT pbFlagsetParse(pbFlagset *fs, pbString *text)
{
    PB_ASSERT(fs);
    PB_ASSERT(text);
    auto parts = pb::adopt(pbStringSplitChar(text, '|', -1));
    // The parts are combined with OR, so their order and repeated names make no difference.
    PB_INT flags = 0;
    for (PB_INT i = 0; i < pbVectorLength(parts.get()); i++) flags |= parsePart(fs, (pbString *)pbVectorBacking(parts.get())[i]);
    return flags;
}

}  // extern "C"
