#include "SweepFolder.h"

#include "Csv.h"
#include "InputFile.h"
#include "OutputFile.h"
#include "RunRecord.h"

#include <cerrno>
#include <charconv>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace fs = std::filesystem;

namespace {

constexpr const char *kExperimentName = "experiment.toml";
// Held locked while a sweep writes to the folder.
constexpr const char *kLockName = "sweep.lock";

Outcome systemFailure(const std::string &what, const std::string &path)
{
    return Outcome::failure(what + " '" + path + "': " + std::strerror(errno));
}

// Reads a file line by line, knowing where each line starts; a last line without its line break
// was cut short by a kill and is not a line.
class LineReader {
public:
    explicit LineReader(const std::string &path)
        : m_in(path, std::ios::binary)
    {
    }
    bool isOpen() const { return bool(m_in); }
    bool next(std::string &line)
    {
        m_start = m_end;
        if (!std::getline(m_in, line) || m_in.eof())
            return false;
        m_end += int64_t(line.size()) + 1;
        return true;
    }
    int64_t lineStart() const { return m_start; }
    int64_t lineEnd() const { return m_end; }

private:
    std::ifstream m_in;
    int64_t m_start = 0;
    int64_t m_end = 0;
};

// The field of a counts.csv row at index `field` (0 for the run); nullopt when the row is
// shorter. The fields before the step (the run and the varied values, checked as the batch
// runner's option texts) hold no comma, so counting commas finds it.
std::optional<std::string_view> fieldAt(std::string_view line, size_t field)
{
    size_t start = 0;
    for (size_t i = 0; i < field; ++i) {
        start = line.find(',', start);
        if (start == std::string_view::npos)
            return std::nullopt;
        ++start;
    }
    const size_t end = line.find(',', start);
    return line.substr(start, end == std::string_view::npos ? line.size() - start : end - start);
}

// Whether the next rows of counts.csv are those of a run that recorded `rows` steps: one every
// `every` steps, and the last one at stoppedAt for a run that stopped there (-1: it did not). The
// step is field stepField, after the run and the varied values; the measures, when recorded,
// follow the count.
bool hasItsRows(LineReader &counts, int64_t run, int64_t rows, int32_t every, int64_t stoppedAt,
    size_t stepField)
{
    std::string line;
    for (int64_t row = 0; row < rows; ++row) {
        // The every-th, 2 every-th, ... step.
        const int64_t step = stoppedAt >= 0 && row + 1 == rows ? stoppedAt : (row + 1) * every - 1;
        if (!counts.next(line) || leadingRunIndex(line) != run)
            return false;
        if (fieldAt(line, stepField) != std::to_string(step))
            return false;
    }
    return true;
}

Outcome cutAt(const std::string &path, int64_t size)
{
    if (::truncate(path.c_str(), off_t(size)) != 0)
        return systemFailure("cannot cut off", path);
    return Outcome::ok();
}

} // namespace

Outcome checkTableFile(const std::string &path)
{
    std::error_code error;
    const fs::file_status status = fs::status(path, error);
    if (fs::exists(status) && !fs::is_regular_file(status))
        return Outcome::failure("'" + path + "' is not a regular file; it is left as it is");
    return Outcome::ok();
}

std::string keptDesignName()
{
    return "design.csv";
}

