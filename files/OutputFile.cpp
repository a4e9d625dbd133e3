#include "OutputFile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace fs = std::filesystem;

namespace {

// Whether the file that `fd` has open is the one that `path` names now.
bool namesFile(const std::string &path, int fd)
{
    struct stat named { };
    struct stat open { };
    return ::lstat(path.c_str(), &named) == 0 && ::fstat(fd, &open) == 0
        && named.st_dev == open.st_dev && named.st_ino == open.st_ino;
}

enum class Leftover { None, Removed, Kept };

// Removes a temporary file of ours that its writer left behind, killed before it could rename
// or remove it. A writer holds a lock on its temporary file for as long as the file has its
// name, so a file that can be locked is abandoned. Only regular files of this user are removed,
// and nothing on a file system that takes no locks, where an abandoned file cannot be told from
// one being written.
Leftover removeIfAbandoned(const std::string &path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return errno == ENOENT ? Leftover::None : Leftover::Kept;
    struct stat status { };
    const bool abandoned = ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode)
        && status.st_uid == ::geteuid() && ::flock(fd, LOCK_EX | LOCK_NB) == 0
        && namesFile(path, fd) && ::unlink(path.c_str()) == 0;
    ::close(fd);
    return abandoned ? Leftover::Removed : Leftover::Kept;
}

// The name of the index-th temporary file of `path`. The names are few and fixed, so that the
// next write to the same path finds what a killed writer left and removes it.
std::string temporaryName(const std::string &path, int index)
{
    return path + ".partial-" + std::to_string(index);
}

} // namespace

bool syncFailed(int fd)
{
    return ::fsync(fd) != 0 && errno != EINVAL && errno != EROFS;
}

bool closeAndRename(int &fd, const std::string &temporaryPath, const std::string &target)
{
    const int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (copy < 0 || ::close(std::exchange(fd, copy)) != 0
        || ::rename(temporaryPath.c_str(), target.c_str()) != 0)
        return false;
    ::close(std::exchange(fd, -1));
    return true;
}

std::string outputTarget(const std::string &path)
{
    fs::path where = path;
    std::error_code error;
    for (int links = 0; links < 40 && fs::is_symlink(fs::symlink_status(where, error)); ++links) {
        const fs::path target = fs::read_symlink(where, error);
        if (error)
            break;
        where = target.is_absolute() ? target : where.parent_path() / target;
    }
    return where.string();
}

int createTemporaryBeside(const std::string &path, mode_t mode, std::string &temporaryPath)
{
    constexpr int kNames = 100;
    for (int index = 0; index < kNames; ++index) {
        const std::string name = temporaryName(path, index);
        const auto create = [&] {
            return ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        };
        int fd = create();
        if (fd < 0 && errno == EEXIST) {
            if (removeIfAbandoned(name) == Leftover::Kept)
                continue; // being written by someone else, or not ours
            fd = create();
            if (fd < 0 && errno == EEXIST)
                continue;
        }
        if (fd < 0)
            return -1;
        // Another write to this path may have found the file before it was locked and removed
        // it as abandoned; the name is then no longer this file's. A file system without locks
        // has nothing to hold.
        const bool locked = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
        if ((!locked && errno == EWOULDBLOCK) || !namesFile(name, fd)) {
            ::close(fd);
            continue;
        }
        // Leftovers further on, from writers killed while this name was taken.
        int later = index + 1;
        while (later < kNames && removeIfAbandoned(temporaryName(path, later)) != Leftover::None)
            ++later;
        temporaryPath = name;
        return fd;
    }
    errno = EEXIST;
    return -1;
}

OutputFile::OutputFile(std::string option, std::string path)
    : m_option(std::move(option))
    , m_path(std::move(path))
{
}

OutputFile::OutputFile(OutputFile &&other) noexcept
    : m_option(std::move(other.m_option))
    , m_path(std::move(other.m_path))
    , m_held(std::move(other.m_held))
    , m_target(std::move(other.m_target))
    , m_temporaryPath(std::exchange(other.m_temporaryPath, {}))
    , m_fd(std::exchange(other.m_fd, -1))
{
}

OutputFile &OutputFile::operator=(OutputFile &&other) noexcept
{
    if (this != &other) {
        discard();
        m_option = std::move(other.m_option);
        m_path = std::move(other.m_path);
        m_held = std::move(other.m_held);
        m_target = std::move(other.m_target);
        m_temporaryPath = std::exchange(other.m_temporaryPath, {});
        m_fd = std::exchange(other.m_fd, -1);
    }
    return *this;
}

OutputFile::~OutputFile()
{
    discard();
}

