// The Windows converter under wine, started as Kellora starts it (wide command line): folder and
// file names outside the ANSI code page, its report on the console, its failures.

#include "child_process.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace fs = std::filesystem;
using windows_test::runChild;
using windows_test::TemporaryFolder;
using windows_test::widen;
using windows_test::withUnixLineEnds;

namespace {

// Both paths are fixed by macros when the test is built.
const fs::path converter = fs::path(KELLORA_HEIC_TOOL);
const fs::path sample = fs::path(KELLORA_TESTDATA_DIR) / "heic" / "IMG_5195.HEIC";

// u8string yields char8_t, so the bytes are copied into a std::string that can be compared with
// the tool's output.
std::string utf8(const fs::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

std::string readAll(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), {});
}

TEST(WindowsConverter, ConvertsBetweenFoldersOutsideTheAnsiCodePage) {
    const TemporaryFolder temp;
    // The escapes spell UTF-8 bytes that widen turns into UTF-16, so the names do not depend on
    // the encoding the compiler assumes for this source.
    const fs::path folder =
        temp.path() / widen("Zo\xc3\xab \xd1\x84\xd0\xbe\xd1\x82\xd0\xbe \xf0\x9f\x93\xb7");
    fs::create_directories(folder);
    const fs::path input = folder / widen("A\xc3\xb1o \xe5\x86\x99\xe7\x9c\x9f.HEIC");
    const fs::path output = folder / widen("A\xc3\xb1o \xe5\x86\x99\xe7\x9c\x9f.JPG");
    fs::copy_file(sample, input);

    const auto run = runChild(converter, {input.wstring(), output.wstring()});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err, "");
    // Console lines end as Windows writes them; the text is UTF-8 whatever the code page.
    EXPECT_NE(run.out.find("\r\n"), std::string::npos);
    const std::string out = withUnixLineEnds(run.out);
    // The line break on either side makes each search match a whole line, so a longer path or a
    // changed label does not pass.
    EXPECT_NE(out.find("\nEntrada: " + utf8(input) + "\n"), std::string::npos) << out;
    EXPECT_NE(out.find("\nSalida: " + utf8(output) + "\n"), std::string::npos) << out;
    EXPECT_NE(out.find("\nEXIF incluido: SI\n"), std::string::npos) << out;

    const std::string jpeg = readAll(output);
    ASSERT_GT(jpeg.size(), 4u);
    // A JPEG starts with FF D8; FF E1 right after it is the APP1 segment, which is where EXIF data
    // is stored. The size check above keeps a truncated file from reaching this comparison.
    EXPECT_EQ(jpeg.substr(0, 4), std::string("\xFF\xD8\xFF\xE1"));
    // The size the tool reports must equal the bytes really on disk.
    EXPECT_NE(out.find("\nTamano JPEG final: " + std::to_string(jpeg.size()) + " bytes\n"),
              std::string::npos);
}

TEST(WindowsConverter, FailuresEndWithExitCode1AndNoOutputFile) {
    const TemporaryFolder temp;
    const fs::path folder = temp.path() / widen("\xd1\x84\xd0\xbe\xd1\x82\xd0\xbe");
    fs::create_directories(folder);
    const fs::path output = folder / L"salida.JPG";

    // This run and the next share one output path, so a file left behind by either would show in
    // the checks that follow.
    const auto missing = runChild(converter, {(folder / L"no existe.HEIC").wstring(), output.wstring()});
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_EQ(withUnixLineEnds(missing.err), "ERROR leyendo HEIC: Error opening file\n");
    EXPECT_FALSE(fs::exists(output));

    const fs::path notHeic = folder / L"texto.HEIC";
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // converter starts.
    std::ofstream(notHeic) << "no es una imagen";
    const auto unreadable = runChild(converter, {notHeic.wstring(), output.wstring()});
    EXPECT_EQ(unreadable.exitCode, 1);
    // rfind from position 0 is a prefix test: the stage of the failure is fixed, the decoder's own
    // words after it are not.
    EXPECT_EQ(withUnixLineEnds(unreadable.err).rfind("ERROR leyendo HEIC: ", 0), 0u) << unreadable.err;
    EXPECT_FALSE(fs::exists(output));

    // The input is the good sample, so reading succeeds and the failure comes from saving; the
    // converter is expected not to create the missing folder.
    const auto intoMissingFolder =
        runChild(converter, {sample.wstring(), (folder / L"no hay" / L"x.JPG").wstring()});
    EXPECT_EQ(intoMissingFolder.exitCode, 1);
    EXPECT_EQ(withUnixLineEnds(intoMissingFolder.err),
              "ERROR guardando: " + utf8(folder / L"no hay" / L"x.JPG") + "\n");
}

TEST(WindowsConverter, WrongArgumentCountPrintsUsage) {
    // None, one and three arguments surround the two it takes. The usage text is expected on
    // standard output, with standard error empty, although the exit code is 1.
    for (const std::vector<std::wstring>& arguments :
         std::vector<std::vector<std::wstring>>{{}, {L"a.HEIC"}, {L"a.HEIC", L"b.JPG", L"c"}}) {
        const auto run = runChild(converter, arguments);
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(withUnixLineEnds(run.out), "Uso:\n  heic_tool_exif.exe entrada.HEIC salida.JPG\n");
        EXPECT_EQ(run.err, "");
    }
}

} // namespace
