/* The access probe's result: the options of the client and the stacks that reached the server. */
#include "ipc/access/ipc_access_probe_result.h"

#include "pb/base/pb_store_address.h"
#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_abort.h"

// Holds up to four option objects in one reference-counted value; a field is either null or a
// reference that the value owns. Setters and deleters go through editResult, which gives the
// caller an unshared value before the change, so other holders of the same result don't see it.
// Getters hand out a further reference, or null when the field is absent. The store form has a key
// for a field just when it is set, and restoring reads the same four keys, so an absent field
// comes back absent.
struct ipcAccessProbeResult {
    pbObj obj;
    struct ipcClientOptions *clientOptions;
    struct inOptions *inOptions;
    struct insStackOptions *insStackOptions;
    struct cryX509StackOptions *cryX509StackOptions;
};

namespace {

// Replacing a field by null drops the reference it owned; the option object itself lives on while
// others still hold it.
void accessProbeResultFree(pbObj *obj)
{
    auto *res = (ipcAccessProbeResult *)obj;
    pb::replace(&res->clientOptions, nullptr);
    pb::replace(&res->inOptions, nullptr);
    pb::replace(&res->insStackOptions, nullptr);
    pb::replace(&res->cryX509StackOptions, nullptr);
}

// Copies the value through ipcAccessProbeResultCreateFrom when it is shared. *res may then name
// another object, so a plain pointer taken from *res before the call must not be used for the
// write.
ipcAccessProbeResult *editResult(ipcAccessProbeResult **res)
{
    PB_ASSERT(res);
    PB_ASSERT(*res);
    return pb::makePrivate(res, ipcAccessProbeResultCreateFrom);
}

// Adds a reference for the new owner. The null check lets an absent field pass through without
// calling the type's retain function.
template <class T>
T *retainedOptions(T *object, T *(*retain)(T *))
{
    return object ? retain(object) : nullptr;
}

// Takes over the caller's reference to the freshly made store and drops it on return, so callers
// pass the result of a Store function straight in.
void storeMember(pbStore **store, const char *key, pbStore *adopted)
{
    auto member = pb::adopt(adopted);
    pbStoreSetStoreCstr(store, key, -1, member.get());
}

// The type's restore function runs only when the key is there; its result passes to the caller,
// who owns it.
template <class T>
T *restoreMember(pbStore *store, const char *key, T *(*restore)(pbStore *))
{
    auto member = pb::adopt(pbStoreStoreCstr(store, key, -1));
    return member ? restore(member.get()) : nullptr;
}

}  // namespace

PB_TYPE_DEFINE(ipc, IPC_ACCESS_PROBE_RESULT, ipcAccessProbeResult, ipcAccessProbeResult, accessProbeResultFree,
               nullptr, nullptr);

