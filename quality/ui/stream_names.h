// SPDX-License-Identifier: Apache-2.0
#pragma once
// What the quality window reads of the sources beside the figures: the
// CNAME of an SSRC, and a count that moves whenever a CNAME may have, so
// that a refresh with nothing new does nothing. Given by whoever owns both.

#include <cstdint>
#include <functional>
#include <string_view>

namespace kestrine {

struct StreamNames {
    std::function<std::string_view(uint32_t ssrc)> cname;  // empty for none
    std::function<uint64_t()> changes;
};

}  // namespace kestrine
