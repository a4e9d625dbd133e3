#include "MovieFile.h"

#include "OutputFile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <utility>

MovieFile::MovieFile(std::string path)
    : m_path(std::move(path))
    , m_target(outputTarget(m_path))
{
}

MovieFile::~MovieFile()
{
    // Removed while still locked, so that no other write meets it as abandoned meanwhile.
    if (!m_isCommitted && !m_temporaryPath.empty())
        ::unlink(m_temporaryPath.c_str());
    if (m_descriptor >= 0)
        ::close(m_descriptor);
}

Outcome MovieFile::create()
{
    // Beside the target, so that the rename stays within one file system. The mode leaves the
    // permissions to the umask, as for any other new file.
    m_descriptor = createTemporaryBeside(m_target, 0666, m_temporaryPath);
    if (m_descriptor < 0)
        return failure(std::strerror(errno));
    return Outcome::ok();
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
    // A copy of the descriptor keeps the temporary file locked until it has its final name, so
    // that no other write takes it for one abandoned.
    const int copy = ::fcntl(m_descriptor, F_DUPFD_CLOEXEC, 0);
    if (copy < 0)
        return failure(std::strerror(errno));
    if (::close(std::exchange(m_descriptor, copy)) != 0)
        return failure(std::strerror(errno));
    if (::rename(m_temporaryPath.c_str(), m_target.c_str()) != 0)
        return failure(std::strerror(errno));
    m_isCommitted = true;
    ::close(std::exchange(m_descriptor, -1));
    return Outcome::ok();
}

Outcome MovieFile::failure(const std::string &reason) const
{
    return Outcome::failure("cannot write '" + m_path + "': " + reason);
}
