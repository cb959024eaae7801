/* The tool's sub-commands for shutdown, time zone, host name and domain, services, versions and
   printing. Each reads its options first (long options, unique prefixes, each once unless it
   says otherwise), then works, and returns false exactly when it wrote an error. */
#include <initializer_list>
#include <vector>

#include "pb/base/pb_opt_def.h"
#include "pb/base/pb_opt_flags.h"
#include "pb/base/pb_opt_seq.h"
#include "pb/base/pb_store.h"
#include "pb/base/pb_store_address.h"
#include "pb/base/pb_timezone.h"
#include "pb/deprecated/pb_deprecated_store.h"
#include "pb/io/pb_message_level.h"
#include "pb/io/pb_message_sink.h"
#include "pb/runtime/pb_ref.h"
#include "pb/runtime/pb_runtime_validate.h"
#include "pb/sys/pb_abort.h"
#include "zna_admin/misc/zna_admin_hostname.h"
#include "zna_admin/misc/zna_admin_timezone.h"
#include "zna_admin/misc/zna_admin_versions_private.h"
#include "zna_admin/service/zna_admin_service.h"
#include "zna_admin/shutdown/zna_admin_shutdown.h"
#include "zna_admin/tool/zna_admin_personality_private.h"

/* The helpers keep a namespace of their own: the folder's files are compiled together. */
namespace {
namespace commands {

// One entry of a sub-command's option list. Its position in the list becomes its id: argument says
// that it takes a value, repeats that it may be given more than once.
struct Option {
    const char *name;
    bool argument;
    bool repeats;
};

/* Each option's values in the order given (a switch: one null per time). */
using Values = std::vector<std::vector<pb::Ref<pbString>>>;

/* False after the parser's message (error level). */
bool readOptions(pbVector *argv, pbMessageSink *out, std::initializer_list<Option> options, Values *values)
{
    // Ids are dealt out from 0 in list order, and callers index Values with the same numbers. For
    // the time zone command the list is timezone, hint, list, so values[1] holds the hint and
    // given(values, 2) asks for --list. Reordering a list means changing those indexes too.
    auto def = pb::adopt(pbOptDefCreate());
    PB_INT id = 0;
    for (const Option &option : options) {
        pbOptDefSetLongOptCstr(def.ptr(), option.name, -1, id);
        pbOptDefSetFlags(def.ptr(), id++,
                         (option.argument ? PB_OPT_FLAG_ARGUMENT : 0) | (option.repeats ? 0 : PB_OPT_FLAG_ONCE));
    }
    // Makes one empty list per option before parsing, so that looking up an option that was not
    // given is still in range.
    values->assign(options.size(), {});
    auto seq = pb::adopt(pbOptSeqCreate(def.get(), argv));
    while (pbOptSeqHasNext(seq.get())) {
        const PB_INT next = pbOptSeqNext(seq.get());
        if (next == PB_OPT_SEQ_NOTHING) continue;
        // PB_OPT_SEQ_NOTHING is already skipped here, so a negative id is a parser error. It has
        // to be caught before the id is used as an index below.
        if (next < 0) {
            pbMessageSinkWriteFormatCstr(out, PB_MESSAGE_LEVEL_ERROR, nullptr, "%~s", -1, pbOptSeqError(seq.get()));
            return false;
        }
        (*values)[(size_t)next].push_back(pbOptSeqHasArg(seq.get()) ? pb::adopt(pbOptSeqArgString(seq.get()))
                                                                     : pb::Ref<pbString>());
    }
    return true;
}

// The pointer is borrowed from values and stays valid as long as values holds the string. Null
// means that the option was not given, or that it is a switch.
pbString *first(const Values &values, size_t id) { return values[id].empty() ? nullptr : values[id][0].get(); }
// The test to use for switches: their entries are null references, so first() returns null for
// them whether they were given or not.
bool given(const Values &values, size_t id) { return !values[id].empty(); }


}  // namespace commands
}  // namespace

// The NORMAL and ERROR forms put the -1 between the format and its arguments. They need at least
// one argument, as the expansion would otherwise end in a comma; fixed texts therefore go through
// pbMessageSinkWriteCstr.
#define ZNA_ADMIN___WRITE(out, level, ...) pbMessageSinkWriteFormatCstr(out, level, nullptr, __VA_ARGS__)
#define ZNA_ADMIN___NORMAL(out, format, ...) ZNA_ADMIN___WRITE(out, PB_MESSAGE_LEVEL_NORMAL, format, -1, __VA_ARGS__)
#define ZNA_ADMIN___ERROR(out, format, ...) ZNA_ADMIN___WRITE(out, PB_MESSAGE_LEVEL_ERROR, format, -1, __VA_ARGS__)

