/* Migration backends: the handle of one dated migration in the update table. The migration runs
   in every run of the table while the handle lives. */
#pragma once

#include "pb/runtime/pb_sort.h"

PB_EXTERN_C_BEGIN

typedef struct pbTime pbTime;
typedef struct csUpdate csUpdate;
typedef struct csUpdateBackend csUpdateBackend;

/* A migration: rewrites the document in the caller's variable; it runs under the table's monitor
   and so never creates or releases a backend. */
typedef void (*csUpdateFunc)(pbObj *closure, csUpdate **update);

/* Aborts on a null date or function. */
csUpdateBackend *csUpdateBackendCreate(pbTime *date, csUpdateFunc updateFunc, pbObj *closure);
/* The date as text ("2024-04-02"); a text that is no date aborts. */
csUpdateBackend *csUpdateBackendCreateCstr(const char *date, PB_INT length, csUpdateFunc updateFunc, pbObj *closure);
csUpdateBackend *csUpdateBackendCreateWcstr(const PB_CHAR *date, PB_INT length, csUpdateFunc updateFunc,
                                            pbObj *closure);

PB_EXTERN_C_END

PB_TYPE_DECLARE(cs, CS_UPDATE_BACKEND, csUpdateBackend, csUpdateBackend);
