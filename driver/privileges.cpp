// SPDX-License-Identifier: Apache-2.0
#include "driver/privileges.h"

#include <grp.h>
#include <linux/capability.h>
#include <pwd.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace kestrine {
namespace {

// Picks the account and the client group, then gives up root for good. The Choose functions
// resolve names through the reentrant system lookups and explain a failure in `error`. BecomeUser
// switches the ids and ends in DropCapabilities, which can also be called alone by a process that
// holds capabilities without being root.
constexpr const char* kDefaultGroup = "norvel";
constexpr const char* kFallbackUser = "nobody";

std::optional<ServiceUser> LookUpUser(const std::string& name) {
    std::vector<char> buffer(16384);
    passwd pw{}, *found = nullptr;
    // A missing entry returns 0 with `found` null, so both are tested; a buffer too small is an
    // error and also ends as nullopt.
    if (::getpwnam_r(name.c_str(), &pw, buffer.data(), buffer.size(), &found) != 0 || !found) return std::nullopt;
    // pw_name points into `buffer`, so the name is copied before the buffer goes.
    return ServiceUser{pw.pw_uid, pw.pw_gid, pw.pw_name};
}

std::optional<gid_t> LookUpGroup(const std::string& name) {
    std::vector<char> buffer(65536);
    group gr{}, *found = nullptr;
    if (::getgrnam_r(name.c_str(), &gr, buffer.data(), buffer.size(), &found) != 0 || !found) return std::nullopt;
    return gr.gr_gid;
}

// Version 3 spreads 64 capability bits over two structs, hence the array of two; pid 0 means the
// calling thread.
int CapSet(__user_cap_data_struct (&data)[2]) {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    return int(::syscall(SYS_capset, &header, data));
}

int CapGet(__user_cap_data_struct (&data)[2]) {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    return int(::syscall(SYS_capget, &header, data));
}

}  // namespace

std::optional<ServiceUser> ChooseServiceUser(const std::string& requested, std::string& error) {
    std::string name = requested;
    if (name.empty()) {
        const char* sudoUser = std::getenv("SUDO_USER");
        // SUDO_USER is "root" when root itself ran sudo; without the fallback the uid test below
        // would refuse it.
        name = sudoUser && *sudoUser && std::strcmp(sudoUser, "root") != 0 ? sudoUser : kFallbackUser;
    }
    auto user = LookUpUser(name);
    if (!user) {
        error = "no such user '" + name + "'";
        return std::nullopt;
    }
    // Tested by uid rather than name, so that any other account with uid 0 is refused too.
    if (user->uid == 0) {
        error = "user '" + name + "' is root; the service must not keep root privileges (choose another with --user)";
        return std::nullopt;
    }
    return user;
}

bool ChooseClientGroup(const std::string& requested, std::optional<gid_t>& group, std::string& error) {
    group = LookUpGroup(requested.empty() ? kDefaultGroup : requested);
    // A missing default group is no error: `group` stays empty.
    if (!group && !requested.empty()) {
        error = "no such group '" + requested + "'";
        return false;
    }
    return true;
}

bool BecomeUser(const ServiceUser& user, std::string& error) {
    // Groups go first, because after setresuid the process may no longer change them. Setting
    // real, effective and saved ids leaves no saved 0 to return to.
    if (::setgroups(0, nullptr) != 0 || ::setresgid(user.gid, user.gid, user.gid) != 0 ||
        ::setresuid(user.uid, user.uid, user.uid) != 0) {
        error = "cannot become user '" + user.name + "': " + std::strerror(errno);
        return false;
    }
    // Leaving uid 0 clears the capabilities; make sure nothing can bring root back.
    if (::setuid(0) == 0 || ::geteuid() == 0) {
        error = "root privileges could not be given up";
        return false;
    }
    return DropCapabilities(error);
}

bool DropCapabilities(std::string& error) {
    ::prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_CLEAR_ALL, 0, 0, 0);
    __user_cap_data_struct data[2] = {};
    if (CapSet(data) != 0) {
        error = std::string("cannot drop capabilities: ") + std::strerror(errno);
        return false;
    }
    __user_cap_data_struct check[2] = {};
    // Capabilities 0 to 31 are in check[0], the higher ones in check[1].
    if (CapGet(check) != 0 || check[0].permitted || check[1].permitted || check[0].effective || check[1].effective) {
        error = "capabilities could not be dropped";
        return false;
    }
    return true;
}

}  // namespace kestrine
