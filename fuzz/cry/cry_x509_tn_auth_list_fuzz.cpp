/* Any bytes as the TN authorization list extension value of a blank certificate: the decoder never
   aborts, and a list it gives restores from its store as an equal list with an equal store. */
#include <openssl/x509.h>

#include "cry/x509/cry_x509_tn_auth_list.h"
#include "cry/x509/cry_x509_tn_auth_list_private.h"
#include "cry_fuzz_support.h"
#include "pb/runtime/pb_ref.h"

namespace cry_x509_tn_auth_list_fuzz {

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    cryfuzz::begin(data, size);
    // A blank certificate carrying the input as its one extension.
    X509 *x509 = X509_new();
    ASN1_OBJECT *oid = OBJ_txt2obj("1.3.6.1.5.5.7.1.26", 1);
    ASN1_OCTET_STRING *octets = ASN1_OCTET_STRING_new();
    ASN1_OCTET_STRING_set(octets, data, (int)size);
    X509_EXTENSION *ext = X509_EXTENSION_create_by_OBJ(nullptr, oid, 0, octets);
    X509_add_ext(x509, ext, -1);
    X509_EXTENSION_free(ext);
    ASN1_OCTET_STRING_free(octets);
    ASN1_OBJECT_free(oid);

    auto list = pb::adopt(cry___X509TNAuthListCreateFromOpensslX509(x509));
    X509_free(x509);
    if (!list) return 0;
    auto store = pb::adopt(cryX509TNAuthListStore(list.get()));
    auto back = pb::adopt(cryX509TNAuthListRestore(store.get()));
    PBFUZZ_CHECK(cryX509TNAuthListEquals(back.get(), list.get()));
    auto again = pb::adopt(cryX509TNAuthListStore(back.get()));
    PBFUZZ_CHECK(pbStoreEquals(again.get(), store.get()));
    return 0;
}

}  // namespace cry_x509_tn_auth_list_fuzz
