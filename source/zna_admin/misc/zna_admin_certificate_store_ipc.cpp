/* The IPC functions of the certificate stores. Each request is checked in full, in a fixed
   order, before a platform operation sees it; the first failure answers failure without a
   payload. A private key in a request is only ever held, never written anywhere. */
#include "cry/pkcs12/cry_pkcs12.h"
#include "cry/pkey/cry_pkey_private_key.h"
#include "cry/x509/cry_x509_certificate.h"
#include "cry/x509/cry_x509_certificates.h"
#include "ipc/server/ipc_function_rows_internal.h"
#include "pb/base/pb_buffer.h"
#include "pb/base/pb_store.h"
#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_abort.h"
#include "rfc/base/rfc_base.h"
#include "rfc/base/rfc_base_encoding.h"
#include "zna_admin/misc/zna_admin_certificate_store_private.h"
#include "zna_admin/zna_admin_private.h"

namespace {

// Serves the add, delete and list requests for certificate stores. Each IPC row enters the same
// handler template with its own function number, and the handler passes the request store to one
// serving function. That function first resolves the user and location, then hands over to the
// routine for the operation, which rebuilds certificates, keys or hashes from the request and
// calls the platform operation. Only a listing fills the answer store; the other outcomes are sent
// as a bare success or failure.
ipc___FunctionRows *certificateStoreIpcFunctions = nullptr;

struct Target {
    znaAdminCertificateStoreUser user;
    znaAdminCertificateStoreLocation location;
};

/* "user" and "location" present and naming a store. */
bool targetOf(pbStore *store, Target *target)
{
    // The target may be half filled when this returns false, so it is to be used only after true.
    auto user = pb::adopt(pbStoreValueCstr(store, "user", -1));
    if (!user) return false;
    target->user = znaAdminCertificateStoreUserFromString(user.get());
    // Text that names no user comes back as -1, which this range check refuses; the location below
    // is handled the same way.
    if (!ZNA_ADMIN_CERTIFICATE_STORE_USER_OK(target->user)) return false;
    auto location = pb::adopt(pbStoreValueCstr(store, "location", -1));
    if (!location) return false;
    target->location = znaAdminCertificateStoreLocationFromString(location.get());
    return ZNA_ADMIN_CERTIFICATE_STORE_LOCATION_OK(target->location);
}

// An absent chain and one that is not restored both give an empty reference, which the caller
// passes on as null.
pb::Ref<cryX509Certificates> chainOf(pbStore *store)
{
    auto chain = pb::adopt(pbStoreStoreCstr(store, "chain", -1));
    return chain ? pb::adopt(cryX509CertificatesRestore(chain.get())) : pb::Ref<cryX509Certificates>();
}

// A certificate alone is added as it is; one with a private key is first packed into a PKCS#12
// container together with the key and the chain.
bool addRequest(pbStore *store, const Target &t)
{
    auto certificateStore = pb::adopt(pbStoreStoreCstr(store, "certificate", -1));
    auto certificate = certificateStore ? pb::adopt(cryX509CertificateTryRestore(certificateStore.get()))
                                        : pb::Ref<cryX509Certificate>();
    if (!certificate) return false;
    auto keyStore = pb::adopt(pbStoreStoreCstr(store, "privateKey", -1));
    auto chain = chainOf(store);
    // Without a key the chain plays no part in the request.
    if (!keyStore) return znaAdminCertificateStoreAdd(t.user, t.location, certificate.get());
    auto key = pb::adopt(cryPkeyPrivateTryRestore(keyStore.get()));
    // A key that is present but cannot be restored fails the request instead of falling back to
    // adding the certificate alone.
    if (!key) return false;
    auto pkcs12 = pb::adopt(cryPkcs12TryCreate(certificate.get(), key.get(), chain.get()));
    // Encoded without a password, so null is passed as the password below as well; the two must
    // agree.
    auto der = pkcs12 ? pb::adopt(cryPkcs12TryEncode(pkcs12.get(), nullptr)) : pb::Ref<pbBuffer>();
    return der && znaAdminCertificateStoreAddPkcs12(t.user, t.location, der.get(), nullptr);
}

bool deleteRequest(pbStore *store, const Target &t)
{
    auto text = pb::adopt(pbStoreValueCstr(store, "hash", -1));
    // The hash arrives as hexadecimal text: "0AFF" becomes the two bytes 0x0A and 0xFF. Missing or
    // undecodable text ends in failure before the store is called.
    auto hash = text ? pb::adopt(rfcBaseTryDecodeString(text.get(), RFC_BASE_ENCODING_BASE16)) : pb::Ref<pbBuffer>();
    return hash && znaAdminCertificateStoreDelete(t.user, t.location, hash.get());
}

bool enumRequest(pbStore *store, const Target &t, pbStore **answer)
{
    auto subject = pb::adopt(pbStoreValueCstr(store, "subject", -1));
    // A request without a subject passes null, which asks for all certificates.
    auto found = pb::adopt(znaAdminCertificateStoreTryEnum(t.user, t.location, subject.get()));
    // Null means the listing failed. An empty vector is not null and would still be answered with
    // a store.
    if (!found) return false;
    auto certificates = pb::adopt(cryX509CertificatesCreate());
    cryX509CertificatesSetCertificatesVector(certificates.ptr(), found.get());
    auto out = pb::adopt(pbStoreCreate());
    pbStoreSetStoreCstr(out.ptr(), "certificates", -1, pb::adopt(cryX509CertificatesStore(certificates.get())).get());
    *answer = out.release();
    return true;
}

/* Only a listing that found certificates has an answer store, and it succeeded. */
template <PB_INT kFunction>
void certificateStoreInvoke(pbObj *, ipcServerRequest *req, const ipc___FunctionPayload *values)
{
    PB_ASSERT(req);
    pb::Ref<pbStore> answer;
    // The function number is a template argument because the handler's signature has no room for
    // it; each row names its own instance.
    const PB_BOOL success = znaAdmin___CertificateStoreServe(kFunction, values->store, answer.ptr());
    if (answer)
        ipc___FunctionRespondStore(req, answer.get());
    else
        ipcServerRequestRespond(req, success, nullptr);
}

constexpr ipc___FunctionRow kCertificateStoreRows[] = {
    {"znaAdminCertificateStoreAdd", IPC___FUNCTION_PAYLOAD_STORE,
     certificateStoreInvoke<ZNA_ADMIN___CERTIFICATE_STORE_FUNCTION_ADD>},
    {"znaAdminCertificateStoreDelete", IPC___FUNCTION_PAYLOAD_STORE,
     certificateStoreInvoke<ZNA_ADMIN___CERTIFICATE_STORE_FUNCTION_DELETE>},
    {"znaAdminCertificateStoreEnum", IPC___FUNCTION_PAYLOAD_STORE,
     certificateStoreInvoke<ZNA_ADMIN___CERTIFICATE_STORE_FUNCTION_ENUM>},
};

}  // namespace

