// Size and modification time from the file-information output of the different tool builds.

#include "file_info_output.h"

#include <gtest/gtest.h>

namespace {

// Any negative size makes the test expect an empty result, and mtime is then never compared, so
// the -1 beside it is only a filler. Times are expected in whatever unit the output uses:
// 1700000000 and 1700000000123456789 both come back unscaled.
struct InfoCase {
    const char* name;
    const char* output;
    qint64 size; // -1: no usable answer
    qint64 mtime;
};

// Both values are needed: the row without st_size still has a valid st_mtime, yet expects nothing.
// The 20-digit size lies above the qint64 maximum of 9223372036854775807 and must void the answer,
// not wrap or clamp.
const InfoCase infoCases[] = {
    {"json with bare numbers",
     "{\n  \"st_size\": 4096,\n  \"st_blocks\": 8,\n  \"st_nlink\": 1,\n  \"st_ifmt\": \"S_IFREG\",\n"
     "  \"st_mtime\": 1700000000123456789,\n  \"st_birthtime\": 1700000000000000000\n}\n",
     4096, 1700000000123456789},
    {"json with quoted numbers", "{\"st_size\":\"4096\",\"st_mtime\":\"1700000000\"}", 4096, 1700000000},
    {"older plain lines",
     "st_size: 4096\nst_blocks: 8\nst_nlink: 1\nst_ifmt: S_IFREG\nst_mtime: 1700000000123456789\n"
     "st_birthtime: 1700000000000000000\n",
     4096, 1700000000123456789},
    {"plain lines with carriage returns", "st_size: 12\r\nst_mtime: 34\r\n", 12, 34},
    {"longer names are not the members", "xst_size: 1\nst_size_x: 2\nst_size: 3\nst_mtime: 4\n", 3, 4},
    {"size missing", "{\n  \"st_mtime\": 1\n}\n", -1, -1},
    {"an error line", "Error: Failed to get file info for /x: Not found (8)\n", -1, -1},
    {"too long for 64 bits", "st_size: 99999999999999999999\nst_mtime: 1\n", -1, -1},
};

class FileInfoOutput : public ::testing::TestWithParam<InfoCase> {};

} // namespace

TEST_P(FileInfoOutput, SizeAndTime) {
    const InfoCase& c = GetParam();
    const std::optional<FileSizeAndTime> read = sizeAndTimeFromInfo(QString::fromUtf8(c.output));
    if (c.size < 0) {
        EXPECT_FALSE(read.has_value());
        return;
    }
    // Has to be an ASSERT: the lines below dereference the optional, which is undefined when it is
    // empty.
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->size, c.size);
    EXPECT_EQ(read->mtime, c.mtime);
}

INSTANTIATE_TEST_SUITE_P(Forms, FileInfoOutput, ::testing::ValuesIn(infoCases),
                         [](const ::testing::TestParamInfo<InfoCase>& info) {
                             std::string name = info.param.name;
                             // GoogleTest accepts only letters, digits and underscores here, so
                             // "size missing" becomes "size_missing"; case names must stay
                             // distinct after this replacement.
                             for (char& c : name)
                                 if (!std::isalnum(static_cast<unsigned char>(c)))
                                     c = '_';
                             return name;
                         });
