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
#include "cry/x509stack/cry_x509_session.h"
#include "ins/stack/ins_stack_options.h"
#include "pb/runtime/pb_ref.h"
#include "tr/support/tr_recording_backend.h"
#include "tr/tr_anchor.h"

namespace instest {

/* The files of the program's identities: "ca.pem", "ca.key", "leaf.pem", "leaf.key",
   "other.key" (an EC P-256 key each), "client.pem" (the leaf's key, for client use only),
   "weak.pem" (a CA of an RSA-1024 key), "weakleaf.pem" (the leaf's key, issued by the weak
   CA); the path of one. */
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

/* A context of a kind (its TryCreate) from the session and the default options as edit
   changed them; the session of the leaf identity for leafContextOf. */
template <typename T>
using TryCreate = T *(*)(cryX509Session *, struct insStackOptions *, trAnchor *);

template <typename T>
pb::Ref<T> contextOf(TryCreate<T> tryCreate, cryX509Session *session, const OptionsEdit &edit = nullptr)
{
    return pb::adopt(tryCreate(session, optionsOf(edit).get(), nullptr));
}

template <typename T>
pb::Ref<T> leafContextOf(TryCreate<T> tryCreate, const OptionsEdit &edit = nullptr)
{
    return contextOf(tryCreate, sessionOf(leafIdentity().get()).get(), edit);
}

/* Waits until the built-in stack has built its contexts with its generated identity: until then
   its rebuild may add context streams to a test's trace at any time. */
void awaitBuiltinStack();

/* The message texts of the one stream of the title, and whether it was marked notable, from the
   recorded line `from` on: a new backend first hears the streams already alive (the built-in
   stack's contexts), which a test reads past. */
struct StreamTrace {
    std::vector<std::string> messages;
    bool notable = false;
    int streams = 0;
};
StreamTrace streamTrace(const trtest::RecordingBackend &rec, const std::string &title, size_t from = 0);

/* Builds contexts, each under a recording trace backend, from a key of another pair, a cipher
   list libssl refuses, one it takes with an unknown name, and the defaults: the refusals give no
   context, and the stream of the title shows the function's lines, notable where refused or
   where the options name a list. */
void expectRefusals(const std::string &title, const std::string &function,
                    const std::function<bool(cryX509Session *, struct insStackOptions *)> &tryCreate);

/* The ciphers an SSL object of the context offers in TLS 1.2, as `openssl ciphers -s -tls1_2`
   lists them. */
std::string cipherNames(SSL_CTX *ctx);

}  // namespace instest
