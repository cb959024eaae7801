/* The IPC access value, its store form and the access file. */
#include "ipc/access/ipc_access.h"
#include "ipc/access/ipc_access_internal.h"

#include "in/dns/in_dns_idna.h"
#include "in/tcp/in_tcp_address.h"
#include "ipc/transport/ipc_transport.h"
#include "pb/base/pb_store_address.h"
#include "pb/base/pb_store_decode.h"
#include "pb/base/pb_store_decode_result.h"
#include "pb/base/pb_store_encode.h"
#include "pb/base/pb_store_header.h"
#include "pb/io/pb_location.h"
#include "pb/io/pb_path_file.h"
#include "pb/runtime/pb_ref.h"
#include "pb/runtime/pb_runtime.h"
#include "pb/runtime/pb_runtime_flags.h"
#include "pb/runtime/pb_runtime_internal.h"
#include "pb/runtime/pb_runtime_paths.h"
#include "pb/runtime/pb_runtime_validate.h"
#include "pb/sys/pb_abort.h"

// Holds the settings for an IPC connection, each of them optional, and moves them between memory,
// a store and a file. Transport and port use -1 for unset, the object fields use null, and the Has
// functions test for that. Setters and Del functions take the address of the caller's pointer and
// go through editAccess, so the object behind that pointer may change. Loading reads the file,
// decodes it, checks the header and restores the fields; saving builds the store, encodes it and
// replaces the file. The functions without a path argument work out the path and then use the same
// two file functions.
struct ipcAccess {
    pbObj obj;
    pbString *comment;
    PB_INT transport;
    pbString *host;
    inAddress *address;
    PB_INT port;
    cryX509Certificate *serverCertificate;
    cryX509Certificate *clientCertificate;
    cryPkeyPrivate *clientPrivateKey;
};

namespace {

/* It holds the client's private key. */
constexpr PB_INT kFileMode = 0600;

// Each object field is a reference of its own, taken by a setter, a copy or a restore, and is
// given up here; transport and port are plain numbers.
void accessFree(pbObj *obj)
{
    ipcAccess *acc = ipcAccessFrom(obj);
    pb::replace(&acc->comment, nullptr);
    pb::replace(&acc->host, nullptr);
    pb::replace(&acc->address, nullptr);
    pb::replace(&acc->serverCertificate, nullptr);
    pb::replace(&acc->clientCertificate, nullptr);
    pb::replace(&acc->clientPrivateKey, nullptr);
}

// Gives the setters an object they may write to. It may put a copy made by ipcAccessCreateFrom
// into *acc, so a caller must go on with *acc afterwards and not with a pointer value saved
// earlier.
ipcAccess *editAccess(ipcAccess **acc)
{
    PB_ASSERT(acc);
    PB_ASSERT(*acc);
    return pb::makePrivate(acc, ipcAccessCreateFrom);
}

// Lets an unset field pass through as null instead of reaching the type's retain function. The
// copy and the getters rely on it, and each non-null result is a reference that its receiver has
// to release.
template <class T>
T *retained(T *object, T *(*retain)(T *))
{
    return object ? retain(object) : nullptr;
}

}  // namespace

PB_TYPE_DEFINE(ipc, IPC_ACCESS, ipcAccess, ipcAccess, accessFree, nullptr, nullptr);

