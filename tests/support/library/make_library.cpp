// kellora_make_library MEDIA_FOLDER [--ios VERSION] [--items N] [--odd-values] [--live-and-cloud]
// Builds a simulated iPhone photo library (Photos.sqlite with -wal and -shm, DCIM files) into a
// device media folder, for the demo device and for benchmarks.

#include "library_generator.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

namespace {

// Bad arguments end with exit code 2, so a script can tell them from a library that failed to
// build, which ends with 1.
int usage() {
    std::fprintf(stderr,
                 "usage: kellora_make_library MEDIA_FOLDER [--ios VERSION] [--items N] [--odd-values] "
                 "[--live-and-cloud]\n"
                 "  VERSION: 14, 15, 16, 17.6, 18 or 26 (default 26)\n"
                 "  N: items in all, up to 50000 (default: the standard small library)\n"
                 "  --live-and-cloud: Live Photos, items kept only in iCloud, dates over years\n");
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    library_generator::Options options;
    std::string folder;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // A last "--ios" or "--items" without its value matches no option, is no folder because of
        // the leading dash, and so ends in usage().
        if (arg == "--ios" && i + 1 < argc) {
            options.iosVersion = argv[++i];
        } else if (arg == "--items" && i + 1 < argc) {
            char* end = nullptr;
            const long n = std::strtol(argv[++i], &end, 10);
            // Trailing characters are refused, so "12x" stops at the x and fails. A number too
            // large for long comes back as LONG_MAX and fails the upper limit, so the cast to int
            // below cannot lose digits.
            if (!end || *end || n < 0 || n > 50000)
                return usage();
            options.itemCount = static_cast<int>(n);
        } else if (arg == "--odd-values") {
            options.oddValues = true;
        } else if (arg == "--live-and-cloud") {
            options.liveAndCloud = true;
        } else if (!arg.empty() && arg[0] != '-' && folder.empty()) {
            // Only the first plain argument becomes the folder; a second one falls through to
            // usage().
            folder = arg;
        } else {
            return usage();
        }
    }
    if (folder.empty())
        return usage();
    try {
        // The time covers generate() alone, not argument parsing, and the steady clock keeps it
        // right if the system time is changed meanwhile.
        const auto start = std::chrono::steady_clock::now();
        const auto library = library_generator::generate(folder, options);
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::printf("%zu items, %zu albums, iOS %s layout (%s), in %.2f s: %s\n", library.items.size(),
                    library.albums.size(), options.iosVersion.c_str(), library.joinTable.c_str(), seconds,
                    folder.c_str());
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "ERROR: %s\n", e.what());
        return 1;
    }
}