Outcome writeAll(int descriptor, std::string_view bytes, const std::string &name)
{
    while (!bytes.empty()) {
        const ssize_t written = ::write(descriptor, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return systemFailure("cannot write", name);
        bytes.remove_prefix(size_t(written));
    }
    return Outcome::ok();
}

std::optional<int64_t> leadingRunIndex(std::string_view row)
{
    int64_t index = 0;
    const auto [end, error] = std::from_chars(row.data(), row.data() + row.size(), index);
    if (error != std::errc() || end == row.data() || index < 0
        || (end != row.data() + row.size() && *end != ','))
        return std::nullopt;
    return index;
}

bool isFailedRow(std::string_view row, const Experiment &experiment)
{
    const std::optional<std::vector<std::string>> fields = splitCsvLine(row);
    // The status follows the parameters, whose columns are those of the header without measures.
    const size_t status =
        runsHeader({}, false, experiment.hasTrailThreshold(), experiment.hasArena()).size() - 5;
    return fields && fields->size() > status && (*fields)[status] == "failed";
}

Result<Experiment> readKeptExperiment(const std::string &folder, ExperimentSource &source)
{
    const std::string path = (fs::path(folder) / kExperimentName).string();
    const Result<std::string> text = readInputFile(path, Experiment::kMaxExperimentBytes);
    if (!text.isOk())
        return Result<Experiment>::failure(text.message());
    source.text = text.value();
    const std::string designPath = (fs::path(folder) / keptDesignName()).string();
    Result<Experiment> experiment =
        parseExperiment(source.text, path, folder, designPath, ArenaReading::PathsOnly);
    if (experiment.isOk() && experiment.value().isDesign)
        source.designText = experiment.value().designText;
    return experiment;
}

SweepFolder::SweepFolder(std::string path, const Experiment &experiment)
    : m_path(std::move(path))
    , m_experiment(experiment)
{
}

SweepFolder::~SweepFolder()
{
    for (const int descriptor : { m_runsFile, m_countsFile, m_tripsFile }) {
        if (descriptor >= 0)
            ::close(descriptor);
    }
}

std::string SweepFolder::file(const std::string &name) const
{
    return (fs::path(m_path) / name).string();
}

Outcome SweepFolder::prepare(const ExperimentSource &source)
{
    std::error_code error;
    const fs::file_status status = fs::status(m_path, error);
    if (fs::exists(status) && !fs::is_directory(status))
        return Outcome::failure("'" + m_path + "' is not a folder");
    // Checked once before the lock, so that a folder refused is left without a lock file, and
    // again under it, since another sweep may have started the folder in between.
    if (Outcome refused = checkHolds(source); !refused.isOk())
        return refused;
    fs::create_directories(m_path, error);
    if (error)
        return Outcome::failure("cannot make the folder '" + m_path + "': " + error.message());
    if (Outcome locked = m_lock.take(m_path, SweepLock::Kind::Exclusive); !locked.isOk()) {
        return m_lock.isHeldElsewhere()
            ? Outcome::failure(locked.message() + "; wait until it ends, or give another folder")
            : locked;
    }
    if (Outcome refused = checkHolds(source); !refused.isOk())
        return refused;
    if (!fs::exists(file(kExperimentName))) {
        // The experiment last: a folder with it is a folder whose other files are in place.
        if (source.designText) {
            if (Outcome written = writeWholeFile(file(keptDesignName()), *source.designText);
                !written.isOk())
                return written;
        }
        if (Outcome written = writeWholeFile(file(kExperimentName), source.text); !written.isOk())
            return written;
    }
    for (const auto &[folder, isKept] : { std::pair { "pictures", m_experiment.isPictureKept },
             std::pair { "movies", m_experiment.movieRuns != Experiment::MovieRuns::None } }) {
        if (!isKept)
            continue;
        fs::create_directories(file(folder), error);
        if (error)
            return Outcome::failure(
                "cannot make the folder '" + file(folder) + "': " + error.message());
    }
    return Outcome::ok();
}

Outcome SweepFolder::checkHolds(const ExperimentSource &source) const
{
    const auto differs = [](const std::string &path, const std::string &bytes) {
        // One byte more than ours is enough to tell.
        const Result<std::string> kept = readInputFile(path, bytes.size() + 1);
        return !kept.isOk() || kept.value() != bytes;
    };
    if (fs::exists(file(kExperimentName))) {
        if (differs(file(kExperimentName), source.text)
            || (source.designText && differs(file(keptDesignName()), *source.designText)))
            return Outcome::failure("'" + m_path
                + "' holds the results of a different experiment; give another folder");
    } else if (fs::exists(m_path) && !holdsOnlyAStart()) {
        return Outcome::failure("'" + m_path
            + "' is not empty and holds no experiment.toml; give a new or empty folder");
    }
    return Outcome::ok();
}

SweepLock::~SweepLock()
{
    if (m_file >= 0)
        ::close(m_file);
}

Outcome SweepLock::take(const std::string &folder, Kind kind)
{
    if (m_file >= 0)
        return Outcome::ok();
    // Open for writing: on NFS a lock is taken as a lock on the file's bytes, which needs it.
    const std::string path = (fs::path(folder) / kLockName).string();
    m_file = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0644);
    if (m_file < 0)
        return systemFailure("cannot open", path);
    if (::flock(m_file, (kind == Kind::Exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) == 0)
        return Outcome::ok();
    if (errno == EWOULDBLOCK) {
        m_isHeldElsewhere = true;
        ::close(std::exchange(m_file, -1));
        return Outcome::failure("'" + folder + "' is in use by another trelvane-sweep");
    }
    // A file system without locks (some network file systems, Lustre mounted without flock):
    // refusing would make sweeps there impossible, so the sweep goes on, warned.
    m_warning = "cannot lock '" + path + "' (" + std::strerror(errno)
        + "); make sure that no other sweep writes to this folder";
    return Outcome::ok();
}

bool SweepFolder::holdsOnlyAStart() const
{
    // A start killed before its experiment.toml was in place may have left the design's copy and
    // the lock file, and, where the file system has no unnamed files, temporary files named after
    // the copies.
    std::error_code error;
    for (const fs::directory_entry &entry : fs::directory_iterator(m_path, error)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind(kExperimentName, 0) != 0 && name.rfind(keptDesignName(), 0) != 0
            && name != kLockName)
            return false;
    }
    return !error;
}

