/* Helpers of the cry tests. */
#include "cry/support/cry_test_support.h"

#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>
#include <sys/wait.h>

#include <openssl/objects.h>
#include <openssl/x509.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>

#include <gtest/gtest.h>

#include "cry/generate/cry_generate_certificate.h"
#include "cry/generate/cry_generate_ec_key_pair.h"
#include "cry/x509/cry_x509_certificate_internal.h"
#include "cry/support/cry_x509_pki_test_support.h"
#include "pb/base/pb_random_internal.h"
#include "pb/base/pb_vector.h"
#include "support/pb_test_support.h"

namespace crytest {

// Turns std::string values into the runtime's buffers and strings and back, runs shell commands,
// and hands out keys and certificates for tests to work on. Everything that needs the openssl
// command goes through run, which merges both output streams and reduces the exit to a bool.
// Results that are slow to make are kept in function-local statics as paths or PEM text, and
// runtime objects are built from them anew on each call. Failures inside a helper are reported as
// gtest expectations of the test that called it.
Buffer bytes(const std::string &raw) { return pb::adopt(pbBufferCreateFromBytesCopy(raw.data(), (PB_INT)raw.size())); }

// Reads two digits at a time, so "0aff" gives the bytes 0a ff; a last digit without a partner is
// dropped, and std::stoi throws on a pair that does not begin with a number.
Buffer fromHex(const std::string &hex)
{
    std::string raw;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) raw += (char)std::stoi(hex.substr(i, 2), nullptr, 16);
    return bytes(raw);
}

std::string hex(pbBuffer *buf)
{
    if (!buf) return "(null)";
    static const char digits[] = "0123456789abcdef";
    std::string out;
    const uint8_t *b = pbBufferBacking(buf);
    for (PB_INT i = 0; i < pbBufferLength(buf); i++) {
        out += digits[b[i] >> 4];
        out += digits[b[i] & 15];
    }
    return out;
}

// Takes over the caller's reference, so the result of a call can be passed in directly; it is
// released after the text is made.
std::string hexOf(pbBuffer *adopted)
{
    Buffer buf = pb::adopt(adopted);
    return hex(buf.get());
}

std::string raw(pbBuffer *buf)
{
    if (!buf) return "(null)";
    return std::string((const char *)pbBufferBacking(buf), (size_t)pbBufferLength(buf));
}

pb::Ref<pbString> str(const std::string &utf8)
{
    return pb::adopt(pbStringCreateFromUtf8(utf8.data(), (PB_INT)utf8.size()));
}

// The label is written in hex as well, so the slash can't be confused with label text: label "A"
// with the one data byte 01 gives "41/01".
std::string blockText(cryPem *pem)
{
    if (!pem) return "null";
    const std::string label = pbtest::textOf(cryPemLabel(pem));
    return hex(bytes(label).get()) + "/" + hexOf(cryPemData(pem));
}

std::string vectorText(pbVector *adopted)
{
    auto vec = pb::adopt(adopted);
    if (!vec) return "null";
    std::string out = "[";
    for (PB_INT i = 0; i < pbVectorLength(vec.get()); i++)
        out += (i ? "," : "") + blockText(cryPemFrom(pbVectorBacking(vec.get())[i]));
    return out + "]";
}

std::string tempDir(const std::string &name)
{
    const char *base = getenv("TEST_TMPDIR");
    std::string pattern = std::string(base ? base : "/tmp") + "/" + name + "-XXXXXX";
    // mkdtemp overwrites the six X's in place, which is why it gets the string's own storage and
    // why pattern is the finished path afterwards.
    EXPECT_TRUE(mkdtemp(pattern.data())) << pattern;
    return pattern;
}

// A file that can't be opened reads as an empty string, with no failure reported here.
std::string readFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void writeFile(const std::string &path, const std::string &content)
{
    std::ofstream out(path, std::ios::binary);
    out << content;
}

