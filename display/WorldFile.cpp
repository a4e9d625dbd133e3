/*
 * Saves a running world to one file and loads it back. captureWorld gathers the world, the random
 * generator's state, the chart, both picture layers and the count history into a SavedWorld, and
 * restoreWorld hands each part back. encodeWorld turns that into contents, packs them with
 * qCompress and frames them: a signature, a header with the version and both sizes, the packed
 * bytes, and a SHA-256 over all of these. decodeWorld checks that frame before anything is
 * unpacked, and readContents then reads the fields back in the exact order contentsOf writes them,
 * refusing any range, length or flag a saved world cannot have.
 */
#include "WorldFile.h"

#include "PictureLayers.h"
#include "RandomGenerator.h"
#include "World.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QFile>

#include <limits>

namespace {

// PNG's way: a byte above 127 and a line ending of each kind, so that a file that went through a
// text-mode copy no longer matches, and a text file never does.
constexpr std::string_view kSignature { "\x89Trelvane world\r\n\x1a\n", 20 };
// Length of a SHA-256 digest, which follows the packed contents as the file's last bytes.
constexpr size_t kChecksumBytes = 32;
// signature, version, size of the contents unpacked and packed
constexpr size_t kHeaderBytes = kSignature.size() + 4 + 8 + 8;
// The most that a world's contents can take unpacked: a million agents of up to 200 bytes, ten
// million counts and the picture, with room to spare. A file that claims more is damaged.
constexpr uint64_t kMaxContentBytes = uint64_t(512) << 20;

using Failure = Result<SavedWorld>;

// Nine int32 values, then two flags, in a fixed order that readParameters repeats; reordering or
// adding a field here changes the file layout for both.
void writeParameters(ByteWriter &writer, const ParameterValues &values)
{
    for (const int32_t value : { values.cellSize, values.agentCount, values.angleThreshold,
             values.wiggleThreshold, values.markStrength, values.evaporationPercent,
             values.sniffThreshold, values.visibilityThreshold, values.selectionMode })
        writer.put(value);
    writer.put(values.agentsKnowCenter);
    writer.put(values.diffuseOn);
}

// The values are not checked here; readContents passes them to isWithinLimits right after.
void readParameters(ByteReader &reader, ParameterValues &values)
{
    for (int32_t *value : { &values.cellSize, &values.agentCount, &values.angleThreshold,
             &values.wiggleThreshold, &values.markStrength, &values.evaporationPercent,
             &values.sniffThreshold, &values.visibilityThreshold, &values.selectionMode })
        *value = reader.get<int32_t>();
    values.agentsKnowCenter = reader.get<bool>();
    values.diffuseOn = reader.get<bool>();
}

// The values the batch runner and the window can hold; a saved world with others is damaged.
bool isWithinLimits(const ParameterValues &values)
{
    const auto within = [](int32_t value, int32_t low, int32_t high) {
        return value >= low && value <= high;
    };
    // Every range is inclusive at both ends: evaporationPercent takes 0 to 100 and selectionMode
    // 0, 1 or 2.
    return within(values.cellSize, Limits::kMinCellSize, Limits::kMaxCellSize)
        && values.agentCount <= Limits::kMaxAgentCount
        && within(values.angleThreshold, 0, Limits::kMaxAngle)
        && within(values.wiggleThreshold, 0, Limits::kMaxAngle)
        && within(values.markStrength, 0, Limits::kMaxMarkStrength)
        && within(values.evaporationPercent, 0, 100)
        && within(values.sniffThreshold, 0, Limits::kMaxSniffThreshold)
        && within(values.visibilityThreshold, 0, Limits::kMaxVisibilityThreshold)
        && within(values.selectionMode, 0, 2);
}

// No count is written for the ranges, so readChart reads exactly as many as its own Contents
// already holds; items, by contrast, are preceded by their count.
void writeChart(ByteWriter &writer, const ChartState::Contents &chart)
{
    for (const ChartState::Range range : chart.ranges) {
        writer.put(range.low);
        writer.put(range.high);
    }
    writer.put(chart.dataLayer);
    writer.putAll(&chart.dataColor.red, 3);
    writer.put(uint64_t(chart.items.size()));
    for (const ChartState::Item &item : chart.items) {
        writer.put(item.kind == ChartState::Item::Kind::PenMove);
        for (const double value : { item.x1, item.y1, item.x2, item.y2 })
            writer.put(value);
        writer.putAll(&item.color.red, 3);
        writer.put(item.layer);
        writer.put(item.lineWidth);
    }
}

// One item as writeChart lays it out: a 1-byte flag, four 8-byte doubles, three colour bytes and
// two 4-byte ints, 44 bytes in all.
constexpr size_t kChartItemBytes = 1 + 4 * 8 + 3 + 4 + 4;

std::optional<std::string> readChart(ByteReader &reader, ChartState::Contents &chart)
{
    for (ChartState::Range &range : chart.ranges) {
        range.low = reader.get<double>();
        range.high = reader.get<double>();
    }
    chart.dataLayer = reader.get<int32_t>();
    reader.getAll(&chart.dataColor.red, 3);
    const auto items = reader.get<uint64_t>();
    // The claimed item count is checked against the bytes left before the vector is resized, so a
    // damaged count cannot force a huge allocation; for example 10 items need 440 bytes.
    if (!reader.hasItems(items, kChartItemBytes))
        return "it ends inside its chart";
    chart.items.resize(size_t(items));
    for (ChartState::Item &item : chart.items) {
        // A true flag is a pen move and false a segment, the reverse of the comparison writeChart
        // writes.
        item.kind =
            reader.get<bool>() ? ChartState::Item::Kind::PenMove : ChartState::Item::Kind::Segment;
        for (double *value : { &item.x1, &item.y1, &item.x2, &item.y2 })
            *value = reader.get<double>();
        reader.getAll(&item.color.red, 3);
        item.layer = reader.get<int32_t>();
        item.lineWidth = reader.get<int32_t>();
    }
    return std::nullopt;
}

// Static assumptions of Rgb's layout, so that its three channels travel as three bytes.
static_assert(sizeof(Rgb) == 3 && offsetof(Rgb, green) == 1 && offsetof(Rgb, blue) == 2);

// Width and height as int32, then each row's pixels as 32-bit words, top row first.
void writeImage(ByteWriter &writer, const RgbImage &image)
{
    writer.put(int32_t(image.width()));
    writer.put(int32_t(image.height()));
    for (int32_t y = 0; y < image.height(); ++y)
        writer.putAll(image.line(y), size_t(image.width()));
}

// Refuses a picture of any other size than the panel's, so a restored layer always fits the
// drawing area.
std::optional<std::string> readImage(ByteReader &reader, PanelSize panel, RgbImage &image)
{
    const auto width = reader.get<int32_t>();
    const auto height = reader.get<int32_t>();
    if (width != panel.width || height != panel.height)
        return "its picture is not of the drawing area's size";
    // Four bytes a pixel, computed in 64 bits so no int32 size overflows; an 800 x 600 panel needs
    // 1,920,000 bytes.
    if (!reader.has(uint64_t(width) * uint64_t(height) * 4))
        return "it ends inside its picture";
    image = RgbImage(width, height);
    for (int32_t y = 0; y < height; ++y) {
        RgbImage::Pixel *line = image.line(y);
        reader.getAll(line, size_t(width));
        // Every pixel opaque, as the layers' are.
        for (int32_t x = 0; x < width; ++x)
            line[x] |= 0xff000000u;
    }
    return std::nullopt;
}

// The SHA-256 of the bytes, as a 32-byte QByteArray.
QByteArray checksumOf(std::string_view bytes)
{
    return QCryptographicHash::hash(
        QByteArrayView(bytes.data(), qsizetype(bytes.size())), QCryptographicHash::Sha256);
}

// The field order here is the file layout; readContents must read in exactly this order.
std::string contentsOf(const SavedWorld &world)
{
    ByteWriter writer;
    // The seed takes a flag and a value even when absent, writing 0, so readContents reads and
    // drops the value when the flag is false.
    writer.put(world.seed.has_value());
    writer.put(world.seed.value_or(0));
    writer.put(world.reseedCount);
    writer.put(world.randomState);
    writeParameters(writer, world.parameters);
    writer.put(uint64_t(world.controls.size()));
    // Each control as its name text, an int32 position and its text.
    for (const SavedWorld::Control &control : world.controls) {
        writer.putText(control.name);
        writer.put(control.position);
        writer.putText(control.text);
    }
    writeWorldState(writer, world.world);
    writeChart(writer, world.chart);
    writeImage(writer, world.cellLayer);
    writeImage(writer, world.agentLayer);
    // The count history: its first step, the dropped flag, then the counts with their number in
    // front.
    writer.put(world.firstCountStep);
    writer.put(world.hasDroppedCounts);
    writer.put(uint64_t(world.counts.size()));
    writer.putAll(world.counts.data(), world.counts.size());
    return writer.take();
}

// Single reads are not checked as they go; whether the reader ran short or met a bad flag is asked
// only at the end. The early refusals are for values out of range and counts that would size a
// vector.
Result<SavedWorld> readContents(std::string_view contents, PanelSize panel)
{
    ByteReader reader(contents);
    SavedWorld world;
    if (reader.get<bool>())
        world.seed = reader.get<uint64_t>();
    else
        reader.get<uint64_t>();
    world.reseedCount = reader.get<uint64_t>();
    world.randomState = reader.get<uint64_t>();
    readParameters(reader, world.parameters);
    if (!isWithinLimits(world.parameters))
        return Failure::failure("a parameter is out of its range");
    const auto controls = reader.get<uint64_t>();
    // 8 + 4 + 8 = 20 bytes are the least a control is taken to need, so 1000 controls need at
    // least 20,000 bytes left before the resize.
    if (!reader.hasItems(controls, 8 + 4 + 8))
        return Failure::failure("it ends inside its controls");
    world.controls.resize(size_t(controls));
    for (SavedWorld::Control &control : world.controls) {
        control.name = reader.getText();
        control.position = reader.get<int32_t>();
        control.text = reader.getText();
    }
    Result<WorldState> state = readWorldState(reader, panel);
    if (!state.isOk())
        return Failure::failure(state.message());
    world.world = state.takeValue();
    if (const auto fault = readChart(reader, world.chart))
        return Failure::failure(*fault);
    // The cell layer is read first and the agent layer second, as contentsOf writes them.
    for (RgbImage *layer : { &world.cellLayer, &world.agentLayer }) {
        if (const auto fault = readImage(reader, panel, *layer))
            return Failure::failure(*fault);
    }
    world.firstCountStep = reader.get<int64_t>();
    world.hasDroppedCounts = reader.get<bool>();
    const auto counts = reader.get<uint64_t>();
    // The count of counts is capped at kMaxSteps and checked against the bytes left at 4 bytes
    // each before the resize.
    if (counts > uint64_t(CountHistory::kMaxSteps) || !reader.hasItems(counts, 4))
        return Failure::failure("it ends inside its counts");
    world.counts.resize(size_t(counts));
    reader.getAll(world.counts.data(), world.counts.size());
    // The counts must cover the steps from firstCountStep up to the world's step count: a first
    // step of 100 with 50 counts requires a step count of 150.
    if (world.firstCountStep < 0 || world.firstCountStep + int64_t(counts) != world.world.stepCount)
        return Failure::failure("its counts do not end at its step");
    if (reader.isShort())
        return Failure::failure("its contents end early");
    if (reader.isMalformed())
        return Failure::failure("a flag is neither 0 nor 1");
    // The contents must be used up exactly; trailing bytes mean the layout is not the one written.
    if (reader.remaining() != 0)
        return Failure::failure("its contents go on past their end");
    return world;
}

} // namespace

