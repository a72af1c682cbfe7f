// SPDX-License-Identifier: Apache-2.0
#include "driver/peer_policy.h"

#include <algorithm>

namespace kestrine {

// Admits a peer by uid first, then by primary or supplementary gid, since either may carry the
// group; an unset group admits nobody further.
bool PeerPolicy::Allows(uid_t uid, gid_t gid, std::span<const gid_t> supplementaryGroups) const {
    if (uid == 0 || uid == serviceUid) return true;
    if (!group) return false;
    return gid == *group ||
           std::find(supplementaryGroups.begin(), supplementaryGroups.end(), *group) != supplementaryGroups.end();
}

}  // namespace kestrine
