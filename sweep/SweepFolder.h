#pragma once

#include "Experiment.h"
#include "Result.h"

#include <optional>
#include <string>
#include <vector>

struct RunRecord;

// The experiment's own text, and its design file's when it has one: what a folder keeps so that
// its results keep their definition.
struct ExperimentSource {
    std::string text;
    std::optional<std::string> designText;
};

// A lock on a sweep folder's file sweep.lock, held until this object goes: exclusive for what
// writes the folder (a sweep, a merge into it), shared for a merge that reads a shard. The lock
// ends with the process, however it ends, and the empty file stays: removing it would let a
// process that opened it just before lock a file that no longer has a name, while a third locks a
// new one.
class SweepLock {
public:
    enum class Kind { Exclusive, Shared };
    SweepLock() = default;
    SweepLock(const SweepLock &) = delete;
    SweepLock &operator=(const SweepLock &) = delete;
    ~SweepLock();

    // Takes the lock without waiting. Fails when the file cannot be opened or another process
    // holds a lock that excludes this one (isHeldElsewhere() then says so). Where the file
    // system takes no locks it succeeds unlocked, and warning() says why.
    Outcome take(const std::string &folder, Kind kind);
    bool isHeldElsewhere() const { return m_isHeldElsewhere; }
    const std::string &warning() const { return m_warning; }

private:
    int m_file = -1;
    bool m_isHeldElsewhere = false;
    std::string m_warning;
};

// The folder of a sweep, or of one shard of it. It keeps a copy of the experiment (and of its
// design file, as design.csv), runs.csv and counts.csv, trips.csv when kept, and the pictures.
//
// The tables only grow by rows appended as runs are recorded, in run order: first the run's row
// of runs.csv, then its rows of counts.csv, in pieces of whole rows. So after a kill both hold
// whole rows (but for a kill inside one write call) and counts.csv holds only runs that runs.csv
// lists; the last listed run may lack some of its counts. Opening the tables again checks that
// every listed run has all its rows and cuts off, from the first run that has not, that run and
// every later one, which run again.
class SweepFolder {
public:
    SweepFolder(std::string path, const Experiment &experiment);
    SweepFolder(const SweepFolder &) = delete;
    SweepFolder &operator=(const SweepFolder &) = delete;
    ~SweepFolder();

    // Makes the folder with its copy of the experiment, or checks that it holds this very
    // experiment. A folder that holds another experiment, or other files, is refused untouched.
    // The folder stays locked to this object until it goes, and a folder locked by another
    // sweep (or object) is refused.
    Outcome prepare(const ExperimentSource &source);
    // Why the folder could not be locked where its file system takes no locks; empty when it is
    // locked.
    const std::string &lockWarning() const { return m_lock.warning(); }
    // What the tables say of each run of the experiment.
    enum class RunState : uint8_t { Unrecorded, Done, Failed };
    // Opens the tables for appending, with their headers when new, and reads which runs they
    // hold already.
    Result<std::vector<RunState>> openTables();
    // Appends a done or failed run. A failed one has no rows in counts.csv. On a failure the
    // tables are left as they were before.
    Outcome append(RunRecord &record);
    // Waits until every appended byte is on disk, and closes the tables.
    Outcome close();

    const std::string &path() const { return m_path; }
    std::string file(const std::string &name) const;

private:
    bool holdsOnlyAStart() const;
    Outcome checkHolds(const ExperimentSource &source) const;
    Outcome appendRows(RunRecord &record);
    Result<std::vector<RunState>> recoverRuns();
    Outcome recoverCounts(std::vector<RunState> &recorded);
    Outcome recoverTrips(const std::vector<RunState> &recorded);
    // The tables in the order a run's rows are appended: trips.csv (when kept) before runs.csv,
    // so that a listed run always has its trips.
    std::vector<std::pair<const char *, int *>> tables();

    Outcome openForAppending(const std::string &name, int &descriptor);

    std::string m_path;
    const Experiment &m_experiment;
    int m_runsFile = -1;
    int m_countsFile = -1;
    int m_tripsFile = -1; // only when the experiment keeps trips
    SweepLock m_lock;
};

// Refuses a table that exists and is not a regular file: reading a FIFO or a device as one would
// wait for ever or read without end.
Outcome checkTableFile(const std::string &path);

// Where an experiment kept in a folder reads its design from.
std::string keptDesignName();

// The experiment a folder keeps, read back.
Result<Experiment> readKeptExperiment(const std::string &folder, ExperimentSource &source);

// Writes everything, however many calls it takes; a failure gives the system's reason.
Outcome writeAll(int descriptor, std::string_view bytes, const std::string &name);
// The number at the start of a row ("12,..."), or nothing when it does not start with one.
std::optional<int64_t> leadingRunIndex(std::string_view row);
// Whether a row of runs.csv is of a failed run; hasArena: the table has the arena column.
bool isFailedRow(std::string_view row, bool hasArena);
