#include "MovieEncoders.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char **environ;

// MP4 and WebM through the separate program ffmpeg, fed raw frames on a pipe. The codec
// libraries are never linked: Debian builds them under a licence that would bind this program.
namespace {

std::string exitText(int status)
{
    if (WIFSIGNALED(status))
        return std::string("was stopped by signal ") + std::to_string(WTERMSIG(status)) + " ("
            + strsignal(WTERMSIG(status)) + ")";
    return "ended with exit status " + std::to_string(WEXITSTATUS(status));
}

// The output as ffmpeg can only take it: a local file. A bare name is a URL to ffmpeg, and one
// with a colon names a protocol ("pipe:1.webm" would go to its standard output, "http:q.mp4" to
// the network), so the path is made absolute and given the file: prefix, and every other protocol
// is refused.
std::vector<std::string> localOutput(const std::string &path)
{
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(path, error);
    return { "-protocol_whitelist", "file", "-y", "file:" + (error ? path : absolute.string()) };
}

class FfmpegWriter final : public MovieWriter {
public:
    using MovieWriter::MovieWriter;
    // A movie that goes unfinished stops ffmpeg at once and waits for it, so that no process is
    // left behind and the temporary file is not written after its removal. SIGKILL ends a
    // stopped ffmpeg too.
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
    // How often a wait for ffmpeg looks at the stop request: a signal ends the wait at once, and
    // this only covers one that comes just before the wait begins.
    static constexpr int kStopCheckMs = 100;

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
        const std::vector<std::string> output = localOutput(m_file.temporaryPath());
        list.insert(list.end(), output.begin(), output.end());
        return list;
    }

