/* Any bytes as a DER certificate: its information and its TN authorization list never abort, and
   each restores from its store to a value with the same store. */
#include <openssl/x509.h>

#include "cry/x509/cry_x509_info.h"
#include "cry/x509/cry_x509_info_private.h"
#include "cry/x509/cry_x509_tn_auth_list.h"
#include "cry/x509/cry_x509_tn_auth_list_private.h"
#include "cry_fuzz_support.h"
#include "pb/runtime/pb_ref.h"

namespace cry_x509_info_fuzz {

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    cryfuzz::begin(data, size);
    const unsigned char *at = data;
    X509 *x509 = d2i_X509(nullptr, &at, (long)size);
    if (!x509) return 0;
    auto info = pb::adopt(cry___X509InfoCreateFromOpensslX509(x509));
    auto list = pb::adopt(cry___X509TNAuthListCreateFromOpensslX509(x509));
    X509_free(x509);

    PBFUZZ_CHECK(info);
    auto store = pb::adopt(cryX509InfoStore(info.get()));
    auto back = pb::adopt(cryX509InfoRestore(store.get()));
    auto again = pb::adopt(cryX509InfoStore(back.get()));
    PBFUZZ_CHECK(pbStoreEquals(again.get(), store.get()));

    if (!list) return 0;
    auto listStore = pb::adopt(cryX509TNAuthListStore(list.get()));
    auto listBack = pb::adopt(cryX509TNAuthListRestore(listStore.get()));
    PBFUZZ_CHECK(cryX509TNAuthListEquals(listBack.get(), list.get()));
    return 0;
}

}  // namespace cry_x509_info_fuzz
