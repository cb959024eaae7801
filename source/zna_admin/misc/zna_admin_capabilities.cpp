/* The capability flag set, the host's capability word and its IPC function. The word is
   computed once, on the start-up thread before the function is registered, and only read
   afterwards: an account or source list that appears later shows after the next start. */
#include "zna_admin/misc/zna_admin_capabilities.h"

#include <atomic>
#include <string>

#include "ipc/server/ipc_function_rows_internal.h"
#include "pb/base/pb_flagset.h"
#include "pb/base/pb_named_value.h"
#include "pb/base/pb_store.h"
#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_abort.h"
#include "zna_admin/base/zna_admin_system_private.h"
#include "zna_admin/misc/zna_admin_capabilities_private.h"
#include "zna_admin/misc/zna_admin_user.h"
#include "zna_admin/service/zna_admin_service.h"
#include "zna_admin/zna_admin_private.h"

#ifndef ZNA_ADMIN_REPOSITORY_HOST
// Works out which administration functions the host offers and answers with their names. A fixed
// set of flags is joined by flags that depend on probes: a package source list, a user account and
// a service. The result is kept in one atomic word, which start-up fills and each IPC request
// turns into text without probing again. Recomputing runs the same probes and replaces the word.
// The host name looked for in the source list can be set by the build; this is the default.
#define ZNA_ADMIN_REPOSITORY_HOST "packages.zentrel.invalid"
#endif

/* In the order the set has always been built: 0x0008 after 0x0010 and 0x0020. */
constexpr pb::NamedValue kCapabilities[] = {
    PB_NAMED(ZNA_ADMIN_CAPABILITY_REBOOT),
        PB_NAMED(ZNA_ADMIN_CAPABILITY_SHUTDOWN),
            PB_NAMED(ZNA_ADMIN_CAPABILITY_SYSTEM_UPDATE),
                PB_NAMED(ZNA_ADMIN_CAPABILITY_REPO_CONFIGURED),
                    PB_NAMED(ZNA_ADMIN_CAPABILITY_VERSION_RETRIEVAL),
                        PB_NAMED(ZNA_ADMIN_CAPABILITY_ZENTREL_UPDATE),
                            PB_NAMED(ZNA_ADMIN_CAPABILITY_SET_TIMEZONE),
                                PB_NAMED(ZNA_ADMIN_CAPABILITY_SET_HOSTNAME),
                                    PB_NAMED(ZNA_ADMIN_CAPABILITY_SET_DOMAIN),
                                        PB_NAMED(ZNA_ADMIN_CAPABILITY_CONFIGURE_ADMIN_USER),
                                            PB_NAMED(ZNA_ADMIN_CAPABILITY_CONFIGURE_SSHD),
                                                PB_NAMED(ZNA_ADMIN_CAPABILITY_CONFIGURE_NETWORK),
                                                    PB_NAMED(ZNA_ADMIN_CAPABILITY_RESTART_SERVICES),
                                                        PB_NAMED(ZNA_ADMIN_CAPABILITY_PACKAGE_INSTALL),
                                                            PB_NAMED(ZNA_ADMIN_CAPABILITY_REPOSITORY_INSTALL),
                                                                PB_NAMED(ZNA_ADMIN_CAPABILITY_REPOSITORY_CONFIGURE_PROXY),
};
PB_FLAGSET_DEFINE(znaAdminCapabilities, znaAdmin___Capabilities, kCapabilities, nullptr);

