/* Rate tokens. The token's monitor is taken before the rate's, never the other way round. */
#include "cs/rate/cs_rate_token.h"

#include "pb/base/pb_monitor.h"
#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_abort.h"
#include "cs/rate/cs_rate.h"
#include "cs/rate/cs_rate_private.h"

// Gives its holder a standing share of a rate's amount per second. The token remembers the share
// in value, and csRateTokenSetDeltaPerSecond passes only the difference on to the rate. Freeing
// the token takes the share back.
struct csRateToken {
    pbObj obj;
    pbMonitor *monitor;
    csRate *rate;
    PB_INT value;
};

namespace {

void tokenFree(pbObj *obj)
{
    csRateToken *token = csRateTokenFrom(obj);
    // Has to run before the reference to the rate is dropped below.
    if (token->rate && token->value) cs___RateModifyBaseValue(token->rate, -token->value);
    pb::replace(&token->monitor, nullptr);
    pb::replace(&token->rate, nullptr);
}

}  // namespace

PB_TYPE_DEFINE(cs, CS_RATE_TOKEN, csRateToken, csRateToken, tokenFree, nullptr, nullptr);

extern "C" {

csRateToken *csRateTokenCreate(csRate *rate)
{
    PB_ASSERT(rate);
    csRateToken *token = csRateTokenCreateObj();
    token->monitor = pbMonitorCreate();
    token->rate = csRateRetain(rate);
    return token;
}

csRate *csRateTokenRate(csRateToken *token)
{
    PB_ASSERT(token);
    return csRateRetain(token->rate);
}

PB_INT csRateTokenDeltaPerSecond(csRateToken *token)
{
    PB_ASSERT(token);
    pb::MonitorGuard guard(token->monitor);
    return token->value;
}

void csRateTokenSetDeltaPerSecond(csRateToken *token, PB_INT amount)
{
    PB_ASSERT(token);
    PB_ASSERT(amount >= 0);
    pb::MonitorGuard guard(token->monitor);
    // Going from 3 to 5 sends 2, and from 5 to 1 sends -4. The monitor is held until value is
    // updated, so two callers can't both start from the same old value.
    cs___RateModifyBaseValue(token->rate, amount - token->value);
    token->value = amount;
}

}  // extern "C"
