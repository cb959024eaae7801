/* Keys and certificates the openssl command makes for the certificate and CRL tests, in a
   directory of their own below the test temporary directory. */
#pragma once

#include <string>

#include "cry/x509/cry_x509_certificate.h"
#include "pb/runtime/pb_ref.h"

namespace crytest {

class Pki {
public:
    explicit Pki(const std::string &name);

    std::string path(const std::string &file) const { return dir_ + "/" + file; }
    /* `openssl genpkey ARGS`; the path of name.pem. */
    std::string key(const std::string &name, const std::string &args) const;
    /* `openssl req -x509` over the key: a self-signed certificate name.pem with the subject and
       the further request arguments (-addext ...). */
    std::string selfSigned(const std::string &name, const std::string &key, const std::string &subject,
                           const std::string &more = "") const;
    /* A request over the key signed by `openssl x509 -req` with the CA's certificate and key, the
       serial (decimal or 0x hex) and, when given, the extensions of section in extFile. */
    std::string signedBy(const std::string &name, const std::string &key, const std::string &subject,
                         const std::string &caCert, const std::string &caKey, const std::string &serial,
                         const std::string &extFile = "", const std::string &section = "") const;
    /* Writes a file into the directory; its path. */
    std::string write(const std::string &file, const std::string &content) const;
    /* Runs an openssl command line in the directory; its output (standard error too). */
    std::string openssl(const std::string &args, bool expectSuccess = true) const;

private:
    std::string dir_;
};

/* The certificate of a PEM file; null when it has none. */
pb::Ref<cryX509Certificate> certificateOfFile(const std::string &path);

}  // namespace crytest
