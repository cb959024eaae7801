/* The module "cry" as the loader brings it up: its dependencies first, the names of its enums
   both ways, and the text of OpenSSL error codes against the openssl command. */
#include <ctype.h>
#include <stdio.h>

#include <algorithm>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>

#include "cry/aes/cry_aes_mode.h"
#include "cry/aes/cry_aes_operation.h"
#include "cry/base/cry_openssl_error_internal.h"
#include "cry/hash/cry_hash_algorithm.h"
#include "cry/uuid/cry_uuid_variant.h"
#include "cry/uuid/cry_uuid_version.h"
#include "cry/x509/cry_x509_tn_auth_list_entry_type.h"
#include "pb/base/pb_vector.h"
#include "pb/runtime/pb_module.h"
#include "pb/runtime/pb_runtime.h"
#include "support/pb_test_support.h"

namespace cry_module_test {

namespace {

// Looks at the module from outside: which modules the runtime lists and in what order, how enum
// names map to numbers and back, and how error codes turn into text. This helper gives the names
// in the runtime's order, which the first test reads as load order. The error tests provoke real
// OpenSSL failures, take their codes from the error queue and compare the library's text with that
// of the openssl program. That queue is shared by the calls of a thread, so the helpers clear it
// around their work.
std::vector<std::string> loadedModules()
{
    auto modules = pb::adopt(pbRuntimeModulesVector());
    std::vector<std::string> names;
    for (PB_INT i = 0; i < pbVectorLength(modules.get()); i++)
        names.push_back(pbtest::textOf(pbModuleName(pbModuleFrom(pbVectorBacking(modules.get())[i]))));
    return names;
}

TEST(CryModuleTest, DependenciesLoadFirstAndOnce)
{
    const auto names = loadedModules();
    const auto cry = std::find(names.begin(), names.end(), "cry");
    // Fatal, because the comparisons below mean nothing without a position for "cry".
    ASSERT_NE(cry, names.end());
    for (const char *dep : {"bn", "cs", "in", "openssl", "pb", "rfc", "tr"}) {
        // Exactly one, since a module that several others depend on must still be listed once.
        EXPECT_EQ(std::count(names.begin(), names.end(), dep), 1) << dep;
        // A missing name is found at the end of the list, which is not before "cry", so it fails
        // here too.
        EXPECT_LT(std::find(names.begin(), names.end(), dep), cry) << dep;
    }
}

pb::Ref<pbString> str(const char *text) { return pb::adopt(pbStringCreateFromCstr(text, -1)); }

TEST(CryModuleTest, EnumNamesConvertBothWays)
{
    struct Case {
        const char *name;
        // Where a plain number stands here it fixes the value itself, so reordering the enum fails
        // the test. The UUID versions count from 0, one below the version number in a UUID:
        // random, version 4, is 3.
        PB_INT value;
        PB_INT (*fromString)(pbString *);
        // Null for the names that do not exist. They must convert to -1, and there is no way back
        // from that.
        pbString *(*toString)(PB_INT);
    } cases[] = {
        {"CRY_AES_MODE_ECB", CRY_AES_MODE_ECB, cryAesModeFromString, cryAesModeToString},
        {"CRY_AES_OPERATION_ENCRYPT", CRY_AES_OPERATION_ENCRYPT, cryAesOperationFromString, cryAesOperationToString},
        {"CRY_AES_OPERATION_DECRYPT", CRY_AES_OPERATION_DECRYPT, cryAesOperationFromString, cryAesOperationToString},
        {"CRY_HASH_ALGORITHM_MD5", CRY_HASH_ALGORITHM_MD5, cryHashAlgorithmFromString, cryHashAlgorithmToString},
        {"CRY_HASH_ALGORITHM_SHA1", CRY_HASH_ALGORITHM_SHA1, cryHashAlgorithmFromString, cryHashAlgorithmToString},
        {"CRY_HASH_ALGORITHM_SHA2_224", CRY_HASH_ALGORITHM_SHA2_224, cryHashAlgorithmFromString,
         cryHashAlgorithmToString},
        {"CRY_HASH_ALGORITHM_SHA2_256", CRY_HASH_ALGORITHM_SHA2_256, cryHashAlgorithmFromString,
         cryHashAlgorithmToString},
        {"CRY_HASH_ALGORITHM_SHA2_384", CRY_HASH_ALGORITHM_SHA2_384, cryHashAlgorithmFromString,
         cryHashAlgorithmToString},
        {"CRY_HASH_ALGORITHM_SHA2_512", CRY_HASH_ALGORITHM_SHA2_512, cryHashAlgorithmFromString,
         cryHashAlgorithmToString},
        {"CRY_HASH_ALGORITHM_SHA3_224", CRY_HASH_ALGORITHM_SHA3_224, cryHashAlgorithmFromString,
         cryHashAlgorithmToString},
        {"CRY_HASH_ALGORITHM_SHA3_256", CRY_HASH_ALGORITHM_SHA3_256, cryHashAlgorithmFromString,
         cryHashAlgorithmToString},
        {"CRY_HASH_ALGORITHM_SHA3_384", CRY_HASH_ALGORITHM_SHA3_384, cryHashAlgorithmFromString,
         cryHashAlgorithmToString},
        {"CRY_HASH_ALGORITHM_SHA3_512", CRY_HASH_ALGORITHM_SHA3_512, cryHashAlgorithmFromString,
         cryHashAlgorithmToString},
        {"CRY_UUID_VARIANT_RESERVED_FOR_NCS", 0, cryUuidVariantFromString, cryUuidVariantToString},
        {"CRY_UUID_VARIANT_STANDARD", 1, cryUuidVariantFromString, cryUuidVariantToString},
        {"CRY_UUID_VARIANT_RESERVED_FOR_MICROSOFT", 2, cryUuidVariantFromString, cryUuidVariantToString},
        {"CRY_UUID_VARIANT_RESERVED_FOR_FUTURE", 3, cryUuidVariantFromString, cryUuidVariantToString},
        {"CRY_UUID_VERSION_TIME_BASED", 0, cryUuidVersionFromString, cryUuidVersionToString},
        {"CRY_UUID_VERSION_RESERVED_FOR_DCE", 1, cryUuidVersionFromString, cryUuidVersionToString},
        {"CRY_UUID_VERSION_NAME_BASED_MD5", 2, cryUuidVersionFromString, cryUuidVersionToString},
        {"CRY_UUID_VERSION_RANDOM_NUMBER_BASED", 3, cryUuidVersionFromString, cryUuidVersionToString},
        {"CRY_UUID_VERSION_NAME_BASED_SHA1", 4, cryUuidVersionFromString, cryUuidVersionToString},
        {"CRY_X509_TN_AUTH_LIST_ENTRY_TYPE_SERVICE_PROVIDER_CODE", 0, cryX509TNAuthListEntryTypeFromString,
         cryX509TNAuthListEntryTypeToString},
        {"CRY_X509_TN_AUTH_LIST_ENTRY_TYPE_TELEPHONE_NUMBER_RANGE", 1, cryX509TNAuthListEntryTypeFromString,
         cryX509TNAuthListEntryTypeToString},
        {"CRY_X509_TN_AUTH_LIST_ENTRY_TYPE_TELEPHONE_NUMBER", 2, cryX509TNAuthListEntryTypeFromString,
         cryX509TNAuthListEntryTypeToString},
        {"CRY_HASH_ALGORITHM_SHA3_1024", -1, cryHashAlgorithmFromString, nullptr},
        {"CRY_UUID_VERSION_TIME_BASED_V6", -1, cryUuidVersionFromString, nullptr},
        {"CRY_UUID_VARIANT_NONE", -1, cryUuidVariantFromString, nullptr},
        {"CRY_X509_TN_AUTH_LIST_ENTRY_TYPE_FAX", -1, cryX509TNAuthListEntryTypeFromString, nullptr},
        {"CRY_AES_MODE_CBC", -1, cryAesModeFromString, nullptr},
    };
    for (const Case &c : cases) {
        // The temporary string lives until the end of the whole statement, long enough for the
        // conversion.
        EXPECT_EQ(c.fromString(str(c.name).get()), c.value) << c.name;
        if (c.toString) EXPECT_EQ(pbtest::textOf(c.toString(c.value)), c.name);
    }
}

/* What `openssl errstr` prints after "error:", with the placeholders it prints for names libcrypto
   lacks ("lib(N)", "reason(N)") taken out. */
std::string commandText(unsigned long code)
{
    // Room to spare: the fixed text takes 15 characters and a 64-bit code at most 16 hex digits.
    char command[64];
    snprintf(command, sizeof command, "openssl errstr %lx", code);
    std::string out;
    // If the command cannot be started the text stays empty, and the check on the prefix below
    // turns that into a visible mismatch.
    if (FILE *pipe = popen(command, "r")) {
        char buf[512];
        while (fgets(buf, sizeof buf, pipe)) out += buf;
        pclose(pipe);
    }
    while (!out.empty() && isspace((unsigned char)out.back())) out.pop_back();
    // True unless the output starts with "error:", so a message from the shell or an empty output
    // never passes for an error text.
    if (out.rfind("error:", 0) != 0) return "(unexpected: " + out + ")";
    // Dropping 6 characters removes "error:". Library 120 with reason 7 prints as
    // "3C000007:lib(120)::reason(7)" and becomes "3C000007:::", the fields staying in place but
    // empty.
    return std::regex_replace(out.substr(6), std::regex("(lib|reason)\\([0-9]+\\)"), "");
}

std::string lower(std::string text)
{
    // The cast matters where char is signed: tolower is undefined for negative values other than
    // EOF.
    for (char &ch : text) ch = (char)tolower((unsigned char)ch);
    return text;
}

/* The first error a failing call queues, the queue left empty. */
unsigned long errorOf(bool (*failingCall)())
{
    // Errors left by earlier calls would otherwise be taken for the first one of this call.
    ERR_clear_error();
    EXPECT_FALSE(failingCall());
    // Peeking gives the oldest entry, which is the one nearest the cause when a failure queues
    // several.
    const unsigned long code = ERR_peek_error();
    ERR_clear_error();
    return code;
}

bool readBadPem()
{
    // The header and footer are well formed, so reading gets as far as the body and fails there.
    static const char text[] = "-----BEGIN CERTIFICATE-----\nnot base64\n-----END CERTIFICATE-----\n";
    // A length of -1 makes OpenSSL measure the text itself; the BIO reads it in place, so the text
    // must outlive it.
    BIO *bio = BIO_new_mem_buf(text, -1);
    X509 *cert = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
    BIO_free(bio);
    X509_free(cert);
    return cert != nullptr;
}

bool parsePkcs12WithWrongPassword()
{
    EVP_PKEY *key = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256");
    // Only a key goes in, with no name or certificate; the zeros ask for OpenSSL's default
    // algorithms and iteration counts.
    PKCS12 *p12 = key ? PKCS12_create("right", nullptr, key, nullptr, nullptr, 0, 0, 0, 0, 0) : nullptr;
    EVP_PKEY_free(key);
    if (!p12) return true;  // the case did not come about: the test fails on its missing error
    // Making the key and the container may have queued errors of its own; from here on the first
    // entry belongs to the parsing.
    ERR_clear_error();
    EVP_PKEY *parsedKey = nullptr;
    X509 *cert = nullptr;
    const bool parsed = PKCS12_parse(p12, "wrong", &parsedKey, &cert, nullptr);
    // Both pointers start as null and freeing null does nothing, so this also holds when parsing
    // fails.
    EVP_PKEY_free(parsedKey);
    X509_free(cert);
    PKCS12_free(p12);
    return parsed;
}

TEST(CryModuleTest, OpensslErrorTextMatchesTheCommand)
{
    // The first two codes come from real failures, run in this order while the array is filled;
    // the rest are packed by hand, with 0 for no error at all.
    const unsigned long codes[] = {
        errorOf(readBadPem),
        errorOf(parsePkcs12WithWrongPassword),
        ERR_PACK(ERR_LIB_PEM, 0, PEM_R_NO_START_LINE),
        0,
        ERR_PACK(120, 0, 7),            // a library libcrypto does not know
        ERR_PACK(ERR_LIB_EVP, 0, 4000), // a reason it does not know
    };
    for (unsigned long code : codes) {
        const std::string text = pbtest::textOf(cry___OpensslErrorString(code));
        // Case is ignored, so only the wording and the value of the hex digits have to agree.
        EXPECT_EQ(lower(text), lower(commandText(code))) << std::hex << code;
        // Fixes the shape apart from the command: at least eight hex digits, the library, an empty
        // function field, which gives the two colons, and the reason.
        EXPECT_TRUE(std::regex_match(text, std::regex("[0-9A-Fa-f]{8,}:[^:]*::.*"))) << text;
    }
    // Zero is a valid code in the list and would match the command's text, so a failing call that
    // queued nothing would go unnoticed without these two checks.
    EXPECT_NE(codes[0], 0u);
    EXPECT_NE(codes[1], 0u);
}

TEST(CryModuleTest, OpensslErrorTextLeavesTheQueue)
{
    // Starts from an empty queue so that the raised error is its only entry.
    ERR_clear_error();
    ERR_raise(ERR_LIB_PEM, PEM_R_NO_START_LINE);
    // Peeking leaves the entry queued, so it is still there while the text is made.
    const unsigned long code = ERR_peek_error();
    (void)pbtest::textOf(cry___OpensslErrorString(code));
    // This call removes the entry, so the two checks together show that making the text neither
    // took the error away nor added another.
    EXPECT_EQ(ERR_get_error(), code);
    EXPECT_EQ(ERR_get_error(), 0u);
}

}  // namespace

}  // namespace cry_module_test
