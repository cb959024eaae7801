/* The certificate store functions over a TLS IPC server, against the python client, with
   certificates and keys made by openssl: each request row with the platform operations it
   reached (all of which fail here), the PKCS#12 bytes handed on read back by openssl, and a
   private key in a request reaching no trace. */
#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cry/hash/cry_hash_algorithm.h"
#include "cry/pkcs12/cry_pkcs12.h"
#include "cry/support/cry_test_support.h"
#include "cry/support/cry_x509_pki_test_support.h"
#include "pb/base/pb_buffer.h"
#include "pb/base/pb_store.h"
#include "pb/deprecated/pb_encoder.h"
#include "pb/runtime/pb_ref.h"
#include "support/pb_test_support.h"
#include "tr/support/tr_recording_backend.h"
#include "zna_admin/misc/zna_admin_certificate_store_private.h"
#include "zna_admin/zna_admin_ipc_test_support.h"
#include "zna_admin/zna_admin_test_support.h"

namespace zna_admin_certificate_store_ipc_test {
namespace {

using znatest::IpcAnswer;
using znatest::IpcClient;
using znatest::IpcRequest;
using znatest::IpcServer;

// One platform operation as the observer saw it. Of the password it keeps just whether there was
// one.
struct Call {
    std::string operation;
    PB_INT user, location;
    pb::Ref<pbObj> argument;
    bool password;
};

// Guards seen, which the observer fills while the server handles a request and the test empties
// through takeCalls.
std::mutex callsMutex;
std::vector<Call> seen;

void observe(const char *operation, PB_INT user, PB_INT location, pbObj *argument, pbString *password)
{
    std::lock_guard<std::mutex> guard(callsMutex);
    // The argument is retained so that it can still be examined after the operation has returned;
    // a null argument becomes an empty reference, which the listing without a subject relies on.
    seen.push_back({operation, user, location, argument ? pb::retain(argument) : pb::Ref<pbObj>(), password != nullptr});
}

std::vector<Call> takeCalls()
{
    std::lock_guard<std::mutex> guard(callsMutex);
    // Handing out the list and emptying it happen under one lock, so no call is lost or returned
    // twice.
    return std::exchange(seen, {});
}

/* Openssl's credentials: an EC and an RSA key with their self-signed certificates, and a
   certificate of a third key for the chain. */
struct Credentials {
    // pki is declared ahead of the paths and so is built first and destroyed last; the strings are
    // the files it makes.
    crytest::Pki pki{"zna_certificate_store"};
    std::string ecKey, ecCert, rsaKey, rsaCert, chainCert;
    Credentials()
    {
        ecKey = pki.key("ec", "-algorithm EC -pkeyopt ec_paramgen_curve:P-256");
        ecCert = pki.selfSigned("ec-cert", ecKey, "/CN=zna store ec");
        rsaKey = pki.key("rsa", "-algorithm RSA -pkeyopt rsa_keygen_bits:2048");
        rsaCert = pki.selfSigned("rsa-cert", rsaKey, "/CN=zna store rsa");
        // The third key is needed just to sign this certificate, so its path is not kept. The
        // certificate is self-signed too and did not issue either of the other two; it only serves
        // as an extra entry.
        chainCert = pki.selfSigned("chain-cert", pki.key("chain", "-algorithm EC -pkeyopt ec_paramgen_curve:P-256"),
                                   "/CN=zna store chain");
    }
};

/* The lines of a PEM file as a store array: the store form of a certificate or a key. */
pb::Ref<pbStore> linesStore(const std::string &file)
{
    auto store = pb::adopt(pbStoreCreateArray());
    std::string text = znatest::readFile(file);
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        // A last line without a newline ends at the end of the text; at then passes the size and
        // the loop stops. With a final newline no empty entry follows: "A\nB\n" gives "A" and "B".
        if (end == std::string::npos) end = text.size();
        pbStoreAppendValue(store.ptr(), crytest::str(text.substr(at, end - at)).get());
        at = end + 1;
    }
    return store;
}

// Builds the parameters of one request. The setters return the object itself, so a table row can
// chain them, and the same store can be sent as JSON or in binary form.
class Request {
public:
    // A null pointer leaves the key out altogether, which the "no user" and "no location" rows
    // need. Both values are strings, so a row can pass a number or a name.
    explicit Request(const char *user = "0", const char *location = "0")
    {
        if (user) pbStoreSetValueCstr(store_.ptr(), "user", -1, crytest::str(user).get());
        if (location) pbStoreSetValueCstr(store_.ptr(), "location", -1, crytest::str(location).get());
    }
    Request &text(const char *key, const std::string &value)
    {
        pbStoreSetValueCstr(store_.ptr(), key, -1, crytest::str(value).get());
        return *this;
    }
    Request &sub(const char *key, pbStore *value)
    {
        pbStoreSetStoreCstr(store_.ptr(), key, -1, value);
        return *this;
    }
    // The temporary lines store lives until sub has returned.
    Request &pem(const char *key, const std::string &file) { return sub(key, linesStore(file).get()); }
    std::string json() const { return znatest::storeJson(store_.get()); }
    /* The store's binary form in hex, with more bytes after it. */
    std::string hex(const std::string &trailing = "") const
    {
        auto encoder = pb::adopt(pbEncoderCreate());
        pbEncoderEncodeStore(encoder.get(), store_.get());
        // The trailing text is hex as well: "00" puts one zero byte after the encoded store, which
        // the server is expected to refuse.
        return crytest::hexOf(pbEncoderBuffer(encoder.get())) + trailing;
    }
    // The pointer is borrowed and is valid as long as the request lives; the checks use it to look
    // up what was sent.
    pbStore *store() const { return store_.get(); }

private:
    pb::Ref<pbStore> store_ = pb::adopt(pbStoreCreate());
};

const char *const kAdd = "znaAdminCertificateStoreAdd";
const char *const kDelete = "znaAdminCertificateStoreDelete";
const char *const kEnum = "znaAdminCertificateStoreEnum";

std::string fingerprintHex(const std::string &certFile)
{
    auto cert = crytest::certificateOfFile(certFile);
    std::string out = crytest::hexOf(cryX509CertificateTryFingerprint(cert.get(), CRY_HASH_ALGORITHM_SHA1));
    // Upper case is what openssl prints, so the two texts can be compared directly.
    std::transform(out.begin(), out.end(), out.begin(), ::toupper);
    return out;
}

class ZnaAdminCertificateStoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Drops calls left from an earlier test before the observer is installed.
        takeCalls();
        znaAdmin___CertificateStoreSetObserver(observe);
    }
    // The observer is a global hook, so it is removed again for tests that do not use this
    // fixture.
    void TearDown() override { znaAdmin___CertificateStoreSetObserver(nullptr); }
};

