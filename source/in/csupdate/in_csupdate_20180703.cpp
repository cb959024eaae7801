/* Migration of 2018-07-03 (to "in" 9.0): a TLS stack's "rsaPrivateKey" becomes "privateKey". The
   sort is found by name: no module registers it any more. */
#include "in/csupdate/in_csupdate_private.h"
#include "in/in_private.h"
#include "pb/runtime/pb_ref.h"

namespace {

void rewriteTlsStack20180703(pbStore **config)
{
    if (pbStoreHasStoreCstr(*config, "privateKey", -1)) return;
    auto key = pb::adopt(pbStoreStoreCstr(*config, "rsaPrivateKey", -1));
    if (!key) return;
    pbStoreSetStoreCstr(config, "privateKey", -1, key.get());
    pbStoreDelCstr(config, "rsaPrivateKey", -1);
}

void rewrite20180703(csUpdate **update)
{
    auto tlsStacks = pb::adopt(in::csupdate::objectsBySortName(*update, "IN_TLS_STACK"));
    in::csupdate::rewriteEach(update, tlsStacks.get(), rewriteTlsStack20180703);
}

in::csupdate::Migration migration20180703 = {"2018-07-03", "9.0", 8, in___Csupdate20180703Func, nullptr, nullptr};

}  // namespace

extern "C" {

void in___Csupdate20180703Func(pbObj *, csUpdate **update)
{
    in::csupdate::run(update, migration20180703, rewrite20180703);
}

void in___Csupdate20180703Startup(void) { in::csupdate::start(migration20180703); }

void in___Csupdate20180703Shutdown(void) { in::csupdate::stop(migration20180703); }

}  // extern "C"
