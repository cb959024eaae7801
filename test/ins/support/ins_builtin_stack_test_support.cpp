/* Apart from the context helpers: the stack's private header declares a getter named like the
   options type they use. */
#include <gtest/gtest.h>
#include <unistd.h>

#include "cry/x509stack/cry_x509_session.h"
#include "ins/stack/ins_dtls_openssl_ctx_private.h"
#include "ins/stack/ins_stack_private.h"
#include "ins/stack/ins_tls_openssl_ctx_private.h"
#include "ins/support/ins_openssl_ctx_test_support.h"
#include "support/pb_test_support.h"

namespace instest {

void awaitBuiltinStack()
{
    auto builtin = pb::adopt(ins___StackBuiltinDtlsSrtp());
    ASSERT_TRUE(builtin);
    const auto built = [&] {
        auto tls = pb::adopt(ins___StackTlsOpensslCtx(builtin.get()));
        auto dtls = pb::adopt(ins___StackDtlsOpensslCtx(builtin.get()));
        if (!tls || !dtls) return false;
        auto tlsSession = pb::adopt(ins___TlsOpensslCtxCryX509Session(tls.get()));
        auto dtlsSession = pb::adopt(ins___DtlsOpensslCtxCryX509Session(dtls.get()));
        return cryX509SessionHasIdentity(tlsSession.get()) && cryX509SessionHasIdentity(dtlsSession.get());
    };
    ASSERT_TRUE(pbtest::waitFor(built, "both contexts with the identity"));
}

}  // namespace instest
