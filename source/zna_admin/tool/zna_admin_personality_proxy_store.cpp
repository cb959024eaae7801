/* The tool's "proxy" sub-command (shows the package manager's proxies and merges new values into
   them) and "store", a switch of its own over the certificate store functions. Passwords are
   never shown: the console and whatever records it only learn whether one is set. */
#include "cry/base/cry_pem.h"
#include "cry/hash/cry_hash_algorithm.h"
#include "cry/x509/cry_x509_certificate.h"
#include "cry/x509/cry_x509_info.h"
#include "pb/base/pb_tool_switch.h"
#include "pb/io/pb_path.h"
#include "pb/io/pb_path_file.h"
#include "rfc/base/rfc_base.h"
#include "rfc/base/rfc_base_encoding.h"
#include "zna_admin/misc/zna_admin_certificate_store.h"
#include "zna_admin/misc/zna_admin_repository_proxy.h"
#include "zna_admin/tool/zna_admin_personality_private.h"
#include "zna_admin/tool/zna_admin_personality_tool_private.h"

namespace zna_admin_proxy_store {

using zna_admin_tool::Messages;
using zna_admin_tool::Options;

bool nonEmpty(pbString *text) { return text && pbStringLength(text) > 0; }

/* "***" when a password is set, null (printed "null") when none. */
pbString *maskedPassword(znaAdminProxyData *proxy)
{
    return znaAdminProxyDataHasPassword(proxy) ? pbStringCreateFromCstr("***", -1) : nullptr;
}

void show(Messages &messages, const char *format, znaAdminProxyData *proxy)
{
    if (proxy)
        messages.normal(format, znaAdminProxyDataHostname(proxy), znaAdminProxyDataPort(proxy),
                        znaAdminProxyDataUsername(proxy), maskedPassword(proxy));
}

/* One endpoint's options; port 0 when none was given. */
struct Endpoint {
    pbString *hostname, *username, *password;
    PB_INT port;
};

/* Merges the options into the endpoint (created when absent and both host and port are given);
   true when that changed anything. Without a user name a password is ignored, or removes the
   stored one when passwordNeedsUser is false. */
bool merge(pb::Ref<znaAdminProxyData> &proxy, const Endpoint &options, bool passwordNeedsUser)
{
    bool changed = false;
    if (proxy) {
        if (nonEmpty(options.hostname)) {
            znaAdminProxyDataSetHostname(proxy.ptr(), options.hostname);
            changed = true;
        }
        if (options.port) {
            znaAdminProxyDataSetPort(proxy.ptr(), options.port);
            changed = true;
        }
    } else if (nonEmpty(options.hostname) && options.port) {
        proxy = pb::adopt(znaAdminProxyDataCreate(options.hostname, options.port));
        changed = true;
    }
    if (!proxy) return false;
    if (options.username) {
        if (nonEmpty(options.username)) {
            znaAdminProxyDataSetUsername(proxy.ptr(), options.username);
        } else {
            znaAdminProxyDataDelUsername(proxy.ptr());
            znaAdminProxyDataDelPassword(proxy.ptr());
        }
        changed = true;
    }
    if (options.password) {
        if (znaAdminProxyDataHasUsername(proxy.get())) {
            if (nonEmpty(options.password))
                znaAdminProxyDataSetPassword(proxy.ptr(), options.password);
            else
                znaAdminProxyDataDelPassword(proxy.ptr());
            changed = true;
        } else if (!passwordNeedsUser) {
            znaAdminProxyDataDelPassword(proxy.ptr());
            changed = true;
        }
    }
    return changed;
}

/* 1..65535, or 0 after the message. */
PB_INT port(Messages &messages, const char *format, pbString *text)
{
    PB_INT value = 0, consumed = 0;
    if (pbStringScanInt(text, 0, -1, 10, &value, &consumed) && consumed == pbStringLength(text) && value >= 1 &&
        value <= 65535)
        return value;
    messages.error(format, text);
    return 0;
}

/* The options every store sub-command has beside its own (--trusted, --lm). */
struct StoreTarget {
    znaAdminCertificateStoreUser user;
    znaAdminCertificateStoreLocation location;
};

StoreTarget target(const Options &options, size_t trusted, size_t localMachine)
{
    return {options.given(localMachine) ? ZNA_ADMIN_CERTIFICATE_STORE_USER_LOCAL_MACHINE
                                        : ZNA_ADMIN_CERTIFICATE_STORE_USER_CURRENT_USER,
            options.given(trusted) ? ZNA_ADMIN_CERTIFICATE_STORE_LOCATION_TRUSTED
                                   : ZNA_ADMIN_CERTIFICATE_STORE_LOCATION_PERSONAL};
}

/* The file's bytes, or null after the message. */
pb::Ref<pbBuffer> readFile(Messages &messages, pbString *name)
{
    auto path = pb::adopt(pbPathTryDecode(name));
    if (!path) {
        messages.error("could not decode path: %s", name);
        return {};
    }
    auto bytes = pb::adopt(pbPathFileReadBuffer(path.get(), PB___PATH_FILE_MAX_BYTES));
    if (!bytes) messages.error("could not read file: %s", name);
    return bytes;
}

PB_BOOL storeAdd(pbVector *argv, pbMessageSink *out, pbSignal *)
{
    enum { kCertificate, kPkcs12, kPassword, kTrusted, kLocalMachine };
    Messages messages(out);
    Options options;
    if (!options.read(argv, messages,
                      {{"certificate", true}, {"pkcs12", true}, {"password", true}, {"trusted", false}, {"lm", false}}))
        return PB_FALSE;
    const StoreTarget store = target(options, kTrusted, kLocalMachine);
    pbString *certificate = options.value(kCertificate), *pkcs12 = options.value(kPkcs12);
    if (!certificate && !pkcs12) {
        messages.error("one of --certificate or --pkcs12 must be specified");
        return PB_FALSE;
    }
    if (certificate) {
        auto bytes = readFile(messages, certificate);
        if (!bytes) return PB_FALSE;
        auto pem = pb::adopt(cryPemTryDecode(bytes.get()));
        if (!pem) {
            messages.error("could not decode pem from file %s", certificate);
            return PB_FALSE;
        }
        auto cert = pb::adopt(cryX509CertificateTryCreateFromPem(pem.get()));
        if (!cert) {
            messages.error("cryX509CertificateTryCreateFromPem failed: %s", certificate);
            return PB_FALSE;
        }
        if (!znaAdminCertificateStoreAdd(store.user, store.location, cert.get())) {
            messages.error("could not add certificate!");
            return PB_FALSE;
        }
        messages.normal("added certificate to store: %s", certificate);
    }
    if (pkcs12) {
        auto bytes = readFile(messages, pkcs12);
        if (!bytes) return PB_FALSE;
        if (!znaAdminCertificateStoreAddPkcs12(store.user, store.location, bytes.get(), options.value(kPassword))) {
            messages.error("could not add pkcs12!");
            return PB_FALSE;
        }
        messages.normal("added pkcs12 to store: %s", pkcs12);
    }
    return PB_TRUE;
}

PB_BOOL storeDelete(pbVector *argv, pbMessageSink *out, pbSignal *)
{
    enum { kHash, kTrusted, kLocalMachine };
    Messages messages(out);
    Options options;
    if (!options.read(argv, messages, {{"hash", true}, {"trusted", false}, {"lm", false}})) return PB_FALSE;
    const StoreTarget store = target(options, kTrusted, kLocalMachine);
    pbString *hash = options.value(kHash);
    if (!hash) {
        messages.error("--hash must be specified");
        return PB_FALSE;
    }
    auto digest = pb::adopt(rfcBaseTryDecodeString(hash, RFC_BASE_ENCODING_BASE16));
    if (!digest) {
        messages.error("could not decode hash from %s", hash);
        return PB_FALSE;
    }
    if (!znaAdminCertificateStoreDelete(store.user, store.location, digest.get())) {
        messages.error("could not delete certificate with hash %s from store!", hash);
        return PB_FALSE;
    }
    messages.normal("deleted certificate with hash %s from store!", hash);
    return PB_TRUE;
}

PB_BOOL storeEnum(pbVector *argv, pbMessageSink *out, pbSignal *)
{
    enum { kSubject, kTrusted, kLocalMachine };
    Messages messages(out);
    Options options;
    if (!options.read(argv, messages, {{"subject", true}, {"trusted", false}, {"lm", false}})) return PB_FALSE;
    const StoreTarget store = target(options, kTrusted, kLocalMachine);
    auto certificates =
        pb::adopt(znaAdminCertificateStoreTryEnum(store.user, store.location, options.value(kSubject)));
    for (PB_INT i = 0; certificates && i < pbVectorLength(certificates.get()); i++) {
        auto cert = pb::adopt(cryX509CertificateFrom(pbVectorObjAt(certificates.get(), i)));
        auto info = pb::adopt(cryX509CertificateInfo(cert.get()));
        auto fingerprint = pb::adopt(cryX509CertificateTryFingerprint(cert.get(), CRY_HASH_ALGORITHM_SHA1));
        messages.normal("certificate %i", i);
        messages.normal("subject: %~s", cryX509InfoSubject(info.get()));
        messages.normal("issuer: %~s", cryX509InfoIssuer(info.get()));
        messages.normal("hash: %~s",
                        fingerprint ? rfcBaseEncodeToString(fingerprint.get(), RFC_BASE_ENCODING_BASE16) : nullptr);
        messages.normal("-----------------");
    }
    return PB_TRUE;
}

}  // namespace zna_admin_proxy_store

