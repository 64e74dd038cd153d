// Times the three library queries on a large library once the snapshot exists: getAlbums,
// getAssetsForAlbum of the largest album and getAllAssets. Each must answer within 0.3 s.
//
//   library_bench [ITEMS] [ROUNDS]      defaults: 50000 items, 7 rounds

#include "bench_arguments.h"
#include "photo_library_service.h"
#include "simulated_device.h"
#include "task_runner.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

using testing_support::runTask;
using testing_support::SimulatedDevice;

namespace {

// Fills a simulated device with a generated library and puts the same queries to one
// PhotoLibraryService again and again. The first getAlbums is timed apart because it also pays for
// copying the database, and its answer supplies the albums among which the largest is sought. The
// three queries then run for the given rounds, and the median of each is held against this goal. A
// single miss makes the exit code 1.
constexpr double goalMs = 300.0;

double milliseconds(const QElapsedTimer& clock) {
    return static_cast<double>(clock.nsecsElapsed()) / 1e6;
}

// The median of several timed runs of one operation, in milliseconds.
double median(int rounds, const std::function<void()>& run) {
    std::vector<double> times;
    for (int i = 0; i < rounds; ++i) {
        QElapsedTimer clock;
        clock.start();
        // The callers assign the answer inside run, so from the second round on the time also
        // covers freeing the previous answer.
        run();
        times.push_back(milliseconds(clock));
    }
    std::sort(times.begin(), times.end());
    // Needs at least one round. With 7 rounds this is the fourth fastest; with 6 it is also index
    // 3, the slower of the two middle times, not their average.
    return times[times.size() / 2];
}

// The comparison is strict: 150 ms prints a ratio of 0.50 and passes, while exactly 300 ms counts
// as too slow.
bool report(const char* name, double ms, qsizetype answers) {
    std::printf("%-34s %8.1f ms  %7lld rows  ratio to goal %.2f  %s\n", name, ms,
                static_cast<long long>(answers), ms / goalMs, ms < goalMs ? "ok" : "TOO SLOW");
    return ms < goalMs;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int itemCount = bench_arguments::number(argc, argv, 1, 50000);
    const int rounds = bench_arguments::number(argc, argv, 2, 7);

    QTemporaryDir root;
    SimulatedDevice device(root.path());
    device.plug();
    testing_support::LibraryOptions options;
    options.itemCount = itemCount;
    QElapsedTimer clock;
    clock.start();
    const testing_support::GeneratedLibrary library = device.generateLibrary(options);
    std::printf("generated %lld items in %lld albums in %.1f s\n",
                static_cast<long long>(library.items.size()), static_cast<long long>(library.albums.size()),
                milliseconds(clock) / 1000.0);

    const QString udid = QString::fromLatin1(SimulatedDevice::defaultUdid);
    // The cache lies in the new temporary folder, so the first query cannot find a snapshot from
    // an earlier run.
    PhotoLibraryService service(IphoneService(device.executableFolder()),
                                root.filePath(QStringLiteral("cache")));
    clock.restart();
    QList<PhotoAlbum> albums = runTask(service.getAlbums(udid));
    std::printf("first query, with the copy of the database: %.1f ms\n", milliseconds(clock));

    // The largest album by the items it really lists.
    qint64 largest = 0;
    // Starting at -1 lets even an album with no items be chosen; among equal sizes the first one
    // stays.
    qsizetype largestSize = -1;
    for (const PhotoAlbum& album : albums) {
        const qsizetype size = library.itemsOf(album.id).size();
        if (size > largestSize) {
            largest = album.id;
            largestSize = size;
        }
    }

    QList<PhotoAsset> albumAssets;
    QList<PhotoAsset> allAssets;
    const double albumsMs = median(rounds, [&] { albums = runTask(service.getAlbums(udid)); });
    const double albumAssetsMs =
        median(rounds, [&] { albumAssets = runTask(service.getAssetsForAlbum(udid, largest)); });
    const double allAssetsMs = median(rounds, [&] { allAssets = runTask(service.getAllAssets(udid)); });
    bool ok = report("getAlbums", albumsMs, albums.size());
    // Unlike &&, &= still calls report after an earlier miss, so all three lines are printed.
    ok &= report("getAssetsForAlbum (largest album)", albumAssetsMs, albumAssets.size());
    ok &= report("getAllAssets", allAssetsMs, allAssets.size());
    runTask(service.close());
    return ok ? 0 : 1;
}
