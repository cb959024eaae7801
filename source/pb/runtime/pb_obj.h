/* Objects: the common header every value starts with, reference counting, default compare and text. */
#pragma once

#include "pb/sys/pb_abort.h"
#include "pb/sys/pb_types.h"

/* Gives runtime values one common header and builds typed functions on top of it. A type declares
   its functions with PB_OBJ_FAMILY_DECLARE in its header and defines them with
   PB_OBJ_FAMILY_DEFINE in its source file; apart from Sort, they cast to or from pbObj, and
   Retain, Release, Compare, Equals and ToString forward to the untyped functions here. The casts
   hold only because the header is the first thing in each object. The address of the sort record
   is the type's identity: From compares it with pbObjSort and aborts on a mismatch, while null
   passes through. */
PB_EXTERN_C_BEGIN

typedef struct pbObj pbObj;
typedef struct pbSort pbSort;
/* pbModule() and pbModuleVersion() are functions, so these two types carry the private marker. */
typedef struct pb___Module pb___Module;
typedef struct pb___ModuleVersion pb___ModuleVersion;
typedef struct pbString pbString;
typedef struct pbVector pbVector;

#define PB___OBJ_TYPE_OBJECT 0
#define PB___OBJ_TYPE_SORT 1
#define PB___OBJ_TYPE_MODULE 2

/* One line of an object's creation log. */
typedef struct pb___ObjLogNode {
    PB_INT length;
    PB_CHAR *chars;
    struct pb___ObjLogNode *next;
} pb___ObjLogNode;

/* The ten-word header at the start of every object, sort record and module object. */
struct pbObj {
    /* One of the PB___OBJ_TYPE_ values, telling what kind of record this header starts. */
    PB_INT type;
    /* Null in records made with PB___OBJ_STATIC_HEADER; for those the type word tells the kind. */
    pbSort *sort;
    /* Filled on first demand by pb___ObjUnique; static records start with -1. */
    PB_INT unique;
    /* Shared between threads, so it is read and changed atomically. Above 1 the object is shared
       and pb::makePrivate copies it before an edit; at 0 the last release is under way and
       pb___ObjTryRetain refuses it. */
    PB_INT retainCount;
    PB_INT size;
    PB_INT dbgAllocationSize;
    /* A singly linked list in order of appending; the pointer to the last node lets a line be
       added without walking the list. */
    pb___ObjLogNode *logFirst;
    pb___ObjLogNode *logLast;
    /* Neighbours in the object database. Links both ways let an object be taken out without a
       search; collecting through them needs the odb lock. */
    pbObj *odbPrevious;
    pbObj *odbNext;
};

/* Header of static records: never freed, count 1. */
#define PB___OBJ_STATIC_HEADER(kind) {(kind), NULL, -1, 1, 0, 0, NULL, NULL, NULL, NULL}

/* Takes the count itself, not its address. The acquire order matters to pb::isShared: a thread
   that reads 1 and then edits in place must also see what other threads wrote before they released
   their references. */
#define PB___RETAIN_COUNT_VALUE(count) __atomic_load_n(&(count), __ATOMIC_ACQUIRE)
/* Takes a pointer, unlike the macro above. The swap took place exactly when the result equals
   expected. */
#define PB___ATOMIC_INT_COMPARE_EXCHANGE(ptr, expected, desired) pb___AtomicIntCompareExchange((ptr), (expected), (desired))

/* Atomic compare-and-swap returning the value found. */
static inline PB_INT pb___AtomicIntCompareExchange(PB_INT *ptr, PB_INT expected, PB_INT desired)
{
    /* On failure the builtin writes the value it found into expected, which is this function's own
       copy; on success expected already is the old value. So with *ptr 3, expected 3 and desired 4
       the result is 3 and 4 is stored, while with *ptr 5 the result is 5 and nothing is stored.
       The argument 0 asks for the strong form, which does not fail without a real difference. */
    __atomic_compare_exchange_n(ptr, &expected, desired, 0, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE);
    return expected;
}

/* The caller owns the one reference of the new object; pb::adopt is the way to hold it in C++
   code. */
pbObj *pb___ObjCreate(PB_INT size, pbSort *sort);
/* The typed Retain functions return this result, so a retain can stand directly in a return
   statement. */
