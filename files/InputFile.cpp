/*
 * Reads a whole regular file through one descriptor, which the local Descriptor class closes on
 * every return. The checks use fstat on that same descriptor, so they apply to the file that is
 * read. The bytes are then read into a buffer that grows in 64 KiB steps, never past one byte over
 * the limit.
 */
#include "InputFile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Wraps the path in single quotes for the failure messages.
std::string quoted(const std::string &path)
{
    std::string name(1, '\'');
    name.append(path).append(1, '\'');
    return name;
}

// Closes the descriptor on every way out.
class Descriptor {
public:
    explicit Descriptor(int fd)
        : m_fd(fd)
    {
    }
    ~Descriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;
    int get() const { return m_fd; }

private:
    int m_fd;
};

} // namespace

Result<std::string> readInputFile(const std::string &path, size_t maxBytes)
{
    using Failure = Result<std::string>;
    // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer, forever.
    const Descriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (file.get() < 0)
        return Failure::failure("cannot read " + quoted(path) + ": " + std::strerror(errno));
    struct stat status { };
    if (::fstat(file.get(), &status) != 0)
        return Failure::failure("cannot read " + quoted(path) + ": " + std::strerror(errno));
    if (S_ISDIR(status.st_mode))
        return Failure::failure(quoted(path) + " is a folder, not a file");
    if (!S_ISREG(status.st_mode))
        return Failure::failure(quoted(path) + " is not a regular file");
    // A negative size would not survive the unsigned comparison, so it is refused first.
    if (status.st_size < 0 || uint64_t(status.st_size) > maxBytes)
        return Failure::failure(quoted(path) + " is too large (" + std::to_string(status.st_size)
            + " bytes; at most " + std::to_string(maxBytes) + ")");

    // The size may change while we read; never read more than the limit allows.
    std::string bytes;
    bytes.resize(size_t(status.st_size));
    size_t filled = 0;
    for (;;) {
        if (filled == bytes.size()) {
            // The buffer stops at maxBytes + 1, since one extra byte is enough to show that the
            // file grew past the limit. With maxBytes 100 and a stated size of 100, the buffer
            // grows to 101, and one more byte read gives filled 101 and a refusal.
            if (bytes.size() >= maxBytes + 1)
                break;
            bytes.resize(std::min(maxBytes + 1, bytes.size() + 65536));
        }
        const ssize_t got = ::read(file.get(), bytes.data() + filled, bytes.size() - filled);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return Failure::failure("cannot read " + quoted(path) + ": " + std::strerror(errno));
        }
        if (got == 0)
            break;
        filled += size_t(got);
    }
    if (filled > maxBytes)
        return Failure::failure(
            quoted(path) + " is too large (more than " + std::to_string(maxBytes) + " bytes)");
    // Shrinks the buffer to what was read, for a file that got shorter after fstat.
    bytes.resize(filled);
    return bytes;
}