extern "C" {

PB_BOOL znaAdmin___ModulePersonalityProxy(pbVector *argv, pbMessageSink *out, pbSignal *)
{
    using namespace zna_admin_proxy_store;
    enum { kHttpHost, kHttpPort, kHttpUser, kHttpPassword, kHttpsHost, kHttpsPort, kHttpsUser, kHttpsPassword };
    Messages messages(out);
    messages.normal("+++++++++++++++++++ proxy ++++++++++++++++++++++");
    Options options;
    if (!options.read(argv, messages,
                      {{"http-hostname", true},
                       {"http-port", true},
                       {"http-username", true},
                       {"http-password", true},
                       {"https-hostname", true},
                       {"https-port", true},
                       {"https-username", true},
                       {"https-password", true}},
                      true))
        return PB_FALSE;
    Endpoint http{options.value(kHttpHost), options.value(kHttpUser), options.value(kHttpPassword), 0};
    Endpoint https{options.value(kHttpsHost), options.value(kHttpsUser), options.value(kHttpsPassword), 0};
    if (options.value(kHttpPort) && !(http.port = port(messages, "invalid http-port: %s", options.value(kHttpPort))))
        return PB_FALSE;
    if (options.value(kHttpsPort) &&
        !(https.port = port(messages, "invalid https-port: %s", options.value(kHttpsPort))))
        return PB_FALSE;

    auto data = pb::adopt(znaAdminRepositoryProxyData());
    if (!data) {
        messages.warning("could not read repository proxy data!");
        data = pb::adopt(znaAdminRepositoryProxyDataCreate());
    } else {
        show(messages, "http  -> host=%~s, port=%i, user=%~s, pass=%~s",
             pb::adopt(znaAdminRepositoryProxyDataHttp(data.get())).get());
        show(messages, "https -> host=%~s, port=%i, user=%~s, pass=%~s",
             pb::adopt(znaAdminRepositoryProxyDataHttps(data.get())).get());
    }
    auto httpProxy = pb::adopt(znaAdminRepositoryProxyDataHttp(data.get()));
    auto httpsProxy = pb::adopt(znaAdminRepositoryProxyDataHttps(data.get()));
    const bool httpChanged = merge(httpProxy, http, true);
    const bool httpsChanged = merge(httpsProxy, https, false);
    if (httpProxy) znaAdminRepositoryProxyDataSetHttp(data.ptr(), httpProxy.get());
    if (httpsProxy) znaAdminRepositoryProxyDataSetHttps(data.ptr(), httpsProxy.get());
    if (!httpChanged && !httpsChanged) return PB_TRUE;
    if (!znaAdminSetRepositoryProxyData(data.get())) messages.error("could not write repository proxy data!");
    return messages.result();
}

PB_BOOL znaAdmin___ModulePersonalityStore(pbVector *argv, pbMessageSink *out, pbSignal *abortSignal)
{
    using namespace zna_admin_proxy_store;
    auto toolSwitch = pb::adopt(pbToolSwitchCreate());
    pbToolSwitchSetToolCstr(toolSwitch.ptr(), "add", -1, storeAdd);
    pbToolSwitchSetToolCstr(toolSwitch.ptr(), "delete", -1, storeDelete);
    pbToolSwitchSetToolCstr(toolSwitch.ptr(), "enum", -1, storeEnum);
    return pbToolSwitchRunTool(toolSwitch.get(), argv, out, abortSignal);
}

}  // extern "C"