namespace {

// An unset certificate writes no key at all, which restoreCertificate reads back as null.
void storeCertificate(pbStore **store, const char *key, cryX509Certificate *certificate)
{
    if (certificate) pbStoreSetStoreCstr(store, key, -1, pb::adopt(cryX509CertificateStore(certificate)).get());
}

// Gives null both when the key is missing and when the sub-store holds no usable certificate, so a
// bad certificate comes back as unset and does not fail the whole restore.
pb::Ref<cryX509Certificate> restoreCertificate(pbStore *store, const char *key)
{
    auto sub = pb::adopt(pbStoreStoreCstr(store, key, -1));
    return pb::adopt(sub ? cryX509CertificateTryRestore(sub.get()) : nullptr);
}

pb::Ref<cryPkeyPrivate> restoreKey(pbStore *store)
{
    // Null can mean that the name is absent or that it holds a plain value instead of a sub-store.
    // The test below tells the two apart, so a malformed newer entry does not bring the older one
    // back.
    auto sub = pb::adopt(pbStoreStoreCstr(store, "clientPrivateKey", -1));
    // The older key is read only when the newer one is missing altogether.
    if (!sub && !pbStoreHasValueCstr(store, "clientPrivateKey", -1))
        sub = pb::adopt(pbStoreStoreCstr(store, "clientRsaPrivateKey", -1));
    return pb::adopt(sub ? cryPkeyPrivateTryRestore(sub.get()) : nullptr);
}

// Appends the fixed file name to the data directory. The result is empty when there are no runtime
// paths or no data path, and the callers pass that on as null.
pb::Ref<pbPath> filePathIn(pb___RuntimePaths *paths)
{
    auto path = pb::adopt(paths ? pbRuntimePathsPath(paths, PB_RUNTIME_PATH_DATA) : nullptr);
    if (!path) return {};
    pbPathAppendComponentFilenameCstr(path.ptr(), "ipc.qjaccess", -1);
    return path;
}

}  // namespace

