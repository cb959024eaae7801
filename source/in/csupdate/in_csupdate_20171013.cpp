/* Migration of 2017-10-13 (to "in" 8.0): the stack the IPC access tool wrote with an interface
   alone becomes a loopback-only stack. */
#include "in/csupdate/in_csupdate_private.h"
#include "in/in_private.h"
#include "pb/base/pb_string.h"
#include "pb/runtime/pb_ref.h"

namespace {

/* Only a configuration whose one member is the text "interface", whatever it names. */
bool interfaceAlone(pbStore *config)
{
    return pbStoreLength(config) == 1 && pbStoreHasValueCstr(config, "interface", -1);
}

void rewrite20171013(csUpdate **update)
{
    auto name = pb::adopt(pbStringCreateFromCstr("ipcAccessToolInitializeInStack", -1));
    auto object = pb::adopt(csUpdateObject(*update, name.get()));
    if (!object) return;
    auto config = pb::adopt(csUpdateObjectConfig(object.get()));
    pbStore **store = config.ptr();
    PB_ASSERT(*store);
    if (!interfaceAlone(config.get())) return;
    auto loopbackOnly = pb::adopt(pbStoreCreate());
    pbStoreSetValueCstr(loopbackOnly.ptr(), "flags", -1,
                        pb::adopt(pbStringCreateFromCstr("IN_FLAG_LOOPBACK_ONLY", -1)).get());
    csUpdateObjectSetConfig(object.ptr(), loopbackOnly.get());
    csUpdateSetObject(update, name.get(), object.get());
}

in::csupdate::Migration migration20171013 = {"2017-10-13", "8.0", 7, in___Csupdate20171013Func, nullptr, nullptr};

}  // namespace

extern "C" {

void in___Csupdate20171013Func(pbObj *, csUpdate **update)
{
    in::csupdate::run(update, migration20171013, rewrite20171013);
}

void in___Csupdate20171013Startup(void) { in::csupdate::start(migration20171013); }

void in___Csupdate20171013Shutdown(void) { in::csupdate::stop(migration20171013); }

}  // extern "C"
