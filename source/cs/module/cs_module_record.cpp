/* Module records: the functions and closure of one module backend, immutable after creation. */
#include "cs/module/cs_module_backend.h"
#include "cs/module/cs_module_backend_private.h"

#include "pb/sys/pb_abort.h"

// Holds one backend's optional functions with the module and closure they belong to. Creation
// takes a reference on the module and, when given, on the closure; the free function gives both
// back. The operations assert the record, then either call the stored function with the closure
// first or do without it. No operation writes a field, so a caller needs only a reference to the
// record, not a lock.
struct cs___ModuleRecord {
    pbObj obj;
    pb___Module *module;
    csModuleConfigFunc configFunc;
    csModuleSetConfigFunc setConfigFunc;
    csModuleInfoFunc infoFunc;
    csModuleStatusFunc statusFunc;
    pbObj *closure;
};

namespace {

// Tests both references before releasing them, since the closure is optional.
void moduleRecordFree(pbObj *obj)
{
    cs___ModuleRecord *rec = cs___ModuleRecordFrom(obj);
    if (rec->module) pbModuleRelease(rec->module);
    if (rec->closure) pbObjRelease(rec->closure);
}

}  // namespace

PB_TYPE_DEFINE(cs, CS___MODULE_RECORD, cs___ModuleRecord, cs___ModuleRecord, moduleRecordFree, nullptr, nullptr);

extern "C" {

cs___ModuleRecord *cs___ModuleRecordCreate(pb___Module *module, csModuleConfigFunc configFunc,
                                           csModuleSetConfigFunc setConfigFunc, csModuleInfoFunc infoFunc,
                                           csModuleStatusFunc statusFunc, pbObj *closure)
{
    // The module is the only mandatory argument; each function and the closure may be null.
    PB_ASSERT(module);
    cs___ModuleRecord *rec = cs___ModuleRecordCreateObj();
    rec->module = pbModuleRetain(module);
    rec->configFunc = configFunc;
    rec->setConfigFunc = setConfigFunc;
    rec->infoFunc = infoFunc;
    rec->statusFunc = statusFunc;
    rec->closure = closure ? pbObjRetain(closure) : nullptr;
    return rec;
}

// Gives the caller a reference of its own, to be released or adopted.
pb___Module *cs___ModuleRecordModule(cs___ModuleRecord *rec)
{
    PB_ASSERT(rec);
    return pbModuleRetain(rec->module);
}

pbStore *cs___ModuleRecordConfig(cs___ModuleRecord *rec, PB_BOOL full, PB_BOOL includePrivateData)
{
    PB_ASSERT(rec);
    if (!rec->configFunc) return nullptr;
    // Any non-zero flag reaches the backend as PB_TRUE: a full of 4 arrives as 1, 0 stays 0.
    return rec->configFunc(rec->closure, full ? PB_TRUE : PB_FALSE, includePrivateData ? PB_TRUE : PB_FALSE);
}

void cs___ModuleRecordSetConfig(cs___ModuleRecord *rec, pbStore *config)
{
    PB_ASSERT(rec);
    // Checked before the function is looked at, so a null config aborts even when the backend
    // cannot be configured.
    PB_ASSERT(config);
    if (rec->setConfigFunc) rec->setConfigFunc(rec->closure, config);
}

pbStore *cs___ModuleRecordInfo(cs___ModuleRecord *rec)
{
    PB_ASSERT(rec);
    return rec->infoFunc ? rec->infoFunc(rec->closure) : nullptr;
}

csStatus *cs___ModuleRecordStatus(cs___ModuleRecord *rec)
{
    PB_ASSERT(rec);
    return rec->statusFunc ? rec->statusFunc(rec->closure) : nullptr;
}

}  // extern "C"
