/* Helpers shared by the cry tests. */
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "cry/base/cry_pem.h"
#include "cry/pkey/cry_pkey_private_key.h"
#include "cry/x509/cry_x509_certificate.h"
#include "cry/x509/cry_x509_certificates.h"
#include "pb/base/pb_buffer.h"
#include "pb/runtime/pb_ref.h"

namespace crytest {

using Buffer = pb::Ref<pbBuffer>;

Buffer bytes(const std::string &raw);
Buffer fromHex(const std::string &hex);
/* Lower-case hexadecimal of a borrowed buffer, "(null)" for null. */
std::string hex(pbBuffer *buf);
std::string hexOf(pbBuffer *adopted);
/* The bytes of a borrowed buffer, "(null)" for null. */
std::string raw(pbBuffer *buf);
pb::Ref<pbString> str(const std::string &utf8);

/* "<label hex>/<data hex>", "null" for null (borrowed). */
std::string blockText(cryPem *pem);
/* "[<block>,...]", "null" for null (adopted). */
std::string vectorText(pbVector *adopted);

/* A fresh directory below the test temporary directory. */
std::string tempDir(const std::string &name);
std::string readFile(const std::string &path);
void writeFile(const std::string &path, const std::string &content);
/* Runs a shell command line; true when it exits 0. Its output goes to out when given. */
bool run(const std::string &command, std::string *out = nullptr);
/* Runs this test program again for one test (DISABLED_ ones too) with environment assignments
   before it ("OPENSSL_CONF=..."); true when it passed. Its output goes to out. */
bool runSelf(const std::string &test, const std::string &environment, std::string *out);
/* A path below the source tree. */
std::string sourcePath(const std::string &relative);

/* A key the openssl command made in dir: `openssl genpkey ARGS -out dir/name.pem`; the path. */
std::string genpkey(const std::string &dir, const std::string &name, const std::string &args);
/* The one PEM block of a file; null when it has none. */
pb::Ref<cryPem> pemOfFile(const std::string &path);

/* The keys and certificates test/cry/cry_x509_chain_certs.sh makes (NAME.key, NAME.pem,
   NAME.der), made once per program: the path of one of its files. */
std::string fixturePath(const std::string &file);
/* The fixture's certificate NAME.pem; a failure when there is none. */
pb::Ref<cryX509Certificate> fixtureCertificate(const std::string &name);
/* A list of the fixture's certificates, in the order given. */
pb::Ref<cryX509Certificates> fixtureCertificates(const std::vector<std::string> &names);

/* A P-256 key and a self-signed certificate over it, made in this process once (kept as PEM, so
   that no object outlives the runtime): for a check that needs some key or certificate but none
   of the fixture's chains, which cost seconds of openssl runs. */
struct KeyAndCertificate {
    pb::Ref<cryPkeyPrivate> key;
    pb::Ref<cryX509Certificate> certificate;
};
KeyAndCertificate someKeyAndCertificate();

/* The common names of a chain's subjects, leaf first; {"null"} for none (adopted). */
std::vector<std::string> commonNames(cryX509Certificates *adopted);

/* What `openssl verify -partial_chain -show_chain -attime at` says of the fixture's leaf with the
   fixture's trusted and (when any) extra certificates: the common names of the chain it shows,
   or {"error E at D"} of its first report when it fails. */
std::vector<std::string> opensslVerify(const std::string &leaf, const std::vector<std::string> &trusted,
                                       const std::vector<std::string> &extra, PB_INT at);

/* Runs the disabled test `suite.DISABLED_name` of this program in a fresh child whose libcrypto
   runs a FIPS configuration without a FIPS provider, so every draw and every digest, MAC and
   cipher initialisation fails there. Fails the calling test unless the child passed it and
   printed marker, which the test prints at its end. */
void runInFipsChild(const std::string &test, const std::string &marker);

/* Whether a call drew bytes from the runtime's kernel source: its pool refilled or shrank. */
bool drawsFromKernelSource(const std::function<void()> &call);

}  // namespace crytest
