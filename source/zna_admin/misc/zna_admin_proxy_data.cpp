/* The proxy value types. Neither has a compare or text of its own: equality is identity. A host
   that could not stand plainly in the fragment's line never restores. */
#include <string>

#include "pb/base/pb_buffer.h"
#include "pb/base/pb_store_address.h"
#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_abort.h"
#include "rfc/base/rfc_base.h"
#include "rfc/base/rfc_base_encoding.h"
#include "zna_admin/base/zna_admin_system_private.h"
#include "zna_admin/misc/zna_admin_repository_proxy_private.h"

// Holds the proxy settings as two reference-counted value types: a proxy with host, port and
// optional credentials, and a pair of such proxies, one for HTTP and one for HTTPS. References in
// fields are replaced through put and handed out through get, so each holder owns its own. The
// setters take the address of the caller's pointer and go through pb::makePrivate before they
// write. Both types turn into a store and back; restoring checks host and port again and drops a
// proxy that fails.
struct znaAdminProxyData {
    pbObj obj;
    pbString *hostname;
    // From 1 to 65535; creation and the setter both assert it.
    PB_INT port;
    // Null means not set, for the password too; the two are independent of each other.
    pbString *username;
    pbString *password;
};

/* One proxy per scheme, indexed as kSchemes names them. */
struct ZNA_ADMIN_REPOSITORY_PROXY_DATA {
    pbObj obj;
    // A null entry means no proxy for that scheme.
    znaAdminProxyData *proxies[2];
};

namespace {

// The values index both kSchemes and the proxies array, so the order here and there must stay the
// same.
enum Scheme { kHttp, kHttps };
/* The schemes' keys in the stored form. */
constexpr const char *kSchemes[] = {"http", "https"};

// Port 0 and 65536 are refused, 1 and 65535 pass.
bool portOk(PB_INT port) { return port >= 1 && port <= 65535; }

// Replaces the reference a slot owns; a null object clears it. The slot must hold null or an owned
// reference beforehand, since that one is released.
template <class T>
void put(T **slot, T *object)
{
    // The old reference is let go only at the end of the function, after the new one was taken, so
    // putting the object a slot already holds cannot destroy it in between.
    pb::Ref<T> old = pb::adopt(*slot);
    *slot = object ? pb::retain(object).release() : nullptr;
}

// Gives the caller a reference of its own to release, or null when the field is not set.
template <class T>
T *get(T *object)
{
    return object ? pb::retain(object).release() : nullptr;
}

void freeProxy(pbObj *obj)
{
    auto *proxy = znaAdminProxyDataFrom(obj);
    // The port holds no reference, so only the three strings are released.
    for (pbString **field : {&proxy->hostname, &proxy->username, &proxy->password}) put<pbString>(field, nullptr);
}

void freeValue(pbObj *obj)
{
    for (znaAdminProxyData *&proxy : znaAdminRepositoryProxyDataFrom(obj)->proxies)
        put<znaAdminProxyData>(&proxy, nullptr);
}

// May exchange *proxy for a copy made by znaAdminProxyDataCreateFrom, so the write must go to the
// returned object and not to a pointer read earlier.
znaAdminProxyData *privateProxy(znaAdminProxyData **proxy)
{
    PB_ASSERT(proxy);
    PB_ASSERT(*proxy);
    return pb::makePrivate(proxy, znaAdminProxyDataCreateFrom);
}

ZNA_ADMIN_REPOSITORY_PROXY_DATA *privateValue(ZNA_ADMIN_REPOSITORY_PROXY_DATA **value)
{
    PB_ASSERT(value);
    PB_ASSERT(*value);
    return pb::makePrivate(value, znaAdminRepositoryProxyDataCreateFrom);
}

znaAdminProxyData *proxyOf(ZNA_ADMIN_REPOSITORY_PROXY_DATA *value, Scheme scheme)
{
    PB_ASSERT(value);
    return get(value->proxies[scheme]);
}

PB_BOOL hasProxy(ZNA_ADMIN_REPOSITORY_PROXY_DATA *value, Scheme scheme)
{
    PB_ASSERT(value);
    return PB_BOOL_FROM(value->proxies[scheme]);
}

// Takes its own reference to the proxy, the caller keeps theirs. Null is refused here; clearing a
// scheme is delProxy's task.
void setProxy(ZNA_ADMIN_REPOSITORY_PROXY_DATA **value, Scheme scheme, znaAdminProxyData *proxy)
{
    PB_ASSERT(proxy);
    put(&privateValue(value)->proxies[scheme], proxy);
}

void delProxy(ZNA_ADMIN_REPOSITORY_PROXY_DATA **value, Scheme scheme)
{
    put<znaAdminProxyData>(&privateValue(value)->proxies[scheme], nullptr);
}

}  // namespace

PB_TYPE_DEFINE(zna_admin, ZNA_ADMIN_PROXY_DATA, znaAdminProxyData, znaAdminProxyData, freeProxy, nullptr, nullptr);
PB_TYPE_DEFINE(zna_admin, ZNA_ADMIN_REPOSITORY_PROXY_DATA, znaAdminRepositoryProxyData, ZNA_ADMIN_REPOSITORY_PROXY_DATA,
               freeValue, nullptr, nullptr);

