/* System domain options. */
#include "pb/exec/pb_process_system_options.h"

#include <utility>

#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_abort.h"

// Groups three references to domain options, one for each system domain, and converts them to and
// from a store with one sub-store per member. Create fills all three, and set refuses null, so
// readers need no null check. Changes replace a member as a whole after the object was made
// private, which is why copies can share their members. Restoring starts from empty options and
// runs each member it finds through the public setter.
struct pbProcessSystemOptions {
    pbObj obj;
    pbProcessDomainOptions *tool;
    pbProcessDomainOptions *serverLow;
    pbProcessDomainOptions *serverHigh;
};

namespace {

// The member names of the stored form, used by both Store and Restore. After renaming one, stores
// written earlier would be read as if that member were missing.
constexpr const char *kTool = "toolDomainOptions";
constexpr const char *kServerLow = "serverLowPriorityDomainOptions";
constexpr const char *kServerHigh = "serverHighPriorityDomainOptions";

void systemOptionsFree(pbObj *obj)
{
    pbProcessSystemOptions *opt = (pbProcessSystemOptions *)obj;
    if (opt->tool) pbProcessDomainOptionsRelease(opt->tool);
    if (opt->serverLow) pbProcessDomainOptionsRelease(opt->serverLow);
    if (opt->serverHigh) pbProcessDomainOptionsRelease(opt->serverHigh);
}

}  // namespace

PB_TYPE_DEFINE(pb, PB_PROCESS_SYSTEM_OPTIONS, pbProcessSystemOptions, pbProcessSystemOptions, systemOptionsFree,
               nullptr, nullptr);

namespace {

void makePrivate(pbProcessSystemOptions **opt)
{
    PB_ASSERT(opt);
    PB_ASSERT(*opt);
    pb::makePrivate(opt, pbProcessSystemOptionsCreateFrom);
}

// The common body of the three setters; field selects the member to replace.
void set(pbProcessSystemOptions **opt, pbProcessDomainOptions *pbProcessSystemOptions::*field,
         pbProcessDomainOptions *domainOptions)
{
    PB_ASSERT(domainOptions);
    // Has to come before the member is addressed, since *opt may point to a copy afterwards.
    makePrivate(opt);
    // The new reference is taken before the old one is given up, so setting the object that the
    // member already holds does not free it.
    pb::replace(&((*opt)->*field), pbProcessDomainOptionsRetain(domainOptions));
}

void restoreMember(pbProcessSystemOptions **opt, pbStore *store, const char *member,
                   void (*setter)(pbProcessSystemOptions **, pbProcessDomainOptions *))
{
    auto sub = pb::adopt(pbStoreStoreCstr(store, member, -1));
    // Missing, or not a store: the member keeps the empty options it got from Create.
    if (!sub) return;
    auto domainOptions = pb::adopt(pbProcessDomainOptionsRestore(sub.get()));
    // The setter takes a reference of its own; the one held here is dropped on return.
    setter(opt, domainOptions.get());
}

}  // namespace

extern "C" {

pbProcessSystemOptions *pbProcessSystemOptionsCreate(void)
{
    pbProcessSystemOptions *opt = pbProcessSystemOptionsCreateObj();
    opt->tool = pbProcessDomainOptionsCreate();
    opt->serverLow = pbProcessDomainOptionsCreate();
    opt->serverHigh = pbProcessDomainOptionsCreate();
    return opt;
}

pbProcessSystemOptions *pbProcessSystemOptionsCreateFrom(pbProcessSystemOptions *source)
{
    PB_ASSERT(source);
    pbProcessSystemOptions *opt = pbProcessSystemOptionsCreateObj();
    // Shares the three members with the source; a later set on either object changes only the
    // pointer in that object.
    opt->tool = pbProcessDomainOptionsRetain(source->tool);
    opt->serverLow = pbProcessDomainOptionsRetain(source->serverLow);
    opt->serverHigh = pbProcessDomainOptionsRetain(source->serverHigh);
    return opt;
}

pbStore *pbProcessSystemOptionsStore(pbProcessSystemOptions *opt)
{
    PB_ASSERT(opt);
    auto store = pb::adopt(pbStoreCreate());
    const std::pair<const char *, pbProcessDomainOptions *> members[] = {
        {kTool, opt->tool}, {kServerLow, opt->serverLow}, {kServerHigh, opt->serverHigh}};
    // Writes all three members, empty ones included, so the stored form has the same three names
    // whatever the mode.
    for (const auto &[name, domainOptions] : members) {
        auto sub = pb::adopt(pbProcessDomainOptionsStore(domainOptions));
        pbStoreSetStoreCstr(store.ptr(), name, -1, sub.get());
    }
    return store.release();
}

pbProcessSystemOptions *pbProcessSystemOptionsRestore(pbStore *store)
{
    PB_ASSERT(store);
    auto opt = pb::adopt(pbProcessSystemOptionsCreate());
    // Passes the address of the held pointer, because a setter may put another object in its
    // place.
    restoreMember(opt.ptr(), store, kTool, pbProcessSystemOptionsToolSetDomainOptions);
    restoreMember(opt.ptr(), store, kServerLow, pbProcessSystemOptionsServerSetLowPriorityDomainOptions);
    restoreMember(opt.ptr(), store, kServerHigh, pbProcessSystemOptionsServerSetHighPriorityDomainOptions);
    return opt.release();
}

pbProcessDomainOptions *pbProcessSystemOptionsToolDomainOptions(pbProcessSystemOptions *opt)
{
    PB_ASSERT(opt);
    // The caller gets its own reference and has to release it; it stays valid when opt is changed
    // or freed later.
    return pbProcessDomainOptionsRetain(opt->tool);
}

pbProcessDomainOptions *pbProcessSystemOptionsServerLowPriorityDomainOptions(pbProcessSystemOptions *opt)
{
    PB_ASSERT(opt);
    return pbProcessDomainOptionsRetain(opt->serverLow);
}

pbProcessDomainOptions *pbProcessSystemOptionsServerHighPriorityDomainOptions(pbProcessSystemOptions *opt)
{
    PB_ASSERT(opt);
    return pbProcessDomainOptionsRetain(opt->serverHigh);
}

void pbProcessSystemOptionsToolSetDomainOptions(pbProcessSystemOptions **opt, pbProcessDomainOptions *domainOptions)
{
    set(opt, &pbProcessSystemOptions::tool, domainOptions);
}

void pbProcessSystemOptionsServerSetLowPriorityDomainOptions(pbProcessSystemOptions **opt,
                                                             pbProcessDomainOptions *domainOptions)
{
    set(opt, &pbProcessSystemOptions::serverLow, domainOptions);
}

void pbProcessSystemOptionsServerSetHighPriorityDomainOptions(pbProcessSystemOptions **opt,
                                                              pbProcessDomainOptions *domainOptions)
{
    set(opt, &pbProcessSystemOptions::serverHigh, domainOptions);
}

}  // extern "C"
