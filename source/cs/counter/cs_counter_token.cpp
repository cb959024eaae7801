/* Counter tokens. */
#include "cs/counter/cs_counter_token.h"

#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_abort.h"
#include "pb/sys/pb_int.h"
#include "cs/counter/cs_counter.h"

// Ties a change of a counter to an object's lifetime: creation adds the delta and tokenFree takes
// it back, so a counter at 4 goes to 7 with a token of delta 3 and returns to 4. The token retains
// its counter, which therefore outlives it.
struct csCounterToken {
    pbObj obj;
    csCounter *counter;
    PB_INT delta;
};

namespace {

void tokenFree(pbObj *obj)
{
    csCounterToken *token = csCounterTokenFrom(obj);
    if (!token->counter) return;
    // Precedes the release, which may drop the counter's last reference.
    csCounterModifyValue(token->counter, -token->delta);
    csCounterRelease(token->counter);
}

}  // namespace

PB_TYPE_DEFINE(cs, CS_COUNTER_TOKEN, csCounterToken, csCounterToken, tokenFree, nullptr, nullptr);

extern "C" {

csCounterToken *csCounterTokenCreateWithDelta(csCounter *counter, PB_INT delta)
{
    PB_ASSERT(counter);
    // Checked at creation so that the negation in tokenFree cannot overflow.
    PB_ASSERT(pbIntMulOk( delta, -1 ));
    csCounterModifyValue(counter, delta);
    csCounterToken *token = csCounterTokenCreateObj();
    token->counter = csCounterRetain(counter);
    token->delta = delta;
    return token;
}

csCounterToken *csCounterTokenCreate(csCounter *counter) { return csCounterTokenCreateWithDelta(counter, 1); }

csCounter *csCounterTokenCounter(csCounterToken *token)
{
    PB_ASSERT(token);
    return csCounterRetain(token->counter);
}

PB_INT csCounterTokenDelta(csCounterToken *token)
{
    PB_ASSERT(token);
    return token->delta;
}

}  // extern "C"