Result<std::vector<SweepFolder::RunState>> SweepFolder::openTables()
{
    using Recorded = Result<std::vector<RunState>>;
    const std::string countsHeaderRow = csvRow(countsHeader(m_experiment));
    std::vector<RunState> recorded(size_t(m_experiment.runCount()), RunState::Unrecorded);
    if (!fs::exists(file("runs.csv"))) {
        // trips.csv and counts.csv first: a runs.csv is never without them.
        if (m_experiment.isTripsKept) {
            if (Outcome written = writeWholeFile(file("trips.csv"), tripsHeader()); !written.isOk())
                return Recorded::failure(written.message());
        }
        for (const auto &[name, header] : { std::pair { "counts.csv", countsHeaderRow },
                 std::pair { "runs.csv", csvRow(runsHeaderOf(m_experiment)) } }) {
            if (Outcome written = writeWholeFile(file(name), header); !written.isOk())
                return Recorded::failure(written.message());
        }
    } else {
        for (const char *name : { "runs.csv", "counts.csv" }) {
            if (Outcome regular = checkTableFile(file(name)); !regular.isOk())
                return Recorded::failure(regular.message());
        }
        Recorded recovered = recoverRuns();
        if (!recovered.isOk())
            return recovered;
        recorded = recovered.value();
        if (Outcome cut = recoverCounts(recorded); !cut.isOk())
            return Recorded::failure(cut.message());
        if (Outcome cut = recoverTrips(recorded); !cut.isOk())
            return Recorded::failure(cut.message());
    }
    for (auto [name, descriptor] : tables()) {
        if (Outcome opened = openForAppending(name, *descriptor); !opened.isOk())
            return Recorded::failure(opened.message());
    }
    return recorded;
}

