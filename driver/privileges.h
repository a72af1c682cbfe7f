// SPDX-License-Identifier: Apache-2.0
#pragma once
// Giving up root and capabilities once the capture handle and the socket are open.

#include <sys/types.h>

#include <optional>
#include <string>

namespace kestrine {

struct ServiceUser {
    uid_t uid = 0;
    gid_t gid = 0;
    std::string name;
};

// The user to become when started as root: `requested` (--user) if given, else
// the user who ran sudo, else "nobody". Root itself is refused.
std::optional<ServiceUser> ChooseServiceUser(const std::string& requested, std::string& error);
// The group whose members may use the device: `requested` (--group), which must
// exist, or "norvel" if that group exists.
bool ChooseClientGroup(const std::string& requested, std::optional<gid_t>& group, std::string& error);

// As root: becomes `user`, with no supplementary groups and no capabilities.
bool BecomeUser(const ServiceUser& user, std::string& error);
// Drops every capability (those given to the binary by setcap, say).
bool DropCapabilities(std::string& error);

}  // namespace kestrine
