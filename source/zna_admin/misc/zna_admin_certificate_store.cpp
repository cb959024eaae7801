/* The certificate store operations of this platform: Linux keeps no such stores, so each one
   reports failure and changes nothing. A test may watch the calls. */
#include <atomic>

#include "pb/sys/pb_abort.h"
#include "zna_admin/misc/zna_admin_certificate_store_private.h"

namespace {

// Checks the arguments of each certificate store operation, reports the call to an observer if one
// is set, and then returns failure. The observer pointer is the only state here; it is atomic, so
// it can be set while other threads make calls. It returns nothing that is used, so it cannot
// change a result.
std::atomic<znaAdmin___CertificateStoreObserver> storeObserver{nullptr};

// The range checks come first and run with or without an observer, so a value outside the
// enumerations stops the program either way.
void observe(const char *operation, PB_INT user, PB_INT location, pbObj *argument, pbString *password = nullptr)
{
    PB_ASSERT(ZNA_ADMIN_CERTIFICATE_STORE_USER_OK( user ));
    PB_ASSERT(ZNA_ADMIN_CERTIFICATE_STORE_LOCATION_OK( location ));
    // Loaded once into a local, so another thread clearing the observer between the test and the
    // call cannot lead to a call through null.
    if (znaAdmin___CertificateStoreObserver observer = storeObserver.load())
        observer(operation, user, location, argument, password);
}

}  // namespace

extern "C" {

PB_BOOL znaAdminCertificateStoreAdd(znaAdminCertificateStoreUser user, znaAdminCertificateStoreLocation location,
                                    cryX509Certificate *certificate)
{
    PB_ASSERT(certificate);
    observe("Add", user, location, cryX509CertificateObj(certificate));
    return PB_FALSE;
}

PB_BOOL znaAdminCertificateStoreAddPkcs12(znaAdminCertificateStoreUser user, znaAdminCertificateStoreLocation location,
                                          pbBuffer *pkcs12, pbString *password)
{
    PB_ASSERT(pkcs12);
    observe("AddPkcs12", user, location, pbBufferObj(pkcs12), password);
    return PB_FALSE;
}

PB_BOOL znaAdminCertificateStoreDelete(znaAdminCertificateStoreUser user, znaAdminCertificateStoreLocation location,
                                       pbBuffer *hash)
{
    PB_ASSERT(hash);
    observe("Delete", user, location, pbBufferObj(hash));
    return PB_FALSE;
}

pbVector *znaAdminCertificateStoreTryEnum(znaAdminCertificateStoreUser user, znaAdminCertificateStoreLocation location,
                                          pbString *subject)
{
    // The subject is optional, so it is converted only when given and the observer sees null
    // otherwise.
    observe("TryEnum", user, location, subject ? pbStringObj(subject) : nullptr);
    return nullptr;
}

// Null ends the watching. A call that has already loaded the old observer may still run it after
// this returns.
void znaAdmin___CertificateStoreSetObserver(znaAdmin___CertificateStoreObserver observer) { storeObserver.store(observer); }

}  // extern "C"
