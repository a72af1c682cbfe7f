// SPDX-License-Identifier: Apache-2.0
#include "capture/flat_index.h"

#include <gtest/gtest.h>

#include <random>
#include <unordered_map>

namespace kestrine {
namespace {

// Random inserts, finds and erases against a reference map, with keys drawn
// from a small range so that probe runs collide, wrap round the table's end
// and are cut by erases in their middle.
TEST(FlatIndex, AgreesWithAReferenceMapThroughInsertsAndErases) {
    for (const uint64_t range : {40ull, 1000ull, 1ull << 40}) {
        FlatIndex<uint64_t> index;
        std::unordered_map<uint64_t, uint64_t> reference;
        std::mt19937_64 random(range);
        for (int step = 0; step < 20000; ++step) {
            const uint64_t key = random() % range;
            switch (random() % 3) {
                case 0: {
                    bool inserted = false;
                    uint64_t& value = index.Insert(key, uint64_t(step), inserted);
                    const bool expected = reference.emplace(key, uint64_t(step)).second;
                    ASSERT_EQ(inserted, expected) << "step " << step;
                    ASSERT_EQ(value, reference[key]);
                    break;
                }
                case 1:
                    ASSERT_EQ(index.Erase(key), reference.erase(key) == 1) << "step " << step;
                    break;
                default: {
                    const uint64_t* found = index.Find(key);
                    const auto it = reference.find(key);
                    ASSERT_EQ(found != nullptr, it != reference.end()) << "step " << step;
                    if (found) {
                        ASSERT_EQ(*found, it->second);
                    }
                }
            }
            ASSERT_EQ(index.size(), reference.size());
        }
        for (const auto& [key, value] : reference) ASSERT_EQ(*index.Find(key), value);
        index.Clear();
        EXPECT_EQ(index.size(), 0u);
        EXPECT_EQ(index.Find(reference.empty() ? 0 : reference.begin()->first), nullptr);
    }
}

}  // namespace
}  // namespace kestrine
