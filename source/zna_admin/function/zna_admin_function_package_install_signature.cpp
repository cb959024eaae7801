/* The signature check of a package: the module's public key (built in, or a test's), the Base64
   signature, and the file read again in pieces, so a package of any size costs a fixed amount of
   memory. */
#include <memory>
#include <mutex>
#include <string>

#include "cry/base/cry_pem.h"
#include "cry/hash/cry_hash_algorithm.h"
#include "cry/pkey/cry_pkey_public_key.h"
#include "cry/sign/cry_sign_verifier.h"
#include "pb/base/pb_vector.h"
#include "pb/io/pb_byte_source.h"
#include "pb/io/pb_path_file.h"
#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_abort.h"
#include "rfc/base/rfc_base.h"
#include "tr/tr_stream.h"
#include "zn_package_key.h"
#include "zna_admin/function/zna_admin_function_package_install_private.h"

namespace {

// Decides whether a package file matches its signature. The key text is the built-in one or an
// override set at run time; it is split into PEM lines, decoded and turned into a public key. The
// signature is then Base64-decoded and the file's bytes are fed to a verifier, which gives the
// verdict after the last piece. Every failing step returns PB_FALSE and leaves a note when a trace
// stream is given. The override and its flag are the only shared state and are touched under this
// mutex alone.
std::mutex keyMutex;
std::string keyOverride;
// This flag, not the text, selects the key, so an override that is empty does not fall back to the
// built-in one.
bool keyOverridden = false;

// Returns a copy made under the lock, so a key set meanwhile cannot change the text while it is
// being split.
std::string publicKeyChars()
{
    std::lock_guard<std::mutex> guard(keyMutex);
    return keyOverridden ? keyOverride : std::string(ZN_PACKAGE_PUBLIC_KEY_CHARS);
}

void signatureNotable(trStream *trs, const char *text)
{
    if (!trs) return;
    trStreamSetNotable(trs);
    trStreamTextCstr(trs, text, -1);
}

pb::Ref<cryPkeyPublic> publicKey()
{
    const std::string chars = publicKeyChars();
    auto lines = pb::adopt(pbVectorCreate());
    size_t start = 0;
    // Each bar closes a line: "A|B|" has bars at 1 and 3, giving "A" and "B", and start ends at 4,
    // the text's size. With "A|B" start stays at 2, so the step after the loop adds the unclosed
    // "B".
    for (size_t bar; (bar = chars.find('|', start)) != std::string::npos; start = bar + 1)
        pbVectorAppendStringCstr(lines.ptr(), chars.c_str() + start, (PB_INT)(bar - start));
    if (start < chars.size()) pbVectorAppendStringCstr(lines.ptr(), chars.c_str() + start, -1);
    auto pem = pb::adopt(cryPemTryDecodeFromStringVector(lines.get()));
    if (!pem) return {};
    return pb::adopt(cryPkeyPublicTryCreateFromPem(pem.get()));
}

}  // namespace

extern "C" {

PB_BOOL znaAdmin___FunctionPackageInstallImpSignaturesCheck(pbPath *path, pbString *signature, trStream *trs)
{
    PB_ASSERT(path);
    auto key = publicKey();
    if (!key) {
        signatureNotable(trs, "[znaAdmin___FunctionPackageInstallImpSignaturesCheck()] "
                              "cryPublicKeyTryCreateFromPemChunk() failed");
        return PB_FALSE;
    }
    return znaAdmin___FunctionPackageInstallImpSignatureCheck(path, signature, key.get(), trs);
}

PB_BOOL znaAdmin___FunctionPackageInstallImpSignatureCheck(pbPath *path, pbString *signature,
                                                           cryPkeyPublic *publicKey, trStream *trs)
{
    PB_ASSERT(path);
    PB_ASSERT(publicKey);
    // An unsigned package is refused: installing it unchecked would let anyone who can upload
    // run a package's scripts as root.
    if (!signature) {
        signatureNotable(trs, "[znaAdmin___FunctionPackageInstallImpSignatureCheck()] no signature");
        return PB_FALSE;
    }
    auto decoded = pb::adopt(rfcBaseTryDecodeString(signature, RFC_BASE_ENCODING_BASE64));
    if (!decoded) {
        if (trs) {
            trStreamSetNotable(trs);
            trStreamTextFormatCstr(trs, "[znaAdmin___FunctionPackageInstallImpSignatureCheck()] "
                                        "rfcBaseTryDecodeString(%s) failed", -1, signature);
        }
        return PB_FALSE;
    }
    // Created before the file is opened, so a signature the verifier rejects costs no reading.
    auto verifier = pb::adopt(crySignVerifierTryCreate(CRY_HASH_ALGORITHM_SHA2_256, publicKey, decoded.get()));
    if (!verifier) {
        signatureNotable(trs, "[znaAdmin___FunctionPackageInstallImpSignatureCheck()] crySignVerifierTryCreate() failed");
        return PB_FALSE;
    }
    auto source = pb::adopt(pbPathFileOpenByteSource(path));
    if (!source) {
        if (trs) {
            trStreamSetNotable(trs);
            trStreamTextFormatCstr(trs, "[znaAdmin___FunctionPackageInstallImpSignatureCheck()] "
                                        "pbFileOpenByteSource(%o) failed", -1, pbPathObj(path));
        }
        return PB_FALSE;
    }
    static constexpr PB_INT kPiece = 65536;
    auto piece = std::make_unique<uint8_t[]>(kPiece);
    for (;;) {
        const PB_INT got = pbByteSourceReadBytes(source.get(), piece.get(), kPiece);
        // Tested before the count, since a failed read that returns few bytes would otherwise pass
        // for the end of the file.
        if (pbByteSourceError(source.get())) {
            signatureNotable(trs, "[znaAdmin___FunctionPackageInstallImpSignatureCheck()] pbByteSourceRead() failed");
            return PB_FALSE;
        }
        // A file of 150000 bytes comes as 65536, 65536 and 18928, and the last count ends the
        // loop. One of exactly 65536 bytes needs a second read that gives 0, which is not fed to
        // the verifier.
        if (got > 0) crySignVerifierUpdateBytes(verifier.get(), piece.get(), got);
        if (got < kPiece) break;  // a short read is the end
    }
    if (!crySignVerifierFinal(verifier.get())) {
        signatureNotable(trs, "[znaAdmin___FunctionPackageInstallImpSignatureCheck()] crySignVerifierFinal() failed");
        return PB_FALSE;
    }
    return PB_TRUE;
}

void znaAdmin___FunctionPackageInstallSetPublicKeyChars(const char *chars)
{
    // Flag and text change under one lock, so a reader never sees the flag of one setting with the
    // text of another.
    std::lock_guard<std::mutex> guard(keyMutex);
    keyOverridden = chars != nullptr;
    keyOverride = chars ? chars : "";
}

}  // extern "C"
