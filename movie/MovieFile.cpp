#include "MovieFile.h"

#include "OutputFile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unistd.h>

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
    if (syncFailed(m_descriptor))
        return failure(std::strerror(errno));
    return Outcome::ok();
}

Outcome MovieFile::commit()
{
    if (!closeAndRename(m_descriptor, m_temporaryPath, m_target))
        return failure(std::strerror(errno));
    m_isCommitted = true;
    return Outcome::ok();
}

Outcome MovieFile::failure(const std::string &reason) const
{
    return Outcome::failure("cannot write '" + m_path + "': " + reason);
}