// Fills the parts the running objects hold; seed, reseed count, parameters and controls are left
// at their defaults for the caller.
SavedWorld captureWorld(World &world, const RandomGenerator &random, const ChartState &chart,
    const PictureLayers &layers, const CountHistory &counts)
{
    SavedWorld saved;
    // First, since it paints the cells that hidden steps left waiting.
    saved.world = world.captureState();
    saved.randomState = random.state();
    saved.chart = chart.contents();
    saved.cellLayer = layers.cellImage();
    saved.agentLayer = layers.agentImage();
    saved.firstCountStep = counts.firstStep();
    saved.hasDroppedCounts = counts.hasDropped();
    saved.counts = counts.inOrder();
    return saved;
}

// The world, chart and counts are moved out of saved, so those parts of saved should not be relied
// on afterwards.
void restoreWorld(SavedWorld &saved, World &world, RandomGenerator &random, ChartState &chart,
    PictureLayers &layers, CountHistory &counts)
{
    world.restoreState(std::move(saved.world));
    random.setState(saved.randomState);
    chart.restore(std::move(saved.chart));
    layers.restore(saved.cellLayer, saved.agentLayer);
    counts.restore(saved.firstCountStep, saved.hasDroppedCounts, std::move(saved.counts));
}

std::string encodeWorld(const SavedWorld &world)
{
    // Packs at level 6; qCompress puts the unpacked size in front, which decodeWorld checks before
    // unpacking.
    const std::string contents = contentsOf(world);
    const QByteArray packed =
        qCompress(reinterpret_cast<const uchar *>(contents.data()), qsizetype(contents.size()), 6);
    ByteWriter writer;
    // Header after the signature: a 32-bit version, then the unpacked and packed sizes as 64-bit
    // values, matching kHeaderBytes.
    writer.put(kWorldFormatVersion);
    writer.put(uint64_t(contents.size()));
    writer.put(uint64_t(packed.size()));
    std::string bytes(kSignature);
    bytes += writer.bytes();
    bytes.append(packed.constData(), size_t(packed.size()));
    // The checksum covers signature, header and packed bytes, everything written so far.
    const QByteArray checksum = checksumOf(bytes);
    bytes.append(checksum.constData(), size_t(checksum.size()));
    return bytes;
}