extern "C" {

// Without --type the machine is halted.
PB_BOOL znaAdmin___ModulePersonalityShutdown(pbVector *argv, pbMessageSink *out, pbSignal *)
{
    using namespace commands;
    Values values;
    if (!readOptions(argv, out, {{"type", true, false}}, &values)) return PB_FALSE;
    znaAdminShutdownType type = ZNA_ADMIN_SHUTDOWN_TYPE_HALT;
    if (pbString *name = first(values, 0)) {
        type = znaAdminShutdownTypeFromString(name);
        // An unknown name is refused here, before anything is shut down.
        if (!ZNA_ADMIN_SHUTDOWN_TYPE_OK(type)) {
            ZNA_ADMIN___ERROR(out, "%s: invalid shutdown-type specified", name);
            return PB_FALSE;
        }
    }
    if (znaAdminShutdown(type)) return PB_TRUE;
    pbMessageSinkWriteCstr(out, PB_MESSAGE_LEVEL_ERROR, nullptr, "shutdown operation failed!", -1);
    return PB_FALSE;
}

// Shows the current zone, lists the zones if asked, then sets a new one if given, so one call can
// do all three.
PB_BOOL znaAdmin___ModulePersonalityTimezone(pbVector *argv, pbMessageSink *out, pbSignal *)
{
    using namespace commands;
    Values values;
    if (!readOptions(argv, out, {{"timezone", true, false}, {"hint", true, false}, {"list", false, false}}, &values))
        return PB_FALSE;
    // The hint is null when --hint was not given.
    ZNA_ADMIN___NORMAL(out, "current Timezone: %~s", znaAdminTimezone(first(values, 1)));
    if (given(values, 2)) {
        auto zones = pb::adopt(znaAdminTimezones());
        // A null list ends the loop before its length is asked for.
        for (PB_INT i = 0; zones && i < pbStoreLength(zones.get()); i++) {
            auto zone = pb::adopt(pbStoreStoreAt(zones.get(), i));
            auto name = zone ? pb::adopt(pbStoreValueCstr(zone.get(), "name", -1)) : pb::Ref<pbString>();
            PB_INT delta = 0;
            // An entry without a name or without an integer delta is left out of the listing.
            if (name && pbStoreValueIntCstr(zone.get(), &delta, "delta", -1)) ZNA_ADMIN___NORMAL(out, "%s: %i", name.get(), delta);
        }
    }
    pbString *zone = first(values, 0);
    if (!zone) return PB_TRUE;
    // Checked before the setter is called, so that a malformed id gets a message of its own.
    if (!pbTimezoneIanaOk(zone)) {
        ZNA_ADMIN___ERROR(out, "%s is no valid timezone id", zone);
        return PB_FALSE;
    }
    PB_BOOL rebootRequired = PB_FALSE;
    if (!znaAdminSetTimezone(zone, &rebootRequired)) {
        pbMessageSinkWriteCstr(out, PB_MESSAGE_LEVEL_ERROR, nullptr, "znaAdminSetTimezone failed", -1);
        return PB_FALSE;
    }
    ZNA_ADMIN___NORMAL(out, "timezone set to %s, rebootRequired=%b", zone, rebootRequired);
    return PB_TRUE;
}

// The host name is set before the domain. If it fails, the domain is not touched; if the domain
// fails, the new host name stays set.
PB_BOOL znaAdmin___ModulePersonalityHostname(pbVector *argv, pbMessageSink *out, pbSignal *)
{
    using namespace commands;
    Values values;
    if (!readOptions(argv, out, {{"hostname", true, false}, {"domain", true, false}}, &values)) return PB_FALSE;
    ZNA_ADMIN___NORMAL(out, "current hostname: %~s", znaAdminHostname());
    ZNA_ADMIN___NORMAL(out, "current domain: %~s", znaAdminDomain());
    if (pbString *hostname = first(values, 0)) {
        PB_BOOL rebootRequired = PB_FALSE;
        if (!znaAdminSetHostname(hostname, &rebootRequired)) {
            pbMessageSinkWriteCstr(out, PB_MESSAGE_LEVEL_ERROR, nullptr, "znaAdminSetHostname failed", -1);
            return PB_FALSE;
        }
        ZNA_ADMIN___NORMAL(out, "hostname set to %s, rebootRequired=%b", hostname, rebootRequired);
    }
    if (pbString *domain = first(values, 1)) {
        PB_BOOL rebootRequired = PB_FALSE;
        if (!znaAdminSetDomain(domain, &rebootRequired)) {
            pbMessageSinkWriteCstr(out, PB_MESSAGE_LEVEL_ERROR, nullptr, "znaAdminSetDomain failed", -1);
            return PB_FALSE;
        }
        ZNA_ADMIN___NORMAL(out, "domain set to %s, rebootRequired=%b", domain, rebootRequired);
    }
    return PB_TRUE;
}

// The current state is read first and serves as the base for the change, so bits that no switch
// names keep their value.
PB_BOOL znaAdmin___ModulePersonalityService(pbVector *argv, pbMessageSink *out, pbSignal *)
{
    using namespace commands;
    Values values;
    if (!readOptions(argv, out,
                     {{"name", true, false},
                      {"enable", false, false},
                      {"disable", false, false},
                      {"start", false, false},
                      {"stop", false, false},
                      {"kill", false, false}},
                     &values))
        return PB_FALSE;
    pbString *name = first(values, 0);
    if (!name) {
        pbMessageSinkWriteCstr(out, PB_MESSAGE_LEVEL_ERROR, nullptr, "--name has to be specified!", -1);
        return PB_FALSE;
    }
    const PB_INT current = znaAdminServiceState(name);
    // Must come before the bit operations below: a negative value reports a missing service and is
    // no set of state bits.
    if (current < 0) {
        ZNA_ADMIN___ERROR(out, "service %s not found!", name);
        return PB_FALSE;
    }
    ZNA_ADMIN___NORMAL(out, "service %s is currently in state: %~s", name, znaAdminServiceStateToString(current));
    // Killing takes precedence: the command returns here either way, and enable, disable, start
    // and stop have no effect beside --kill.
    if (given(values, 5)) {
        if (znaAdminKillService(name)) {
            ZNA_ADMIN___NORMAL(out, "service %s was killed", name);
            return PB_TRUE;
        }
        ZNA_ADMIN___ERROR(out, "service %s could not be killed!", name);
        return PB_FALSE;
    }
    // Switches are applied to a copy in a fixed order, not in the order given. A service that is
    // enabled but not started becomes started but not enabled with --disable --start. Where
    // opposites are given together, the clearing one comes later and wins.
    PB_INT state = current;
    if (given(values, 1)) state |= ZNA_ADMIN_SERVICE_STATE_ENABLED;
    if (given(values, 2)) state &= ~ZNA_ADMIN_SERVICE_STATE_ENABLED;
    if (given(values, 3)) state |= ZNA_ADMIN_SERVICE_STATE_STARTED;
    if (given(values, 4)) state &= ~ZNA_ADMIN_SERVICE_STATE_STARTED;
    // Nothing to change counts as success, for instance --start on a service that is already
    // started, and the setter is not called.
    if (state == current) return PB_TRUE;
    ZNA_ADMIN___NORMAL(out, "setting service %s into state: %~s", name, znaAdminServiceStateToString(state));
    if (znaAdminSetServiceState(name, state)) {
        ZNA_ADMIN___NORMAL(out, "service %s has been set to state: %~s", name, znaAdminServiceStateToString(state));
        return PB_TRUE;
    }
    ZNA_ADMIN___ERROR(out, "service %s could not be set to state: %~s!", name, znaAdminServiceStateToString(state));
    return PB_FALSE;
}

// Without --name all versions are written and --friendly is ignored; with it, just that product's.
PB_BOOL znaAdmin___ModulePersonalityVersion(pbVector *argv, pbMessageSink *out, pbSignal *)
{
    using namespace commands;
    Values values;
    if (!readOptions(argv, out, {{"name", true, false}, {"friendly", true, false}}, &values)) return PB_FALSE;
    pbString *name = first(values, 0);
    pbString *friendly = first(values, 1);
    if (!name) {
        auto all = pb::adopt(znaAdmin___VersionsStore(nullptr));
        ZNA_ADMIN___NORMAL(out, "version info for all products is %~o",
                           pbVectorObj(pbStoreLegacyTextEncodeToStringVector(all.get())));
        return PB_TRUE;
    }
    // The versions treat names outside the runtime's rules as programming errors.
    if (!pbRuntimeValidateProductName(name)) {
        ZNA_ADMIN___ERROR(out, "invalid product name: %s", name);
        return PB_FALSE;
    }
    // The friendly name is optional: it is checked when given and passed on as null otherwise.
    if (friendly && !pbRuntimeValidateProductFriendlyName(friendly)) {
        ZNA_ADMIN___ERROR(out, "invalid friendly name: %s", friendly);
        return PB_FALSE;
    }
    auto store = pb::adopt(znaAdmin___VersionProduct(name, friendly, nullptr));
    if (!store) {
        ZNA_ADMIN___ERROR(out, "could not retrieve version-info for %s!", name);
        return PB_FALSE;
    }
    ZNA_ADMIN___NORMAL(out, "version info for %s is %~o", name,
                       pbVectorObj(pbStoreLegacyTextEncodeToStringVector(store.get())));
    return PB_TRUE;
}

// Its option may be repeated, and the texts are written in the order given. With none, nothing is
// written and the result is still true.
PB_BOOL znaAdmin___ModulePersonalityDebugPrint(pbVector *argv, pbMessageSink *out, pbSignal *)
{
    using namespace commands;
    Values values;
    if (!readOptions(argv, out, {{"text", true, true}}, &values)) return PB_FALSE;
    for (const pb::Ref<pbString> &text : values[0]) pbMessageSinkWrite(out, PB_MESSAGE_LEVEL_NORMAL, nullptr, text.get());
    return PB_TRUE;
}

}  // extern "C"
