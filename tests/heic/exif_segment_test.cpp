// The orientation reset on TIFF structures the converter may meet, well formed or not, and the
// splice's refusals that a HEIC file cannot reach.

#include "exif_segment.h"
#include "heic_fixture.h"

#include <gtest/gtest.h>

using heic_fixture::Bytes;

namespace {

// A zero position can stand for "nothing may change" because the byte-order mark sits at offset 0
// of a TIFF, so no real value can live there.
struct WalkCase {
    const char* name;
    Bytes tiff;
    std::size_t orientationAt; // where IFD0's Orientation value must become 1; 0: no byte may change
};

// Overwrites two bytes in place without growing the vector, so at + 1 must already lie inside it.
// 0x1000 becomes 10 00 in big-endian order and 00 10 in little-endian order.
void put16(Bytes& bytes, std::size_t at, std::uint16_t value, bool bigEndian) {
    bytes[at] = static_cast<std::uint8_t>(bigEndian ? value >> 8 : value & 0xFF);
    bytes[at + 1] = static_cast<std::uint8_t>(bigEndian ? value & 0xFF : value >> 8);
}

// Each damaged case is a copy of the well-formed big-endian TIFF with one spot altered, so a
// failure points to a single check.
std::vector<WalkCase> walkCases() {
    const heic_fixture::Tiff big = heic_fixture::buildTiff({});
    heic_fixture::TiffSpec littleSpec;
    littleSpec.bigEndian = false;
    const heic_fixture::Tiff little = heic_fixture::buildTiff(littleSpec);
    heic_fixture::TiffSpec noTagSpec;
    // An orientation of 0 makes buildTiff leave the entry out of IFD0, while IFD1 still has one
    // that must not be touched.
    noTagSpec.orientation = 0;
    const Bytes noTag = heic_fixture::buildTiff(noTagSpec).bytes;

    // In an entry the type sits 6 bytes before the value and the count's low half 2 bytes before it.
    const std::size_t value = big.orientationAt;
    Bytes longType = big.bytes, twoValues = big.bytes, badMagic = big.bytes, farDirectory = big.bytes,
          manyEntries = big.bytes, hugeDirectory = big.bytes;
    put16(longType, value - 6, 4, true);
    put16(twoValues, value - 2, 2, true);
    put16(badMagic, 2, 43, true);
    // Bytes 4 to 7 hold the offset of IFD0. Its upper half is already zero, so writing the lower
    // half alone puts the directory exactly at the end of the data.
    put16(farDirectory, 6, static_cast<std::uint16_t>(big.bytes.size()), true);
    // IFD0 starts at 8 with its entry count. 4096 entries of 12 bytes would need 49152 bytes, and
    // the case expects no change although the Orientation entry itself is intact.
    put16(manyEntries, 8, 0x1000, true);
    put16(hugeDirectory, 4, 0xFFFF, true);
    put16(hugeDirectory, 6, 0xFFFF, true);
    Bytes wrongOrder = big.bytes;
    wrongOrder[0] = 'I';

    return {
        {"BigEndian", big.bytes, big.orientationAt},
        {"LittleEndian", little.bytes, little.orientationAt},
        {"NoOrientationTag", noTag, 0},
        {"OrientationNotShort", longType, 0},
        {"OrientationWithTwoValues", twoValues, 0},
        {"NotTiff", Bytes{'n', 'o', ' ', 'e', 's', ' ', 'T', 'I', 'F', 'F'}, 0},
        {"MixedByteOrderMark", wrongOrder, 0},
        {"WrongMagic", badMagic, 0},
        {"ShorterThanHeader", Bytes{'M', 'M', 0, 42, 0, 0, 0}, 0},
        {"DirectoryAtTheEnd", farDirectory, 0},
        {"DirectoryOffsetNearFourGigabytes", hugeDirectory, 0},
        {"MoreEntriesThanBytes", manyEntries, 0},
        {"Empty", Bytes{}, 0},
    };
}

// GoogleTest finds this by argument-dependent lookup and prints the name in place of the raw
// bytes.
void PrintTo(const WalkCase& c, std::ostream* out) {
    *out << c.name;
}

class OrientationReset : public testing::TestWithParam<WalkCase> {};

TEST_P(OrientationReset, TouchesOnlyTheOrientationValue) {
    const WalkCase& c = GetParam();
    Bytes bytes = c.tiff;

    // The return value has to agree with the bytes: true only where a value was reset.
    EXPECT_EQ(kellora_heic::resetOrientation(bytes), c.orientationAt != 0);

    // Only IFD0's Orientation value changes (6 to 1); IFD1's own Orientation stays 6.
    Bytes expected = c.tiff;
    if (c.orientationAt != 0)
        put16(expected, c.orientationAt, 1, c.tiff[0] == 'M');
    EXPECT_EQ(bytes, expected);
}

INSTANTIATE_TEST_SUITE_P(Tiff, OrientationReset, testing::ValuesIn(walkCases()),
                         [](const testing::TestParamInfo<WalkCase>& info) {
                             // The name becomes part of the test's name, so it must be unique and
                             // made of letters, digits or underscores.
                             return std::string(info.param.name);
                         });

TEST(ExifSegment, RefusesBaseWithoutStartOfImage) {
    const Bytes exif{0, 0, 0, 0, 'M', 'M', 0, 42, 0, 0, 0, 8};
    const Bytes untouched{1, 2, 3};
    // Nothing at all, half a marker, a wrong second byte, and the right second byte in the wrong
    // place.
    for (const Bytes& base : {Bytes{}, Bytes{0xFF}, Bytes{0xFF, 0xD9, 0xFF, 0xE0}, Bytes{0xD8, 0xFF}}) {
        Bytes finalJpeg = untouched;
        EXPECT_FALSE(kellora_heic::insert_exif_segment(base, exif, finalJpeg));
        EXPECT_EQ(finalJpeg, untouched);
    }
    Bytes finalJpeg;
    EXPECT_TRUE(kellora_heic::insert_exif_segment(Bytes{0xFF, 0xD8}, exif, finalJpeg));
    // The length 16 counts its own 2 bytes, the 6 of the identifier and the 8 of the TIFF; the
    // leading four-byte offset is not carried over.
    EXPECT_EQ(finalJpeg,
              (Bytes{0xFF, 0xD8, 0xFF, 0xE1, 0, 16, 'E', 'x', 'i', 'f', 0, 0, 'M', 'M', 0, 42, 0, 0, 0, 8}));
    EXPECT_EQ(finalJpeg.capacity(), finalJpeg.size());
}

TEST(ExifSegment, CarriedTiffIsTheSegmentsPayload) {
    Bytes finalJpeg;
    // The offset 2 skips both nines, so the TIFF starts at the first seven.
    ASSERT_TRUE(kellora_heic::insert_exif_segment(Bytes{0xFF, 0xD8, 0xFF, 0xE0, 0, 2},
                                                  Bytes{0, 0, 0, 2, 9, 9, 7, 7}, finalJpeg));
    const std::span<std::uint8_t> tiff = kellora_heic::carriedTiff(finalJpeg);
    EXPECT_EQ(Bytes(tiff.begin(), tiff.end()), (Bytes{7, 7}));
    // With the segment right behind the start marker, its payload ends at 2 + 4 + 6 + 2 = 14, so
    // 13 bytes cut it short by one.
    Bytes truncated(finalJpeg.begin(), finalJpeg.begin() + 13);
    EXPECT_TRUE(kellora_heic::carriedTiff(truncated).empty());
}

} // namespace
