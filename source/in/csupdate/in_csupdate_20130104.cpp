/* Migration of 2013-01-04 (to "in" 3.0): a stack's "disableReverseDnsLookup" becomes
   "disableQueryDomainNames" of its DNS options. */
#include "in/csupdate/in_csupdate_private.h"
#include "in/in_private.h"
#include "in/stack/in_stack.h"
#include "pb/runtime/pb_ref.h"

namespace {

// Moves one boolean of each stack's configuration into the nested "dnsOptions" store and registers
// that step as a migration. The Func hands the rewrite to the shared run, which calls it with the
// document, and rewriteEach then applies it stack by stack. Startup must come before Func, since
// it creates the version that run records.
void rewriteStack20130104(pbStore **config)
{
    PB_BOOL disable = PB_FALSE;
    if (!pbStoreValueBoolCstr(*config, &disable, "disableReverseDnsLookup", -1)) return;
    auto dnsOptions = pb::adopt(pbStoreStoreCstr(*config, "dnsOptions", -1));
    // Existing DNS options are kept and gain one value; a new store is made only when there are
    // none.
    if (!dnsOptions) dnsOptions = pb::adopt(pbStoreCreate());
    pbStoreSetValueBoolCstr(dnsOptions.ptr(), "disableQueryDomainNames", -1, disable);
    pbStoreSetStoreCstr(config, "dnsOptions", -1, dnsOptions.get());
    pbStoreDelCstr(config, "disableReverseDnsLookup", -1);
}

void rewrite20130104(csUpdate **update)
{
    auto stacks = pb::adopt(csUpdateObjectsBySort(*update, inStackSort()));
    in::csupdate::rewriteEach(update, stacks.get(), rewriteStack20130104);
}

// The 2 is the last major version still migrated, so a document at 3.0 is skipped.
in::csupdate::Migration migration20130104 = {"2013-01-04", "3.0", 2, in___Csupdate20130104Func, nullptr, nullptr};

}  // namespace

extern "C" {

void in___Csupdate20130104Func(pbObj *, csUpdate **update)
{
    in::csupdate::run(update, migration20130104, rewrite20130104);
}

void in___Csupdate20130104Startup(void) { in::csupdate::start(migration20130104); }

void in___Csupdate20130104Shutdown(void) { in::csupdate::stop(migration20130104); }

}  // extern "C"