    Outcome start() override
    {
        const std::string program = ffmpegProgram();
        if (program.empty())
            return Outcome::failure(
                "'" + path() + "': " + isEncoderFound(m_settings.format).message());
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC) != 0)
            return Outcome::failure(std::string("cannot make a pipe: ") + std::strerror(errno));
        m_pipe = ends[1];
        int report[2];
        if (::pipe2(report, O_CLOEXEC) != 0) {
            ::close(ends[0]);
            return Outcome::failure(std::string("cannot make a pipe: ") + std::strerror(errno));
        }
        const std::vector<std::string> list = arguments(program);
        std::vector<char *> argv;
        for (const std::string &argument : list)
            argv.push_back(const_cast<char *>(argument.c_str()));
        argv.push_back(nullptr);

        // Every signal blocked across the fork, so that no handler of this program runs in the
        // child before its signals are set as ffmpeg needs them.
        const pid_t parent = ::getpid();
        sigset_t all;
        sigset_t previous;
        sigfillset(&all);
        pthread_sigmask(SIG_SETMASK, &all, &previous);
        m_process = ::fork();
        if (m_process == 0)
            startInChild(parent, program.c_str(), argv.data(), ends[0], report[1]);
        const int forkError = errno;
        pthread_sigmask(SIG_SETMASK, &previous, nullptr);
        ::close(ends[0]);
        ::close(report[1]);
        if (m_process < 0) {
            m_process = 0;
            ::close(report[0]);
            return Outcome::failure("cannot start " + program + ": " + std::strerror(forkError));
        }
        // The child reports a failed exec on the second pipe, which exec closes when it works.
        int execError = 0;
        ssize_t got;
        while ((got = ::read(report[0], &execError, sizeof execError)) < 0 && errno == EINTR) { }
        ::close(report[0]);
        if (got == ssize_t(sizeof execError)) {
            waitForProcess();
            return Outcome::failure("cannot start " + program + ": " + std::strerror(execError));
        }
        // Writes that would wait return at once, so that a wait can look at the stop request.
        ::fcntl(m_pipe, F_SETFL, ::fcntl(m_pipe, F_GETFL) | O_NONBLOCK);
        return Outcome::ok();
    }

    // Between fork and exec in the child, where only async-signal-safe calls may be made.
    [[noreturn]] static void startInChild(
        pid_t parent, const char *program, char *const *argv, int input, int report)
    {
        // ffmpeg ends with the thread that started it, even when that is killed with SIGKILL and
        // ffmpeg is stopped, which a closed pipe would not end. (Linux ties this to the thread, not
        // the process: every program opens, feeds and finishes a movie on one thread.) A parent
        // that died before this line is no longer the parent.
        if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != parent)
            ::_exit(127);
        // A process group of its own: Ctrl+C in the terminal reaches only this program, which
        // then stops ffmpeg itself, instead of ffmpeg finishing a movie that is to be dropped.
        // Signals that this program ignores or catches are back to normal in ffmpeg.
        ::setpgid(0, 0);
        struct sigaction normal { };
        normal.sa_handler = SIG_DFL;
        for (const int signal : { SIGPIPE, SIGINT, SIGTERM })
            ::sigaction(signal, &normal, nullptr);
        if (input == STDIN_FILENO)
            ::fcntl(input, F_SETFD, 0);
        else
            ::dup2(input, STDIN_FILENO);
        const int nowhere = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (nowhere >= 0)
            ::dup2(nowhere, STDOUT_FILENO);
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        ::execve(program, argv, environ);
        const int error = errno;
        [[maybe_unused]] const ssize_t reported = ::write(report, &error, sizeof error);
        ::_exit(127);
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

    bool isStopRequested() const
    {
        return m_isStopping && m_isStopping->load(std::memory_order_relaxed);
    }

    // Waits until ffmpeg has room for more bytes or is gone: 0, or ECANCELED once the run is told
    // to stop, since an ffmpeg that no longer reads (kill -STOP) would hold it off for good.
    int waitForRoom() const
    {
        pollfd pipe { m_pipe, POLLOUT, 0 };
        while (!isStopRequested()) {
            const int ready = ::poll(&pipe, 1, m_isStopping ? kStopCheckMs : -1);
            if (ready > 0)
                return 0; // room, or the reader gone, which the next write reports
            if (ready < 0 && errno != EINTR)
                return errno;
        }
        return ECANCELED;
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
            if (written > 0) {
                bytes += written;
                size -= size_t(written);
            } else if (written < 0 && errno == EAGAIN) {
                error = waitForRoom();
            } else if (written < 0 && errno != EINTR) {
                error = errno;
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
        if (error == ECANCELED)
            return Outcome::failure("interrupted");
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

    // Waits for ffmpeg to end, as long as the run is not told to stop: the status, or none once
    // it is (ffmpeg is then left to the destructor).
    std::optional<int> waitForEnd()
    {
        if (!m_isStopping)
            return waitForProcess();
        // A descriptor that becomes readable when ffmpeg ends, so that the wait needs no polling
        // of the process; a kernel without it gets checks at the same interval as the stop's.
        // (Through syscall: glibc 2.36 declares pidfd_open without C linkage for C++.)
        const int ending = int(::syscall(SYS_pidfd_open, m_process, 0));
        pollfd end { ending, POLLIN, 0 };
        std::optional<int> status;
        while (!status && !isStopRequested()) {
            int current = 0;
            const pid_t ended = ::waitpid(m_process, &current, WNOHANG);
            if (ended == m_process) {
                m_process = 0;
                status = current;
            } else if (ended < 0 && errno != EINTR) {
                status = waitForProcess();
            } else {
                ::poll(ending >= 0 ? &end : nullptr, ending >= 0 ? 1 : 0, kStopCheckMs);
            }
        }
        if (ending >= 0)
            ::close(ending);
        return status;
    }

    Outcome complete() override
    {
        ::close(m_pipe);
        m_pipe = -1;
        const std::optional<int> status = waitForEnd();
        if (!status)
            return Outcome::failure("interrupted");
        if (!WIFEXITED(*status) || WEXITSTATUS(*status) != 0)
            return Outcome::failure(
                "'" + path() + "': ffmpeg " + exitText(*status) + "; its messages are above");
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