Result<std::vector<SweepFolder::RunState>> SweepFolder::recoverRuns()
{
    using Recorded = Result<std::vector<RunState>>;
    const std::string path = file("runs.csv");
    LineReader reader(path);
    std::string line;
    if (!reader.isOpen())
        return Recorded::failure("cannot read '" + path + "': " + std::strerror(errno));
    if (!reader.next(line) || line + "\n" != csvRow(runsHeaderOf(m_experiment)))
        return Recorded::failure("'" + path + "' does not have the columns of runs.csv");
    std::vector<RunState> recorded(size_t(m_experiment.runCount()), RunState::Unrecorded);
    int64_t lineNumber = 1;
    while (reader.next(line)) {
        ++lineNumber;
        const std::optional<int64_t> run = leadingRunIndex(line);
        if (!run || *run >= m_experiment.runCount()
            || recorded[size_t(*run)] != RunState::Unrecorded)
            return Recorded::failure("'" + path + "' line " + std::to_string(lineNumber)
                + " is not a row of this experiment's runs");
        recorded[size_t(*run)] =
            isFailedRow(line, m_experiment) ? RunState::Failed : RunState::Done;
    }
    if (Outcome cut = cutAt(path, reader.lineStart()); !cut.isOk())
        return Recorded::failure(cut.message());
    return recorded;
}

Outcome SweepFolder::recoverCounts(std::vector<RunState> &recorded)
{
    const std::string path = file("counts.csv");
    if (!fs::exists(path))
        return writeWholeFile(path, csvRow(countsHeader(m_experiment)));
    LineReader counts(path);
    std::string line;
    if (!counts.next(line) || line + "\n" != csvRow(countsHeader(m_experiment)))
        return Outcome::failure("'" + path + "' does not have the columns of counts.csv");
    // Every listed run must have its rows, in the order of runs.csv: a done run one for each
    // recorded step, a failed one none. The first run that lacks one (a kill while it was
    // recorded, or a disk that filled before a version that checked every write) or has one too
    // many (rows of two sweeps at once, before they were locked out) is cut off, with every run
    // listed after it, and runs again; so are rows past those of the listed runs.
    LineReader runs(file("runs.csv"));
    runs.next(line); // the header, checked by recoverRuns
    int64_t keep = counts.lineEnd();
    std::optional<int64_t> cutRunsAt;
    while (runs.next(line)) {
        const auto run = size_t(leadingRunIndex(line).value_or(0));
        if (cutRunsAt) {
            recorded[run] = RunState::Unrecorded;
            continue;
        }
        const std::optional<int64_t> stoppedAt =
            m_experiment.hasStop() ? stoppedAtOf(line) : std::nullopt;
        const int64_t rows =
            recorded[run] == RunState::Done ? m_experiment.recordedRowCount(stoppedAt) : 0;
        if (!hasItsRows(counts, int64_t(run), rows, m_experiment.recordEvery,
                stoppedAt.value_or(-1), 1 + m_experiment.variedNames.size())) {
            cutRunsAt = runs.lineStart();
            recorded[run] = RunState::Unrecorded;
            continue;
        }
        keep = counts.lineEnd();
    }
    if (cutRunsAt) {
        if (Outcome cut = cutAt(file("runs.csv"), *cutRunsAt); !cut.isOk())
            return cut;
    }
    return cutAt(path, keep);
}

std::vector<std::pair<const char *, int *>> SweepFolder::tables()
{
    std::vector<std::pair<const char *, int *>> list;
    if (m_experiment.isTripsKept)
        list.emplace_back("trips.csv", &m_tripsFile);
    list.emplace_back("runs.csv", &m_runsFile);
    list.emplace_back("counts.csv", &m_countsFile);
    return list;
}

