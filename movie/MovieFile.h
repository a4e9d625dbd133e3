#pragma once

#include "Result.h"

#include <cstddef>
#include <cstdint>
#include <string>

// A movie's file while it is written: a new file beside the final name, renamed over it by
// commit() only once every byte is on disk, and removed when this object goes uncommitted, so
// that a failed or interrupted movie leaves nothing behind and an old file stays as it was. Like
// the other outputs, a symbolic link is written through to the file it leads to.
class MovieFile {
public:
    explicit MovieFile(std::string path);
    MovieFile(const MovieFile &) = delete;
    MovieFile &operator=(const MovieFile &) = delete;
    ~MovieFile();

    // Creates the temporary file, so that a path that cannot be written fails before any work.
    Outcome create();
    const std::string &path() const { return m_path; }
    const std::string &temporaryPath() const { return m_temporaryPath; }

    // Adds bytes at the end; a failure gives the system's reason.
    Outcome write(const void *bytes, size_t size);
    // Overwrites bytes written before, at the given offset from the start.
    Outcome writeAt(uint64_t offset, const void *bytes, size_t size);
    uint64_t size() const { return m_size; }
    // Waits until the file system has every byte on disk, whoever wrote them.
    Outcome sync();
    Outcome commit();

private:
    Outcome failure(const std::string &reason) const;

    std::string m_path;
    std::string m_target; // m_path with its symbolic links followed
    std::string m_temporaryPath;
    int m_descriptor = -1;
    uint64_t m_size = 0;
    bool m_isCommitted = false;
};
