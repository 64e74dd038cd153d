// Times kellora_heic against libheif's heif-convert (quality 92) on one HEIC file: whole processes,
// run alternately, each several times. Prints the median wall and processor time of each, their
// ratios, and each one's peak resident memory, with the goals: time ratio <= 1, processor time
// ratio <= 1, and peak memory <= 4 MiB a megapixel (48 MiB for a 12-megapixel photo).
//
//   heic_bench KELLORA_HEIC HEIF_CONVERT INPUT.HEIC [RUNS]

#include <libheif/heif.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr double mebibyte = 1024.0 * 1024.0;

struct Sample {
    double seconds = 0;    // wall time from start to end of the process
    double cpuSeconds = 0; // user + system
    double peakMiB = 0;    // peak resident set
};

// Runs the program with its output thrown away and measures it; throws when it fails.
Sample measure(const std::vector<std::string>& command) {
    std::vector<char*> argv;
    for (const std::string& argument : command)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    const auto start = std::chrono::steady_clock::now();
    const pid_t child = fork();
    if (child < 0)
        throw std::runtime_error("fork failed");
    if (child == 0) {
        const int devNull = open("/dev/null", O_WRONLY);
        dup2(devNull, STDOUT_FILENO);
        dup2(devNull, STDERR_FILENO);
        execv(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    if (wait4(child, &status, 0, &usage) != child)
        throw std::runtime_error("wait4 failed");
    const auto end = std::chrono::steady_clock::now();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error(command[0] + " failed (status " + std::to_string(status) + ")");

    const auto cpu = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return {std::chrono::duration<double>(end - start).count(), cpu(usage.ru_utime) + cpu(usage.ru_stime),
            double(usage.ru_maxrss) * 1024.0 / mebibyte};
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

struct Series {
    std::vector<double> seconds, cpuSeconds, peakMiB;
    void add(const Sample& s) {
        seconds.push_back(s.seconds);
        cpuSeconds.push_back(s.cpuSeconds);
        peakMiB.push_back(s.peakMiB);
    }
    double peak() const { return *std::max_element(peakMiB.begin(), peakMiB.end()); }
};

// A fresh folder under the system's temporary folder, removed with everything in it.
struct WorkFolder {
    fs::path path;
    WorkFolder() {
        std::string pattern = (fs::temp_directory_path() / "kellora_heic_bench.XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr)
            throw std::runtime_error("cannot create a work folder");
        path = pattern;
    }
    WorkFolder(const WorkFolder&) = delete;
    WorkFolder& operator=(const WorkFolder&) = delete;
    ~WorkFolder() {
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
};

// Width and height of the primary image as displayed, read with libheif.
std::pair<int, int> displayedSize(const std::string& path) {
    std::unique_ptr<heif_context, decltype(&heif_context_free)> context(heif_context_alloc(),
                                                                        heif_context_free);
    if (heif_context_read_from_file(context.get(), path.c_str(), nullptr).code != heif_error_Ok)
        throw std::runtime_error("not a HEIF file: " + path);
    heif_image_handle* handle = nullptr;
    if (heif_context_get_primary_image_handle(context.get(), &handle).code != heif_error_Ok)
        throw std::runtime_error("no primary image: " + path);
    const std::pair<int, int> size{heif_image_handle_get_width(handle), heif_image_handle_get_height(handle)};
    heif_image_handle_release(handle);
    return size;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 4 || argc > 5) {
        std::fprintf(stderr, "usage: %s KELLORA_HEIC HEIF_CONVERT INPUT.HEIC [RUNS]\n", argv[0]);
        return 2;
    }
    const std::string kellora = argv[1], heifConvert = argv[2], input = argv[3];
    const int runs = argc == 5 ? std::max(1, std::atoi(argv[4])) : 9;

    try {
        const WorkFolder work;
        const std::string ownJpeg = (work.path / "kellora.jpg").string();
        const std::string theirJpeg = (work.path / "heif-convert.jpg").string();
        const std::vector<std::string> ownCommand{kellora, input, ownJpeg};
        const std::vector<std::string> theirCommand{heifConvert, "-q", "92", input, theirJpeg};

        // One unmeasured run each brings the programs, libraries and input into the page cache.
        measure(ownCommand);
        measure(theirCommand);
        Series own, theirs;
        for (int i = 0; i < runs; ++i) {
            own.add(measure(ownCommand));
            theirs.add(measure(theirCommand));
        }

        const auto [width, height] = displayedSize(input);
        const double memoryGoal = double(width) * height / 1e6 * 4; // MiB: 48 at 12 megapixels
        const double ratio = median(own.seconds) / median(theirs.seconds);
        const double cpuRatio = median(own.cpuSeconds) / median(theirs.cpuSeconds);

        std::printf("%s: %d x %d, %d runs each (after one warm-up run)\n\n",
                    fs::path(input).filename().c_str(), width, height, runs);
        std::printf("%-28s %10s %10s %10s\n", "", "median s", "median cpu", "peak MiB");
        std::printf("%-28s %10.3f %10.3f %10.1f\n", "kellora_heic", median(own.seconds),
                    median(own.cpuSeconds), own.peak());
        std::printf("%-28s %10.3f %10.3f %10.1f\n\n", "heif-convert -q 92", median(theirs.seconds),
                    median(theirs.cpuSeconds), theirs.peak());
        std::printf("time ratio kellora_heic / heif-convert: %.3f (goal <= 1.0: %s)\n", ratio,
                    ratio <= 1.0 ? "met" : "NOT met");
        std::printf("processor time ratio kellora_heic / heif-convert: %.3f (goal <= 1.0: %s)\n", cpuRatio,
                    cpuRatio <= 1.0 ? "met" : "NOT met");
        std::printf("peak memory goal: 4 MiB a megapixel = %.1f MiB; kellora_heic %.1f MiB (%s)\n",
                    memoryGoal, own.peak(), own.peak() <= memoryGoal ? "met" : "NOT met");
    } catch (const std::exception& e) {
        std::fprintf(stderr, "heic_bench: %s\n", e.what());
        return 1;
    }
    return 0;
}