TEST_F(ZnaAdminCertificateStoreTest, RequestsAreCheckedBeforeAnyPlatformOperation)
{
    // Static, so the keys are made when the test first runs and the paths stay valid for the whole
    // table.
    static Credentials c;
    // The fingerprint as openssl prints it, "SHA1 Fingerprint=AB:CD:...", without the colons.
    std::string fingerprint = c.pki.openssl("x509 -in " + c.ecCert + " -noout -fingerprint -sha1");
    fingerprint = fingerprint.substr(fingerprint.find('=') + 1);
    fingerprint.erase(std::remove_if(fingerprint.begin(), fingerprint.end(), [](char ch) { return ch == ':' || ch == '\n'; }),
                      fingerprint.end());
    // Ties openssl's fingerprint to the library's before the delete rows send it as their hash.
    ASSERT_EQ(fingerprint, fingerprintHex(c.ecCert));
    // Shaped like a PEM certificate, but "AAAA" decodes to three zero bytes, which are no
    // certificate. It serves as a bad certificate, a bad key and a bad chain entry.
    auto garbage = pb::adopt(pbStoreCreateArray());
    pbStoreAppendValue(garbage.ptr(), crytest::str("-----BEGIN CERTIFICATE-----").get());
    pbStoreAppendValue(garbage.ptr(), crytest::str("AAAA").get());
    pbStoreAppendValue(garbage.ptr(), crytest::str("-----END CERTIFICATE-----").get());
    auto chain = pb::adopt(pbStoreCreateArray());
    // The good certificate comes first and the bad one second; an entry that does not decode must
    // not make the request fail.
    pbStoreAppendStore(chain.ptr(), linesStore(c.chainCert).get());
    pbStoreAppendStore(chain.ptr(), garbage.get());  // skipped
    const std::string user = "ZNA_ADMIN_CERTIFICATE_STORE_USER_LOCAL_MACHINE";
    // A row with an empty operation must be turned down before the platform is reached; its user
    // and location are not looked at. An empty hash counts as valid and reaches Delete, while an
    // odd number of digits or a colon does not. A private key turns Add into AddPkcs12, provided
    // it belongs to the certificate.
    const struct {
        const char *what;
        const char *function;
        Request request;
        std::string binary;  // "": sent as JSON; else "store" and the hex after it, or "none" for no payload
        std::string operation;  // the platform operation reached, "" for none
        PB_INT user, location;
    } cases[] = {
        {"add a certificate", kAdd, Request("0", "1").pem("certificate", c.ecCert), {}, "Add", 0, 1},
        {"user 1", kAdd, Request("1", "0").pem("certificate", c.ecCert), {}, "Add", 1, 0},
        {"user by name with blanks", kAdd, Request((" " + user + "  ").c_str(), "0").pem("certificate", c.ecCert), {}, "Add", 1, 0},
        {"location by name", kEnum, Request("0", "ZNA_ADMIN_CERTIFICATE_STORE_LOCATION_TRUSTED"), {}, "TryEnum", 0, 1},
        {"user 2", kAdd, Request("2", "0").pem("certificate", c.ecCert), {}, "", 0, 0},
        {"user -1", kEnum, Request("-1", "0"), {}, "", 0, 0},
        {"an unknown user", kEnum, Request("ZNA_ADMIN_CERTIFICATE_STORE_USER_NOBODY", "0"), {}, "", 0, 0},
        {"no user", kEnum, Request(nullptr, "0"), {}, "", 0, 0},
        {"location 2", kDelete, Request("0", "2").text("hash", fingerprint), {}, "", 0, 0},
        {"no location", kDelete, Request("0", nullptr).text("hash", fingerprint), {}, "", 0, 0},
        {"no certificate", kAdd, Request(), {}, "", 0, 0},
        {"a certificate that does not decode", kAdd, Request().sub("certificate", garbage.get()), {}, "", 0, 0},
        {"the certificate as text", kAdd, Request().text("certificate", znatest::readFile(c.ecCert)), {}, "", 0, 0},
        {"a chain without a key is not handed on", kAdd, Request().pem("certificate", c.ecCert).sub("chain", chain.get()), {}, "Add", 0, 0},
        {"a key of the certificate", kAdd, Request().pem("certificate", c.ecCert).pem("privateKey", c.ecKey), {}, "AddPkcs12", 0, 0},
        {"an RSA key of its certificate, a chain", kAdd,
         Request().pem("certificate", c.rsaCert).pem("privateKey", c.rsaKey).sub("chain", chain.get()), {}, "AddPkcs12", 0, 0},
        {"the key of another certificate", kAdd, Request().pem("certificate", c.ecCert).pem("privateKey", c.rsaKey), {}, "", 0, 0},
        {"a key that does not decode", kAdd, Request().pem("certificate", c.ecCert).sub("privateKey", garbage.get()), {}, "", 0, 0},
        {"a hash", kDelete, Request().text("hash", fingerprint), {}, "Delete", 0, 0},
        {"an empty hash", kDelete, Request().text("hash", ""), {}, "Delete", 0, 0},
        {"a hash with colons", kDelete, Request().text("hash", "AB:CD"), {}, "", 0, 0},
        {"an odd hash", kDelete, Request().text("hash", "ABC"), {}, "", 0, 0},
        {"no hash", kDelete, Request(), {}, "", 0, 0},
        {"a listing without subject", kEnum, Request(), {}, "TryEnum", 0, 0},
        {"a listing with a subject", kEnum, Request().text("subject", "CN=zna"), {}, "TryEnum", 0, 0},
        {"add in binary", kAdd, Request().pem("certificate", c.ecCert), "store", "Add", 0, 0},
        {"add and a byte", kAdd, Request().pem("certificate", c.ecCert), "store00", "", 0, 0},
        {"delete and a byte", kDelete, Request().text("hash", fingerprint), "store00", "", 0, 0},
        {"enum and a byte", kEnum, Request(), "store00", "", 0, 0},
        {"enum and a store", kEnum, Request(), "store0100", "", 0, 0},
        {"an empty payload", kEnum, Request(), "none", "", 0, 0},
    };
    IpcServer server;
    ASSERT_TRUE(server.up());
    IpcClient client(server.port());
    ASSERT_TRUE(client.connected());
    // One request at a time, so each row's calls are its own.
    for (const auto &k : cases) {
        // substr(5) cuts off the word "store": "store" alone leaves no extra bytes, "store00"
        // leaves "00" and "store0100" leaves "0100". A binary request has an empty JSON text, and
        // "none" leaves both empty.
        const IpcRequest request = k.binary.empty()    ? IpcRequest(k.function, k.request.json())
                                   : k.binary == "none" ? IpcRequest(k.function, "", "")
                                                        : IpcRequest(k.function, "", k.request.hex(k.binary.substr(5)));
        const IpcAnswer answer = client.ask(request);
        // The platform operations fail here, so an accepted request ends in an error just like a
        // refused one. What tells them apart is the list of calls taken next.
        EXPECT_EQ(answer.outcome, "error") << k.what;
        EXPECT_TRUE(answer.lines.empty()) << k.what;
        const std::vector<Call> calls = takeCalls();
        if (k.operation.empty()) {
            // The inner test keeps calls[0] from being read on an empty list when the message is
            // built.
            EXPECT_TRUE(calls.empty()) << k.what << ": " << (calls.empty() ? "" : calls[0].operation);
            continue;
        }
        // This must stop the test on failure, because calls[0] is used right after it.
        ASSERT_EQ(calls.size(), 1u) << k.what;
        const Call &call = calls[0];
        EXPECT_EQ(call.operation, k.operation) << k.what;
        EXPECT_EQ(call.user, k.user) << k.what;
        EXPECT_EQ(call.location, k.location) << k.what;
        // The container is handed on without a password, which is why openssl opens it with an
        // empty one below.
        EXPECT_FALSE(call.password) << k.what;
        if (k.operation == "Add") {
            // Each row that expects Add sends the EC certificate, so one expected value serves
            // them all.
            auto expected = crytest::certificateOfFile(c.ecCert);
            EXPECT_TRUE(cryX509CertificateEquals(cryX509CertificateFrom(call.argument.get()), expected.get())) << k.what;
        } else if (k.operation == "Delete") {
            const std::string sent = pbtest::textOf(pbStoreValueCstr(k.request.store(), "hash", -1));
            std::string got = crytest::hex(pbBufferFrom(call.argument.get()));
            // The bytes are brought to upper case because the fingerprint was sent that way. For
            // the empty hash both sides are "".
            std::transform(got.begin(), got.end(), got.begin(), ::toupper);
            EXPECT_EQ(got, sent) << k.what;
        } else if (k.operation == "TryEnum") {
            // Without a subject the operation must receive null and not an empty string.
            auto subject = pb::adopt(pbStoreValueCstr(k.request.store(), "subject", -1));
            if (!subject)
                EXPECT_FALSE(call.argument) << k.what;
            else
                EXPECT_EQ(pbtest::textOf(pbStringRetain(pbStringFrom(call.argument.get()))), "CN=zna") << k.what;
        } else {
            // The container openssl reads with the empty password: the certificate, the key and
            // the chain's one certificate that decoded.
            const bool rsa = std::string(k.what).find("RSA") != std::string::npos;
            // The container is written to a file because openssl reads it from there; the name
            // differs by key type, so the two rows do not share one.
            const std::string der = c.pki.write(std::string("pkcs12-") + (rsa ? "rsa" : "ec") + ".p12",
                                                crytest::raw(pbBufferFrom(call.argument.get())));
            // -nodes leaves the key unencrypted in the output, so it can be read again below
            // without a password.
            const std::string out = c.pki.openssl("pkcs12 -in " + der + " -passin pass: -nodes");
            const std::string certText = znatest::readFile(rsa ? c.rsaCert : c.ecCert);
            // Looks for 64 characters of the line after BEGIN, a full line of the encoded
            // certificate, since openssl prints other text around it.
            EXPECT_NE(out.find(certText.substr(certText.find('\n') + 1, 64)), std::string::npos) << k.what;
            EXPECT_NE(out.find("PRIVATE KEY"), std::string::npos) << k.what;
            const std::string chainText = znatest::readFile(c.chainCert);
            // Of the two rows with a key, the RSA one sends the chain, so its certificate must be
            // present there and absent in the EC row.
            EXPECT_EQ(out.find(chainText.substr(chainText.find('\n') + 1, 64)) != std::string::npos, rsa) << k.what;
            // The keys are compared by the public key derived from each, which does not depend on
            // how the container's private key is written out.
            const std::string keyOut = c.pki.openssl("pkey -in " + (rsa ? c.rsaKey : c.ecKey) + " -pubout");
            const std::string p12Key = c.pki.openssl("pkey -in " + c.pki.write("p12-key.pem", out) + " -pubout");
            EXPECT_EQ(p12Key, keyOut) << k.what;
        }
    }
}

