// SPDX-License-Identifier: Apache-2.0
#pragma once
// Who may use the device socket: root, the service's own user, and members
// of the service's group when there is one.

#include <sys/types.h>

#include <optional>
#include <span>

namespace kestrine {

struct PeerPolicy {
    uid_t serviceUid = 0;
    std::optional<gid_t> group;

    bool Allows(uid_t uid, gid_t gid, std::span<const gid_t> supplementaryGroups) const;
};

}  // namespace kestrine
