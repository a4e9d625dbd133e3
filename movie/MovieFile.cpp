#include "MovieFile.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// The file that writing to path reaches: a chain of symbolic links is followed to its end, even
// when the end does not exist yet, as many links as Linux itself follows.
std::string linkTarget(const std::string &path)
{
    std::error_code error;
    fs::path where(path);
    for (int links = 0; links < 40 && fs::is_symlink(fs::symlink_status(where, error)); ++links) {
        const fs::path target = fs::read_symlink(where, error);
        if (error)
            break;
        where = target.is_absolute() ? target : where.parent_path() / target;
    }
    return where.string();
}

} // namespace

MovieFile::MovieFile(std::string path)
    : m_path(std::move(path))
    , m_target(linkTarget(m_path))
{
}

MovieFile::~MovieFile()
{
    if (m_descriptor >= 0)
        ::close(m_descriptor);
    if (!m_isCommitted && !m_temporaryPath.empty())
        ::unlink(m_temporaryPath.c_str());
}

Outcome MovieFile::create()
{
    // A new name beside the target, so that the rename stays within one file system. The mode
    // leaves the permissions to the umask, as for any other new file.
    const auto seed = uint64_t(std::chrono::steady_clock::now().time_since_epoch().count());
    for (uint64_t attempt = 0; attempt < 100; ++attempt) {
        char suffix[32];
        std::snprintf(suffix, sizeof suffix, ".%06llx",
            static_cast<unsigned long long>((seed ^ uint64_t(::getpid()) << 20) + attempt * 7919)
                & 0xffffffULL);
        const std::string candidate = m_target + suffix;
        m_descriptor = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (m_descriptor >= 0) {
            m_temporaryPath = candidate;
            return Outcome::ok();
        }
        if (errno != EEXIST)
            return failure(std::strerror(errno));
    }
    return failure("no free name for a temporary file beside it");
}

Outcome MovieFile::write(const void *bytes, size_t size)
{
    return writeAt(m_size, bytes, size);
}

Outcome MovieFile::writeAt(uint64_t offset, const void *bytes, size_t size)
{
    const auto *next = static_cast<const char *>(bytes);
    while (size > 0) {
        const ssize_t written = ::pwrite(m_descriptor, next, size, off_t(offset));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return failure(written < 0 ? std::strerror(errno) : "nothing could be written");
        next += written;
        size -= size_t(written);
        offset += uint64_t(written);
        m_size = std::max(m_size, offset);
    }
    return Outcome::ok();
}

Outcome MovieFile::sync()
{
    // A file system may accept a write and only find out on syncing that it has no room; one that
    // cannot sync at all says EINVAL or EROFS, and its data is then as safe as it can be.
    if (::fsync(m_descriptor) != 0 && errno != EINVAL && errno != EROFS)
        return failure(std::strerror(errno));
    return Outcome::ok();
}

Outcome MovieFile::commit()
{
    if (::close(m_descriptor) != 0) {
        m_descriptor = -1;
        return failure(std::strerror(errno));
    }
    m_descriptor = -1;
    if (::rename(m_temporaryPath.c_str(), m_target.c_str()) != 0)
        return failure(std::strerror(errno));
    m_isCommitted = true;
    return Outcome::ok();
}

Outcome MovieFile::failure(const std::string &reason) const
{
    return Outcome::failure("cannot write '" + m_path + "': " + reason);
}
