/* What the module's two migrations share: their registration and the frame each runs in (skip when
   the stored major version of its module is above its threshold, else rewrite and record the
   version it brings, also when nothing matched). */
#pragma once

#include "cs/update/cs_update.h"
#include "cs/update/cs_update_backend.h"
#include "ins/csupdate/ins_csupdate.h"

namespace ins::csupdate {

struct Migration {
    const char *date;
    pb___Module *(*module)(void);
    PB_INT lastMajor;
    const char *version;
    csUpdateFunc func;
    csUpdateBackend *backend;
    pb___ModuleVersion *target;
};

void start(Migration &migration);
void stop(Migration &migration);

/* The frame around rewrite; the caller has checked the variable and the document. */
void run(csUpdate **update, const Migration &migration, void (*rewrite)(csUpdate **update));

}  // namespace ins::csupdate

PB_EXTERN_C_BEGIN

void ins___Csupdate20220401Func(pbObj *closure, csUpdate **update);
void ins___Csupdate20220915Func(pbObj *closure, csUpdate **update);

PB_EXTERN_C_END