extern "C" {

znaAdminProxyData *znaAdminProxyDataCreate(pbString *hostname, PB_INT port)
{
    // Only an empty host is refused here; the host's form is checked in
    // znaAdminProxyDataTryRestore.
    PB_ASSERT(hostname && pbStringLength(hostname) > 0);
    PB_ASSERT(portOk(port));
    auto *proxy = znaAdminProxyDataCreateObj();
    put(&proxy->hostname, hostname);
    proxy->port = port;
    return proxy;
}

// The strings are shared with the source, not duplicated: each field of the copy takes one more
// reference.
znaAdminProxyData *znaAdminProxyDataCreateFrom(znaAdminProxyData *source)
{
    PB_ASSERT(source);
    auto *proxy = znaAdminProxyDataCreateObj();
    put(&proxy->hostname, source->hostname);
    proxy->port = source->port;
    put(&proxy->username, source->username);
    put(&proxy->password, source->password);
    return proxy;
}

pbStore *znaAdminProxyDataStore(znaAdminProxyData *proxy, PB_BOOL includePassword)
{
    PB_ASSERT(proxy);
    auto store = pb::adopt(pbStoreCreate());
    pbStoreSetValueCstr(store.ptr(), "hostname", -1, proxy->hostname);
    pbStoreSetValueIntCstr(store.ptr(), "port", -1, proxy->port);
    // Keys for unset fields are left out, so a restored proxy again reports them as not set.
    if (proxy->username) pbStoreSetValueCstr(store.ptr(), "username", -1, proxy->username);
    // The password is stored as the Base64 of its UTF-8 bytes: "abc" becomes "YWJj". Without
    // includePassword the store does not show that one exists.
    if (includePassword && proxy->password) {
        const std::string bytes = zna::admin::utf8Bytes(proxy->password);
        auto buffer = pb::adopt(pbBufferCreateFromBytesCopy(bytes.data(), (PB_INT)bytes.size()));
        auto encoded = pb::adopt(rfcBaseEncodeToString(buffer.get(), RFC_BASE_ENCODING_BASE64));
        pbStoreSetValueCstr(store.ptr(), "passwordBase64", -1, encoded.get());
    }
    return store.release();
}

// Null when the host is missing or refused, or the port is missing or out of range. Credentials
// are optional and never make it fail.
znaAdminProxyData *znaAdminProxyDataTryRestore(pbStore *store)
{
    PB_ASSERT(store);
    auto hostname = pb::adopt(pbStoreValueCstr(store, "hostname", -1));
    // The form serves only as a yes or no and is released at once; the proxy keeps the host as the
    // store spelled it.
    if (!hostname || !pb::adopt(znaAdmin___RepositoryProxyHostForm(hostname.get()))) return nullptr;
    PB_INT port = 0;
    if (!pbStoreValueIntCstr(store, &port, "port", -1) || !portOk(port)) return nullptr;
    auto proxy = pb::adopt(znaAdminProxyDataCreate(hostname.get(), port));
    if (auto username = pb::adopt(pbStoreValueCstr(store, "username", -1)))
        znaAdminProxyDataSetUsername(proxy.ptr(), username.get());
    // The encoded key wins over the plain "password" key. When it is present but does not decode,
    // the proxy has no password, and the plain key is not consulted.
    if (auto encoded = pb::adopt(pbStoreValueCstr(store, "passwordBase64", -1))) {
        if (auto bytes = pb::adopt(rfcBaseTryDecodeString(encoded.get(), RFC_BASE_ENCODING_BASE64))) {
            auto password = pb::adopt(pbStringCreateFromUtf8((const char *)pbBufferBacking(bytes.get()),
                                                             pbBufferLength(bytes.get())));
            znaAdminProxyDataSetPassword(proxy.ptr(), password.get());
        }
    } else if (auto password = pb::adopt(pbStoreValueCstr(store, "password", -1))) {
        znaAdminProxyDataSetPassword(proxy.ptr(), password.get());
    }
    return proxy.release();
}

pbString *znaAdminProxyDataHostname(znaAdminProxyData *proxy)
{
    PB_ASSERT(proxy);
    return get(proxy->hostname);
}
void znaAdminProxyDataSetHostname(znaAdminProxyData **proxy, pbString *hostname)
{
    // A proxy always has a host, which is why there is a setter but no function to delete it.
    PB_ASSERT(hostname && pbStringLength(hostname) > 0);
    put(&privateProxy(proxy)->hostname, hostname);
}
PB_INT znaAdminProxyDataPort(znaAdminProxyData *proxy)
{
    PB_ASSERT(proxy);
    return proxy->port;
}
void znaAdminProxyDataSetPort(znaAdminProxyData **proxy, PB_INT port)
{
    PB_ASSERT(portOk(port));
    privateProxy(proxy)->port = port;
}
pbString *znaAdminProxyDataUsername(znaAdminProxyData *proxy)
{
    PB_ASSERT(proxy);
    return get(proxy->username);
}
PB_BOOL znaAdminProxyDataHasUsername(znaAdminProxyData *proxy)
{
    PB_ASSERT(proxy);
    return PB_BOOL_FROM(proxy->username);
}
void znaAdminProxyDataSetUsername(znaAdminProxyData **proxy, pbString *username)
{
    PB_ASSERT(username);
    put(&privateProxy(proxy)->username, username);
}
void znaAdminProxyDataDelUsername(znaAdminProxyData **proxy) { put<pbString>(&privateProxy(proxy)->username, nullptr); }
pbString *znaAdminProxyDataPassword(znaAdminProxyData *proxy)
{
    PB_ASSERT(proxy);
    return get(proxy->password);
}
PB_BOOL znaAdminProxyDataHasPassword(znaAdminProxyData *proxy)
{
    PB_ASSERT(proxy);
    return PB_BOOL_FROM(proxy->password);
}
void znaAdminProxyDataSetPassword(znaAdminProxyData **proxy, pbString *password)
{
    PB_ASSERT(password);
    put(&privateProxy(proxy)->password, password);
}
void znaAdminProxyDataDelPassword(znaAdminProxyData **proxy) { put<pbString>(&privateProxy(proxy)->password, nullptr); }

ZNA_ADMIN_REPOSITORY_PROXY_DATA *znaAdminRepositoryProxyDataCreate(void) { return znaAdminRepositoryProxyDataCreateObj(); }

ZNA_ADMIN_REPOSITORY_PROXY_DATA *znaAdminRepositoryProxyDataCreateFrom(ZNA_ADMIN_REPOSITORY_PROXY_DATA *source)
{
    PB_ASSERT(source);
    auto *value = znaAdminRepositoryProxyDataCreateObj();
    // The copy shares the proxy objects themselves, with one more reference to each that is set.
    for (int scheme : {kHttp, kHttps}) put(&value->proxies[scheme], source->proxies[scheme]);
    return value;
}

pbStore *znaAdminRepositoryProxyDataStore(ZNA_ADMIN_REPOSITORY_PROXY_DATA *value, PB_BOOL includePasswords)
{
    PB_ASSERT(value);
    auto store = pb::adopt(pbStoreCreate());
    for (int scheme : {kHttp, kHttps})
        if (znaAdminProxyData *proxy = value->proxies[scheme])
            pbStoreSetStoreCstr(store.ptr(), kSchemes[scheme], -1,
                                pb::adopt(znaAdminProxyDataStore(proxy, includePasswords)).get());
    return store.release();
}

// Never null: a scheme whose entry is missing or refused is simply left without a proxy, and the
// other one is still restored.
ZNA_ADMIN_REPOSITORY_PROXY_DATA *znaAdminRepositoryProxyDataRestore(pbStore *store)
{
    PB_ASSERT(store);
    auto *value = znaAdminRepositoryProxyDataCreateObj();
    // The new object's slots are empty and znaAdminProxyDataTryRestore hands over an owned
    // reference, so it is assigned directly; put would take a second one that nobody releases.
    for (int scheme : {kHttp, kHttps})
        if (auto sub = pb::adopt(pbStoreStoreCstr(store, kSchemes[scheme], -1)))
            value->proxies[scheme] = znaAdminProxyDataTryRestore(sub.get());
    return value;
}

znaAdminProxyData *znaAdminRepositoryProxyDataHttp(ZNA_ADMIN_REPOSITORY_PROXY_DATA *value)
{
    return proxyOf(value, kHttp);
}
PB_BOOL znaAdminRepositoryProxyDataHasHttp(ZNA_ADMIN_REPOSITORY_PROXY_DATA *value) { return hasProxy(value, kHttp); }
void znaAdminRepositoryProxyDataSetHttp(ZNA_ADMIN_REPOSITORY_PROXY_DATA **value, znaAdminProxyData *proxy)
{
    setProxy(value, kHttp, proxy);
}
void znaAdminRepositoryProxyDataDelHttp(ZNA_ADMIN_REPOSITORY_PROXY_DATA **value) { delProxy(value, kHttp); }
// The HTTPS slot is separate from the HTTP one: null here does not fall back to the other proxy.
znaAdminProxyData *znaAdminRepositoryProxyDataHttps(ZNA_ADMIN_REPOSITORY_PROXY_DATA *value)
{
    return proxyOf(value, kHttps);
}
PB_BOOL znaAdminRepositoryProxyDataHasHttps(ZNA_ADMIN_REPOSITORY_PROXY_DATA *value) { return hasProxy(value, kHttps); }
void znaAdminRepositoryProxyDataSetHttps(ZNA_ADMIN_REPOSITORY_PROXY_DATA **value, znaAdminProxyData *proxy)
{
    setProxy(value, kHttps, proxy);
}
void znaAdminRepositoryProxyDataDelHttps(ZNA_ADMIN_REPOSITORY_PROXY_DATA **value) { delProxy(value, kHttps); }

}  // extern "C"
