// The rotation read from a HEIF file's own boxes, on files libheif wrote and on the real samples,
// and on damaged boxes, which must give no answer or a possible one, never a crash.

#include "heic_fixture.h"
#include "primary_rotation.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <optional>

using namespace heic_fixture;
using kellora_heic::primaryRotation;
using kellora_heic::readPrimaryRotation;

namespace {

namespace fs = std::filesystem;

// Pairs an EXIF orientation with the rotation expected from the boxes. EXIF counts turns clockwise
// and this answer counts them the other way, so orientation 6 (90 clockwise) expects 270 and
// orientation 8 expects 90.
struct RotationCase {
    int orientation;
    std::optional<int> degrees; // counter-clockwise; nothing where libheif must mirror
};

class PrimaryRotation : public testing::TestWithParam<RotationCase> {
protected:
    // The name holds the orientation and the fixture's own address, so instances alive at once
    // don't share a file. Every call within one test gives the same path, which TearDown relies on
    // to remove what the test wrote.
    fs::path file() const {
        return fs::temp_directory_path() /
               ("kellora_rotation_" + std::to_string(GetParam().orientation) + "_" +
                std::to_string(reinterpret_cast<std::uintptr_t>(this)) + ".heic");
    }
    void TearDown() override {
        // The overload taking an error code doesn't throw, so a test whose writeHeic failed before
        // making the file still tears down quietly.
        std::error_code ignored;
        fs::remove(file(), ignored);
    }
};

TEST_P(PrimaryRotation, ReadFromTheFile) {
    writeHeic(file().string(), {.orientation = GetParam().orientation});
    EXPECT_EQ(readPrimaryRotation(file()), GetParam().degrees);
}

// The four mirrored orientations (2, 4, 5 and 7) expect no answer; the four plain turns expect 0,
// 180, 270 and 90.
INSTANTIATE_TEST_SUITE_P(ExifOrientations, PrimaryRotation,
                         testing::Values(RotationCase{1, 0}, RotationCase{2, std::nullopt},
                                         RotationCase{3, 180}, RotationCase{4, std::nullopt},
                                         RotationCase{5, std::nullopt}, RotationCase{6, 270},
                                         RotationCase{7, std::nullopt}, RotationCase{8, 90}));

const fs::path samples = KELLORA_TESTDATA_DIR "/heic";

TEST(PrimaryRotationOfSamples, IphonePhotos) {
    if (!fs::exists(samples / "iphone_13_pro_max.HEIC"))
        GTEST_SKIP() << "no samples in " << samples;
    EXPECT_EQ(readPrimaryRotation(samples / "iphone_13_pro_max.HEIC"), 270); // irot 3
    EXPECT_EQ(readPrimaryRotation(samples / "IMG_5195.HEIC"), 0);            // irot 0
    EXPECT_EQ(readPrimaryRotation(samples / "example.heic"), 0);             // no irot
}

TEST(PrimaryRotationOfOtherFiles, GiveNothing) {
    EXPECT_EQ(readPrimaryRotation(samples / "falta.heic"), std::nullopt);
    const fs::path text = fs::temp_directory_path() / "kellora_rotation_text.heic";
    writeFile(text.string(), Bytes{'n', 'o', ' ', 'e', 's', ' ', 'H', 'E', 'I', 'F', '\n'});
    EXPECT_EQ(readPrimaryRotation(text), std::nullopt);
    fs::remove(text);
}

// The payload of the top-level "meta" box of a file whose boxes all use 32-bit sizes.
Bytes metaPayload(const Bytes& file) {
    // Walks the top-level boxes. Each starts with a big-endian 32-bit size, which counts the 8
    // header bytes too, and a four-letter type: size bytes 00 00 00 18 give 24, so the next box
    // starts 24 bytes on.
    std::size_t at = 0;
    while (at + 8 <= file.size()) {
        const std::size_t size = std::size_t{file[at]} << 24 | std::size_t{file[at + 1]} << 16 |
                                 std::size_t{file[at + 2]} << 8 | file[at + 3];
        // A size of 0 would keep the walk on the same box for ever, and one past the end would
        // copy bytes outside the file.
        if (size < 8 || at + size > file.size())
            break;
        if (std::string(file.begin() + static_cast<std::ptrdiff_t>(at + 4),
                        file.begin() + static_cast<std::ptrdiff_t>(at + 8)) == "meta")
            return Bytes(file.begin() + static_cast<std::ptrdiff_t>(at + 8),
                         file.begin() + static_cast<std::ptrdiff_t>(at + size));
        at += size;
    }
    return {};
}

bool possible(const std::optional<int>& degrees) {
    return !degrees || *degrees == 0 || *degrees == 90 || *degrees == 180 || *degrees == 270;
}

TEST(PrimaryRotationOfDamagedBoxes, CutShortOrAlteredAnywhere) {
    if (!fs::exists(samples / "iphone_13_pro_max.HEIC"))
        GTEST_SKIP() << "no samples in " << samples;
    const Bytes meta = metaPayload(readFile((samples / "iphone_13_pro_max.HEIC").string()));
    ASSERT_FALSE(meta.empty());
    // The undamaged payload must give the sample's real answer, or the loops below would prove
    // nothing about reading rotations.
    ASSERT_EQ(primaryRotation(meta), 270);

    // Tries each proper prefix, from no bytes up to all but the last one.
    for (std::size_t size = 0; size < meta.size(); ++size)
        EXPECT_TRUE(possible(primaryRotation(std::span(meta).first(size)))) << size;
    for (const std::uint8_t value : {0x00, 0x01, 0x7F, 0xFF}) {
        Bytes altered = meta;
        for (std::size_t at = 0; at < altered.size(); ++at) {
            const std::uint8_t kept = altered[at];
            altered[at] = value;
            EXPECT_TRUE(possible(primaryRotation(altered))) << at << " = " << int(value);
            // Put back so that only one byte at a time differs from the real payload.
            altered[at] = kept;
        }
    }
}

} // namespace