Outcome SweepFolder::recoverTrips(const std::vector<RunState> &recorded)
{
    if (!m_experiment.isTripsKept)
        return Outcome::ok();
    const std::string path = file("trips.csv");
    if (Outcome regular = checkTableFile(path); !regular.isOk())
        return regular;
    LineReader trips(path);
    std::string line;
    if (!trips.isOpen() || !trips.next(line) || line + "\n" != tripsHeader())
        return Outcome::failure("'" + path + "' does not have the columns of trips.csv");
    // A run's trips are written before its row of runs.csv, in run order: the rows of listed
    // done runs come first, and whatever follows (a run not listed, or cut off) is cut.
    int64_t keep = trips.lineEnd();
    while (trips.next(line)) {
        const std::optional<int64_t> run = leadingRunIndex(line);
        if (!run || *run < 0 || *run >= int64_t(recorded.size())
            || recorded[size_t(*run)] != RunState::Done)
            break;
        keep = trips.lineEnd();
    }
    return cutAt(path, keep);
}

Outcome SweepFolder::openForAppending(const std::string &name, int &descriptor)
{
    descriptor = ::open(file(name).c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (descriptor < 0)
        return systemFailure("cannot open", file(name));
    return Outcome::ok();
}

Outcome SweepFolder::append(RunRecord &record)
{
    // A write that fails (a full disk) may leave part of a row: both tables go back to where they
    // stood, so that they hold whole rows of whole runs also then. Should that fail as well, the
    // next start cuts off what is incomplete.
    std::vector<std::pair<int, off_t>> sizes;
    for (const auto &[name, descriptor] : tables()) {
        struct stat table { };
        if (::fstat(*descriptor, &table) != 0)
            return systemFailure("cannot write", file(name));
        sizes.emplace_back(*descriptor, table.st_size);
    }
    Outcome appended = appendRows(record);
    if (!appended.isOk()) {
        for (const auto &[descriptor, size] : sizes)
            [[maybe_unused]] const int cut = ::ftruncate(descriptor, size);
    }
    return appended;
}

Outcome SweepFolder::appendRows(RunRecord &record)
{
    if (m_experiment.isTripsKept && record.status == RunRecord::Status::Done) {
        if (Outcome written = writeAll(m_tripsFile, tripsRows(record), file("trips.csv"));
            !written.isOk())
            return written;
    }
    if (Outcome listed = writeAll(m_runsFile, runsRow(record), file("runs.csv")); !listed.isOk())
        return listed;
    if (record.status == RunRecord::Status::Done && record.counts) {
        // In pieces of whole rows, so that a kill leaves no row half-written but at the very
        // rare moment inside one write call.
        std::FILE *counts = record.counts.get();
        std::rewind(counts);
        std::string piece(256 * 1024, '\0');
        size_t carried = 0;
        while (true) {
            const size_t read =
                std::fread(piece.data() + carried, 1, piece.size() - carried, counts);
            const size_t filled = carried + read;
            if (filled == 0)
                break;
            const size_t lastBreak = std::string_view(piece.data(), filled).rfind('\n');
            const size_t whole = lastBreak == std::string::npos ? 0 : lastBreak + 1;
            if (Outcome written = writeAll(
                    m_countsFile, std::string_view(piece.data(), whole), file("counts.csv"));
                !written.isOk())
                return written;
            carried = filled - whole;
            std::memmove(piece.data(), piece.data() + whole, carried);
            if (read == 0)
                break;
        }
        if (std::ferror(counts))
            return Outcome::failure("cannot read back the counts of run "
                + std::to_string(record.spec.index) + ": " + std::strerror(errno));
    }
    return Outcome::ok();
}

Outcome SweepFolder::close()
{
    Outcome closed = Outcome::ok();
    for (auto [name, descriptor] : tables()) {
        if (*descriptor < 0)
            continue;
        if (::fsync(*descriptor) != 0 && errno != EINVAL && errno != EROFS && closed.isOk())
            closed = systemFailure("cannot write", file(name));
        if (::close(*descriptor) != 0 && closed.isOk())
            closed = systemFailure("cannot write", file(name));
        *descriptor = -1;
    }
    return closed;
}
