// Times exportAssets on a large library served by the device simulator, against a floor measured
// in the same run: the same number of simulator "get" runs, each followed by a rename, in a plain
// loop. Goals: a first export at most 1.25 times the floor; the per-item cost of N items at most
// 1.1 times that of N/4 items; an export where everything is already there at 20,000 items/s.
//
//   export_bench [ITEMS [own]]  default: 20000 items (and ITEMS/4 for the per-item comparison).
//                               "own": afcclient answers as Kellora's own, which checks every copy's
//                               size itself; otherwise as the stock tool, whose copies cost one
//                               size query each. Run both to tell the size checks from the rest.

#include "bench_arguments.h"
#include "photo_export_service.h"
#include "simulated_device.h"
#include "task_runner.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>

using testing_support::runTask;
using testing_support::SimulatedDevice;

namespace {

double seconds(const QElapsedTimer& clock) {
    return static_cast<double>(clock.nsecsElapsed()) / 1e9;
}

struct Timed {
    double seconds = 0;
    ExportResult result;
};

Timed timedExport(PhotoExportService& service, const QList<PhotoAsset>& assets, const QString& folder) {
    QElapsedTimer clock;
    clock.start();
    Timed timed;
    timed.result = runTask(service.exportAssets(
        assets, false, folder, [](const ExportProgress&) {}, [] { return false; }));
    timed.seconds = seconds(clock);
    return timed;
}

// The floor: what copying the items costs without the engine around it.
double floorLoop(const QString& afcclient, const QList<PhotoAsset>& assets, const QString& folder) {
    QDir().mkpath(folder);
    QElapsedTimer clock;
    clock.start();
    int index = 0;
    for (const PhotoAsset& asset : assets) {
        const QString target =
            folder + QStringLiteral("/") + QString::number(index++) + QLatin1Char('_') + asset.filename;
        const QString partial = target + QStringLiteral(".part");
        QProcess process;
        QStringList arguments;
        arguments << QStringLiteral("get") << asset.remotePath() << partial;
        process.start(afcclient, arguments);
        process.waitForFinished(-1);
        std::error_code error;
        std::filesystem::rename(partial.toStdString(), target.toStdString(), error);
        if (error) {
            std::fprintf(stderr, "floor copy failed: %s\n", partial.toLocal8Bit().constData());
            std::exit(2);
        }
    }
    return seconds(clock);
}

bool check(const char* name, double value, double goal, bool atMost) {
    const bool met = atMost ? value <= goal : value >= goal;
    std::printf("%-44s %10.3f   goal %s %.2f   %s\n", name, value, atMost ? "<=" : ">=", goal,
                met ? "ok" : "MISSED");
    return met;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int large = bench_arguments::number(argc, argv, 1, 20000, 4);
    const int small = large / 4;

    const bool ownTool = argc > 2 && std::strcmp(argv[2], "own") == 0;

    QTemporaryDir root;
    SimulatedDevice device(root.filePath(QStringLiteral("sim")));
    device.plug();
    if (ownTool)
        device.answerAsOwnTool();
    testing_support::LibraryOptions options;
    options.itemCount = large + 100; // the standard items come on top; some are in the trash
    QElapsedTimer clock;
    clock.start();
    const testing_support::GeneratedLibrary library = device.generateLibrary(options);
    QList<PhotoAsset> assets;
    for (const testing_support::GeneratedItem& generated : library.items) {
        if (generated.filenameMissing || assets.size() == large)
            continue;
        PhotoAsset asset;
        asset.id = generated.id;
        asset.filename = generated.filename;
        asset.directory = generated.directory;
        asset.kind = generated.kind;
        asset.uuid = generated.uuid;
        asset.deviceId = QString::fromLatin1(SimulatedDevice::defaultUdid);
        assets << asset;
    }
    if (assets.size() < large) {
        std::fprintf(stderr, "the library holds only %lld items\n", static_cast<long long>(assets.size()));
        return 2;
    }
    std::printf("library of %d items generated in %.1f s; afcclient answers as the %s tool\n", large,
                seconds(clock), ownTool ? "own" : "stock");
    std::fflush(stdout);

    PhotoExportService service(device.executableFolder(), root.filePath(QStringLiteral("data")),
                               root.filePath(QStringLiteral("cache")));
    const QString afcclient = IphoneService(device.executableFolder()).afcClientPath();

    const double floorBefore = floorLoop(afcclient, assets, root.filePath(QStringLiteral("floor1")));
    std::printf("floor, %d get runs + renames:      %8.2f s\n", large, floorBefore);
    std::fflush(stdout);
    const Timed smallRun = timedExport(service, assets.mid(0, small), root.filePath(QStringLiteral("small")));
    std::printf("export of %d items:                %8.2f s\n", small, smallRun.seconds);
    std::fflush(stdout);
    const Timed first = timedExport(service, assets, root.filePath(QStringLiteral("large")));
    std::printf("export of %d items:               %8.2f s  (%.0f items/s)\n", large, first.seconds,
                large / first.seconds);
    std::fflush(stdout);
    const double floorAfter = floorLoop(afcclient, assets, root.filePath(QStringLiteral("floor2")));
    std::printf("floor again:                        %8.2f s\n", floorAfter);
    device.clearLog();
    const Timed second = timedExport(service, assets, root.filePath(QStringLiteral("large")));
    std::printf("second export, everything there:    %8.3f s  (%.0f items/s, %d tool runs)\n", second.seconds,
                large / second.seconds, static_cast<int>(device.log().size()));

    if (first.result.exported != large || smallRun.result.exported != small ||
        second.result.skipped != large) {
        std::fprintf(stderr, "unexpected counts: %d exported, %d exported, %d skipped, errors: %s\n",
                     first.result.exported, smallRun.result.exported, second.result.skipped,
                     first.result.errors.value(0).toLocal8Bit().constData());
        return 2;
    }

    const double floor = (floorBefore + floorAfter) / 2;
    std::printf("\n");
    bool met = check("first export / floor", first.seconds / floor, 1.25, true);
    met &= check("per-item cost, large / small", (first.seconds / large) / (smallRun.seconds / small), 1.1,
                 true);
    met &= check("all-skipped export, items/s", large / second.seconds, 20000, false);
    return met ? 0 : 1;
}