TEST(ZnaAdminCertificateStoreEnumTest, NamesAndValues)
{
    // The conversions are held as function pointers, so both enums go through the same checks; a
    // name's index in the array is its value.
    const struct {
        PB_INT (*fromString)(pbString *);
        pbString *(*toString)(PB_INT);
        const char *names[2];
    } enums[] = {
        {znaAdminCertificateStoreUserFromString, znaAdminCertificateStoreUserToString,
         {"ZNA_ADMIN_CERTIFICATE_STORE_USER_CURRENT_USER", "ZNA_ADMIN_CERTIFICATE_STORE_USER_LOCAL_MACHINE"}},
        {znaAdminCertificateStoreLocationFromString, znaAdminCertificateStoreLocationToString,
         {"ZNA_ADMIN_CERTIFICATE_STORE_LOCATION_PERSONAL", "ZNA_ADMIN_CERTIFICATE_STORE_LOCATION_TRUSTED"}},
    };
    for (const auto &e : enums) {
        for (PB_INT value = 0; value < 2; value++) {
            EXPECT_EQ(pbtest::textOf(e.toString(value)), e.names[value]);
            // Blanks around a name are ignored, as the row "user by name with blanks" shows over
            // IPC.
            EXPECT_EQ(e.fromString(crytest::str(std::string(" ") + e.names[value] + " ").get()), value);
            EXPECT_EQ(e.fromString(crytest::str(std::to_string(value)).get()), value);
        }
        // -1 is the answer for text that names no value: a number just past the range, an empty
        // string, a name without its prefix, or digits with a letter after them.
        for (const char *unknown : {"2", "-1", "", "PERSONAL", "01x"}) EXPECT_EQ(e.fromString(crytest::str(unknown).get()), -1) << unknown;
    }
}

