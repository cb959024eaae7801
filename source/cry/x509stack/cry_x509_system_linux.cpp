/* The Linux platform's trusted certificates: the CA bundle update-ca-certificates writes. It
   appends local files as they are, so text around the blocks (a certificate's printout, a UTF-8
   comment) is ignored and a damaged block costs only itself; a bundle that exists but gives no
   certificate at all keeps the current list rather than withdrawing all trust. */
#include "cry/x509stack/cry_x509_system_private.h"

#include <string.h>

#include <mutex>
#include <string_view>

#include "cry/base/cry_pem.h"
#include "pb/io/pb_path.h"
#include "pb/io/pb_path_file.h"
#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_abort.h"

namespace {

constexpr char kBundlePath[] = "/etc/ssl/certs/ca-certificates.crt";

std::mutex pathLock;
pbString *bundlePath = nullptr;  // the test seam's, under pathLock

pb::Ref<pbPath> currentBundlePath()
{
    pb::Ref<pbString> text;
    {
        std::lock_guard<std::mutex> guard(pathLock);
        text = pb::retain(bundlePath);
    }
    if (!text) text = pb::adopt(pbStringCreateFromCstr(kBundlePath, -1));
    return pb::adopt(pbPathUnixTryDecode(text.get()));
}

/* A line without its line end and the blanks around it. */
std::string_view trimmed(std::string_view line)
{
    while (!line.empty() && strchr(" \t\r\f\v", line.back())) line.remove_suffix(1);
    while (!line.empty() && strchr(" \t\r\f\v", line.front())) line.remove_prefix(1);
    return line;
}

bool framedBy(std::string_view line, std::string_view prefix)
{
    return line.size() >= prefix.size() + 5 && line.substr(0, prefix.size()) == prefix &&
           line.substr(line.size() - 5) == "-----";
}

/* One block from its BEGIN line to its END line, decoded on its own. */
void appendBlock(cryX509Certificates **certs, const char *begin, const char *end)
{
    auto text = pb::adopt(pbBufferCreateFromBytesCopy(begin, end - begin));
    auto pem = pb::adopt(cryPemTryDecode(text.get()));
    if (!pem) return;
    auto cert = pb::adopt(cryX509CertificateTryCreateFromPem(pem.get()));
    if (cert) cryX509CertificatesAppendCertificate(certs, cert.get());
}

}  // namespace

extern "C" {

cryX509Certificates *cry___X509SystemTryReadBundle(pbBuffer *bundle)
{
    PB_ASSERT(bundle);
    auto certs = pb::adopt(cryX509CertificatesCreate());
    const char *const data = (const char *)pbBufferBacking(bundle);
    const size_t length = (size_t)pbBufferLength(bundle);
    PB_INT blocks = 0;
    const char *blockBegin = nullptr;
    for (size_t at = 0; at < length;) {
        const char *line = data + at;
        const char *newline = (const char *)memchr(line, '\n', length - at);
        const size_t lineLength = newline ? (size_t)(newline - line) : length - at;
        at += lineLength + (newline ? 1 : 0);
        const std::string_view text = trimmed(std::string_view(line, lineLength));
        if (framedBy(text, "-----BEGIN ")) {
            // A BEGIN inside a block ends the damaged block before it.
            blockBegin = line;
            blocks++;
        } else if (blockBegin && framedBy(text, "-----END ")) {
            appendBlock(certs.ptr(), blockBegin, line + lineLength);
            blockBegin = nullptr;
        }
    }
    if (blocks > 0 && cryX509CertificatesCertificatesLength(certs.get()) == 0) return nullptr;
    return certs.release();
}

pbBuffer *cry___X509SystemPlatformBundleTryRead(void)
{
    auto path = currentBundlePath();
    if (!path) return nullptr;
    PB_INT refusal = PB___PATH_FILE_REFUSED_NONE;
    auto bundle = pb::adopt(pb___PathFileReadRegularBuffer(path.get(), CRY___X509_SYSTEM_BUNDLE_MAX_BYTES, &refusal));
    if (!bundle) {
        const bool missing = refusal == PB___PATH_FILE_REFUSED_UNREADABLE && !pbPathFileExists(path.get());
        return missing ? pbBufferCreate() : nullptr;
    }
    return bundle.release();
}

cryX509Certificates *cry___X509SystemPlatformTrustedCertificatesLoad(void)
{
    auto bundle = pb::adopt(cry___X509SystemPlatformBundleTryRead());
    return bundle ? cry___X509SystemTryReadBundle(bundle.get()) : nullptr;
}

void cry___X509SystemDbgSetBundlePath(pbString *path)
{
    pb::Ref<pbString> old;
    std::lock_guard<std::mutex> guard(pathLock);
    old = pb::adopt(bundlePath);
    bundlePath = path ? pbStringRetain(path) : nullptr;
}

}  // extern "C"