void OutputFile::discard()
{
    // Removed while still locked, so that no other write meets it as abandoned meanwhile.
    if (!m_temporaryPath.empty())
        ::unlink(m_temporaryPath.c_str());
    m_temporaryPath.clear();
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

Outcome OutputFile::open()
{
    discard();
    m_target = outputTarget(m_path);
    // A file that is replaced keeps its permissions; until it has them, only its owner may read
    // the temporary file. A new file gets what the umask leaves of read and write for all.
    struct stat existing { };
    const bool exists = ::stat(m_target.c_str(), &existing) == 0;
    if (exists && ::access(m_target.c_str(), W_OK) != 0)
        return failure(std::strerror(errno));
    m_fd = createTemporaryBeside(m_target, exists ? 0600 : 0666, m_temporaryPath);
    if (m_fd < 0)
        return failure(std::strerror(errno));
    if (exists && ::fchmod(m_fd, existing.st_mode & 07777) != 0) {
        const int error = errno;
        discard();
        return failure(std::strerror(error));
    }
    m_held.reserve(kHeldBytes);
    return Outcome::ok();
}

Outcome OutputFile::write(std::string_view bytes)
{
    if (m_held.size() + bytes.size() <= kHeldBytes) {
        m_held.append(bytes);
        return Outcome::ok();
    }
    if (const Outcome written = writeOut(m_held); !written.isOk())
        return written;
    m_held.clear();
    if (bytes.size() >= kHeldBytes)
        return writeOut(bytes);
    m_held.append(bytes);
    return Outcome::ok();
}

Outcome OutputFile::writeOut(std::string_view bytes)
{
    // A write that reaches a limit (a full disk, a size limit) first writes what fits and says
    // nothing; only the write of the rest fails and gives the system's reason.
    while (!bytes.empty()) {
        const ssize_t written = ::write(m_fd, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return failure(std::strerror(written < 0 ? errno : ENOSPC));
        bytes.remove_prefix(size_t(written));
    }
    return Outcome::ok();
}

Outcome OutputFile::finish()
{
    if (const Outcome written = writeOut(m_held); !written.isOk())
        return written;
    m_held.clear();
    if (syncFailed(m_fd))
        return failure(std::strerror(errno));
    return Outcome::ok();
}

Outcome OutputFile::commit()
{
    if (!closeAndRename(m_fd, m_temporaryPath, m_target))
        return failure(std::strerror(errno));
    m_temporaryPath.clear();
    // The new name is on disk only once its folder is.
    const std::string folder = fs::path(m_target).parent_path().string();
    const int folderFd =
        ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd < 0)
        return failure(std::strerror(errno));
    const bool failed = syncFailed(folderFd);
    const int error = errno;
    ::close(folderFd);
    if (failed)
        return failure(std::strerror(error));
    return Outcome::ok();
}

Outcome OutputFile::failure(const std::string &reason) const
{
    return Outcome::failure(
        (m_option.empty() ? "" : m_option + ": ") + "cannot write '" + m_path + "': " + reason);
}

namespace {

// Where the file will really be written: the end of its symbolic links, as OutputFile writes it,
// and ".", ".." and linked folders name the same place as their targets.
fs::path destination(const std::string &path)
{
    std::error_code error;
    const fs::path where = outputTarget(fs::absolute(path, error).string());
    const fs::path resolved = fs::weakly_canonical(where, error);
    return error ? where.lexically_normal() : resolved;
}

// Why an existing path must not be replaced, or nothing when it is a regular file, does not exist
// yet, or cannot be looked at (opening it then fails with the system's reason).
std::optional<std::string> whyNotReplaceable(const std::string &path)
{
    std::error_code error;
    switch (fs::status(path, error).type()) {
    case fs::file_type::none:
    case fs::file_type::not_found:
    case fs::file_type::regular:
        return std::nullopt;
    case fs::file_type::directory:
        return "a directory";
    case fs::file_type::character:
    case fs::file_type::block:
        return "a device";
    case fs::file_type::fifo:
        return "a FIFO";
    case fs::file_type::socket:
        return "a socket";
    default:
        return "a special file";
    }
}

std::string named(const OutputFile &file)
{
    return file.option() + " '" + file.path() + "'";
}

std::string namedList(
    std::vector<OutputFile>::const_iterator first, std::vector<OutputFile>::const_iterator last)
{
    std::string list;
    for (auto file = first; file != last; ++file)
        list += (list.empty() ? "" : ", ") + named(*file);
    return list;
}

} // namespace

Outcome checkOutputPaths(const std::vector<OutputFile> &files)
{
    for (const OutputFile &file : files) {
        if (const auto why = whyNotReplaceable(file.path())) {
            return Outcome::failure((file.option().empty() ? "" : file.option() + ": ") + "'"
                + file.path() + "' is " + *why + ", not a regular file; it is left as it is");
        }
    }
    for (size_t i = 0; i < files.size(); ++i) {
        for (size_t j = i + 1; j < files.size(); ++j) {
            std::error_code error;
            if (destination(files[i].path()) == destination(files[j].path())
                || fs::equivalent(files[i].path(), files[j].path(), error)) {
                return Outcome::failure(
                    named(files[i]) + " and " + named(files[j]) + " are the same file");
            }
        }
    }
    return Outcome::ok();
}

Outcome commitOutputs(std::vector<OutputFile> &files)
{
    for (OutputFile &file : files) {
        if (const Outcome finished = file.finish(); !finished.isOk())
            return Outcome::failure(finished.message() + "; no file was written");
    }
    // The paths are looked at again: a long run leaves time for one to become a device or a link.
    if (const Outcome checked = checkOutputPaths(files); !checked.isOk())
        return Outcome::failure(checked.message() + "; no file was written");
    for (auto file = files.begin(); file != files.end(); ++file) {
        if (const Outcome committed = file->commit(); !committed.isOk()) {
            const std::string written = file == files.begin()
                ? "no file was written"
                : "written: " + namedList(files.begin(), file);
            return Outcome::failure(committed.message() + "; " + written
                + "; not written: " + namedList(file, files.cend()));
        }
    }
    return Outcome::ok();
}

Outcome writeWholeFile(const std::string &path, std::string_view bytes)
{
    // An empty name would make a temporary file ".partial-N" in the current folder.
    if (path.empty())
        return Outcome::failure("cannot write a file without a name");
    std::vector<OutputFile> files;
    files.emplace_back(std::string(), path);
    OutputFile &file = files.front();
    Outcome written = checkOutputPaths(files);
    if (written.isOk())
        written = file.open();
    if (written.isOk())
        written = file.write(bytes);
    if (written.isOk())
        written = file.finish();
    // As commitOutputs does, but of one file, whose message needs no list of the files written.
    if (written.isOk())
        written = checkOutputPaths(files);
    if (written.isOk())
        written = file.commit();
    return written;
}
