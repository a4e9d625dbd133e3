// A batch run that ends where its stop condition first holds, against the same run recorded at
// every step without one.
#include "BatchOptions.h"
#include "BatchRun.h"
#include "TrailMeasures.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

// A CSV file's rows as columns by name, every value as its text.
std::map<std::string, std::vector<std::string>> readColumns(const std::string &path)
{
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    std::vector<std::string> names;
    std::stringstream header(line);
    for (std::string name; std::getline(header, name, ',');)
        names.push_back(name);
    std::map<std::string, std::vector<std::string>> columns;
    while (std::getline(in, line)) {
        std::stringstream row(line + ",");
        std::string field;
        for (const std::string &name : names) {
            std::getline(row, field, ',');
            columns[name].push_back(field);
        }
    }
    return columns;
}

int run(const std::vector<std::string> &arguments, std::string &printed)
{
    const Result<BatchOptions> options = parseBatchOptions(arguments);
    EXPECT_TRUE(options.isOk()) << options.message();
    std::ostringstream out;
    std::ostringstream err;
    const int status = runBatch(options.value(), out, err, nullptr);
    printed = out.str() + err.str();
    return status;
}

TEST(BatchStop, EndsAtTheFirstStepWhereTheConditionHoldsWithTheIntervalsEvents)
{
    QTemporaryDir dir;
    const std::string every = dir.filePath("every.csv").toStdString();
    std::string printed;
    ASSERT_EQ(run({ "--seed", "4", "--steps", "800", "--measures", every }, printed), 0);
    const auto all = readColumns(every);
    size_t stopRow = 0;
    while (stopRow < all.at("step").size() && std::stoi(all.at("sites_joined")[stopRow]) < 2)
        ++stopRow;
    ASSERT_LT(stopRow, all.at("step").size()) << "the condition never holds in the run";
    ASSERT_GT(stopRow, 100u) << "the stop comes too early to show a recorded row before it";
    const int64_t stopStep = std::stoll(all.at("step")[stopRow]);

    const std::string measures = dir.filePath("measures.csv").toStdString();
    const std::string counts = dir.filePath("counts.csv").toStdString();
    const std::string trips = dir.filePath("trips.csv").toStdString();
    ASSERT_EQ(
        run({ "--seed", "4", "--steps", "800", "--stop-when", "sites_joined >= 2", "--measures",
                measures, "--measure-every", "100", "--counts", counts, "--trips", trips },
            printed),
        0);
    EXPECT_NE(printed.find(std::to_string(stopStep + 1) + " steps"), std::string::npos);
    EXPECT_NE(printed.find("stopped at step " + std::to_string(stopStep)), std::string::npos)
        << printed;
    const auto stopped = readColumns(measures);
    ASSERT_FALSE(stopped.at("step").empty());
    EXPECT_EQ(stopped.at("step").back(), std::to_string(stopStep));
    EXPECT_EQ(readColumns(counts).at("step").back(), std::to_string(stopStep));
    // The last row sums the events since the row before it; the trips sum them all.
    const int64_t previousRow = (stopStep / 100) * 100 - 1;
    int64_t sinceRow = 0;
    int64_t total = 0;
    for (size_t row = 0; row <= stopRow; ++row) {
        const int64_t arrivals = std::stoll(all.at("home_arrivals")[row]);
        total += arrivals;
        sinceRow += int64_t(row) > previousRow ? arrivals : 0;
    }
    EXPECT_EQ(stopped.at("home_arrivals").back(), std::to_string(sinceRow));
    int64_t tripTotal = 0;
    for (const std::string &siteTrips : readColumns(trips).at("trips"))
        tripTotal += std::stoll(siteTrips);
    EXPECT_EQ(tripTotal, total);
}

TEST(BatchStop, ABadConditionIsRefusedWithItsPlace)
{
    const Result<BatchOptions> parsed =
        parseBatchOptions({ "--stop-when", "sites_joined >= 2 and trail_celss > 5" });
    ASSERT_FALSE(parsed.isOk());
    EXPECT_EQ(
        parsed.message(),
        "--stop-when: at character 23: unknown measure 'trail_celss'; the measures are " + [] {
            std::string list;
            for (const std::string &name : measureNames())
                list += (list.empty() ? "" : ", ") + name;
            return list;
        }());
}

} // namespace
