// The kellora_heic program run as a process on HEIC files built here and on real camera files;
// its JPEGs are read back with TurboJPEG, compared with libheif's own decode and read by exiftool.

#include "heic_fixture.h"
#include "process_runner.h"
#include "task_runner.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <optional>

using namespace heic_fixture;

namespace {

struct ConverterRun {
    int exitCode = -1;
    std::string out;
    std::string err;
};

// The converter's lines as written on Linux: a Windows console program ends them with "\r\n".
std::string lines(QString text) {
    return text.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).toStdString();
}

ConverterRun runConverter(const QStringList& arguments) {
    ProcessOptions options;
    options.utf8Output = true;
    const ProcessOutput output =
        testing_support::runTask(runProcess(QStringLiteral(KELLORA_HEIC_TOOL), arguments, options));
    return {output.exitCode, lines(output.standardOutput), lines(output.standardError)};
}

ConverterRun convert(const std::string& input, const std::string& output) {
    return runConverter(QStringList() << QString::fromStdString(input) << QString::fromStdString(output));
}

const std::string rule = "========================================\n";
const std::string usageText = "Uso:\n  heic_tool_exif.exe entrada.HEIC salida.JPG\n";

std::string bannerText(const std::string& input) {
    return rule + "   LABORATORIO HEIC + EXIF - KELLORA\n" + rule + "\nEntrada: " + input + "\n";
}

// What the converter prints, up to a given step, for an input it reads.
struct Report {
    std::string input;
    int width = 0;
    int height = 0;
    int exifBlocks = 0;
    std::optional<std::size_t> recovered; // size of the EXIF block read, when one was listed

    Report(std::string input, int width, int height, int exifBlocks,
           std::optional<std::size_t> recovered = std::nullopt)
        : input(std::move(input)), width(width), height(height), exifBlocks(exifBlocks),
          recovered(recovered) {}

    std::string throughExifCount() const {
        return bannerText(input) + "Resolucion: " + std::to_string(width) + " x " + std::to_string(height) +
               "\nBloques EXIF: " + std::to_string(exifBlocks) + "\n";
    }
    // The stride reported is that of the rows handed to the compressor: three bytes a pixel.
    std::string throughBaseJpeg(std::size_t baseSize) const {
        std::string text = throughExifCount();
        if (recovered)
            text += "EXIF recuperado: " + std::to_string(*recovered) + " bytes\n";
        return text + "Stride RGB: " + std::to_string(width * 3) +
               " bytes\nJPEG base generado: " + std::to_string(baseSize) + " bytes\n";
    }
    std::string completed(std::size_t baseSize, bool spliced, const std::string& output,
                          std::size_t finalSize) const {
        return throughBaseJpeg(baseSize) +
               (spliced ? "EXIF insertado en JPEG.\n" : "No habia EXIF para insertar.\n") + "\n" + rule +
               "       CONVERSION COMPLETADA\n" + rule + "Salida: " + output +
               "\nTamano JPEG final: " + std::to_string(finalSize) +
               " bytes\nEXIF incluido: " + (spliced ? "SI" : "NO") + "\n";
    }
};

QJsonObject exiftoolTags(const std::string& file) {
    const QStringList arguments = QStringList()
                                  << "-json"
                                  << "-n"
                                  << "-IFD0:Make"
                                  << "-IFD0:Model"
                                  << "-IFD0:Orientation"
                                  << "-ExifIFD:DateTimeOriginal" << QString::fromStdString(file);
    const ProcessOutput output =
        testing_support::runTask(runProcess(QStringLiteral(KELLORA_EXIFTOOL), arguments));
    EXPECT_EQ(output.exitCode, 0) << output.standardError.toStdString();
    return QJsonDocument::fromJson(output.standardOutput.toUtf8()).array().at(0).toObject();
}

Bytes slice(const Bytes& bytes, std::size_t from, std::size_t to) {
    if (from > to || to > bytes.size())
        return {};
    return Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(from),
                 bytes.begin() + static_cast<std::ptrdiff_t>(to));
}