// Checks run from cheapest to costliest: signature, size of header, version, claimed sizes, exact
// length, checksum, the packed size prefix, and only then unpacking and reading.
Result<SavedWorld> decodeWorld(std::string_view bytes, PanelSize panel)
{
    if (bytes.empty())
        return Failure::failure("is empty, not a Trelvane world file");
    // A file that stops inside the signature may be a world file cut short.
    if (bytes.substr(0, kSignature.size()) != kSignature.substr(0, bytes.size()))
        return Failure::failure("is not a Trelvane world file");
    if (bytes.size() < kHeaderBytes)
        return Failure::failure("is truncated");
    ByteReader header(bytes.substr(kSignature.size()));
    const auto version = header.get<uint32_t>();
    const auto unpackedSize = header.get<uint64_t>();
    const auto packedSize = header.get<uint64_t>();
    // A newer version is refused before its sizes are trusted, with both version numbers in the
    // message.
    if (version > kWorldFormatVersion)
        return Failure::failure("was saved by a newer Trelvane (world format "
            + std::to_string(version) + "; this one reads format "
            + std::to_string(kWorldFormatVersion) + ")");
    if (version == 0)
        return Failure::failure("is damaged: its format version is 0");
    // The file holds at least kHeaderBytes by now, so this subtraction cannot wrap.
    const size_t available = bytes.size() - kHeaderBytes;
    // Both sizes are capped first, so adding kChecksumBytes to packedSize below cannot overflow.
    if (packedSize > kMaxContentBytes || unpackedSize > kMaxContentBytes)
        return Failure::failure("is damaged: it claims a size no world has");
    // The length must be exact: header, packed bytes and checksum with nothing short or left over.
    if (available < packedSize + kChecksumBytes)
        return Failure::failure("is truncated");
    if (available > packedSize + kChecksumBytes)
        return Failure::failure("is damaged: it goes on past its end");
    const std::string_view signedPart = bytes.substr(0, kHeaderBytes + packedSize);
    const QByteArray checksum = checksumOf(signedPart);
    if (bytes.substr(signedPart.size()) != std::string_view(checksum.constData(), kChecksumBytes))
        return Failure::failure("is damaged: its checksum does not match its contents");

    // qCompress puts the unpacked size in front, big-endian; it must be the one the header gives,
    // which is within bounds, before anything is unpacked.
    const std::string_view packed = signedPart.substr(kHeaderBytes);
    // The first four packed bytes read big-endian: 00 01 00 00 gives 65536.
    uint64_t claimed = 0;
    for (size_t i = 0; i < 4 && i < packed.size(); ++i)
        claimed = (claimed << 8) | uint8_t(packed[i]);
    if (packed.size() < 4 || claimed != unpackedSize)
        return Failure::failure("is damaged: its contents do not unpack");
    const QByteArray contents =
        qUncompress(reinterpret_cast<const uchar *>(packed.data()), qsizetype(packed.size()));
    // The unpacked size is checked again after qUncompress, since a failed unpack gives other
    // lengths.
    if (uint64_t(contents.size()) != unpackedSize)
        return Failure::failure("is damaged: its contents do not unpack");
    Result<SavedWorld> world =
        readContents(std::string_view(contents.constData(), size_t(contents.size())), panel);
    if (!world.isOk())
        return Failure::failure("is damaged: " + world.message());
    return world;
}

// Every refusal from decodeWorld is put after the quoted path.
Result<SavedWorld> readWorldFile(const QString &path, PanelSize panel)
{
    // Built by appends: g++ 12 takes "'" + a string for an overlapping copy (-Wrestrict).
    std::string name(1, '\'');
    name.append(path.toStdString()).append(1, '\'');
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return Failure::failure("cannot read " + name + ": " + file.errorString().toStdString());
    // The size is checked before readAll, so a file larger than any world file is never read into
    // memory.
    if (file.size() > qint64(kMaxContentBytes + kHeaderBytes + kChecksumBytes))
        return Failure::failure(name + " is too large to be a Trelvane world file");
    const QByteArray bytes = file.readAll();
    // readAll reports a failure only through the file's error state, which is checked here.
    if (file.error() != QFileDevice::NoError)
        return Failure::failure("cannot read " + name + ": " + file.errorString().toStdString());
    Result<SavedWorld> world =
        decodeWorld(std::string_view(bytes.constData(), size_t(bytes.size())), panel);
    if (!world.isOk())
        return Failure::failure(name + " " + world.message());
    return world;
}
