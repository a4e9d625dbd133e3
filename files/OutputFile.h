#pragma once

#include "Result.h"

#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

// One file that a batch run writes, named on the command line by an option (or, for the window,
// by no option). Its bytes go to a temporary file beside the final name, which replaces the final
// name only when commitOutputs renames it into place; until then the old file stays as it was,
// and the temporary file is removed when this object goes. The temporary file is named
// NAME.partial-N and locked while it has that name; one that a killed program left behind is
// removed by the next write to the same path.
class OutputFile {
public:
    // At most this many bytes are held in memory before they are written out: a row per step
    // then costs no memory however long the run, and the file system sees few large writes.
    static constexpr size_t kHeldBytes = 8192;

    OutputFile(std::string option, std::string path);
    OutputFile(OutputFile &&other) noexcept;
    OutputFile &operator=(OutputFile &&other) noexcept;
    ~OutputFile();

    const std::string &option() const { return m_option; }
    const std::string &path() const { return m_path; }

    // Creates the temporary file, so that a path that cannot be written fails before any work.
    Outcome open();
    // Adds bytes to the file. A failure gives the system's reason; the file is then useless.
    Outcome write(std::string_view bytes);
    // Writes out what is held and waits until the file system has every byte on disk.
    Outcome finish();
    // Renames the temporary file over the final name and waits until the folder has the new name
    // on disk.
    Outcome commit();

private:
    Outcome writeOut(std::string_view bytes);
    Outcome failure(const std::string &reason) const;
    void discard();

    std::string m_option;
    std::string m_path;
    std::string m_held;
    std::string m_target; // the end of the path's symbolic links: the file that is replaced
    std::string m_temporaryPath; // empty when there is no temporary file
    int m_fd = -1;
};

// The file that writing to `path` replaces: the end of its chain of symbolic links, even one that
// leads to a file that does not exist yet, so that a link to a file stays a link and the file it
// leads to is written. As many links in a row as Linux itself follows before it gives up.
std::string outputTarget(const std::string &path);

// A new temporary file beside `target`, NAME.partial-N, open for writing and locked until it is
// closed: never an existing file, so nothing that another program placed there is written
// through. Abandoned temporary files of this kind that it meets on the way (a writer killed
// before its rename; nobody holds their lock) are removed. `mode` goes to open(), which applies
// the umask. Gives the descriptor, or -1 with errno set. A copy of the descriptor made with dup()
// holds the lock as well, until every copy is closed.
int createTemporaryBeside(const std::string &target, mode_t mode, std::string &temporaryPath);

// Whether fsync() failed in a way that may have lost data. A file system that cannot sync at all
// says EINVAL or EROFS; its data is then as safe as it can be. Any other failure may mean that a
// write found no room after all (NFS, quotas, delayed allocation), so it counts as a failed write.
bool syncFailed(int fd);

// Closes a file from createTemporaryBeside and renames it over `target`. close() is checked, since
// it can report a write that failed late, as on NFS, and a copy of the descriptor keeps the file
// locked until it has its final name, so that no other write takes it for one abandoned. On
// success `fd` is -1; on failure errno says why and `fd` may still hold the file and its lock, so
// the caller removes the temporary file before it closes `fd`.
bool closeAndRename(int &fd, const std::string &temporaryPath, const std::string &target);

// Refuses outputs that exist and are not regular files (renaming over a device or a FIFO would
// replace it with a regular file: as root, --state /dev/null would replace the system's
// /dev/null), and two outputs that reach one file by any names, since the second would silently
// overwrite the first. A symbolic link counts as the file it leads to. The message names the
// options and paths.
Outcome checkOutputPaths(const std::vector<OutputFile> &files);

// Writes all the files or none, as far as the file system allows: every file is finished and
// on disk before the first is renamed into place, so a full disk or a failed write leaves every
// old file as it was. Only a rename can then still fail, and renames already done cannot be taken
// back; the message then says which files were written and which were not.
Outcome commitOutputs(std::vector<OutputFile> &files);

// One whole file, written as the batch runner writes its outputs: to a temporary file beside the
// path, every write checked, on disk before it is renamed over the path. On any failure the old
// file stays as it was, and the message names the file and gives the system's reason.
Outcome writeWholeFile(const std::string &path, std::string_view bytes);
