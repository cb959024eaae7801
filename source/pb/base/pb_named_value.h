/* The constexpr tables that enumerations and flag sets are written as: one PB_NAMED(...) entry per
   value, named after the macro that holds it. PB_ENUM_DEFINE (pb_enum.h) and PB_FLAGSET_DEFINE
   (pb_flagset.h) turn a table into the type's start-up table and its text functions; the checks
   below run at compile time. */
#pragma once

#include <stddef.h>

#include "pb/base/pb_name.h"
#include "pb/base/pb_string.h"
#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_types.h"

namespace pb {

struct NamedValue {
    const char *name;
    PB_INT value;
};

/* An entry named after the macro (or constant) that holds its value. */
#define PB_NAMED(value) (pb::NamedValue{#value, (PB_INT)(value)})

namespace named {

constexpr bool sameText(const char *a, const char *b)
{
    while (*a && *a == *b) a++, b++;
    return *a == *b;
}

template <size_t N>
constexpr bool namesUnique(const NamedValue (&table)[N])
{
    for (size_t i = 0; i < N; i++)
        for (size_t j = i + 1; j < N; j++)
            if (sameText(table[i].name, table[j].name)) return false;
    return true;
}

template <size_t N>
constexpr bool valuesUnique(const NamedValue (&table)[N])
{
    for (size_t i = 0; i < N; i++)
        for (size_t j = i + 1; j < N; j++)
            if (table[i].value == table[j].value) return false;
    return true;
}

/* Enumerants: distinct names and distinct values, none negative, each accepted by the type's check. */
template <size_t N, class Ok>
constexpr bool enumTableOk(const NamedValue (&table)[N], Ok ok)
{
    for (const NamedValue &e : table)
        if (e.value < 0 || !ok(e.value)) return false;
    return namesUnique(table) && valuesUnique(table);
}

/* Flags: distinct names, one bit each, no bit twice. */
template <size_t N>
constexpr bool flagTableOk(const NamedValue (&table)[N])
{
    for (const NamedValue &e : table)
        if (e.value == 0 || (e.value & (e.value - 1)) != 0) return false;
    return namesUnique(table) && valuesUnique(table);
}

/* The word of every named flag. */
template <size_t N>
constexpr PB_INT flagsOf(const NamedValue (&table)[N])
{
    PB_INT all = 0;
    for (const NamedValue &e : table) all |= e.value;
    return all;
}

/* The place of text in a column of names beside an enumeration's table (compared exactly), or -1. */
template <size_t N>
PB_INT indexOfText(const char *const (&column)[N], pbString *text)
{
    PB_ASSERT(text);
    for (size_t i = 0; i < N; i++)
        if (pbStringEqualsCstr(text, column[i], -1)) return (PB_INT)i;
    return -1;
}

/* A flag set's own normalisation rules, applied to a word that holds only named flags; nullptr for none. */
template <auto Rules>
constexpr PB_INT applyRules(PB_INT flags)
{
    if constexpr (Rules == nullptr)
        return flags;
    else
        return Rules(flags);
}

/* The name checks and conversions that pbEnum and pbFlagset share. File-local in each user, so that
   assertions name the file of the function that called them. */
namespace {

[[maybe_unused]] void checkName(pbString *name)
{
    PB_ASSERT(name);
    PB_ASSERT(pbNameUpperCaseOk( name, PB_TRUE ));
}

[[maybe_unused]] pb::Ref<pbString> cstrName(const char *name, PB_INT nameLength)
{
    PB_ASSERT(name);
    return pb::adopt(pbStringCreateFromCstr(name, nameLength));
}

[[maybe_unused]] pb::Ref<pbString> wcstrName(const PB_CHAR *name, PB_INT nameLength)
{
    PB_ASSERT(name);
    return pb::adopt(pbStringCreateFromWcstr(name, nameLength));
}

}  // namespace
}  // namespace named
}  // namespace pb
