/* What the networking module's migrations share: their registration and the frame every one runs
   in (skip when the stored major version of "in" is above its threshold, else rewrite and record
   the version it brings, also when nothing matched). */
#pragma once

#include "cs/update/cs_update.h"
#include "cs/update/cs_update_backend.h"
#include "in/csupdate/in_csupdate.h"
#include "pb/base/pb_store.h"

namespace in::csupdate {

struct Migration {
    const char *date;
    const char *version;
    PB_INT lastMajor;
    csUpdateFunc func;
    csUpdateBackend *backend;
    pb___ModuleVersion *target;
};

void start(Migration &migration);
void stop(Migration &migration);

/* The frame around rewrite; aborts on a null variable or document. */
void run(csUpdate **update, const Migration &migration, void (*rewrite)(csUpdate **update));

/* Writes every listed object back under its name, its configuration passed through rewrite first
   (which may leave it as it is): the entries keep their other members either way. */
void rewriteEach(csUpdate **update, struct csUpdateObjects *objects, void (*rewrite)(pbStore **config));

/* The objects whose stored sort has the name. */
struct csUpdateObjects *objectsBySortName(csUpdate *update, const char *sortName);

}  // namespace in::csupdate

PB_EXTERN_C_BEGIN

void in___Csupdate20130104Func(pbObj *closure, csUpdate **update);
void in___Csupdate20171013Func(pbObj *closure, csUpdate **update);
void in___Csupdate20180703Func(pbObj *closure, csUpdate **update);
void in___Csupdate20190306Func(pbObj *closure, csUpdate **update);
void in___Csupdate20200204Func(pbObj *closure, csUpdate **update);
void in___Csupdate20200219Func(pbObj *closure, csUpdate **update);

PB_EXTERN_C_END
