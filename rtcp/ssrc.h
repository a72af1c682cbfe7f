// SPDX-License-Identifier: Apache-2.0
#pragma once
// How the tables read an SSRC: FFFFFFFF stands for 0 (a sender that has not
// picked one), and a stream is the pair (media sender, reporting receiver).

#include <cstdint>

namespace kestrine {

constexpr uint32_t NormalisedSsrc(uint32_t ssrc) { return ssrc == 0xFFFFFFFFu ? 0 : ssrc; }

constexpr uint64_t PairKey(uint32_t sender, uint32_t receiver) { return uint64_t(sender) << 32 | receiver; }
constexpr uint32_t PairSender(uint64_t key) { return uint32_t(key >> 32); }
constexpr uint32_t PairReceiver(uint64_t key) { return uint32_t(key); }

// A stream goes after more than this many poll cycles without a report
// block (about a minute); its figures go with it.
constexpr uint32_t kStreamMaxAge = 120;

}  // namespace kestrine
