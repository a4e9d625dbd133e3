#include "OutputFile.h"

#include <QSaveFile>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>
#include <unistd.h>
#include <utility>

namespace fs = std::filesystem;

OutputFile::OutputFile(std::string option, std::string path)
    : m_option(std::move(option))
    , m_path(std::move(path))
{
}

OutputFile::OutputFile(OutputFile &&) noexcept = default;
OutputFile &OutputFile::operator=(OutputFile &&) noexcept = default;
// An uncommitted QSaveFile removes its temporary file when destroyed.
OutputFile::~OutputFile() = default;

Outcome OutputFile::open()
{
    m_file = std::make_unique<QSaveFile>(QString::fromStdString(m_path));
    // Unbuffered: the only buffer is m_held, so a failed write is reported by the write itself,
    // with the system's reason, and not later by a flush whose failure QSaveFile would not see.
    if (!m_file->open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return failure(m_file->errorString().toStdString());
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
        const qint64 written = m_file->write(bytes.data(), qint64(bytes.size()));
        if (written <= 0)
            return failure(m_file->errorString().toStdString());
        bytes.remove_prefix(size_t(written));
    }
    return Outcome::ok();
}

Outcome OutputFile::finish()
{
    if (const Outcome written = writeOut(m_held); !written.isOk())
        return written;
    m_held.clear();
    if (!m_file->flush() || m_file->error() != QFileDevice::NoError)
        return failure(m_file->errorString().toStdString());
    // A file system may accept a write and only find out on syncing that it has no room (NFS,
    // quotas, delayed allocation), so the sync's failure counts as a failed write. A file system
    // that cannot sync at all says EINVAL or EROFS; its data is then as safe as it can be.
    if (::fsync(m_file->handle()) != 0 && errno != EINVAL && errno != EROFS)
        return failure(std::strerror(errno));
    return Outcome::ok();
}

Outcome OutputFile::commit()
{
    if (!m_file->commit())
        return failure(m_file->errorString().toStdString());
    return Outcome::ok();
}

Outcome OutputFile::failure(const std::string &reason) const
{
    return Outcome::failure(
        (m_option.empty() ? "" : m_option + ": ") + "cannot write '" + m_path + "': " + reason);
}

namespace {

// Where the file will really be written: QSaveFile follows a symbolic link to its target, even
// one that does not exist yet, and ".", ".." and linked folders name the same place as their
// targets.
fs::path destination(const std::string &path)
{
    std::error_code error;
    fs::path where = fs::absolute(path, error);
    // As many links in a row as Linux itself follows before it gives up (ELOOP).
    for (int links = 0; links < 40 && fs::is_symlink(fs::symlink_status(where, error)); ++links) {
        const fs::path target = fs::read_symlink(where, error);
        if (error)
            break;
        where = target.is_absolute() ? target : where.parent_path() / target;
    }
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
            return Outcome::failure(file.option() + ": '" + file.path() + "' is " + *why
                + ", not a regular file; it is left as it is");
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
    std::vector<OutputFile> files;
    files.emplace_back(std::string(), path);
    Outcome written = checkOutputPaths(files);
    if (written.isOk())
        written = files.front().open();
    if (written.isOk())
        written = files.front().write(bytes);
    if (written.isOk())
        written = commitOutputs(files);
    return written;
}