// Checks a finished conversion against libheif's decode of the input (reference): the report, the
// ICC profile carried byte for byte in APP2 segments, the file's layout without those (an APP1
// segment with `carried` as its TIFF bytes, then the stream TurboJPEG makes of the reference from
// its third byte; or that stream alone: the pixels are libheif's, turned upright the same way,
// compressed with the same settings), the pixels, and returns the file.
Bytes expectConverted(const ConverterRun& run, const Report& report, const std::string& output,
                      const std::optional<Bytes>& carried, const Rgb& reference,
                      const Bytes& iccProfile = {}) {
    const Bytes base = compressJpeg(reference);
    const Bytes file = readFile(output);
    const IccSplit split = splitIcc(file);
    const Bytes& written = split.rest;

    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.err, "");
    const std::size_t iccBytes = file.size() - written.size();
    EXPECT_EQ(run.out, report.completed(base.size() + iccBytes, carried.has_value(), output, file.size()));
    EXPECT_EQ(split.profile, iccProfile);
    // One segment holds at most 65519 bytes of the profile.
    EXPECT_EQ(split.segments, static_cast<int>((iccProfile.size() + 65518) / 65519));

    if (carried) {
        EXPECT_EQ(slice(written, 0, 4), (Bytes{0xFF, 0xD8, 0xFF, 0xE1}));
        const std::size_t length = written.size() >= 6 ? std::size_t{written[4]} << 8 | written[5] : 0;
        EXPECT_EQ(length, carried->size() + 8);
        EXPECT_EQ(slice(written, 6, 12), (Bytes{'E', 'x', 'i', 'f', 0, 0}));
        EXPECT_EQ(slice(written, 12, 4 + length), *carried);
        EXPECT_EQ(slice(written, 4 + length, written.size()), slice(base, 2, base.size()));
    } else {
        EXPECT_EQ(written, base);
    }

    const Rgb pixels = decodeJpeg(written);
    EXPECT_EQ(pixels.width, report.width);
    EXPECT_EQ(pixels.height, report.height);
    // Quality 92 with 4:2:0 chroma; a wrong stride, size or channel order falls far below this.
    EXPECT_GT(psnr(pixels, reference), 30.0);
    return file;
}

class TempFolder : public testing::Test {
protected:
    std::string path(const char* name) const { return _dir.filePath(QString::fromUtf8(name)).toStdString(); }
    static bool exists(const std::string& file) { return QFileInfo::exists(QString::fromStdString(file)); }

private:
    QTemporaryDir _dir;
};

// --- Usage ------------------------------------------------------------------------------------

TEST(ConverterUsage, WrongArgumentCountPrintsUsageOnly) {
    const std::vector<QStringList> argumentLists{
        {}, {"a.HEIC"}, {"a.HEIC", "b.JPG", "c"}, {"a.HEIC", "b.JPG", "c", "d"}};
    for (const QStringList& arguments : argumentLists) {
        SCOPED_TRACE(arguments.join(' ').toStdString());
        const ConverterRun run = runConverter(arguments);
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(run.out, usageText);
        EXPECT_EQ(run.err, "");
    }
}

// --- EXIF blocks carried into the JPEG ------------------------------------------------------------

struct CarriedCase {
    std::string name;
    ImageSpec image;
    std::optional<Bytes> carried;     // TIFF bytes expected in the APP1 segment; none: no segment
    std::optional<TiffSpec> readBack; // tags exiftool must read from the output
};