extern "C" {

// The value -1 fails both the transport and the port check, so a new access reports each of them
// as unset.
ipcAccess *ipcAccessCreate(void)
{
    ipcAccess *acc = ipcAccessCreateObj();
    acc->transport = -1;
    acc->port = -1;
    return acc;
}

// Makes a new object that shares the strings, address, certificates and key with the source, each
// through a further reference. A field added to the struct must be copied here too, or it is lost
// when editAccess makes its copy.
ipcAccess *ipcAccessCreateFrom(ipcAccess *source)
{
    PB_ASSERT(source);
    ipcAccess *acc = ipcAccessCreateObj();
    acc->comment = retained(source->comment, pbStringRetain);
    acc->transport = source->transport;
    acc->host = retained(source->host, pbStringRetain);
    acc->address = retained(source->address, inAddressRetain);
    acc->port = source->port;
    acc->serverCertificate = retained(source->serverCertificate, cryX509CertificateRetain);
    acc->clientCertificate = retained(source->clientCertificate, cryX509CertificateRetain);
    acc->clientPrivateKey = retained(source->clientPrivateKey, cryPkeyPrivateRetain);
    return acc;
}

// Writes only what is set, so an empty access gives an empty store. The key names must match those
// in ipcAccessRestore. The result contains the client's private key if there is one, so it needs
// the same care as the key.
pbStore *ipcAccessStore(ipcAccess *acc)
{
    PB_ASSERT(acc);
    auto store = pb::adopt(pbStoreCreate());
    if (acc->comment) pbStoreSetValueCstr(store.ptr(), "comment", -1, acc->comment);
    if (IPC_TRANSPORT_OK(acc->transport))
        pbStoreSetValueCstr(store.ptr(), "transport", -1, pb::adopt(ipcTransportToString(acc->transport)).get());
    if (acc->host) pbStoreSetValueCstr(store.ptr(), "host", -1, acc->host);
    if (acc->address)
        pbStoreSetValueCstr(store.ptr(), "address", -1, pb::adopt(inAddressToString(acc->address)).get());
    // The port is stored as an integer, while transport and address go out as text. Port 8080 is
    // written as 8080; the unset -1 leaves the key out.
    if (IN_TCP_PORT_OK(acc->port)) pbStoreSetValueIntCstr(store.ptr(), "port", -1, acc->port);
    storeCertificate(store.ptr(), "serverCertificate", acc->serverCertificate);
    storeCertificate(store.ptr(), "clientCertificate", acc->clientCertificate);
    if (acc->clientPrivateKey)
        pbStoreSetStoreCstr(store.ptr(), "clientPrivateKey", -1, pb::adopt(cryPkeyPrivateStore(acc->clientPrivateKey)).get());
    return store.release();
}

// Does not fail on bad content: a field that is missing or does not pass its check stays unset and
// the others are still taken. A store with an unknown transport, port 70000 and a good host yields
// an access with only the host set.
ipcAccess *ipcAccessRestore(pbStore *store)
{
    PB_ASSERT(store);
    auto acc = pb::adopt(ipcAccessCreate());
    // release() moves the reference from the local owner into the field, so no further retain is
    // needed.
    if (auto comment = pb::adopt(pbStoreValueCstr(store, "comment", -1))) acc->comment = comment.release();
    if (auto transport = pb::adopt(pbStoreValueCstr(store, "transport", -1))) {
        // The result is checked before it is stored, so an unknown name leaves the -1 from
        // ipcAccessCreate in place.
        const PB_INT value = ipcTransportFromString(transport.get());
        if (IPC_TRANSPORT_OK(value)) acc->transport = value;
    }
    // The setter asserts this same check on its argument; here a bad name is skipped, since stored
    // content must not stop the process.
    if (auto host = pb::adopt(pbStoreValueCstr(store, "host", -1)))
        if (inDnsIdnaDomainNameOk(host.get())) acc->host = host.release();
    if (auto text = pb::adopt(pbStoreValueCstr(store, "address", -1)))
        acc->address = inAddressTryCreateFromString(text.get());
    // Both conditions must hold: the entry reads as an integer and lies in the port range.
    // Otherwise the field keeps its -1.
    PB_INT port = -1;
    if (pbStoreValueIntCstr(store, &port, "port", -1) && IN_TCP_PORT_OK(port)) acc->port = port;
    acc->serverCertificate = restoreCertificate(store, "serverCertificate").release();
    acc->clientCertificate = restoreCertificate(store, "clientCertificate").release();
    acc->clientPrivateKey = restoreKey(store).release();
    return acc.release();
}

// Returns a reference that the caller must release, or null when unset; the other getters for
// object fields work the same way.
pbString *ipcAccessComment(ipcAccess *acc)
{
    PB_ASSERT(acc);
    return retained(acc->comment, pbStringRetain);
}

PB_BOOL ipcAccessHasComment(ipcAccess *acc)
{
    PB_ASSERT(acc);
    return acc->comment != nullptr;
}

void ipcAccessSetComment(ipcAccess **acc, pbString *comment)
{
    PB_ASSERT(comment);
    // The new string is retained before replace drops the old one, so passing the comment already
    // held is fine. The other object setters follow the same pattern.
    pb::replace(&editAccess(acc)->comment, pbStringRetain(comment));
}

// Deleting is an edit like setting, so *acc may point to another object afterwards; deleting an
// unset comment leaves it unset.
void ipcAccessDelComment(ipcAccess **acc) { pb::replace(&editAccess(acc)->comment, nullptr); }

PB_INT ipcAccessTransport(ipcAccess *acc)
{
    PB_ASSERT(acc);
    return acc->transport;
}

PB_BOOL ipcAccessHasTransport(ipcAccess *acc)
{
    PB_ASSERT(acc);
    return IPC_TRANSPORT_OK(acc->transport);
}

// The argument must be a valid transport. Since -1 fails the assertion, going back to unset needs
// ipcAccessDelTransport.
void ipcAccessSetTransport(ipcAccess **acc, PB_INT transport)
{
    PB_ASSERT(IPC_TRANSPORT_OK( transport ));
    editAccess(acc)->transport = transport;
}

void ipcAccessDelTransport(ipcAccess **acc) { editAccess(acc)->transport = -1; }

pbString *ipcAccessHost(ipcAccess *acc)
{
    PB_ASSERT(acc);
    return retained(acc->host, pbStringRetain);
}

PB_BOOL ipcAccessHasHost(ipcAccess *acc)
{
    PB_ASSERT(acc);
    return acc->host != nullptr;
}

// The caller must check the name beforehand, because one that fails the IDNA check trips the
// assertion instead of being reported.
void ipcAccessSetHost(ipcAccess **acc, pbString *idn)
{
    PB_ASSERT(idn);
    PB_ASSERT(inDnsIdnaDomainNameOk( idn ));
    pb::replace(&editAccess(acc)->host, pbStringRetain(idn));
}

void ipcAccessDelHost(ipcAccess **acc) { pb::replace(&editAccess(acc)->host, nullptr); }

inAddress *ipcAccessAddress(ipcAccess *acc)
{
    PB_ASSERT(acc);
    return retained(acc->address, inAddressRetain);
}

PB_BOOL ipcAccessHasAddress(ipcAccess *acc)
{
    PB_ASSERT(acc);
    return acc->address != nullptr;
}

// Host and address are independent: setting one does not clear the other, so an access can carry
// both.
void ipcAccessSetAddress(ipcAccess **acc, inAddress *address)
{
    PB_ASSERT(address);
    pb::replace(&editAccess(acc)->address, inAddressRetain(address));
}

void ipcAccessDelAddress(ipcAccess **acc) { pb::replace(&editAccess(acc)->address, nullptr); }

PB_INT ipcAccessPort(ipcAccess *acc)
{
    PB_ASSERT(acc);
    return acc->port;
}

PB_BOOL ipcAccessHasPort(ipcAccess *acc)
{
    PB_ASSERT(acc);
    return IN_TCP_PORT_OK(acc->port);
}

void ipcAccessSetPort(ipcAccess **acc, PB_INT port)
{
    PB_ASSERT(IN_TCP_PORT_OK( port ));
    editAccess(acc)->port = port;
}

void ipcAccessDelPort(ipcAccess **acc) { editAccess(acc)->port = -1; }

cryX509Certificate *ipcAccessServerCertificate(ipcAccess *acc)
{
    PB_ASSERT(acc);
    return retained(acc->serverCertificate, cryX509CertificateRetain);
}

PB_BOOL ipcAccessHasServerCertificate(ipcAccess *acc)
{
    PB_ASSERT(acc);
    return acc->serverCertificate != nullptr;
}

void ipcAccessSetServerCertificate(ipcAccess **acc, cryX509Certificate *certificate)
{
    PB_ASSERT(certificate);
    pb::replace(&editAccess(acc)->serverCertificate, cryX509CertificateRetain(certificate));
}

void ipcAccessDelServerCertificate(ipcAccess **acc) { pb::replace(&editAccess(acc)->serverCertificate, nullptr); }

cryX509Certificate *ipcAccessClientCertificate(ipcAccess *acc)
{
    PB_ASSERT(acc);
    return retained(acc->clientCertificate, cryX509CertificateRetain);
}

PB_BOOL ipcAccessHasClientCertificate(ipcAccess *acc)
{
    PB_ASSERT(acc);
    return acc->clientCertificate != nullptr;
}

// Certificate and private key are separate fields, and setting or deleting one leaves the other as
// it is. A caller who replaces the pair has to set both.
void ipcAccessSetClientCertificate(ipcAccess **acc, cryX509Certificate *certificate)
{
    PB_ASSERT(certificate);
    pb::replace(&editAccess(acc)->clientCertificate, cryX509CertificateRetain(certificate));
}

void ipcAccessDelClientCertificate(ipcAccess **acc) { pb::replace(&editAccess(acc)->clientCertificate, nullptr); }

cryPkeyPrivate *ipcAccessClientPrivateKey(ipcAccess *acc)
{
    PB_ASSERT(acc);
    return retained(acc->clientPrivateKey, cryPkeyPrivateRetain);
}

PB_BOOL ipcAccessHasClientPrivateKey(ipcAccess *acc)
{
    PB_ASSERT(acc);
    return acc->clientPrivateKey != nullptr;
}

void ipcAccessSetClientPrivateKey(ipcAccess **acc, cryPkeyPrivate *key)
{
    PB_ASSERT(key);
    pb::replace(&editAccess(acc)->clientPrivateKey, cryPkeyPrivateRetain(key));
}

// Drops only this object's reference; an access copied earlier still holds the key.
void ipcAccessDelClientPrivateKey(ipcAccess **acc) { pb::replace(&editAccess(acc)->clientPrivateKey, nullptr); }

// Null stands for each way to fail: no readable regular file within the size limit, content that
// does not decode, a header of another sort, or no store in the result. Single unfit fields do not
// fail the load, as ipcAccessRestore skips them.
ipcAccess *ipcAccessLoadFromFile(pbPath *path)
{
    PB_ASSERT(path);
    auto buffer = pb::adopt(pb___PathFileReadRegularBuffer(path, IPC___ACCESS_FILE_MAX_BYTES, nullptr));
    if (!buffer) return nullptr;
    auto location = pb::adopt(pbLocationCreateWithPath(path));
    auto result = pb::adopt(pbStoreDecode(buffer.get(), location.get()));
    if (!pbStoreDecodeResultIsSuccess(result.get())) return nullptr;
    auto header = pb::adopt(pbStoreDecodeResultHeader(result.get()));
    // A file without a header is accepted, but a header that is present must name the access sort,
    // which keeps out a store file written for another type.
    if (header && !pbStoreHeaderIsTypeSort(header.get(), ipcAccessSort())) return nullptr;
    auto store = pb::adopt(pbStoreDecodeResultStore(result.get()));
    return store ? ipcAccessRestore(store.get()) : nullptr;
}

// The store is encoded completely in memory first, so when encoding fails the existing file is
// left as it was.
PB_BOOL ipcAccessSaveToFile(ipcAccess *acc, pbPath *path)
{
    PB_ASSERT(acc);
    PB_ASSERT(path);
    auto store = pb::adopt(ipcAccessStore(acc));
    // The sort put in here is what ipcAccessLoadFromFile compares when the file is read back.
    auto header = pb::adopt(pbStoreHeaderCreateFromSort(ipcAccessSort(), PB_TRUE));
    pbStoreHeaderGenerateInfo(header.ptr());
    auto bytes = pb::adopt(pbStoreEncode(store.get(), header.get()));
    // The mode goes along with the write: 0600 lets the owner read and write and gives group and
    // others nothing.
    return bytes && pb___PathFileReplaceBufferWithMode(path, bytes.get(), kFileMode);
}

// Null covers both a missing data path and a file that could not be loaded; the caller cannot tell
// which it was.
ipcAccess *ipcAccessLoad(void)
{
    auto path = pb::adopt(ipc___AccessFilePath());
    return path ? ipcAccessLoadFromFile(path.get()) : nullptr;
}

PB_BOOL ipcAccessSave(ipcAccess *acc)
{
    PB_ASSERT(acc);
    auto path = pb::adopt(ipc___AccessFilePath());
    return path && ipcAccessSaveToFile(acc, path.get());
}

// Combines the running process's flags with the given product name to find that product's file.
// The name must pass validation beforehand, as a bad one trips the assertion.
ipcAccess *ipcAccessLoadForProduct(pbString *productName)
{
    PB_ASSERT(productName);
    PB_ASSERT(pbRuntimeValidateProductName( productName ));
    auto path = pb::adopt(ipc___AccessFilePathForProduct(pbRuntimeFlags(), productName));
    return path ? ipcAccessLoadFromFile(path.get()) : nullptr;
}

// The temporary reference to the paths lives until the end of the whole expression, so they stay
// valid while filePathIn reads them. release() then hands the path to the caller, who must release
// it.
pbPath *ipc___AccessFilePath(void) { return filePathIn(pb::adopt(pbRuntimePaths()).get()).release(); }

// The flags are a parameter, so a path can also be worked out for flags other than those of the
// running process.
pbPath *ipc___AccessFilePathForProduct(PB_INT runtimeFlags, pbString *productName)
{
    PB_ASSERT(productName);
    PB_ASSERT(pbRuntimeValidateProductName( productName ));
    return filePathIn(pb::adopt(pb___RuntimePathsForProduct(runtimeFlags, productName)).get()).release();
}

}  // extern "C"