bool run(const std::string &command, std::string *out)
{
    // The redirection is appended to the text, so in a line of several commands it applies to the
    // last one, as in "cd DIR && openssl ...".
    FILE *pipe = popen((command + " 2>&1").c_str(), "r");
    if (!pipe) return false;
    std::string text;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, pipe)) > 0) text.append(buf, n);
    // The pipe has been read to its end first, so the command can't block on a full pipe while
    // pclose waits for it.
    const int status = pclose(pipe);
    if (out) *out = text;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool runSelf(const std::string &test, const std::string &environment, std::string *out)
{
    // The path names this process by number because the shell started by run would resolve
    // /proc/self to itself. The parent stays alive in run until the child ends, so the link stays
    // valid.
    const std::string self = "/proc/" + std::to_string(getpid()) + "/exe";
    const bool ran = run(environment + " " + self + " --gtest_also_run_disabled_tests --gtest_filter=" + test, out);
    // gtest also exits 0 when the filter matches no test, so the summary line has to confirm that
    // one test ran and passed. out is read here and, unlike run's, must not be null.
    return ran && out->find("[  PASSED  ] 1 test") != std::string::npos;
}

std::string sourcePath(const std::string &relative)
{
    const char *source = getenv("ZN_SOURCE_DIR");
    return std::string(source ? source : ".") + "/" + relative;
}

std::string genpkey(const std::string &dir, const std::string &name, const std::string &args)
{
    const std::string path = dir + "/" + name + ".pem";
    std::string out;
    // An RSA key takes the openssl command up to seconds of CPU; EC and EdDSA keys take no more
    // than its start. Each directory gets its own RSA keys of the same arguments, distinct keys
    // for distinct names, but the n-th one is the n-th of every other directory: made once.
    if (args.find("-algorithm RSA") == std::string::npos) {
        EXPECT_TRUE(run("openssl genpkey " + args + " -out " + path, &out)) << args << ": " << out;
        return path;
    }
    static std::mutex lock;
    static std::map<std::string, std::vector<std::string>> made;  // by arguments
    static std::map<std::pair<std::string, std::string>, size_t> taken;  // by directory and arguments
    // Held while openssl runs, so a second thread that asks for the same key waits for it and then
    // copies it.
    std::lock_guard<std::mutex> guard(lock);
    std::vector<std::string> &keys = made[args];
    const size_t n = taken[{dir, args}]++;
    // n can't exceed keys.size(), as each call leaves at least n + 1 keys behind. With no keys
    // yet, directory A's first request has n = 0 and makes key 0, its second has n = 1 and makes
    // key 1; directory B's first request has n = 0 again and copies key 0.
    if (n == keys.size()) {
        static const std::string cache = tempDir("rsa-keys");
        static int count = 0;
        const std::string key = cache + "/" + std::to_string(count++) + ".pem";
        EXPECT_TRUE(run("openssl genpkey " + args + " -out " + key, &out)) << args << ": " << out;
        keys.push_back(key);
    }
    std::error_code error;  // a copy keeps the mode openssl gave the key
    // Asking for the same name twice in a directory replaces the file with the next key, much as a
    // second openssl run would.
    EXPECT_TRUE(std::filesystem::copy_file(keys[n], path, std::filesystem::copy_options::overwrite_existing, error))
        << keys[n] << ": " << error.message();
    return path;
}

pb::Ref<cryPem> pemOfFile(const std::string &path) { return pb::adopt(cryPemTryDecode(bytes(readFile(path)).get())); }

std::string fixturePath(const std::string &file)
{
    // The script runs on the first call, and other threads wait for that initialisation. A failure
    // of the script is reported in the test that happened to call first; later callers get the
    // same directory without a new run.
    static const std::string dir = [] {
        const std::string d = tempDir("x509-fixture");
        std::string out;
        EXPECT_TRUE(run("sh " + sourcePath("test/cry/cry_x509_chain_certs.sh") + " " + d, &out)) << out;
        return d;
    }();
    return dir + "/" + file;
}

KeyAndCertificate someKeyAndCertificate()
{
    static const std::pair<std::string, std::string> pems = [] {
        auto key = pb::adopt(cryTryGenerateEcKeyPair(CRY_PKEY_EC_NAMED_CURVE_PRIME256V1));
        if (!key) return std::pair<std::string, std::string>();
        auto cert = pb::adopt(cryTryGenerateCertificate(key.get(), nullptr, str("some").get(), 1));
        if (!cert) return std::pair<std::string, std::string>();
        return std::pair(raw(pb::adopt(cryPemEncode(pb::adopt(cryPkeyPrivatePem(key.get())).get())).get()),
                         raw(pb::adopt(cryPemEncode(pb::adopt(cryX509CertificatePem(cert.get())).get())).get()));
    }();
    KeyAndCertificate made;
    made.key = pb::adopt(cryPkeyPrivateTryCreateFromPem(pb::adopt(cryPemTryDecode(bytes(pems.first).get())).get()));
    made.certificate =
        pb::adopt(cryX509CertificateTryCreateFromPem(pb::adopt(cryPemTryDecode(bytes(pems.second).get())).get()));
    EXPECT_TRUE(made.key && made.certificate);
    return made;
}

