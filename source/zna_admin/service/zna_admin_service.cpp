/* Service control on a platform without a service manager the module can drive: nothing is read
   or changed. The string forms still check their argument, so callers are held to the contract
   another platform would need. */
#include "zna_admin/service/zna_admin_service.h"

#include "pb/sys/pb_abort.h"

namespace {

template <typename F>
auto withName(const char *name, PB_INT nameLength, F f)
{
    PB_ASSERT(name);
    pbString *pbs = pbStringCreateFromCstr(name, nameLength);
    auto result = f(pbs);
    pbStringRelease(pbs);
    return result;
}

}  // namespace

extern "C" {

PB_INT znaAdminServiceState(pbString *name)
{
    PB_ASSERT(name);
    return -1;
}

PB_INT znaAdminServiceStateCstr(const char *name, PB_INT nameLength)
{
    return withName(name, nameLength, [](pbString *pbs) { return znaAdminServiceState(pbs); });
}

PB_BOOL znaAdminSetServiceState(pbString *name, PB_INT state)
{
    PB_ASSERT(name);
    (void)state;
    return false;
}

PB_BOOL znaAdminSetServiceStateCstr(const char *name, PB_INT nameLength, PB_INT state)
{
    return withName(name, nameLength, [state](pbString *pbs) { return znaAdminSetServiceState(pbs, state); });
}

PB_BOOL znaAdminKillService(pbString *name)
{
    PB_ASSERT(name);
    return false;
}

PB_BOOL znaAdminKillServiceCstr(const char *name, PB_INT nameLength)
{
    return withName(name, nameLength, [](pbString *pbs) { return znaAdminKillService(pbs); });
}

}  // extern "C"
