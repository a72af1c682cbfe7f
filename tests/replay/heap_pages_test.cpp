// SPDX-License-Identifier: Apache-2.0
#include "replay/heap_pages.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace kestrine::replay {
namespace {

// The VmFlags of the mapping that holds `address`, or "" when none does.
std::string VmFlagsAt(uintptr_t address) {
    std::ifstream smaps("/proc/self/smaps");
    std::string line;
    bool inside = false;
    while (std::getline(smaps, line)) {
        uintptr_t from = 0, to = 0;
        char dash = 0;
        std::istringstream range(line);
        if (range >> std::hex >> from >> dash >> to && dash == '-') {
            inside = from <= address && address < to;
            continue;
        }
        if (inside && line.rfind("VmFlags:", 0) == 0) return line;
    }
    return {};
}

// What the heap grows by after the start is marked for huge pages before
// it is handed out.
TEST(HeapHugePages, MarksWhatTheHeapGrowsBy) {
    if (!std::filesystem::exists("/sys/kernel/mm/transparent_hugepage/enabled"))
        GTEST_SKIP() << "the kernel has no transparent huge pages";
    HeapHugePages heap;
    const uintptr_t before = reinterpret_cast<uintptr_t>(sbrk(0));
    // Blocks below the size the C library maps apart, left untouched, until
    // the heap has to grow (the earlier tests may have left room at its top).
    std::vector<std::unique_ptr<char[]>> blocks;
    while (reinterpret_cast<uintptr_t>(sbrk(0)) == before && blocks.size() < 8192)
        blocks.emplace_back(new char[32 << 10]);
    const uintptr_t after = reinterpret_cast<uintptr_t>(sbrk(0));
    if (after == before) GTEST_SKIP() << "this allocator does not grow the heap with brk";
    heap.Follow();
    EXPECT_NE(VmFlagsAt(after - 1).find(" hg"), std::string::npos) << VmFlagsAt(after - 1);
    // Calling again with nothing new changes nothing.
    heap.Follow();
    EXPECT_NE(VmFlagsAt(after - 1).find(" hg"), std::string::npos);
}

}  // namespace
}  // namespace kestrine::replay