/* The key of an add request travels to the server and into a PKCS#12 container, and no trace
   line or payload holds any part of it. */
TEST_F(ZnaAdminCertificateStoreTest, APrivateKeyReachesNoTrace)
{
    static Credentials c;
    // Made before the server starts and read after the inner block has destroyed client and
    // server, so it covers the connection from start to end.
    trtest::RecordingBackend backend;
    {
        IpcServer server;
        ASSERT_TRUE(server.up());
        IpcClient client(server.port());
        ASSERT_TRUE(client.connected());
        const Request request = Request().pem("certificate", c.rsaCert).pem("privateKey", c.rsaKey);
        EXPECT_EQ(client.ask({kAdd, request.json()}).outcome, "error");
    }
    // Shows that the key got as far as a platform operation. Had the request been refused early,
    // the search below would prove little.
    ASSERT_EQ(takeCalls().size(), 1u);
    std::vector<std::string> keyLines;
    const std::string pem = znatest::readFile(c.rsaKey);
    for (size_t at = pem.find('\n') + 1; at < pem.size();) {
        const size_t end = pem.find('\n', at);
        const std::string line = pem.substr(at, end - at);
        // Leaves out the END line and a short last line. The first 16 characters of each line are
        // enough to find a trace that shows just part of it.
        if (line.rfind("-----", 0) != 0 && line.size() >= 16) keyLines.push_back(line.substr(0, 16));
        at = end + 1;
    }
    // Makes sure the key was really split into lines; with an empty list the search below would
    // pass without checking anything.
    ASSERT_GT(keyLines.size(), 20u);
    // The binary form is needed as well, because a payload with the decoded key would contain none
    // of the PEM text.
    const std::string der = c.pki.openssl("pkey -in " + c.rsaKey + " -outform DER");
    std::vector<trtest::RecordingBackend::Event> events = backend.events();
    // Without a recorded event the loop would have nothing to check and the test would pass by
    // default.
    EXPECT_FALSE(events.empty());
    for (const auto &event : events) {
        for (const std::string &part : keyLines) {
            EXPECT_EQ(event.line.find(part), std::string::npos) << event.line;
            EXPECT_EQ(event.payload.find(part), std::string::npos) << event.line;
        }
        // 32 bytes of the key's DER from its middle.
        EXPECT_EQ(event.payload.find(der.substr(der.size() / 2, 32)), std::string::npos) << event.line;
    }
}

}  // namespace
}  // namespace zna_admin_certificate_store_ipc_test