std::vector<CarriedCase> carriedCases() {
    const Tiff camera = buildTiff({});
    TiffSpec littleEndianSpec;
    littleEndianSpec.bigEndian = false;
    const Tiff littleEndian = buildTiff(littleEndianSpec);
    TiffSpec firstSpec, secondSpec;
    firstSpec.make = "Primera";
    secondSpec.make = "Segunda";
    const Tiff first = buildTiff(firstSpec), second = buildTiff(secondSpec);
    TiffSpec largestSpec;
    largestSpec.size = 65527;
    const Tiff largest = buildTiff(largestSpec);
    TiffSpec unorientedSpec;
    unorientedSpec.orientation = 0;
    const Tiff unoriented = buildTiff(unorientedSpec);
    const Bytes notTiff{'n', 'o', ' ', 'e', 's', ' ', 'T', 'I', 'F', 'F', 0x01, 0x12};

    std::vector<CarriedCase> cases;
    cases.push_back({"NoExif", {}, std::nullopt, std::nullopt});
    cases.push_back({"EmptyBlock", {.exifBlocks = {Bytes{}}}, std::nullopt, std::nullopt});
    cases.push_back({"Offset0", {.exifBlocks = {exifBlock(0, camera.bytes)}}, camera.upright(), TiffSpec{}});
    cases.push_back({"Offset6WithIdentifier",
                     {.exifBlocks = {exifBlock(6, withIdentifier(camera.bytes))}},
                     camera.upright(),
                     TiffSpec{}});
    cases.push_back({"LittleEndian",
                     {.exifBlocks = {exifBlock(0, littleEndian.bytes)}},
                     littleEndian.upright(),
                     littleEndianSpec});
    cases.push_back({"TwoBlocksFirstCarried",
                     {.exifBlocks = {exifBlock(0, first.bytes), exifBlock(0, second.bytes)}},
                     first.upright(),
                     firstSpec});
    cases.push_back({"Largest65527TiffBytes",
                     {.exifBlocks = {exifBlock(0, largest.bytes)}},
                     largest.upright(),
                     largestSpec});
    cases.push_back({"RotatedByIrotWithOrientation6",
                     {.orientation = 6, .exifBlocks = {exifBlock(0, camera.bytes)}},
                     camera.upright(),
                     TiffSpec{}});
    cases.push_back({"WithoutOrientationTag",
                     {.exifBlocks = {exifBlock(0, unoriented.bytes)}},
                     unoriented.bytes,
                     unorientedSpec});
    cases.push_back(
        {"UnwalkableTiffCarriedAsIs", {.exifBlocks = {exifBlock(0, notTiff)}}, notTiff, std::nullopt});
    return cases;
}

void PrintTo(const CarriedCase& c, std::ostream* out) {
    *out << c.name;
}

class CarriedExif : public TempFolder, public testing::WithParamInterface<CarriedCase> {};

