/* Helpers of the bn tests. */
#include "bn_test_support.h"

#include <gtest/gtest.h>

#include "support/pb_test_support.h"

namespace bntest {

Str str(const std::string &utf8) { return pb::adopt(pbStringCreateFromUtf8(utf8.data(), (PB_INT)utf8.size())); }

Int num(const std::string &decimal)
{
    Int val = pb::adopt(bnIntTryCreateFromDecimalString(str(decimal).get()));
    EXPECT_TRUE(val) << decimal;
    return val ? std::move(val) : pb::adopt(bnIntCreate());
}

Int hexNum(const std::string &hex)
{
    Int val = pb::adopt(bnIntTryCreateFromHexadecimalString(str(hex).get()));
    EXPECT_TRUE(val) << hex;
    return val ? std::move(val) : pb::adopt(bnIntCreate());
}

std::string dec(bnInt *val) { return val ? pbtest::textOf(bnIntConvertToDecimalString(val)) : "(null)"; }

std::string hex(bnInt *val, bool upperCase)
{
    return val ? pbtest::textOf(bnIntConvertToHexadecimalString(val, upperCase)) : "(null)";
}

std::string decOf(bnInt *adopted)
{
    Int val = pb::adopt(adopted);
    return dec(val.get());
}

void forEachPeerCase(const std::string &mode, int count, int seed,
                     const std::function<void(const std::vector<std::string> &)> &check)
{
    pbtest::forEachPeerLine("test/bn/bn_peer.py", {mode, std::to_string(count), std::to_string(seed)}, count, check);
}

}  // namespace bntest
