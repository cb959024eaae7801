/* Helpers shared by the container tests: string items, text of a container, and a fixture that
   checks every object a test made is gone at its end. */
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pb/base/pb_string.h"
#include "pb/runtime/pb_ref.h"
#include "pb/runtime/pb_sort.h"
#include "support/pb_test_support.h"

namespace pbtest {

inline pb::Ref<pbString> str(const std::string &text)
{
    return pb::adopt(pbStringCreateFromCstr(text.c_str(), (PB_INT)text.size()));
}

inline std::string text(pbObj *obj)
{
    auto s = pb::adopt(pbObjToString(obj));
    return utf8(s.get());
}

/* The live objects of the given sorts must be back to their starting counts when a test ends. */
class LiveObjectsTest : public ::testing::Test {
protected:
    explicit LiveObjectsTest(std::vector<pbSort *> sorts) : sorts_(std::move(sorts))
    {
        for (pbSort *s : sorts_) start_.push_back(pbSortObjects(s));
    }
    void TearDown() override
    {
        for (size_t i = 0; i < sorts_.size(); i++)
            EXPECT_EQ(pbSortObjects(sorts_[i]), start_[i]) << "live objects of " << sorts_[i]->name;
    }

private:
    std::vector<pbSort *> sorts_;
    std::vector<PB_INT> start_;
};

}  // namespace pbtest
