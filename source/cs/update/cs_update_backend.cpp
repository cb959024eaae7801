/* Migration backends: creating one adds its record to the update table, freeing it removes it. */
#include "cs/update/cs_update_backend.h"
#include "cs/update/cs_update_record_private.h"

#include "pb/base/pb_string.h"
#include "pb/base/pb_time.h"
#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_abort.h"
#include "cs/cs_private.h"
#include "cs/update/cs_update_table.h"
#include "cs/update/cs_update_table_private.h"

// Ties a migration's place in the update table to the lifetime of a handle. Each way of creating a
// backend ends in csUpdateBackendCreate, which builds a record from date, function and closure and
// adds it to the table; the text forms first parse their date. Freeing the backend undoes both
// steps, so whoever wants the migration to run has to keep the backend.
struct csUpdateBackend {
    pbObj obj;
    cs___UpdateRecord *rec;
};

namespace {

void updateBackendFree(pbObj *obj)
{
    csUpdateBackend *backend = csUpdateBackendFrom(obj);
    if (!backend->rec) return;
    // Removal comes first, while the backend's own reference still keeps the record valid for the
    // table.
    cs___UpdateTableRemove(backend->rec);
    cs___UpdateRecordRelease(backend->rec);
}

csUpdateBackend *createFromText(pbString *text, csUpdateFunc updateFunc, pbObj *closure)
{
    auto date = pb::adopt(pbTimeTryCreateFromString(text));
    PB_ASSERT(date);
    return csUpdateBackendCreate(date.get(), updateFunc, closure);
}

}  // namespace

PB_TYPE_DEFINE(cs, CS_UPDATE_BACKEND, csUpdateBackend, csUpdateBackend, updateBackendFree, nullptr, nullptr);

extern "C" {

csUpdateBackend *csUpdateBackendCreate(pbTime *date, csUpdateFunc updateFunc, pbObj *closure)
{
    PB_ASSERT(date);
    PB_ASSERT(updateFunc);
    csUpdateBackend *backend = csUpdateBackendCreateObj();
    // The record is complete before the table sees it, since a run may call its function from then
    // on.
    backend->rec = cs___UpdateRecordCreate(date, updateFunc, closure);
    cs___UpdateTableAdd(backend->rec);
    return backend;
}

csUpdateBackend *csUpdateBackendCreateCstr(const char *date, PB_INT length, csUpdateFunc updateFunc, pbObj *closure)
{
    return createFromText(cs::nameFromCstr(date, length).get(), updateFunc, closure);
}

csUpdateBackend *csUpdateBackendCreateWcstr(const PB_CHAR *date, PB_INT length, csUpdateFunc updateFunc,
                                            pbObj *closure)
{
    return createFromText(cs::nameFromWcstr(date, length).get(), updateFunc, closure);
}

}  // extern "C"
