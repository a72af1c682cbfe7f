// SPDX-License-Identifier: Apache-2.0
#include "capture/flat_index.h"
#include "capture/entry_index.h"

#include <gtest/gtest.h>

#include <functional>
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

// The same against a reference map for the index that keeps only an entry's
// number and hash bits, with the hash made to collide: keys of equal hash
// bits must be told apart by the entries' own keys, and a guess may name
// another key's entry but never one that is not in.
TEST(EntryIndex, AgreesWithAReferenceMapWhateverTheHashBitsShare) {
    const std::function<uint64_t(uint64_t)> hashes[] = {
        [](uint64_t key) { return EntryIndex::Hash(key); },
        [](uint64_t key) { return key % 37; },                     // many keys to the same bits
        [](uint64_t key) { return (key % 5) << 40 | (key & 3); },  // the bits above 32 ignored
    };
    for (const auto& hashOf : hashes) {
        EntryIndex index;
        std::unordered_map<uint64_t, uint32_t> reference;  // key -> entry
        std::vector<uint64_t> keys;                         // by entry
        std::vector<uint32_t> free;
        auto keyOf = [&](uint32_t entry) { return keys[entry]; };
        std::mt19937_64 random(7);
        for (int step = 0; step < 20000; ++step) {
            const uint64_t key = random() % 600;
            const uint64_t hash = hashOf(key);
            const auto it = reference.find(key);
            switch (random() % 3) {
                case 0:
                    if (it == reference.end()) {
                        uint32_t entry = uint32_t(keys.size());
                        if (!free.empty()) {
                            entry = free.back();
                            free.pop_back();
                            keys[entry] = key;
                        } else {
                            keys.push_back(key);
                        }
                        index.Insert(hash, entry);
                        reference.emplace(key, entry);
                    }
                    break;
                case 1:
                    if (it != reference.end()) {
                        ASSERT_TRUE(index.Erase(hash, it->second)) << "step " << step;
                        ASSERT_FALSE(index.Erase(hash, it->second)) << "step " << step;
                        free.push_back(it->second);
                        reference.erase(it);
                    }
                    break;
                default: {
                    const uint32_t found = index.Find(key, hash, keyOf);
                    ASSERT_EQ(found, it == reference.end() ? EntryIndex::kNone : it->second) << "step " << step;
                    const uint32_t guess = index.Guess(hash);
                    if (it != reference.end()) {
                        ASSERT_NE(guess, EntryIndex::kNone) << "step " << step;
                    }
                    if (guess != EntryIndex::kNone) {
                        ASSERT_EQ(reference.at(keys[guess]), guess) << "step " << step;
                    }
                }
            }
            ASSERT_EQ(index.size(), reference.size());
        }
        for (const auto& [key, entry] : reference) ASSERT_EQ(index.Find(key, hashOf(key), keyOf), entry);
        index.Clear();
        EXPECT_EQ(index.size(), 0u);
        EXPECT_EQ(index.Guess(hashOf(0)), EntryIndex::kNone);
    }
}

}  // namespace
}  // namespace kestrine