TEST_P(CarriedExif, ConvertsAndCarriesTheFirstBlock) {
    const CarriedCase& c = GetParam();
    const std::string input = path("in.HEIC"), output = path("out.JPG");
    writeHeic(input, c.image);

    const ConverterRun run = convert(input, output);

    const bool turned = quarterTurned(c.image.orientation);
    Report report{input, turned ? c.image.height : c.image.width, turned ? c.image.width : c.image.height,
                  static_cast<int>(c.image.exifBlocks.size())};
    if (!c.image.exifBlocks.empty())
        report.recovered = c.image.exifBlocks.front().size();
    const Bytes written = expectConverted(run, report, output, c.carried, decodeHeic(input));

    if (c.image.orientation == 6) {
        // The stored top band is the picture's right edge once libheif has applied the rotation.
        const Rgb pixels = decodeJpeg(written);
        EXPECT_GT(pixels.red(pixels.width - 1, pixels.height / 2), 180);
        EXPECT_LT(pixels.red(0, pixels.height / 2), 140);
    }
    if (c.readBack) {
        const QJsonObject tags = exiftoolTags(output);
        EXPECT_EQ(tags["Make"].toString().toStdString(), c.readBack->make);
        EXPECT_EQ(tags["Model"].toString().toStdString(), c.readBack->model);
        EXPECT_EQ(tags["DateTimeOriginal"].toString().toStdString(), c.readBack->dateTimeOriginal);
        if (c.readBack->orientation != 0) {
            EXPECT_EQ(tags["Orientation"].toInt(), 1);
        } else {
            EXPECT_FALSE(tags.contains("Orientation"));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, CarriedExif, testing::ValuesIn(carriedCases()),
                         [](const testing::TestParamInfo<CarriedCase>& info) { return info.param.name; });

// --- EXIF blocks the splice refuses --------------------------------------------------------------

struct RefusedCase {
    std::string name;
    Bytes block;
};

std::vector<RefusedCase> refusedCases() {
    const Bytes tiff = buildTiff({}).bytes;
    TiffSpec tooLarge;
    tooLarge.size = 65528;
    const auto tiffSize = static_cast<std::uint32_t>(tiff.size());
    return {
        {"FiveBytes", Bytes{0, 0, 0, 0, 'M'}},
        {"OffsetPastTheEnd", exifBlock(tiffSize + 10, tiff)},
        {"OffsetAtTheEnd", exifBlock(tiffSize, tiff)},
        {"OffsetNearFourGigabytes", exifBlock(0xFFFFFFFF, tiff)},
        {"TooLarge65528TiffBytes", exifBlock(0, buildTiff(tooLarge).bytes)},
    };
}

void PrintTo(const RefusedCase& c, std::ostream* out) {
    *out << c.name;
}

class RefusedExif : public TempFolder, public testing::WithParamInterface<RefusedCase> {};

TEST_P(RefusedExif, FailsWithoutWritingOutput) {
    const std::string input = path("in.HEIC"), output = path("out.JPG");
    writeHeic(input, {.exifBlocks = {GetParam().block}});

    const ConverterRun run = convert(input, output);

    const Rgb reference = decodeHeic(input);
    const Report report{input, 64, 48, 1, GetParam().block.size()};
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.out, report.throughBaseJpeg(compressJpeg(reference).size()));
    EXPECT_EQ(run.err, "ERROR insertando EXIF en JPEG.\n");
    EXPECT_FALSE(exists(output));
}

INSTANTIATE_TEST_SUITE_P(Fixtures, RefusedExif, testing::ValuesIn(refusedCases()),
                         [](const testing::TestParamInfo<RefusedCase>& info) { return info.param.name; });

// --- Orientation and colour profile ---------------------------------------------------------------

// Every orientation libheif writes as irot and imir properties: the picture comes out upright, as
// libheif shows it, whether the converter turns it itself or leaves a mirroring to libheif.
class Oriented : public TempFolder, public testing::WithParamInterface<int> {};

TEST_P(Oriented, ComesOutAsLibheifShowsIt) {
    const int orientation = GetParam();
    const std::string input = path("in.HEIC"), output = path("out.JPG");
    writeHeic(input, {.orientation = orientation});

    const ConverterRun run = convert(input, output);

    const bool turned = quarterTurned(orientation);
    expectConverted(run, Report{input, turned ? 48 : 64, turned ? 64 : 48, 0}, output, std::nullopt,
                    decodeHeic(input));
}

INSTANTIATE_TEST_SUITE_P(ExifOrientations, Oriented, testing::Range(1, 9));

// The ICC profile of the HEIC ends up byte for byte in the JPEG, over as many APP2 segments as it
// needs, beside the EXIF block and with the picture turned.
class CarriedProfile : public TempFolder, public testing::WithParamInterface<std::size_t> {};

TEST_P(CarriedProfile, ByteForByte) {
    Bytes profile(GetParam());
    for (std::size_t i = 0; i < profile.size(); ++i)
        profile[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
    const Tiff camera = buildTiff({});
    const std::string input = path("in.HEIC"), output = path("out.JPG");
    writeHeic(input, {.orientation = 6, .exifBlocks = {exifBlock(0, camera.bytes)}, .iccProfile = profile});
    ASSERT_EQ(iccProfileOf(input), profile);

    const ConverterRun run = convert(input, output);

    Report report{input, 48, 64, 1, exifBlock(0, camera.bytes).size()};
    expectConverted(run, report, output, camera.upright(), decodeHeic(input), profile);
}

// A Display P3 profile's size, the most one segment holds, one byte more, and a profile of four
// segments.
INSTANTIATE_TEST_SUITE_P(Sizes, CarriedProfile, testing::Values(548u, 65519u, 65520u, 200000u));

// --- Other failures -----------------------------------------------------------------------------

class ConverterFailure : public TempFolder {};

TEST_F(ConverterFailure, UnreadableInputs) {
    const std::string notHeif = path("texto.HEIC");
    writeFile(notHeif, Bytes{'n', 'o', ' ', 'e', 's', ' ', 'H', 'E', 'I', 'F', '\n'});
    for (const std::string& input : {path("falta.HEIC"), notHeif}) {
        SCOPED_TRACE(input);
        const std::string output = path("out.JPG");
        const ConverterRun run = convert(input, output);
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(run.out, bannerText(input));
        const std::string lead = "ERROR leyendo HEIC: ";
        EXPECT_EQ(run.err.substr(0, lead.size()), lead);
        EXPECT_GT(run.err.size(), lead.size() + 1) << "libheif's message follows the lead";
        EXPECT_EQ(run.err.back(), '\n');
        EXPECT_FALSE(exists(output));
    }
}

TEST_F(ConverterFailure, UndecodableImage) {
    const std::string input = path("in.HEIC"), output = path("out.JPG");
    writeHeic(input, {});
    // The first NAL unit's length prefix, right at the start of the only item's data.
    Bytes file = readFile(input);
    const std::string mdat = "mdat";
    const auto at = std::search(file.begin(), file.end(), mdat.begin(), mdat.end()) + 4;
    ASSERT_LT(at + 4, file.end());
    std::fill(at, at + 4, 0x7F);
    writeFile(input, file);

    const ConverterRun run = convert(input, output);

    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.out, (Report{input, 64, 48, 0}.throughExifCount()));
    const std::string lead = "ERROR decodificando HEIC: ";
    EXPECT_EQ(run.err.substr(0, lead.size()), lead);
    EXPECT_GT(run.err.size(), lead.size() + 1);
    EXPECT_FALSE(exists(output));
}

// A file whose stated size (ispe) is larger than its coded picture: libheif decodes the smaller
// picture, which must not be read as if it had the stated size.
TEST_F(ConverterFailure, PictureSmallerThanStatedSize) {
    const std::string input = path("in.HEIC"), output = path("out.JPG");
    ImageSpec square;
    square.height = 64;
    writeHeic(input, square);
    Bytes file = readFile(input);
    const std::string ispe = "ispe";
    const auto at = std::search(file.begin(), file.end(), ispe.begin(), ispe.end());
    ASSERT_LT(at + 16, file.end());
    const Bytes stated{0, 0, 0x01, 0x08, 0, 0, 0, 0xA4}; // 264 x 164
    std::copy(stated.begin(), stated.end(), at + 8);
    writeFile(input, file);

    const ConverterRun run = convert(input, output);

    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.out, (Report{input, 264, 164, 0}.throughExifCount()));
    EXPECT_EQ(run.err, "ERROR obteniendo plano RGB.\n");
    EXPECT_FALSE(exists(output));
}

