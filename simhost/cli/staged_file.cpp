/*
 * Reserves a uniquely named hidden file beside the target, hands its name out for writing, and
 * then either renames it over the target on commit or deletes it when the object goes out of
 * scope.
 */
#include "simhost/cli/staged_file.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace simhost::cli {

StagedFile::StagedFile(std::string finalPath) : final_(std::move(finalPath))
{
    size_t slash = final_.find_last_of('/');
    std::string directory = slash == std::string::npos ? "" : final_.substr(0, slash + 1);
    std::string name = slash == std::string::npos ? final_ : final_.substr(slash + 1);
    // For "out/a.txt" this gives "out/.a.txt.XXXXXX"; sharing the target's directory keeps the
    // later rename within one file system.
    std::string pattern = directory + "." + name + ".XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    int fd = mkstemp(buffer.data());
    if (fd < 0)
        throw std::runtime_error("cannot write \"" + final_ + "\": " + std::strerror(errno));
    // mkstemp makes the file private; an output gets the usual permissions.
    mode_t mask = umask(0);
    // The mask can be read only by setting it, so the old one is put back at once.
    umask(mask);
    fchmod(fd, 0666 & ~mask);
    close(fd);
    temporary_ = buffer.data();
}

StagedFile::~StagedFile()
{
    if (!committed_)
        std::remove(temporary_.c_str());
}

void StagedFile::commit()
{
    if (std::rename(temporary_.c_str(), final_.c_str()) != 0)
        throw std::runtime_error("cannot write \"" + final_ + "\": " + std::strerror(errno));
    // Set after the rename has succeeded, so a failed commit still leaves the temporary file to
    // the destructor.
    committed_ = true;
}

}  // namespace simhost::cli
