/* Certificate signing requests: one common name, the DNS subject alternative name when given,
   signed with SHA-256. */
#include "cry/generate/cry_generate_csr.h"


#include <openssl/evp.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include "cry/generate/cry_generate_private.h"
#include "cry/pkey/cry_pkey_private_key_private.h"
#include "cry/x509/cry_x509_csr_private.h"
#include "pb/sys/pb_abort.h"
#include "pb/sys/pb_mem.h"

namespace {

using ReqPtr = std::unique_ptr<X509_REQ, cry::generate::Free<X509_REQ, X509_REQ_free>>;
using CsrExtensionPtr = std::unique_ptr<X509_EXTENSION, cry::generate::Free<X509_EXTENSION, X509_EXTENSION_free>>;

// Builds and signs a certificate request, sharing the name checks and the common name choice with
// certificate generation. The alternative name is settled before anything is allocated; then the
// request gets its key, subject and extensions, and is signed last because the signature covers
// them all. Owning pointers clean up on each early return, and the list's deleter frees the
// extensions along with the list.
void freeExtensions(STACK_OF(X509_EXTENSION) * exts) { sk_X509_EXTENSION_pop_free(exts, X509_EXTENSION_free); }
using ExtensionsPtr =
    std::unique_ptr<STACK_OF(X509_EXTENSION), cry::generate::Free<STACK_OF(X509_EXTENSION), freeExtensions>>;

/* The list holds the subject alternative name when there is a DNS name, else nothing. */
bool addAltName(STACK_OF(X509_EXTENSION) * exts, pbString *altName)
{
    PB_INT length = 0;
    char *ascii = pbStringConvertToCstr(altName, PB_TRUE, &length);
    CsrExtensionPtr ext(X509V3_EXT_conf_nid(nullptr, nullptr, NID_subject_alt_name, ascii));
    pbMemFree(ascii);
    // The push stores the pointer without copying it. Until it succeeds ext still owns the
    // extension; afterwards the list does, and without the release both would free it.
    if (!ext || !sk_X509_EXTENSION_push(exts, ext.get())) return false;
    ext.release();
    return true;
}

}  // namespace

extern "C" {

cryX509Csr *cryTryGenerateCsr(cryPkeyPrivate *privateKey, pbString *dnsName, pbString *commonName)
{
    PB_ASSERT(privateKey);
    if (cry::generate::failing()) return nullptr;
    EVP_PKEY *pkey = cry___PkeyPrivatePeekOpensslEvpPkey(privateKey);

    pb::Ref<pbString> altName;
    if (dnsName) {
        altName = cry::generate::subjectAltNameText(dnsName);
        if (!altName) return nullptr;
    }
    ReqPtr req(X509_REQ_new());
    if (!req || !X509_REQ_set_pubkey(req.get(), pkey)) return nullptr;
    if (!cry::generate::setCommonName(X509_REQ_get_subject_name(req.get()), dnsName, commonName)) return nullptr;
    ExtensionsPtr exts(sk_X509_EXTENSION_new_null());
    if (!exts || (altName && !addAltName(exts.get(), altName.get()))) return nullptr;
    // The extensions are encoded into the request, so the list stays owned here and is freed on
    // return.
    if (!X509_REQ_add_extensions(req.get(), exts.get())) return nullptr;
    if (!X509_REQ_sign(req.get(), pkey, EVP_sha256())) return nullptr;
    // The request now belongs to the wrapper call, whatever it returns.
    return cry___X509CsrTryCreateFromOpensslX509ReqUse(req.release());
}

}  // extern "C"
