/* The DTLS-SRTP set-up: members, store form and the derivation from OpenSSL. */
#include "ins/dtls/ins_dtls_srtp_setup.h"
#include "ins/dtls/ins_dtls_srtp_setup_private.h"

#include <bit>
#include <cstring>

#include "ins/base/ins_mode.h"
#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_abort.h"
#include "rfc/base/rfc_base.h"

// Holds the result of a DTLS-SRTP handshake as a reference-counted value: one profile flag and two
// retained key-and-salt buffers. Copies, restored stores and finished OpenSSL sessions all end in
// insDtlsSrtpSetupCreate, which asserts the one-profile rule; the two Try functions check their
// input first and return null instead. Setters write through setupEditable, which may move the
// caller's pointer to a private copy, so other holders keep the old value.
struct insDtlsSrtpSetup {
    pbObj obj;
    PB_INT profile;
    pbBuffer *keySaltSend;
    pbBuffer *keySaltReceive;
};

namespace {

// Normalizing must leave the value unchanged, which rejects what the flag set would alter, and
// exactly one bit must be set. 4 passes; 0 fails with no bit and 12 (4 and 8) fails with two.
bool oneProfile(PB_INT profile)
{
    return insDtlsSrtpProfilesNormalize(profile) == profile && std::popcount((unsigned long long)profile) == 1;
}

void setupFree(pbObj *obj)
{
    auto *setup = (insDtlsSrtpSetup *)obj;
    pb::replace(&setup->keySaltSend, nullptr);
    pb::replace(&setup->keySaltReceive, nullptr);
}

// Takes the address of the caller's pointer because makePrivate may replace the object with a copy
// made by insDtlsSrtpSetupCreateFrom; write only through the returned pointer.
insDtlsSrtpSetup *setupEditable(insDtlsSrtpSetup **setup)
{
    PB_ASSERT(setup);
    PB_ASSERT(*setup);
    return pb::makePrivate(setup, insDtlsSrtpSetupCreateFrom);
}

void storeBase64(pbStore **store, const char *key, pbBuffer *buffer)
{
    pbStoreSetValueCstr(store, key, -1, pb::adopt(rfcBaseEncodeToString(buffer, RFC_BASE_ENCODING_BASE64)).get());
}

// An empty reference stands for a missing key as well as for text that does not decode, so the
// caller needs a single test.
pb::Ref<pbBuffer> restoreBase64(pbStore *store, const char *key)
{
    auto text = pb::adopt(pbStoreValueCstr(store, key, -1));
    if (!text) return {};
    return pb::adopt(rfcBaseTryDecodeString(text.get(), RFC_BASE_ENCODING_BASE64));
}

/* OpenSSL's profile ids 1 to 4 (RFC 5764's order) as flags. */
constexpr PB_INT kProfileOfOpensslId[] = {0, INS_DTLS_SRTP_PROFILE_AES_CM_128_HMAC_SHA1_80,
                                          INS_DTLS_SRTP_PROFILE_AES_CM_128_HMAC_SHA1_32,
                                          INS_DTLS_SRTP_PROFILE_F8_128_HMAC_SHA1_80,
                                          INS_DTLS_SRTP_PROFILE_F8_128_HMAC_SHA1_32};

constexpr char kExporterLabel[] = "EXTRACTOR-dtls_srtp";
// Every profile in the table above uses these lengths: 16 + 14 = 30 bytes per direction, 60
// exported in all.
constexpr size_t kKeyLength = 16;
constexpr size_t kSaltLength = 14;

}  // namespace

PB_TYPE_DEFINE(ins, INS_DTLS_SRTP_SETUP, insDtlsSrtpSetup, insDtlsSrtpSetup, setupFree, nullptr, nullptr);

