/* Migration of 2019-03-06 (to "in" 11.0): filter entries without flags get the two flags that
   stood for what an entry matched before flags existed. */
#include "in/csupdate/in_csupdate_private.h"
#include "in/filter/in_filter.h"
#include "in/in_private.h"
#include "pb/base/pb_string.h"
#include "pb/runtime/pb_ref.h"

namespace {

// Gives filter entries that lack "flags" a default flag text and leaves the others alone. The text
// is one shared string: Startup creates it before registering the migration, and Shutdown releases
// it after stopping the migration, so the rewrite finds it set in between. Each changed entry is
// put back into its list, and the list back into the filter's configuration.
pbString *defaultEntryFlags = nullptr;

void rewriteFilter20190306(pbStore **config)
{
    auto entries = pb::adopt(pbStoreStoreCstr(*config, "entries", -1));
    if (!entries) return;
    for (PB_INT i = 0; i < pbStoreLength(entries.get()); i++) {
        auto entry = pb::adopt(pbStoreStoreAt(entries.get(), i));
        // An entry with flags of its own keeps them, so a second pass would change nothing.
        if (!entry || pbStoreHasValueCstr(entry.get(), "flags", -1)) continue;
        pbStoreSetValueCstr(entry.ptr(), "flags", -1, defaultEntryFlags);
        // The entry returns to its own index, so the length and order the loop relies on stay the
        // same.
        pbStoreSetStoreAt(entries.ptr(), i, entry.get());
    }
    pbStoreSetStoreCstr(config, "entries", -1, entries.get());
}

void rewrite20190306(csUpdate **update)
{
    auto filters = pb::adopt(csUpdateObjectsBySort(*update, inFilterSort()));
    in::csupdate::rewriteEach(update, filters.get(), rewriteFilter20190306);
}

in::csupdate::Migration migration20190306 = {"2019-03-06", "11.0", 10, in___Csupdate20190306Func, nullptr, nullptr};

}  // namespace

extern "C" {

void in___Csupdate20190306Func(pbObj *, csUpdate **update)
{
    in::csupdate::run(update, migration20190306, rewrite20190306);
}

void in___Csupdate20190306Startup(void)
{
    defaultEntryFlags =
        pbStringCreateFromCstr("IN_FILTER_ENTRY_FLAG_ADDRESS|IN_FILTER_ENTRY_FLAG_DNS_QUERY_ADDRESSES", -1);
    in::csupdate::start(migration20190306);
}

void in___Csupdate20190306Shutdown(void)
{
    in::csupdate::stop(migration20190306);
    pb::replace(&defaultEntryFlags, nullptr);
}

}  // extern "C"
