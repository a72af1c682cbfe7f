// SPDX-License-Identifier: Apache-2.0
#pragma once
// The link types that the first byte of a fuzz_extract input selects, by index.

#include <cstdint>

#include "extract/link_layer.h"

namespace kestrine {

constexpr uint32_t kFuzzLinkTypes[] = {
    linktype::kEthernet, linktype::kLinuxSll, linktype::kLinuxSll2, linktype::kRaw,
    linktype::kIpv4,     linktype::kIpv6,     linktype::kNull,      linktype::kLoop,
};

}  // namespace kestrine