extern "C" {

insDtlsSrtpSetup *insDtlsSrtpSetupCreate(PB_INT profile, pbBuffer *keySaltSend, pbBuffer *keySaltReceive)
{
    PB_ASSERT(oneProfile( profile ));
    PB_ASSERT(keySaltSend);
    PB_ASSERT(keySaltReceive);
    insDtlsSrtpSetup *setup = insDtlsSrtpSetupCreateObj();
    setup->profile = profile;
    setup->keySaltSend = pbBufferRetain(keySaltSend);
    setup->keySaltReceive = pbBufferRetain(keySaltReceive);
    return setup;
}

// The copy shares both buffers with its source. That works because the setters swap the buffer
// pointer and do not write into the bytes.
insDtlsSrtpSetup *insDtlsSrtpSetupCreateFrom(insDtlsSrtpSetup *source)
{
    PB_ASSERT(source);
    return insDtlsSrtpSetupCreate(source->profile, source->keySaltSend, source->keySaltReceive);
}

PB_INT insDtlsSrtpSetupProfile(insDtlsSrtpSetup *setup)
{
    PB_ASSERT(setup);
    return setup->profile;
}

void insDtlsSrtpSetupSetProfile(insDtlsSrtpSetup **setup, PB_INT profile)
{
    PB_ASSERT(oneProfile( profile ));
    setupEditable(setup)->profile = profile;
}

// Returns a new reference, which the caller must release.
pbBuffer *insDtlsSrtpSetupKeySaltSend(insDtlsSrtpSetup *setup)
{
    PB_ASSERT(setup);
    return pbBufferRetain(setup->keySaltSend);
}

void insDtlsSrtpSetupSetKeySaltSend(insDtlsSrtpSetup **setup, pbBuffer *keySalt)
{
    PB_ASSERT(keySalt);
    pb::replace(&setupEditable(setup)->keySaltSend, pbBufferRetain(keySalt));
}

pbBuffer *insDtlsSrtpSetupKeySaltReceive(insDtlsSrtpSetup *setup)
{
    PB_ASSERT(setup);
    return pbBufferRetain(setup->keySaltReceive);
}

void insDtlsSrtpSetupSetKeySaltReceive(insDtlsSrtpSetup **setup, pbBuffer *keySalt)
{
    PB_ASSERT(keySalt);
    pb::replace(&setupEditable(setup)->keySaltReceive, pbBufferRetain(keySalt));
}

pbStore *insDtlsSrtpSetupStore(insDtlsSrtpSetup *setup)
{
    PB_ASSERT(setup);
    auto store = pb::adopt(pbStoreCreate());
    pbStoreSetValueCstr(store.ptr(), "profile", -1, pb::adopt(insDtlsSrtpProfilesToString(setup->profile)).get());
    storeBase64(store.ptr(), "keySaltSend", setup->keySaltSend);
    storeBase64(store.ptr(), "keySaltReceive", setup->keySaltReceive);
    return store.release();
}

insDtlsSrtpSetup *insDtlsSrtpSetupTryRestore(pbStore *store)
{
    PB_ASSERT(store);
    auto name = pb::adopt(pbStoreValueCstr(store, "profile", -1));
    if (!name) return nullptr;
    const PB_INT profile = insDtlsSrtpProfilesFromString(name.get());
    // Stored text that names no profile or several is turned away here, since
    // insDtlsSrtpSetupCreate would assert on it.
    if (!oneProfile(profile)) return nullptr;
    auto send = restoreBase64(store, "keySaltSend");
    auto receive = restoreBase64(store, "keySaltReceive");
    if (!send || !receive) return nullptr;
    return insDtlsSrtpSetupCreate(profile, send.get(), receive.get());
}

insDtlsSrtpSetup *ins___DtlsSrtpSetupTryCreateFromOpensslSsl(SSL *ssl, PB_INT mode)
{
    PB_ASSERT(ssl);
    PB_ASSERT(INS_MODE_OK( mode ));
    const SRTP_PROTECTION_PROFILE *selected = SSL_get_selected_srtp_profile(ssl);
    // The bounds keep the id a valid index into the five-entry table, whose entry 0 is a filler.
    // Id 1, for example, gives the AES-CM flag with the 80-bit tag, value 4.
    if (!selected || selected->id < 1 || selected->id > 4) return nullptr;
    const PB_INT profile = kProfileOfOpensslId[selected->id];

    // RFC 5764 4.2: client key, server key, client salt, server salt.
    unsigned char material[2 * (kKeyLength + kSaltLength)];
    // The label goes in without its terminating zero, hence the minus one: both peers must feed
    // the same label bytes or their keys differ. The last three arguments say that no context
    // value is used.
    if (SSL_export_keying_material(ssl, material, sizeof material, kExporterLabel, sizeof kExporterLabel - 1,
                                   nullptr, 0, 0) != 1)
        return nullptr;
    unsigned char client[kKeyLength + kSaltLength], server[kKeyLength + kSaltLength];
    // The 60 bytes hold the client key at 0 to 15, the server key at 16 to 31, the client salt at
    // 32 to 45 and the server salt at 46 to 59. Each side's key and salt are joined into 30
    // adjacent bytes.
    std::memcpy(client, material, kKeyLength);
    std::memcpy(server, material + kKeyLength, kKeyLength);
    std::memcpy(client + kKeyLength, material + 2 * kKeyLength, kSaltLength);
    std::memcpy(server + kKeyLength, material + 2 * kKeyLength + kSaltLength, kSaltLength);
    // Key bytes are wiped from the stack once the next holder has them; unlike a plain memset,
    // OPENSSL_cleanse is not optimized away.
    OPENSSL_cleanse(material, sizeof material);
    auto clientBuffer = pb::adopt(pbBufferCreateFromBytesCopy(client, sizeof client));
    auto serverBuffer = pb::adopt(pbBufferCreateFromBytesCopy(server, sizeof server));
    OPENSSL_cleanse(client, sizeof client);
    OPENSSL_cleanse(server, sizeof server);
    // Each side sends with its own key, so the client's buffer is the send side for a client and
    // the receive side for a server.
    if (mode == INS_MODE_CLIENT) return insDtlsSrtpSetupCreate(profile, clientBuffer.get(), serverBuffer.get());
    return insDtlsSrtpSetupCreate(profile, serverBuffer.get(), clientBuffer.get());
}

}  // extern "C"
