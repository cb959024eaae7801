/* Sort backends: the handle of one registration. Creating it adds its record to the sort table;
   freeing it removes that record, and objects of the sort already in the object table stay. */
#include "cs/sort/cs_sort_backend.h"
#include "cs/sort/cs_sort_record_private.h"

#include "pb/sys/pb_abort.h"
#include "cs/sort/cs_sort_table.h"
#include "cs/sort/cs_sort_table_private.h"

struct csSortBackend {
    pbObj obj;
    cs___SortRecord *rec;
};

namespace {

void sortBackendFree(pbObj *obj)
{
    csSortBackend *backend = csSortBackendFrom(obj);
    if (!backend->rec) return;
    cs___SortTableRemove(backend->rec);
    cs___SortRecordRelease(backend->rec);
}

}  // namespace

PB_TYPE_DEFINE(cs, CS_SORT_BACKEND, csSortBackend, csSortBackend, sortBackendFree, nullptr, nullptr);

extern "C" csSortBackend *csSortBackendCreate(pbSort *sort, csSortTryCreateFunc tryCreateFunc,
                                              csSortConfigFunc configFunc, csSortSetConfigFunc setConfigFunc,
                                              csSortNormalizeConfigFunc normalizeConfigFunc,
                                              csSortStatusFunc statusFunc,
                                              csSortTraceCompleteAnchorFunc traceCompleteAnchorFunc,
                                              pbObj *userData)
{
    PB_ASSERT(sort);
    csSortBackend *backend = csSortBackendCreateObj();
    backend->rec = cs___SortRecordCreate(sort, tryCreateFunc, configFunc, setConfigFunc, normalizeConfigFunc,
                                         statusFunc, traceCompleteAnchorFunc, userData);
    cs___SortTableAdd(backend->rec);
    return backend;
}
