/* Keys and certificates made with the openssl command. */
#include "cry/support/cry_x509_pki_test_support.h"

#include <gtest/gtest.h>

#include "cry/support/cry_test_support.h"

namespace crytest {

// Builds keys and certificates by running openssl command lines in one fresh directory. Methods
// return the path of the file they make, which the next step takes as input: a key, a self-signed
// CA over it, then certificates signed with both. The path is returned even when the command
// failed, which the test sees as a failed expectation.
Pki::Pki(const std::string &name) : dir_(tempDir(name)) {}

// A command that must be refused passes false for expectSuccess, so an unexpected success fails
// the test as well.
std::string Pki::openssl(const std::string &args, bool expectSuccess) const
{
    std::string out;
    const bool ok = run("cd " + dir_ + " && openssl " + args, &out);
    EXPECT_EQ(ok, expectSuccess) << "openssl " << args << ": " << out;
    return out;
}

std::string Pki::key(const std::string &name, const std::string &args) const { return genpkey(dir_, name, args); }

std::string Pki::selfSigned(const std::string &name, const std::string &key, const std::string &subject,
                            const std::string &more) const
{
    // The subject stands in single quotes and can't contain one; more is split by the shell into
    // separate arguments.
    openssl("req -x509 -key " + key + " -subj '" + subject + "' -days 30 " + more + " -out " + path(name + ".pem"));
    return path(name + ".pem");
}

std::string Pki::signedBy(const std::string &name, const std::string &key, const std::string &subject,
                          const std::string &caCert, const std::string &caKey, const std::string &serial,
                          const std::string &extFile, const std::string &section) const
{
    const std::string csr = path(name + ".csr");
    openssl("req -new -key " + key + " -subj '" + subject + "' -out " + csr);
    // section counts only together with extFile: "e.cnf" and "ca" give " -extfile e.cnf
    // -extensions ca".
    std::string ext = extFile.empty() ? "" : " -extfile " + extFile + (section.empty() ? "" : " -extensions " + section);
    openssl("x509 -req -in " + csr + " -CA " + caCert + " -CAkey " + caKey + " -set_serial " + serial +
            " -days 30" + ext + " -out " + path(name + ".pem"));
    return path(name + ".pem");
}

std::string Pki::write(const std::string &file, const std::string &content) const
{
    writeFile(path(file), content);
    return path(file);
}

pb::Ref<cryX509Certificate> certificateOfFile(const std::string &path)
{
    auto pem = pemOfFile(path);
    return pem ? pb::adopt(cryX509CertificateTryCreateFromPem(pem.get())) : pb::Ref<cryX509Certificate>();
}

}  // namespace crytest
