/* Sort records: the static type record of every object type. */
#pragma once

#include <string.h>

#include "pb/runtime/pb_obj.h"

PB_EXTERN_C_BEGIN

typedef void (*pb___ObjFreeFunc)(pbObj *obj);
typedef PB_INT (*pb___ObjCompareFunc)(pbObj *objA, pbObj *objB);
typedef pbString *(*pb___ObjToStringFunc)(pbObj *obj);
typedef void (*pb___ObjDeallocFunc)(pbObj *obj);

struct pbSort {
    pbObj obj;
    pb___Module *module;
    const char *name;
    pb___ObjFreeFunc freeFunc;
    pb___ObjCompareFunc compareFunc;
    pb___ObjToStringFunc toStringFunc;
    PB_INT objectsCount;
    pbObj *objectsFirst;
    pbObj *objectsLast;
    pbSort *sortsPrevious;
    pbSort *sortsNext;
    /* Optional, after the free function: gives back the memory of the sort's objects, for sorts
       that make some in memory of their own (pb___ObjCreateAt); null frees the object's block. */
    pb___ObjDeallocFunc deallocFunc;
    /* Set for sorts whose objects readers without a reference of their own may retain
       (pb___ObjTryRetain under the holder's lock): their last release counts down atomically. */
    PB_BOOL tryRetained;
    /* Optional, for tryRetained sorts: given the caller's reference while it is the only one, lets
       it go when the sort can tell that no reader may retain the object meanwhile (true), else
       leaves it for the atomic count down (false). */
    PB_BOOL (*releaseLastFunc)(pbObj *obj);
    /* Where each thread counts this sort's creations and frees (pbSortObjects sums them with
       objectsCount): 0 until its first object, -1 when the threads' tables are full. */
    PB_INT countSlot;
};

pb___Module *pbSortModule(pbSort *sort);
PB_BOOL pbSortHasModule(pbSort *sort);
pbString *pbSortName(pbSort *sort);
PB_INT pbSortObjects(pbSort *sort);
pbVector *pbSortSnapshot(pbSort *sort);

extern pbSort pb___sort_PB_SORT;

PB_EXTERN_C_END

PB_OBJ_FAMILY_DECLARE(pbSort, pbSort);

#ifdef __cplusplus
/* The named fields of PB_SORT_DEFINE; a field left out is null. */
struct pb___SortDefinition {
    pb___ObjFreeFunc free = nullptr;
    pb___ObjCompareFunc compare = nullptr;
    pb___ObjToStringFunc toString = nullptr;
    pb___ObjDeallocFunc dealloc = nullptr;
    PB_BOOL tryRetained = 0;
    PB_BOOL (*releaseLast)(pbObj *obj) = nullptr;
};
#endif

/* Defines the exported sort record module___sort_NAME of a type, with named fields in this order;
   any may be left out (null):
   PB_SORT_DEFINE(pb, PB___PRIORITY_MAP_ENTRY, .free = entryFree, .compare = entryCompare,
                  .toString = nullptr, .dealloc = nullptr, .tryRetained = 0,
                  .releaseLast = nullptr);
   The record is complete before any code runs. */
#define PB_SORT_DEFINE(module, NAME, ...)                                                          \
    extern "C" {                                                                                   \
    extern pb___Module module##___module;                                                          \
    constinit pbSort module##___sort_##NAME = {PB___OBJ_STATIC_HEADER(PB___OBJ_TYPE_SORT),         \
                                               &module##___module,                                 \
                                               #NAME,                                              \
                                               pb___SortDefinition{__VA_ARGS__}.free,              \
                                               pb___SortDefinition{__VA_ARGS__}.compare,           \
                                               pb___SortDefinition{__VA_ARGS__}.toString,          \
                                               0,                                                  \
                                               NULL,                                               \
                                               NULL,                                               \
                                               NULL,                                               \
                                               NULL,                                               \
                                               pb___SortDefinition{__VA_ARGS__}.dealloc,           \
                                               pb___SortDefinition{__VA_ARGS__}.tryRetained,       \
                                               pb___SortDefinition{__VA_ARGS__}.releaseLast,       \
                                               0};                                                 \
    }                                                                                              \
    PB___DECLARATION_END

/* Declares an exported sort record in a header. */
#define PB_SORT_DECLARE(module, NAME)                                                              \
    PB_EXTERN_C_BEGIN extern pbSort module##___sort_##NAME; PB_EXTERN_C_END PB___DECLARATION_END

/* The usual type declaration: the sort record and the eight family functions in one line. */
#define PB_TYPE_DECLARE(module, NAME, prefix, Type)                                                \
    PB_SORT_DECLARE(module, NAME);                                                                 \
    PB_OBJ_FAMILY_DECLARE(prefix, Type)

/* The typed create of a sort's objects, local to the type's source file: a new object (one reference)
   whose body after the header is zeroed, so the free function can handle an object whose creation
   stopped half-way. PB_TYPE_DEFINE defines it as prefixCreateObj; a sort defined on its own gets
   one with PB_OBJ_CREATE_DEFINE(entryCreateObj, Entry, pb___sort_PB___PRIORITY_MAP_ENTRY). */
#define PB_OBJ_CREATE_DEFINE(function, Type, sortSymbol)                                           \
    [[maybe_unused]] static Type *function(void)                                                   \
    {                                                                                              \
        Type *created = (Type *)pb___ObjCreate((PB_INT)sizeof(Type), &(sortSymbol));               \
        memset((char *)created + sizeof(pbObj), 0, sizeof(Type) - sizeof(pbObj));                 \
        return created;                                                                            \
    }                                                                                              \
    static_assert(sizeof(Type) >= sizeof(pbObj), "an object type starts with its pbObj header")

/* Declares the typed create ahead of PB_TYPE_DEFINE, for helpers above it that create objects. */
#define PB_TYPE_CREATE_DECLARE(prefix, Type) [[maybe_unused]] static Type *prefix##CreateObj(void)

/* And its definition in the type's source file, with the typed create prefixCreateObj(); named
   fields of the sort other than the three functions may follow them (.dealloc = ...). */
#define PB_TYPE_DEFINE(module, NAME, prefix, Type, freeFn, compareFn, toStringFn, ...)             \
    PB_SORT_DEFINE(module, NAME, .free = (freeFn), .compare = (compareFn),                         \
                   .toString = (toStringFn)__VA_OPT__(, ) __VA_ARGS__);                             \
    PB_OBJ_FAMILY_DEFINE_AT(prefix, Type, module##___sort_##NAME, __LINE__);                       \
    PB_OBJ_CREATE_DEFINE(prefix##CreateObj, Type, module##___sort_##NAME)
