/* The string index against a std::map: random adds and removes over a small key set, so that
   probe runs wrap around the slot array and removes move the slots after them back; keys found by
   an equal text in another string object. */
#include <map>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pb/base/pb_string.h"
#include "pb/base/pb_string_index.h"
#include "pb/runtime/pb_ref.h"
#include "support/pb_test_support.h"

namespace pb_string_index_test {

namespace {

pb::Ref<pbString> str(const std::string &text) { return pb::adopt(pbStringCreateFromCstr(text.c_str(), -1)); }

TEST(StringIndexTest, AgreesWithAMap)
{
    std::vector<pb::Ref<pbString>> keys;  // the index borrows these
    for (int i = 0; i < 200; i++) keys.push_back(str("key" + std::to_string(i)));
    pb::StringIndex<int> index;
    std::map<int, int> model;  // key number -> value
    std::mt19937 random(7);
    for (int step = 0; step < 20000; step++) {
        const int k = (int)(random() % keys.size());
        const int value = step + 1;
        auto it = model.find(k);
        switch (random() % 3) {
        case 0: {
            // A remove with another value than the key's changes nothing.
            const int wrong = it == model.end() ? 1 : it->second + 1;
            EXPECT_FALSE(index.remove(keys[(size_t)k].get(), wrong));
            bool removed = it != model.end() && index.remove(keys[(size_t)k].get(), it->second);
            EXPECT_EQ(removed, it != model.end());
            if (it != model.end()) model.erase(it);
            break;
        }
        default:
            // A key already there keeps its value.
            EXPECT_EQ(index.add(keys[(size_t)k].get(), value), it == model.end() ? value : it->second);
            model.emplace(k, value);
        }
        ASSERT_EQ(index.size(), model.size());
        if (step % 500 != 0) continue;
        for (size_t i = 0; i < keys.size(); i++) {
            auto found = model.find((int)i);
            // Looked up by a string of equal text, not the key object itself.
            EXPECT_EQ(index.find(str("key" + std::to_string(i)).get()), found == model.end() ? 0 : found->second) << i;
        }
        size_t visited = 0;
        index.forEach([&](pbString *key, int v) {
            visited++;
            EXPECT_EQ(model.at(std::stoi(pbtest::utf8(key).substr(3))), v);
        });
        EXPECT_EQ(visited, model.size());
    }
    index.clear();
    EXPECT_EQ(index.size(), 0u);
    EXPECT_EQ(index.find(keys[0].get()), 0);
}

}  // namespace

}  // namespace pb_string_index_test
