/* Enumeration tables: non-negative integer values and their upper-case names, both ways. Every
   enumeration type of the system keeps one, built at start-up, to parse and generate its names. */
#pragma once

#include "pb/base/pb_dict.h"
#include "pb/base/pb_named_value.h"

PB_EXTERN_C_BEGIN

typedef struct pbEnum pbEnum;

pbEnum *pbEnumCreate(void);
pbEnum *pbEnumCreateFrom(pbEnum *source);

pbVector *pbEnumEnumerantsVector(pbEnum *en);

PB_INT pbEnumEnumerant(pbEnum *en, pbString *name);
PB_INT pbEnumEnumerantCstr(pbEnum *en, const char *name, PB_INT nameLength);
PB_INT pbEnumEnumerantWcstr(pbEnum *en, const PB_CHAR *name, PB_INT nameLength);
PB_BOOL pbEnumHasEnumerant(pbEnum *en, pbString *name);
PB_BOOL pbEnumHasEnumerantCstr(pbEnum *en, const char *name, PB_INT nameLength);
PB_BOOL pbEnumHasEnumerantWcstr(pbEnum *en, const PB_CHAR *name, PB_INT nameLength);

void pbEnumSetEnumerant(pbEnum **en, pbString *name, PB_INT value);
void pbEnumSetEnumerantCstr(pbEnum **en, const char *name, PB_INT nameLength, PB_INT value);
void pbEnumSetEnumerantWcstr(pbEnum **en, const PB_CHAR *name, PB_INT nameLength, PB_INT value);
void pbEnumDelEnumerant(pbEnum **en, pbString *name);
void pbEnumDelEnumerantCstr(pbEnum **en, const char *name, PB_INT nameLength);
void pbEnumDelEnumerantWcstr(pbEnum **en, const PB_CHAR *name, PB_INT nameLength);

/* The name of value (new reference), null if it has none. */
pbString *pbEnumGenerate(pbEnum *en, PB_INT value);
/* The value a text names: a name, or a number that has a name; -1 otherwise. */
PB_INT pbEnumParse(pbEnum *en, pbString *text);

PB_EXTERN_C_END

PB_TYPE_DECLARE(pb, PB_ENUM, pbEnum, pbEnum);

namespace pb::named {

/* A new enumeration table holding every entry of table. */
template <size_t N>
pbEnum *enumCreate(const NamedValue (&table)[N])
{
    pbEnum *en = pbEnumCreate();
    for (const NamedValue &e : table) pbEnumSetEnumerantCstr(&en, e.name, -1, e.value);
    return en;
}

}  // namespace pb::named

/* An enumeration type in one table and one line. In the type's source file:

       constexpr pb::NamedValue kThreadPriorities[] = {
           PB_NAMED(PB_THREAD_PRIORITY_IDLE), PB_NAMED(PB_THREAD_PRIORITY_LOWEST), ...
       };
       PB_ENUM_DEFINE(pbThreadPriority, pb___ThreadPriority, kThreadPriorities, PB_THREAD_PRIORITY_OK, prio);

   (the API prefix, the start-up hook stem, the table, the check macro and its parameter's name)
   defines the file-local enumeration table (pbThreadPriorityEnum) and the extern "C" functions
       void pb___ThreadPriorityStartup(void)      builds the table (a component of the start-up order)
       void pb___ThreadPriorityShutdown(void)     releases it
       PB_INT pbThreadPriorityFromString(pbString *pbs)
           the value a name names, or a named value written as a number; -1 otherwise
       pbString *pbThreadPriorityToString(PB_INT prio)
           the name; asserts PB_THREAD_PRIORITY_OK( prio )
   The header declares them and the value macros, PB_..._OK included. The table is checked when it
   compiles: distinct names, distinct non-negative values, each accepted by the OK macro. */
#define PB_ENUM_DEFINE(prefix, hooks, table, okMacro, param)                                       \
    static_assert(pb::named::enumTableOk(table, [](PB_INT param) { return okMacro(param); }),      \
                  #table ": names and values must be distinct, non-negative and pass " #okMacro);  \
    namespace {                                                                                    \
    pbEnum *prefix##Enum = nullptr;                                                                \
    }                                                                                              \
    extern "C" {                                                                                   \
    void hooks##Startup(void) { prefix##Enum = pb::named::enumCreate(table); }                     \
    void hooks##Shutdown(void)                                                                     \
    {                                                                                              \
        pbEnumRelease(prefix##Enum);                                                               \
        prefix##Enum = nullptr;                                                                    \
    }                                                                                              \
    PB_INT prefix##FromString(pbString *pbs)                                                       \
    {                                                                                              \
        PB_ASSERT(pbs);                                                                            \
        return pbEnumParse(prefix##Enum, pbs);                                                     \
    }                                                                                              \
    pbString *prefix##ToString(PB_INT param)                                                       \
    {                                                                                              \
        PB_ASSERT(okMacro( param ));                                                               \
        return pbEnumGenerate(prefix##Enum, param);                                                \
    }                                                                                              \
    }                                                                                              \
    PB___DECLARATION_END
