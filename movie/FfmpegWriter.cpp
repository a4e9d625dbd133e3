#include "MovieEncoders.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char **environ;

// MP4 and WebM through the separate program ffmpeg, fed raw frames on a pipe. The codec
// libraries are never linked: Debian builds them under a licence that would bind this program.
namespace {

// The program found on PATH, or nothing.
std::string programOnPath(const std::string &name)
{
    const char *path = std::getenv("PATH");
    std::string folders = path ? path : "/usr/bin:/bin";
    for (size_t start = 0; start <= folders.size();) {
        size_t end = folders.find(':', start);
        if (end == std::string::npos)
            end = folders.size();
        const std::string folder = end > start ? folders.substr(start, end - start) : ".";
        const std::string candidate = folder + "/" + name;
        std::error_code error;
        if (std::filesystem::is_regular_file(candidate, error)
            && ::access(candidate.c_str(), X_OK) == 0)
            return candidate;
        start = end + 1;
    }
    return {};
}

std::string exitText(int status)
{
    if (WIFSIGNALED(status))
        return std::string("was stopped by signal ") + std::to_string(WTERMSIG(status)) + " ("
            + strsignal(WTERMSIG(status)) + ")";
    return "ended with exit status " + std::to_string(WEXITSTATUS(status));
}

class FfmpegWriter final : public MovieWriter {
public:
    using MovieWriter::MovieWriter;
    // A movie that goes unfinished stops ffmpeg at once and waits for it, so that no process is
    // left behind and the temporary file is not written after its removal.
    ~FfmpegWriter() override
    {
        if (m_pipe >= 0)
            ::close(m_pipe);
        if (m_process > 0) {
            ::kill(m_process, SIGKILL);
            waitForProcess();
        }
    }

private:
    std::vector<std::string> arguments(const std::string &program) const
    {
        const std::string size =
            std::to_string(m_settings.width) + "x" + std::to_string(m_settings.height);
        std::vector<std::string> list { program, "-hide_banner", "-loglevel", "error", "-f",
            "rawvideo", "-pix_fmt", "rgb24", "-video_size", size, "-framerate",
            std::to_string(m_settings.framesPerSecond), "-i", "pipe:0" };
        // H.264 and VP9 in 4:2:0 need even sides: an odd one gets a white edge of one pixel.
        if (m_settings.width % 2 != 0 || m_settings.height % 2 != 0)
            list.insert(list.end(), { "-vf", "pad=ceil(iw/2)*2:ceil(ih/2)*2:color=white" });
        if (m_settings.format == MovieFormat::Mp4)
            list.insert(list.end(),
                { "-c:v", "libx264", "-preset", "veryfast", "-crf", "18", "-pix_fmt", "yuv420p",
                    "-movflags", "+faststart", "-f", "mp4" });
        else
            list.insert(list.end(),
                { "-c:v", "libvpx-vp9", "-deadline", "realtime", "-cpu-used", "8", "-row-mt", "1",
                    "-b:v", "0", "-crf", "30", "-pix_fmt", "yuv420p", "-f", "webm" });
        list.insert(list.end(), { "-y", m_file.temporaryPath() });
        return list;
    }

    Outcome start() override
    {
        const std::string program = programOnPath("ffmpeg");
        if (program.empty())
            return Outcome::failure("'" + path()
                + "': MP4 and WebM movies need the program "
                  "ffmpeg, which is not installed (Debian package ffmpeg); WebP and GIF need "
                  "nothing more");
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC) != 0)
            return Outcome::failure(std::string("cannot make a pipe: ") + std::strerror(errno));
        m_pipe = ends[1];
        const std::vector<std::string> list = arguments(program);
        std::vector<char *> argv;
        for (const std::string &argument : list)
            argv.push_back(const_cast<char *>(argument.c_str()));
        argv.push_back(nullptr);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, ends[0], STDIN_FILENO);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        // A process group of its own: Ctrl+C in the terminal reaches only this program, which
        // then stops ffmpeg itself, instead of ffmpeg finishing a movie that is to be dropped.
        // Signals that this program ignores or blocks are back to normal in ffmpeg.
        sigset_t none;
        sigset_t defaults;
        sigemptyset(&none);
        sigemptyset(&defaults);
        for (const int signal : { SIGPIPE, SIGINT, SIGTERM })
            sigaddset(&defaults, signal);
        posix_spawnattr_setpgroup(&attributes, 0);
        posix_spawnattr_setsigmask(&attributes, &none);
        posix_spawnattr_setsigdefault(&attributes, &defaults);
        posix_spawnattr_setflags(
            &attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
        const int spawned =
            posix_spawn(&m_process, program.c_str(), &actions, &attributes, argv.data(), environ);
        posix_spawnattr_destroy(&attributes);
        posix_spawn_file_actions_destroy(&actions);
        ::close(ends[0]);
        if (spawned != 0) {
            m_process = 0;
            return Outcome::failure("cannot start " + program + ": " + std::strerror(spawned));
        }
        return Outcome::ok();
    }

    Outcome encode(const RgbFrame &frame) override
    {
        const size_t rowBytes = size_t(frame.width) * 3;
        for (int32_t y = 0; y < frame.height; ++y) {
            if (const Outcome written = writeToPipe(frame.row(y), rowBytes); !written.isOk())
                return written;
        }
        return Outcome::ok();
    }

    // A pipe whose reader is gone fails with EPIPE; the signal that comes with it is blocked and
    // then taken, so that it neither kills this program nor outlives the write.
    Outcome writeToPipe(const uint8_t *bytes, size_t size)
    {
        sigset_t pipeSignal;
        sigset_t previous;
        sigemptyset(&pipeSignal);
        sigaddset(&pipeSignal, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipeSignal, &previous);
        int error = 0;
        while (size > 0 && error == 0) {
            const ssize_t written = ::write(m_pipe, bytes, size);
            if (written < 0 && errno != EINTR)
                error = errno;
            if (written > 0) {
                bytes += written;
                size -= size_t(written);
            }
        }
        if (error == EPIPE) {
            const timespec noWait {};
            sigset_t pending;
            sigpending(&pending);
            if (sigismember(&pending, SIGPIPE) == 1)
                sigtimedwait(&pipeSignal, nullptr, &noWait);
        }
        pthread_sigmask(SIG_SETMASK, &previous, nullptr);
        if (error == EPIPE) {
            ::close(m_pipe);
            m_pipe = -1;
            const int status = waitForProcess();
            return Outcome::failure(
                "'" + path() + "': ffmpeg " + exitText(status) + " before the movie was complete");
        }
        if (error != 0)
            return Outcome::failure(std::string("cannot write to ffmpeg: ") + std::strerror(error));
        return Outcome::ok();
    }

    int waitForProcess()
    {
        int status = 0;
        while (::waitpid(m_process, &status, 0) < 0 && errno == EINTR) { }
        m_process = 0;
        return status;
    }

    Outcome complete() override
    {
        ::close(m_pipe);
        m_pipe = -1;
        const int status = waitForProcess();
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
            return Outcome::failure(
                "'" + path() + "': ffmpeg " + exitText(status) + "; its messages are above");
        return Outcome::ok();
    }

    int m_pipe = -1;
    pid_t m_process = 0;
};

} // namespace

std::unique_ptr<MovieWriter> makeFfmpegWriter(
    const std::string &path, const MovieSettings &settings)
{
    return std::make_unique<FfmpegWriter>(settings, path);
}
