#include "device/text/OsUser.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace qelvo::textcore {

std::string osUserName() {
    const uid_t uid = ::geteuid();
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(static_cast<std::size_t>(size > 0 ? size : 16384));
    struct passwd entry {};
    struct passwd* found = nullptr;
    if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_name &&
        found->pw_name[0])
        return found->pw_name;
    // A user the password database does not know (a container's): the login's own word for it.
    for (const char* variable : {"USER", "LOGNAME"})
        if (const char* name = std::getenv(variable); name && name[0])
            return name;
    return std::to_string(uid);
}

} // namespace qelvo::textcore
