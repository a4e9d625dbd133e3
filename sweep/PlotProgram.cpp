/*
 * Finds the chart-drawing program and runs it as a child process, passing on what it writes to its
 * error output. plotProgramPath tries the TRELVANE_SWEEP_PLOT variable, then the running program's
 * own folder, then ../libexec/trelvane from it. runPlotProgram turns a counts file, a summary path
 * and a style into positional arguments. It spawns the child with its stderr on a pipe, reads that
 * pipe to its end, and only then waits for the child. A zero exit status turns the captured text
 * into warnings; any other ending becomes a failure.
 */
#include "PlotProgram.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace fs = std::filesystem;

namespace {

// access with X_OK also succeeds on a searchable directory, so the regular-file check is what
// rules folders out.
bool isExecutable(const fs::path &path)
{
    return ::access(path.c_str(), X_OK) == 0 && fs::is_regular_file(path);
}

// Everything the child writes to the pipe, until it closes its end by ending.
std::string readAll(int fd)
{
    std::string text;
    char buffer[4096];
    // A read cut short by a signal is retried. Any other error ends reading with what was gathered
    // so far. So does end of file, which comes only once every write end of the pipe is closed.
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got > 0)
            text.append(buffer, size_t(got));
        else if (got == 0 || errno != EINTR)
            return text;
    }
}

std::string trimmed(std::string text)
{
    // Only trailing newlines and spaces go; leading text and other whitespace stay as the child
    // wrote them.
    while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
        text.pop_back();
    return text;
}

// The child's exit status, or -1 when it ended by a signal.
int waitFor(pid_t child, int &signal)
{
    int status = 0;
    // An interrupted waitpid is retried; any other error returns -1 and leaves signal as the
    // caller set it.
    while (::waitpid(child, &status, 0) < 0) {
        if (errno != EINTR)
            return -1;
    }
    // A child ended by a signal gives that signal's number and -1; one that exits with 2 gives
    // signal 0 and returns 2.
    signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace

std::string plotProgramPath()
{
    // A program that embeds the sweep (the Python module) is not beside the plotting program, and
    // names it here instead.
    if (const char *given = std::getenv("TRELVANE_SWEEP_PLOT"); given && *given) {
        if (isExecutable(given))
            return given;
    }
    std::error_code error;
    // Linux's link to the running executable; when it cannot be read there is no folder to search,
    // and the result is empty.
    const fs::path self = fs::read_symlink("/proc/self/exe", error);
    if (error)
        return {};
    const fs::path folder = self.parent_path();
    for (const fs::path &candidate :
        { folder / kPlotProgramName, folder / ".." / "libexec" / "trelvane" / kPlotProgramName }) {
        if (isExecutable(candidate))
            return candidate.lexically_normal().string();
    }
    return {};
}

Outcome runPlotProgram(const std::string &countsPath, const std::string &summaryPath,
    std::string &warnings, const std::string &column, PlotStyle style)
{
    std::vector<std::string> arguments { countsPath, summaryPath };
    const bool isStyled = style.isDeviationBand || style.smoothSteps != 1;
    // The arguments are positional, so the column is given whenever a band and a smoothing follow
    // it. The default style with "count" sends just the two paths; smoothSteps 5 sends counts,
    // summary, count, ci, 5.
    if (column != "count" || isStyled)
        arguments.push_back(column);
    if (isStyled) {
        arguments.emplace_back(style.isDeviationBand ? "sd" : "ci");
        arguments.push_back(std::to_string(style.smoothSteps));
    }
    return runPlotProgram(std::move(arguments), warnings);
}

Outcome runPlotProgram(std::vector<std::string> arguments, std::string &warnings)
{
    const std::string program = plotProgramPath();
    if (program.empty())
        return Outcome::failure(std::string("cannot find the plotting program ") + kPlotProgramName
            + " beside trelvane-sweep or in ../libexec/trelvane/");
    int pipeEnds[2];
    // Close-on-exec keeps both original descriptors out of this child and out of any program
    // started meanwhile. The dup2 action gives the child its own copy as stderr.
    if (::pipe2(pipeEnds, O_CLOEXEC) != 0)
        return Outcome::failure(
            std::string("cannot start ") + program + ": " + std::strerror(errno));
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDERR_FILENO);
    // argv points into these strings through data(), so arguments must stay unchanged until
    // posix_spawn returns.
    arguments.insert(arguments.begin(), program);
    std::vector<char *> argv;
    for (std::string &argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    pid_t child = 0;
    const int spawned =
        posix_spawn(&child, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeEnds[1]);
    if (spawned != 0) {
        ::close(pipeEnds[0]);
        return Outcome::failure("cannot start " + program + ": " + std::strerror(spawned));
    }
    // The pipe is drained before waiting. A child that filled the pipe's buffer would otherwise
    // block on its write while the parent blocked in waitpid.
    std::string said = trimmed(readAll(pipeEnds[0]));
    ::close(pipeEnds[0]);
    int signal = 0;
    const int status = waitFor(child, signal);
    if (status == 0) {
        warnings = std::move(said);
        return Outcome::ok();
    }
    // Precedence: the child's own words, then the signal that ended it, then its bare exit status.
    if (!said.empty())
        return Outcome::failure(said);
    if (signal != 0)
        return Outcome::failure(std::string(kPlotProgramName) + " was ended by signal "
            + std::to_string(signal) + " (" + strsignal(signal) + ")");
    return Outcome::failure(
        std::string(kPlotProgramName) + " ended with status " + std::to_string(status));
}