std::vector<std::string> commonNames(cryX509Certificates *adopted)
{
    auto chain = pb::adopt(adopted);
    if (!chain) return {"null"};
    std::vector<std::string> names;
    for (PB_INT i = 0; i < cryX509CertificatesCertificatesLength(chain.get()); i++) {
        auto c = pb::adopt(cryX509CertificatesCertificateAt(chain.get(), i));
        // Starts empty because OpenSSL leaves the buffer alone when the subject has no common
        // name, which then shows as "". Names over 255 bytes are cut.
        char cn[256] = "";
        X509_NAME_get_text_by_NID(X509_get_subject_name(cry___X509CertificatePeekOpensslX509(c.get())),
                                  NID_commonName, cn, sizeof cn);
        names.push_back(cn);
    }
    return names;
}

namespace {

/* The files' certificates in one file of the fixture. */
std::string fixtureBundle(const std::string &name, const std::vector<std::string> &names)
{
    std::string text;
    for (const std::string &n : names) text += readFile(fixturePath(n + ".pem"));
    writeFile(fixturePath(name), text);
    return fixturePath(name);
}

}  // namespace

// Rewrites trusted.pem, and extra.pem when there are extras, in the shared fixture directory on
// each call, so two calls must not overlap.
std::vector<std::string> opensslVerify(const std::string &leaf, const std::vector<std::string> &trusted,
                                       const std::vector<std::string> &extra, PB_INT at)
{
    std::string command = "openssl verify -partial_chain -show_chain -attime " + std::to_string(at) +
                          " -CAfile " + fixtureBundle("trusted.pem", trusted);
    if (!extra.empty()) command += " -untrusted " + fixtureBundle("extra.pem", extra);
    std::string out;
    const bool ok = run(command + " " + fixturePath(leaf + ".pem"), &out);
    std::vector<std::string> names;
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line)) {
        int error = 0, depth = 0;
        // A line such as "error 20 at 0 depth lookup: ..." becomes "error 20 at 0"; the first
        // match ends the search.
        if (!ok && sscanf(line.c_str(), "error %d at %d depth", &error, &depth) == 2)
            return {"error " + std::to_string(error) + " at " + std::to_string(depth)};
        const size_t cn = line.find("CN = ");
        if (!ok || line.rfind("depth=", 0) != 0 || cn == std::string::npos) continue;
        // The name runs to the end of the line, less the 12 characters of " (untrusted)":
        // "depth=1: CN = inter (untrusted)" gives "inter".
        std::string name = line.substr(cn + 5);
        if (name.ends_with(" (untrusted)")) name.resize(name.size() - 12);
        names.push_back(name);
    }
    // A failure without an error line, such as an unreadable file, returns the whole output so
    // that the caller's comparison prints it.
    return ok ? names : std::vector<std::string>{"no report: " + out};
}

pb::Ref<cryX509Certificate> fixtureCertificate(const std::string &name)
{
    auto cert = certificateOfFile(fixturePath(name + ".pem"));
    EXPECT_TRUE(cert) << name;
    return cert;
}

pb::Ref<cryX509Certificates> fixtureCertificates(const std::vector<std::string> &names)
{
    auto certs = pb::adopt(cryX509CertificatesCreate());
    for (const std::string &name : names)
        if (auto cert = fixtureCertificate(name)) cryX509CertificatesAppendCertificate(certs.ptr(), cert.get());
    return certs;
}

void runInFipsChild(const std::string &test, const std::string &marker)
{
    std::string out;
    EXPECT_TRUE(runSelf(test, "OPENSSL_CONF=" + sourcePath("test/data/openssl/fips.cnf"), &out)) << out;
    EXPECT_NE(out.find(marker), std::string::npos) << out;
}

bool drawsFromKernelSource(const std::function<void()> &call)
{
    const PB_INT refills = pb___RandomDbgRefills(), pooled = pb___RandomDbgPoolLength();
    call();
    // Both signs are needed: a draw served by the pool shortens it, while a refill may leave it as
    // long as before or longer. Draws by another thread during the call count too.
    return pb___RandomDbgRefills() != refills || pb___RandomDbgPoolLength() < pooled;
}

}  // namespace crytest
