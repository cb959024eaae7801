/* A process-wide registry of named handlers: one monitor over a dictionary from camel-case name to
   record, in name order. The server's function table and the execute tool's command table are its
   two instances. The monitor is held for the dictionary operation only; a lookup retains the record
   first, and records leave the registry's hands only after the monitor is left, so no handler or
   closure ever runs or is freed under it. */
#pragma once

#include "pb/base/pb_string.h"
#include "pb/base/pb_vector.h"

PB_EXTERN_C_BEGIN

typedef struct pbDict pbDict;
typedef struct pbMonitor pbMonitor;

/* A registered handler: name, function and closure, immutable. The registry and the handle that
   registered it each hold a reference; a lookup hands out one more, so a record unregistered
   meanwhile lives until the handler it was looked up for returns. The function is stored untyped;
   each instance's callers cast it back to the one type they registered. */
typedef struct ipc___RegistryRecord ipc___RegistryRecord;
typedef void (*ipc___RegistryFunc)(void);

typedef struct ipc___Registry {
    pbMonitor *monitor;
    pbDict *dict;
} ipc___Registry;

PB___HIDDEN void ipc___RegistryStartup(ipc___Registry *reg);
PB___HIDDEN void ipc___RegistryShutdown(ipc___Registry *reg);

/* Registers a new record under the name and returns it (retained). The name passes
   pbNameCamelCaseOk with the private form allowed and is not registered already, and the function
   is set: the caller's programming errors, which abort. */
PB___HIDDEN ipc___RegistryRecord *ipc___RegistryEnter(ipc___Registry *reg, pbString *name, ipc___RegistryFunc func,
                                                      pbObj *closure);
/* The entry under the record's name must be this record. */
void ipc___RegistryLeave(ipc___Registry *reg, ipc___RegistryRecord *rec);
/* The record registered under exactly the name (retained) or null; the name passes
   pbNameCamelCaseOk with the private form allowed. */
PB___HIDDEN ipc___RegistryRecord *ipc___RegistryLookup(ipc___Registry *reg, pbString *name);
/* The record under exactly the name, else the one record whose name begins with it (retained);
   null when there is none or more than one, the latter setting *ambiguous. */
PB___HIDDEN ipc___RegistryRecord *ipc___RegistryLookupPrefix(ipc___Registry *reg, pbString *name,
                                                             PB_BOOL *ambiguous);
/* The registered names (strings) in code-point order. */
PB___HIDDEN pbVector *ipc___RegistryNamesVector(ipc___Registry *reg);
PB___HIDDEN PB_BOOL ipc___RegistryHas(ipc___Registry *reg, pbString *name);

/* The registry's own (ipc___RegistryEnter checks the name and the function). */
PB___HIDDEN ipc___RegistryRecord *ipc___RegistryRecordCreate(pbString *name, ipc___RegistryFunc func, pbObj *closure);
/* Not retained: the record holds them for its life. */
pbString *ipc___RegistryRecordName(ipc___RegistryRecord *rec);
PB___HIDDEN ipc___RegistryFunc ipc___RegistryRecordFunc(ipc___RegistryRecord *rec);
PB___HIDDEN pbObj *ipc___RegistryRecordClosure(ipc___RegistryRecord *rec);

PB_EXTERN_C_END

PB_TYPE_DECLARE(ipc, IPC___REGISTRY_RECORD, ipc___RegistryRecord, ipc___RegistryRecord);

/* The registration handle of an instance: a PB type holding one record, whose last release takes
   the record out again, and its three creators (name as string, UTF-8 or UTF-16). enter and leave
   are the instance's typed ipc___RegistryEnter and ipc___RegistryLeave. */
#define IPC___REGISTRY_HANDLE_DEFINE(Handle, HANDLE, Func, enter, leave)                                        \
    struct Handle {                                                                                           \
        pbObj obj;                                                                                            \
        ipc___RegistryRecord *rec;                                                                            \
    };                                                                                                        \
    static void Handle##RegistryFree(pbObj *obj)                                                              \
    {                                                                                                         \
        Handle *handle = Handle##From(obj);                                                                   \
        if (!handle->rec) return;                                                                             \
        leave(handle->rec);                                                                                   \
        pbObjRelease(ipc___RegistryRecordObj(handle->rec));                                                   \
        handle->rec = nullptr;                                                                                \
    }                                                                                                         \
    PB_TYPE_DEFINE(ipc, HANDLE, Handle, Handle, Handle##RegistryFree, nullptr, nullptr);                      \
    extern "C" Handle *Handle##Create(pbString *name, Func func, pbObj *closure)                              \
    {                                                                                                         \
        /* Registered first: a free function never unregisters a record that never was. */                   \
        ipc___RegistryRecord *rec = enter(name, func, closure);                                               \
        Handle *handle = Handle##CreateObj();                                                                 \
        handle->rec = rec;                                                                                    \
        return handle;                                                                                        \
    }                                                                                                         \
    static Handle *Handle##CreateTaking(pbString *name, Func func, pbObj *closure)                            \
    {                                                                                                         \
        Handle *handle = Handle##Create(name, func, closure);                                                 \
        pbStringRelease(name);                                                                                \
        return handle;                                                                                        \
    }                                                                                                         \
    extern "C" Handle *Handle##CreateCstr(const char *name, PB_INT nameLength, Func func, pbObj *closure)     \
    {                                                                                                         \
        PB_ASSERT(name);                                                                                      \
        return Handle##CreateTaking(pbStringCreateFromCstr(name, nameLength), func, closure);                 \
    }                                                                                                         \
    extern "C" Handle *Handle##CreateWcstr(const PB_CHAR *name, PB_INT nameLength, Func func, pbObj *closure) \
    {                                                                                                         \
        PB_ASSERT(name);                                                                                      \
        return Handle##CreateTaking(pbStringCreateFromWcstr(name, nameLength), func, closure);                \
    }