extern "C" {

PB_BOOL znaAdmin___CertificateStoreServe(PB_INT function, pbStore *request, pbStore **answer)
{
    PB_ASSERT(function >= ZNA_ADMIN___CERTIFICATE_STORE_FUNCTION_ADD && function <= ZNA_ADMIN___CERTIFICATE_STORE_FUNCTION_ENUM);
    PB_ASSERT(request);
    PB_ASSERT(answer);
    *answer = nullptr;
    Target target;
    // The target is resolved before anything else in the request, so a bad user or location fails
    // every function before a certificate or key is restored. The answer is already null by then,
    // which the handler relies on to send a plain failure.
    if (!targetOf(request, &target)) return PB_FALSE;
    switch (function) {
    case ZNA_ADMIN___CERTIFICATE_STORE_FUNCTION_ADD: return PB_BOOL_FROM(addRequest(request, target));
    case ZNA_ADMIN___CERTIFICATE_STORE_FUNCTION_DELETE: return PB_BOOL_FROM(deleteRequest(request, target));
    // The assertion above limits the function to three values, so only the listing is left for
    // this case.
    default: return PB_BOOL_FROM(enumRequest(request, target, answer));
    }
}

void znaAdmin___CertificateStoreIpcStartup(void)
{
    certificateStoreIpcFunctions = ipc::functionRowsCreate(kCertificateStoreRows);
}

// Drops the rows and leaves the pointer null, ready for another start-up.
void znaAdmin___CertificateStoreIpcShutdown(void) { pb::replace(&certificateStoreIpcFunctions, nullptr); }

}  // extern "C"