namespace {

// Flags that need no probe. Version retrieval, network configuration, service restart and
// repository install have names in the table above, but neither this set nor the probes below turn
// them on.
constexpr PB_INT kCapabilitiesAlways =
    ZNA_ADMIN_CAPABILITY_REBOOT | ZNA_ADMIN_CAPABILITY_SHUTDOWN | ZNA_ADMIN_CAPABILITY_SYSTEM_UPDATE |
    ZNA_ADMIN_CAPABILITY_SET_TIMEZONE | ZNA_ADMIN_CAPABILITY_SET_HOSTNAME | ZNA_ADMIN_CAPABILITY_SET_DOMAIN |
    ZNA_ADMIN_CAPABILITY_PACKAGE_INSTALL | ZNA_ADMIN_CAPABILITY_REPOSITORY_CONFIGURE_PROXY;
// Pins the numeric value, so moving a flag to another bit or changing the set stops the build
// until this number is changed too.
static_assert(kCapabilitiesAlways == 0xA1C7);
constexpr PB_INT kSourceListMaxBytes = PB_INT(1) << 20;

// Atomic because a recompute may store while requests read. It is 0 until start-up has run.
std::atomic<PB_INT> hostCapabilities{0};
ipc___FunctionRows *capabilitiesIpcFunctions = nullptr;

/* The product's source list names its repository: ASCII only, the host name anywhere in it. */
bool repositoryConfigured()
{
    const auto list = zna::admin::readSystemFile("/etc/apt/sources.list.d/zentrel.list", kSourceListMaxBytes);
    if (!list) return false;
    // Read as unsigned char because plain char may be signed, and bytes from 0x80 up would then
    // compare as negative. One such byte anywhere in the list makes the answer no.
    for (unsigned char c : *list)
        if (c >= 0x80) return false;
    return list->find(ZNA_ADMIN_REPOSITORY_HOST) != std::string::npos;
}

PB_INT computeCapabilities()
{
    PB_INT word = kCapabilitiesAlways;
    // These two flags come and go together. With this probe and both below succeeding, the word is
    // 0xA1C7 | 0x0018 | 0x0200 | 0x0400 = 0xA7DF.
    if (repositoryConfigured()) word |= ZNA_ADMIN_CAPABILITY_ZENTREL_UPDATE | ZNA_ADMIN_CAPABILITY_REPO_CONFIGURED;
    // Any state from 0 up sets the flag, whatever the state is; a negative one leaves it off. The
    // service probe below follows the same rule.
    if (znaAdminUserStateCstr("znadmin", -1) >= 0) word |= ZNA_ADMIN_CAPABILITY_CONFIGURE_ADMIN_USER;
    if (znaAdminServiceStateCstr("ssh", -1) >= 0) word |= ZNA_ADMIN_CAPABILITY_CONFIGURE_SSHD;
    return word;
}

// The request's payload is ignored, as the function takes no arguments.
void capabilitiesInvoke(pbObj *, ipcServerRequest *req, const ipc___FunctionPayload *)
{
    PB_ASSERT(req);
    auto answer = pb::adopt(pbStoreCreate());
    pbStoreSetValueCstr(answer.ptr(), "capabilities", -1,
                        pb::adopt(znaAdminCapabilitiesToString(hostCapabilities.load())).get());
    ipc___FunctionRespondStore(req, answer.get());
}

constexpr ipc___FunctionRow kCapabilitiesRows[] = {
    {"znaAdminCapabilities", IPC___FUNCTION_PAYLOAD_RAW, capabilitiesInvoke},
};

}  // namespace

extern "C" {

void znaAdmin___CapabilitiesIpcStartup(void)
{
    // Stored before the rows exist: the other way round, an early request could read the initial 0
    // and be answered with no capabilities at all.
    hostCapabilities.store(computeCapabilities());
    capabilitiesIpcFunctions = ipc::functionRowsCreate(kCapabilitiesRows);
}

void znaAdmin___CapabilitiesIpcShutdown(void) { pb::replace(&capabilitiesIpcFunctions, nullptr); }

PB_INT znaAdmin___CapabilitiesRecompute(void)
{
    // The registered rows stay as they are; requests that load the word after this store get the
    // new one.
    hostCapabilities.store(computeCapabilities());
    return hostCapabilities.load();
}

}  // extern "C"
