#include "host/private_folder.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "support/os_error.h"

namespace kestrova::host {

namespace {

// Without following a link: a link to a folder of ours could be pointed elsewhere later.
bool is_own_private_folder(const std::filesystem::path& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() &&
           (info.st_mode & 07777) == 0700;
}

}  // namespace

Result<std::filesystem::path> own_private_folder(const std::filesystem::path& wanted) {
    if ((::mkdir(wanted.c_str(), 0700) == 0 || errno == EEXIST) && is_own_private_folder(wanted)) {
        return wanted;
    }
    std::string fresh = wanted.string() + "-XXXXXX";
    if (::mkdtemp(fresh.data()) == nullptr) {
        return make_error("could not make a private folder: " + os_error_text(errno));
    }
    return std::filesystem::path(fresh);
}

}  // namespace kestrova::host
