#include "Checksum.h"
#include "Packing.h"

#include <QByteArray>
#include <QCryptographicHash>

#include <gtest/gtest.h>

#include <string>

// A saved world's contents are packed and signed as Qt's qCompress and QCryptographicHash did
// when the format was made; these hold the Qt-free code to Qt's bytes while Qt is still here.
namespace {

std::string contentsLike(size_t size, uint32_t seed)
{
    // Runs of equal bytes and numbers, as a world's marks and agents give them.
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i) {
        seed = seed * 1103515245u + 12345u;
        bytes[i] = (seed >> 28) < 11 ? '\0' : char(seed >> 16);
    }
    return bytes;
}

struct PackCase {
    const char *name;
    std::string contents;
};
void PrintTo(const PackCase &c, std::ostream *os)
{
    *os << c.name;
}

const PackCase kPackCases[] = {
    { "one_byte", "x" },
    { "small", contentsLike(1000, 1) },
    { "a_world", contentsLike(700000, 2) },
    { "larger_than_qt_allocates_at_once", contentsLike(3 << 20, 3) },
};

class PackedLikeQt : public testing::TestWithParam<PackCase> { };

TEST_P(PackedLikeQt, PacksAsQCompressAndUnpacks)
{
    const std::string &contents = GetParam().contents;
    const QByteArray qt =
        qCompress(reinterpret_cast<const uchar *>(contents.data()), qsizetype(contents.size()), 6);
    const std::string packed = packContents(contents);
    EXPECT_TRUE(packed == qt.toStdString());
    const Result<std::string> unpacked = unpackStream(packed.substr(4), contents.size());
    ASSERT_TRUE(unpacked.isOk()) << unpacked.message();
    EXPECT_TRUE(unpacked.value() == contents);
}
INSTANTIATE_TEST_SUITE_P(Cases, PackedLikeQt, testing::ValuesIn(kPackCases),
    [](const testing::TestParamInfo<PackCase> &row) { return row.param.name; });

TEST(Checksum, IsQtsSha256)
{
    for (const std::string &bytes :
        { std::string(), std::string("abc"), contentsLike(100000, 5) }) {
        const QByteArray qt = QCryptographicHash::hash(
            QByteArrayView(bytes.data(), qsizetype(bytes.size())), QCryptographicHash::Sha256);
        const std::array<uint8_t, 32> ours = sha256Of(bytes);
        EXPECT_EQ(std::string(ours.begin(), ours.end()), qt.toStdString()) << bytes.size();
    }
}

} // namespace
