/* Enumeration tables: two dictionaries, name -> value and value -> name, shared between copies
   until one side changes. */
#include "pb/base/pb_enum.h"
#include "pb/base/pb_enum_private.h"

#include "pb/base/pb_boxed_int.h"
#include "pb/base/pb_name.h"
#include "pb/base/pb_string.h"
#include "pb/base/pb_string_private.h"
#include "pb/base/pb_vector.h"
#include "pb/runtime/pb_ref.h"

namespace {

using pb::named::checkName;
using pb::named::cstrName;
using pb::named::wcstrName;

// Keeps a table of names and non-negative integers that can be searched from either side. Changes
// go through pbEnumSetEnumerant and pbEnumDelEnumerant, which give the caller a private object and
// then update both dictionaries together; the integer is boxed so that it can be a value in one
// and a key in the other. The char and PB_CHAR variants build a name string and forward to the
// pbString functions. Searches by name end in lookup(), whose -1 for absence is why negative
// values are refused.
void enumFree(pbObj *obj)
{
    pbEnum *en = (pbEnum *)obj;
    pbDictRelease(en->valueByName);
    pbDictRelease(en->nameByValue);
}

void makePrivate(pbEnum **en) { pb::makePrivate(en, pbEnumCreateFrom); }

/* The value stored for name, -1 if none. */
PB_INT lookup(pbEnum *en, pbString *name)
{
    auto boxed = pb::adopt(pbBoxedIntFrom(pbDictObjKey(en->valueByName, &name->obj)));
    return boxed ? pbBoxedIntValue(boxed.get()) : -1;
}

}  // namespace

PB_TYPE_DEFINE(pb, PB_ENUM, pbEnum, pbEnum, enumFree, nullptr, nullptr);

extern "C" {

pbEnum *pbEnumCreate(void)
{
    pbEnum *en = pbEnumCreateObj();
    en->valueByName = pbDictCreate();
    en->nameByValue = pbDictCreate();
    return en;
}

pbEnum *pbEnumCreateFrom(pbEnum *source)
{
    PB_ASSERT(source);
    pbEnum *en = pbEnumCreateObj();
    en->valueByName = pbDictRetain(source->valueByName);
    en->nameByValue = pbDictRetain(source->nameByValue);
    return en;
}

pbVector *pbEnumEnumerantsVector(pbEnum *en)
{
    PB_ASSERT(en);
    return pbDictKeysVector(en->valueByName);
}

PB_INT pbEnumEnumerant(pbEnum *en, pbString *name)
{
    PB_ASSERT(en);
    checkName(name);
    return lookup(en, name);
}

PB_INT pbEnumEnumerantCstr(pbEnum *en, const char *name, PB_INT nameLength)
{
    // The temporary from cstrName lives until the end of the full expression, so the string
    // outlasts the call that borrows it.
    return pbEnumEnumerant(en, cstrName(name, nameLength).get());
}

PB_INT pbEnumEnumerantWcstr(pbEnum *en, const PB_CHAR *name, PB_INT nameLength)
{
    return pbEnumEnumerant(en, wcstrName(name, nameLength).get());
}

// Zero is a valid value, so presence is tested with >= 0 and not by truth.
PB_BOOL pbEnumHasEnumerant(pbEnum *en, pbString *name) { return pbEnumEnumerant(en, name) >= 0; }

PB_BOOL pbEnumHasEnumerantCstr(pbEnum *en, const char *name, PB_INT nameLength)
{
    return pbEnumHasEnumerant(en, cstrName(name, nameLength).get());
}

PB_BOOL pbEnumHasEnumerantWcstr(pbEnum *en, const PB_CHAR *name, PB_INT nameLength)
{
    return pbEnumHasEnumerant(en, wcstrName(name, nameLength).get());
}

void pbEnumSetEnumerant(pbEnum **en, pbString *name, PB_INT value)
{
    PB_ASSERT(en);
    PB_ASSERT(*en);
    checkName(name);
    PB_ASSERT(value >= 0);
    makePrivate(en);
    // Drops the pair the name had before. Changing A from 1 to 2 without this would leave 1 -> A
    // in nameByValue, and 1 would still generate A.
    pbEnumDelEnumerant(en, name);
    auto boxed = pb::adopt(pbBoxedIntCreate(value));
    pbDictSetObjKey(&(*en)->valueByName, &name->obj, boxed.obj());
    pbDictSetObjKey(&(*en)->nameByValue, boxed.obj(), &name->obj);
}

void pbEnumSetEnumerantCstr(pbEnum **en, const char *name, PB_INT nameLength, PB_INT value)
{
    pbEnumSetEnumerant(en, cstrName(name, nameLength).get(), value);
}

void pbEnumSetEnumerantWcstr(pbEnum **en, const PB_CHAR *name, PB_INT nameLength, PB_INT value)
{
    pbEnumSetEnumerant(en, wcstrName(name, nameLength).get(), value);
}

void pbEnumDelEnumerant(pbEnum **en, pbString *name)
{
    PB_ASSERT(en);
    PB_ASSERT(*en);
    checkName(name);
    // Read before anything is removed: the value is the key needed for nameByValue, and an absent
    // name returns without making a shared table private.
    const PB_INT value = lookup(*en, name);
    if (value < 0) return;
    makePrivate(en);
    auto boxed = pb::adopt(pbBoxedIntCreate(value));
    pbDictDelObjKey(&(*en)->valueByName, &name->obj);
    pbDictDelObjKey(&(*en)->nameByValue, boxed.obj());
}

void pbEnumDelEnumerantCstr(pbEnum **en, const char *name, PB_INT nameLength)
{
    pbEnumDelEnumerant(en, cstrName(name, nameLength).get());
}

void pbEnumDelEnumerantWcstr(pbEnum **en, const PB_CHAR *name, PB_INT nameLength)
{
    pbEnumDelEnumerant(en, wcstrName(name, nameLength).get());
}

pbString *pbEnumGenerate(pbEnum *en, PB_INT value)
{
    PB_ASSERT(en);
    auto boxed = pb::adopt(pbBoxedIntCreate(value));
    return pbStringFrom(pbDictObjKey(en->nameByValue, boxed.obj()));
}

PB_INT pbEnumParse(pbEnum *en, pbString *text)
{
    PB_ASSERT(en);
    PB_ASSERT(text);
    auto trimmed = pb::retain(text);
    pbStringTrim(trimmed.ptr());
    // Calls lookup directly because text is arbitrary input and need not pass checkName.
    const PB_INT named = lookup(en, trimmed.get());
    if (named >= 0) return named;
    PB_INT value = 0, consumed = 0;
    // The number must fill the whole trimmed text: " 3 " becomes "3" and goes on to the check
    // below, while "3x" gives -1.
    if (!pbStringScanInt(trimmed.get(), 0, -1, -1, &value, &consumed) || consumed != pbStringLength(trimmed.get())) return -1;
    auto boxed = pb::adopt(pbBoxedIntCreate(value));
    return pbDictHasObjKey(en->nameByValue, boxed.obj()) ? value : -1;
}

}  // extern "C"
