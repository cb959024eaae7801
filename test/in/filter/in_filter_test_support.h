/* Helpers of the address filter's tests: options and filters from the JSON form of the options'
   store, a check by address text, and a bounded wait for what the filter's process does. */
#pragma once

#include <chrono>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "../in_test_support.h"
#include "in/filter/in_filter.h"
#include "support/pb_test_support.h"

namespace infiltertest {

inline pb::Ref<struct inFilterOptions> optionsFrom(const std::string &json)
{
    auto store = intest::storeFromJson(json);
    EXPECT_TRUE(store) << json;
    return pb::adopt(inFilterOptionsRestore(store.get()));
}

inline pb::Ref<inFilter> filterWith(const std::string &json)
{
    return pb::adopt(inFilterCreate(optionsFrom(json).get(), nullptr));
}

inline bool accepts(inFilter *filter, const std::string &address)
{
    auto ina = intest::address(address);
    EXPECT_TRUE(ina) << address;
    return ina && inFilterCheck(filter, ina.get());
}

/* Polls until the condition holds, for at most ten seconds: the filter's process runs on its own
   thread and tells no one when a run is over. */
template <class Condition>
bool eventually(Condition condition)
{
    return static_cast<bool>(pbtest::waitFor(condition, "the condition"));
}

}  // namespace infiltertest
