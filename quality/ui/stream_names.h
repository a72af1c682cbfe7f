// SPDX-License-Identifier: Apache-2.0
#pragma once
// What the quality window reads of the sources beside the figures: the
// CNAME of an SSRC, the far end of a flow (capture/flow_info.h), and a count
// that moves whenever either may have, so that a refresh with nothing new
// does nothing. Given by whoever owns them.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace kestrine {

struct StreamNames {
    std::function<std::string_view(uint32_t ssrc)> cname;  // empty for none
    std::function<std::string(uint32_t flow)> peer;        // empty for none
    std::function<uint64_t()> changes;
};

}  // namespace kestrine
