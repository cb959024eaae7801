/* What the TLS and DTLS context tests share: identities the openssl command makes once per
   program (a CA, a leaf it signed, a key that matches neither), X.509 sessions of a fixed
   identity, stack options, the trace lines of one context stream, and what a server SSL of a
   context shows after a handshake. */
#pragma once

#include <functional>
#include <string>
#include <vector>

#include <openssl/ssl.h>

#include "cry/x509/cry_x509_certificates.h"
#include "cry/x509/cry_x509_identity.h"
#include "cry/x509/cry_x509_session.h"
#include "ins/stack/ins_stack_options.h"
#include "pb/runtime/pb_ref.h"
#include "tr/support/tr_recording_backend.h"

namespace instest {

/* The files of the program's identities: "ca.pem", "ca.key", "leaf.pem", "leaf.key",
   "other.key" (an EC P-256 key each), "client.pem" (the leaf's key, for client use only); the
   path of one. */
std::string identityFile(const std::string &file);

/* The leaf's certificate and key (the other key when !matchingKey), the CA as its extra
   certificate when withExtra. */
pb::Ref<cryX509Identity> leafIdentity(bool matchingKey = true, bool withExtra = true);
/* The certificate of one of the files above. */
pb::Ref<cryX509Certificate> certificate(const std::string &file);
/* A list of the CA's certificate alone. */
pb::Ref<cryX509Certificates> caList();
/* The PEM text of one of the files above. */
std::string pemText(const std::string &file);

/* A session of a fresh X.509 stack with the fixed identity (none when null) and the trusted
   certificates (none when null). */
pb::Ref<cryX509Session> sessionOf(cryX509Identity *identity, cryX509Certificates *trusted = nullptr);

using OptionsEdit = std::function<void(struct insStackOptions **)>;
pb::Ref<struct insStackOptions> optionsOf(const OptionsEdit &edit = nullptr);

/* The message texts of the one stream of the title, and whether it was marked notable. */
struct StreamTrace {
    std::vector<std::string> messages;
    bool notable = false;
    int streams = 0;
};
StreamTrace streamTrace(const trtest::RecordingBackend &rec, const std::string &title);

/* The names of the context's cipher list, TLS 1.3 suites left out. */
std::string cipherNames(SSL_CTX *ctx);

}  // namespace instest
