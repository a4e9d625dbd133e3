/*
 * Tests readInputFile against real files in a fresh temporary folder made for each test and
 * removed afterwards. A regular file at exactly its size limit is read byte for byte, embedded NUL
 * included. A larger file, a FIFO, a folder, a missing path and a character device are each
 * refused. The message must quote the path and give the reason.
 */
#include "InputFile.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

class InputFileTest : public testing::Test {
protected:
    void SetUp() override
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "inputXXXXXX").string();
        // mkdtemp replaces the XXXXXX in place, so pattern holds the created folder's name once it
        // succeeds.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        m_folder = pattern;
    }
    void TearDown() override { std::filesystem::remove_all(m_folder); }
    std::string pathOf(const char *name) const { return (m_folder / name).string(); }
    std::string write(const char *name, const std::string &bytes) const
    {
        // The temporary stream is closed at the end of this statement, so the file is complete
        // before its path is returned.
        std::ofstream(pathOf(name), std::ios::binary) << bytes;
        return pathOf(name);
    }

    std::filesystem::path m_folder;
};

TEST_F(InputFileTest, ReadsARegularFileWithinItsLimit)
{
    // Three bytes against a limit of 3: a file exactly at the limit must be accepted.
    const std::string bytes("a\0b", 3);
    const Result<std::string> read = readInputFile(write("w", bytes), 3);
    ASSERT_TRUE(read.isOk()) << read.message();
    EXPECT_EQ(read.value(), bytes);
}

TEST_F(InputFileTest, RefusesWhatIsNotASmallRegularFile)
{
    const std::string large = write("large", "1234");
    const std::string fifo = pathOf("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    struct Case {
        std::string path;
        const char *reason;
    };
    std::vector<Case> cases = { { large, "' is too large (4 bytes; at most 3)" },
        { fifo, "' is not a regular file" }, { m_folder.string(), "' is a folder, not a file" },
        { pathOf("missing"), "No such file or directory" } };
    // A device of our own making where we may make one; otherwise the system's endless one.
    const std::string device = pathOf("zero");
    // Making a device node can fail without privilege; then /dev/zero serves instead.
    if (mknod(device.c_str(), S_IFCHR | 0600, makedev(1, 5)) == 0)
        cases.push_back({ device, "' is not a regular file" });
    else
        cases.push_back({ "/dev/zero", "' is not a regular file" });
    for (const Case &c : cases) {
        const Result<std::string> read = readInputFile(c.path, 3);
        ASSERT_FALSE(read.isOk()) << c.path;
        // Each refusal must name the path in single quotes and contain the expected reason text.
        EXPECT_NE(read.message().find("'" + c.path + "'"), std::string::npos) << read.message();
        EXPECT_NE(read.message().find(c.reason), std::string::npos) << read.message();
    }
}

} // namespace