TEST_F(ConverterFailure, OutputNotWritable) {
    // A JPEG small enough to stay in the file stream's buffer until it is closed.
    const std::string input = path("in.HEIC");
    ImageSpec tiny;
    tiny.width = tiny.height = 16;
    writeHeic(input, tiny);
    const Rgb reference = decodeHeic(input);
    const std::size_t baseSize = compressJpeg(reference).size();
    ASSERT_LT(baseSize, 1000u);

    std::vector<std::string> outputs{path("no-existe/out.JPG")};
    if (QFileInfo::exists("/dev/full"))
        outputs.push_back("/dev/full"); // opens, then every write fails: the bytes must not vanish silently
    for (const std::string& output : outputs) {
        SCOPED_TRACE(output);
        const ConverterRun run = convert(input, output);
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(run.out,
                  (Report{input, 16, 16, 0}.throughBaseJpeg(baseSize) + "No habia EXIF para insertar.\n"));
        EXPECT_EQ(run.err, "ERROR guardando: " + output + "\n");
    }
    EXPECT_FALSE(exists(path("no-existe")));
}

TEST_F(ConverterFailure, ExistingOutputIsReplaced) {
    const std::string input = path("in.HEIC"), output = path("out.JPG");
    writeHeic(input, {});
    writeFile(output, Bytes(100000, 0xAA));

    const ConverterRun run = convert(input, output);

    expectConverted(run, Report{input, 64, 48, 0}, output, std::nullopt, decodeHeic(input));
}

