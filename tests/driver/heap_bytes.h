// SPDX-License-Identifier: Apache-2.0
#pragma once
// The heap bytes this test program holds now, as the allocator counts them:
// operator new and delete are replaced in heap_bytes.cpp to keep the count.

#include <cstddef>

namespace kestrine::test {

size_t LiveHeapBytes();

}  // namespace kestrine::test