extern "C" {

ipcAccessProbeResult *ipcAccessProbeResultCreate(void) { return ipcAccessProbeResultCreateObj(); }

// The copy is shallow: both results share the option objects, each with its own reference. This is
// also the copy step of editResult, so a new field must be added here or it is lost on the first
// write to a shared result.
ipcAccessProbeResult *ipcAccessProbeResultCreateFrom(ipcAccessProbeResult *source)
{
    PB_ASSERT(source);
    ipcAccessProbeResult *res = ipcAccessProbeResultCreateObj();
    res->clientOptions = retainedOptions(source->clientOptions, ipcClientOptionsRetain);
    res->inOptions = retainedOptions(source->inOptions, inOptionsRetain);
    res->insStackOptions = retainedOptions(source->insStackOptions, insStackOptionsRetain);
    res->cryX509StackOptions = retainedOptions(source->cryX509StackOptions, cryX509StackOptionsRetain);
    return res;
}

pbStore *ipcAccessProbeResultStore(ipcAccessProbeResult *res)
{
    PB_ASSERT(res);
    auto store = pb::adopt(pbStoreCreate());
    if (res->clientOptions)
        storeMember(store.ptr(), "clientOptions", ipcClientOptionsStore(res->clientOptions, PB_FALSE));
    if (res->inOptions) storeMember(store.ptr(), "inOptions", inOptionsStore(res->inOptions, PB_FALSE));
    if (res->insStackOptions)
        storeMember(store.ptr(), "insStackOptions", insStackOptionsStore(res->insStackOptions, PB_FALSE));
    // The last argument asks for the private data too; the client that restores the result needs
    // its key to use the certificate.
    if (res->cryX509StackOptions)
        storeMember(store.ptr(), "cryX509StackOptions",
                    cryX509StackOptionsStore(res->cryX509StackOptions, PB_FALSE, PB_TRUE));
    return store.release();
}

// The keys must match those of ipcAccessProbeResultStore letter for letter, as a key that is not
// found counts as an absent field.
ipcAccessProbeResult *ipcAccessProbeResultRestore(pbStore *store)
{
    PB_ASSERT(store);
    ipcAccessProbeResult *res = ipcAccessProbeResultCreateObj();
    res->clientOptions = restoreMember(store, "clientOptions", ipcClientOptionsRestore);
    res->inOptions = restoreMember(store, "inOptions", inOptionsRestore);
    res->insStackOptions = restoreMember(store, "insStackOptions", insStackOptionsRestore);
    res->cryX509StackOptions = restoreMember(store, "cryX509StackOptions", cryX509StackOptionsRestore);
    return res;
}

struct ipcClientOptions *ipcAccessProbeResultClientOptions(ipcAccessProbeResult *res)
{
    PB_ASSERT(res);
    return retainedOptions(res->clientOptions, ipcClientOptionsRetain);
}

PB_BOOL ipcAccessProbeResultHasClientOptions(ipcAccessProbeResult *res)
{
    PB_ASSERT(res);
    return res->clientOptions != nullptr;
}

// The new object is retained before replace drops the old one, so setting the object that the
// field already holds is fine.
void ipcAccessProbeResultSetClientOptions(ipcAccessProbeResult **res, struct ipcClientOptions *opt)
{
    PB_ASSERT(opt);
    pb::replace(&editResult(res)->clientOptions, ipcClientOptionsRetain(opt));
}

// Makes the value private even when the field is already null: a shared result is copied although
// nothing is removed.
void ipcAccessProbeResultDelClientOptions(ipcAccessProbeResult **res)
{
    pb::replace(&editResult(res)->clientOptions, nullptr);
}

inOptions *ipcAccessProbeResultInOptions(ipcAccessProbeResult *res)
{
    PB_ASSERT(res);
    return retainedOptions(res->inOptions, inOptionsRetain);
}

PB_BOOL ipcAccessProbeResultHasInOptions(ipcAccessProbeResult *res)
{
    PB_ASSERT(res);
    return res->inOptions != nullptr;
}

void ipcAccessProbeResultSetInOptions(ipcAccessProbeResult **res, inOptions *opt)
{
    PB_ASSERT(opt);
    pb::replace(&editResult(res)->inOptions, inOptionsRetain(opt));
}

void ipcAccessProbeResultDelInOptions(ipcAccessProbeResult **res) { pb::replace(&editResult(res)->inOptions, nullptr); }

struct insStackOptions *ipcAccessProbeResultInsStackOptions(ipcAccessProbeResult *res)
{
    PB_ASSERT(res);
    return retainedOptions(res->insStackOptions, insStackOptionsRetain);
}

PB_BOOL ipcAccessProbeResultHasInsStackOptions(ipcAccessProbeResult *res)
{
    PB_ASSERT(res);
    return res->insStackOptions != nullptr;
}

void ipcAccessProbeResultSetInsStackOptions(ipcAccessProbeResult **res, struct insStackOptions *opt)
{
    PB_ASSERT(opt);
    pb::replace(&editResult(res)->insStackOptions, insStackOptionsRetain(opt));
}

void ipcAccessProbeResultDelInsStackOptions(ipcAccessProbeResult **res)
{
    pb::replace(&editResult(res)->insStackOptions, nullptr);
}

struct cryX509StackOptions *ipcAccessProbeResultCryX509StackOptions(ipcAccessProbeResult *res)
{
    PB_ASSERT(res);
    return retainedOptions(res->cryX509StackOptions, cryX509StackOptionsRetain);
}

PB_BOOL ipcAccessProbeResultHasCryX509StackOptions(ipcAccessProbeResult *res)
{
    PB_ASSERT(res);
    return res->cryX509StackOptions != nullptr;
}

void ipcAccessProbeResultSetCryX509StackOptions(ipcAccessProbeResult **res, struct cryX509StackOptions *opt)
{
    PB_ASSERT(opt);
    pb::replace(&editResult(res)->cryX509StackOptions, cryX509StackOptionsRetain(opt));
}

void ipcAccessProbeResultDelCryX509StackOptions(ipcAccessProbeResult **res)
{
    pb::replace(&editResult(res)->cryX509StackOptions, nullptr);
}

}  // extern "C"