pbObj *pbObjRetain(pbObj *obj);
void pbObjRelease(pbObj *obj);

pbSort *pbObjSort(pbObj *obj);
/* Returns 0 for equal objects, which is what the typed Equals functions test. Those pass their
   arguments on without a null check, whereas the typed Compare functions abort on null before they
   get here. */
PB_INT pbObjCompare(pbObj *a, pbObj *b);
PB_INT pbObjDefaultCompareFunc(pbObj *a, pbObj *b);
pbString *pbObjToString(pbObj *obj);
pbString *pbObjDefaultToStringFunc(pbObj *obj);
PB_BOOL pbObjEquals(pbObj *a, pbObj *b);

PB_EXTERN_C_END

/* The eight functions every object type offers, declared in the type's header:
   "PB_OBJ_FAMILY_DECLARE(pbString, pbString);" declares pbStringSort .. pbStringEquals. */
#define PB_OBJ_FAMILY_DECLARE(prefix, Type)                                                        \
    PB_EXTERN_C_BEGIN                                                                              \
    pbSort *prefix##Sort(void);                                                                    \
    Type *prefix##Retain(Type *obj);                                                               \
    void prefix##Release(Type *obj);                                                               \
    pbObj *prefix##Obj(Type *obj);                                                                 \
    Type *prefix##From(pbObj *obj);                                                                \
    pbString *prefix##ToString(Type *obj);                                                         \
    PB_INT prefix##Compare(Type *objA, Type *objB);                                                \
    PB_BOOL prefix##Equals(Type *objA, Type *objB);                                                \
    PB_EXTERN_C_END                                                                                \
    PB___DECLARATION_END

/* Defines the family in the type's source file; assertions name the line of this definition.
   sortSymbol is the sort record's data symbol (pb___sort_PB_STRING). */
#define PB_OBJ_FAMILY_DEFINE(prefix, Type, sortSymbol)                                             \
    PB_OBJ_FAMILY_DEFINE_AT(prefix, Type, sortSymbol, __LINE__)

#define PB_OBJ_FAMILY_DEFINE_AT(prefix, Type, sortSymbol, line)                                    \
    extern "C" {                                                                                   \
    pbSort *prefix##Sort(void) { return &sortSymbol; }                                             \
    Type *prefix##Retain(Type *obj)                                                                \
    {                                                                                              \
        if (!obj) pb___Abort("stdfunc retain", PB___SOURCE_FILE, line, "obj");                    \
        return (Type *)pbObjRetain((pbObj *)obj);                                                  \
    }                                                                                              \
    void prefix##Release(Type *obj)                                                                \
    {                                                                                              \
        if (!obj) pb___Abort("stdfunc release", PB___SOURCE_FILE, line, "obj");                   \
        pbObjRelease((pbObj *)obj);                                                                \
    }                                                                                              \
    pbObj *prefix##Obj(Type *obj) { return (pbObj *)obj; }                                        \
    Type *prefix##From(pbObj *obj)                                                                 \
    {                                                                                              \
        if (obj && pbObjSort(obj) != &sortSymbol)                                                  \
            pb___Abort("stdfunc from", PB___SOURCE_FILE, line,                                    \
                       "!obj || pbObjSort(obj)==&" #sortSymbol);                                   \
        return (Type *)obj;                                                                        \
    }                                                                                              \
    pbString *prefix##ToString(Type *obj)                                                          \
    {                                                                                              \
        if (!obj) pb___Abort("stdfunc tostring", PB___SOURCE_FILE, line, "obj");                  \
        return pbObjToString((pbObj *)obj);                                                        \
    }                                                                                              \
    PB_INT prefix##Compare(Type *objA, Type *objB)                                                 \
    {                                                                                              \
        if (!objA) pb___Abort("stdfunc compare a", PB___SOURCE_FILE, line, "objA");               \
        if (!objB) pb___Abort("stdfunc compare b", PB___SOURCE_FILE, line, "objB");               \
        return pbObjCompare((pbObj *)objA, (pbObj *)objB);                                         \
    }                                                                                              \
    PB_BOOL prefix##Equals(Type *objA, Type *objB)                                                 \
    {                                                                                              \
        return pbObjCompare((pbObj *)objA, (pbObj *)objB) == 0;                                    \
    }                                                                                              \
    }                                                                                              \
    PB___DECLARATION_END