// --- Real camera files ----------------------------------------------------------------------------

const QString samplesFolder = QStringLiteral(KELLORA_TESTDATA_DIR "/heic");

std::vector<std::string> samples() {
    std::vector<std::string> files;
    const QStringList patterns = QStringList() << "*.heic"
                                               << "*.heif"
                                               << "*.HEIC"
                                               << "*.HEIF";
    for (const QFileInfo& file : QDir(samplesFolder).entryInfoList(patterns, QDir::Files, QDir::Name))
        files.push_back(file.absoluteFilePath().toStdString());
    return files;
}

// Differs only in the two value bytes of one SHORT tag (the Orientation set to 1).
bool differsInOneShortAtMost(const Bytes& a, const Bytes& b) {
    if (a.size() != b.size())
        return false;
    const auto first = std::mismatch(a.begin(), a.end(), b.begin()).first;
    if (first == a.end())
        return true;
    const auto index = first - a.begin();
    const auto last = std::mismatch(a.rbegin(), a.rend(), b.rbegin()).first;
    return (a.rend() - last) - index <= 2;
}

TEST(RealSamples, FolderPresent) {
    if (samples().empty())
        GTEST_SKIP() << "no samples in " << samplesFolder.toStdString();
}

class RealSample : public TempFolder, public testing::WithParamInterface<std::string> {};
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(RealSample);

TEST_P(RealSample, ConvertsWithItsExif) {
    const std::string input = GetParam(), output = path("out.JPG");
    const std::vector<Bytes> blocks = exifBlocksOf(input);
    const Rgb reference = decodeHeic(input);

    const ConverterRun run = convert(input, output);

    Report report{input, reference.width, reference.height, static_cast<int>(blocks.size())};
    std::optional<Bytes> carried;
    if (!blocks.empty()) {
        report.recovered = blocks.front().size();
        const Bytes& block = blocks.front();
        ASSERT_GE(block.size(), 4u);
        const std::size_t tiffStart = 4 + (std::size_t{block[0]} << 24 | std::size_t{block[1]} << 16 |
                                           std::size_t{block[2]} << 8 | block[3]);
        carried = slice(block, tiffStart, block.size());
    }
    const Bytes written = readFile(output);
    if (carried) {
        // The carried bytes are the source's, with at most the Orientation value changed.
        const std::size_t length = written.size() >= 6 ? std::size_t{written[4]} << 8 | written[5] : 0;
        const Bytes inFile = slice(written, 12, 4 + length);
        EXPECT_TRUE(differsInOneShortAtMost(inFile, *carried));
        carried = inFile;
    }
    expectConverted(run, report, output, carried, reference, iccProfileOf(input));

    if (carried) {
        const QJsonObject source = exiftoolTags(input), converted = exiftoolTags(output);
        for (const char* tag : {"Make", "Model", "DateTimeOriginal"})
            EXPECT_EQ(converted[tag], source[tag]) << tag;
        EXPECT_EQ(converted.contains("Orientation"), source.contains("Orientation"));
        if (source.contains("Orientation")) {
            EXPECT_EQ(converted["Orientation"].toInt(), 1);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Samples, RealSample, testing::ValuesIn(samples()),
                         [](const testing::TestParamInfo<std::string>& info) {
                             std::string name =
                                 QFileInfo(QString::fromStdString(info.param)).fileName().toStdString();
                             for (char& c : name)
                                 if (!std::isalnum(static_cast<unsigned char>(c)))
                                     c = '_';
                             return name;
                         });

} // namespace
