// Counts the tool runs that go beside an export: the window on the simulated iPhone exports the
// whole collection through the collection screen, each copy slowed down so that the run lasts
// about SECONDS, and the simulator's log of every tool run is read for that span. Prints the runs
// per minute of each kind: the copies themselves ("afcclient get"), the presence checks
// ("idevice_id -l") and the library change checks ("afcclient info").
//
//   device_watch_bench [SECONDS]      default: 30

#include "application.h"
#include "bench_arguments.h"
#include "kellora_window.h"
#include "simulated_device.h"
#include "user_interface.h"

#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <cstdlib>

using testing_support::SimulatedDevice;

namespace {

void fail(const char* what) {
    std::fprintf(stderr, "device_watch_bench: %s\n", what);
    std::exit(2);
}

} // namespace

int main(int argc, char** argv) {
    QTemporaryDir userFolders;
    prepareWindowProcess(userFolders);
    QGuiApplication app(argc, argv);
    const int seconds = bench_arguments::number(argc, argv, 1, 30, 4);

    QTemporaryDir root;
    SimulatedDevice device(root.filePath(QStringLiteral("sim")));
    const int items = int(device.generateLibrary().items.size());
    device.plug();
    const QString destination = root.filePath(QStringLiteral("Destino"));
    QDir().mkpath(destination);

    KelloraWindow ui(device.executableFolder(), root.filePath(QStringLiteral("cache")));
    if (!KelloraWindow::waitFor([&] { return ui.shows(QStringLiteral("albumListView")); }, 120000))
        fail("the albums did not show");
    if (!ui.click(QStringLiteral("elegirButton")) || !ui.chooseFolder(destination))
        fail("no destination folder");
    if (!ui.click(QStringLiteral("todaColeccionButton")) ||
        !KelloraWindow::waitFor([&] { return ui.shows(QStringLiteral("questionRejectButton")); }, 60000))
        fail("no HEIC question");
    ui.click(QStringLiteral("questionRejectButton"));
    if (!KelloraWindow::waitFor([&] { return ui.shows(QStringLiteral("exportButton")); }, 60000))
        fail("the collection screen did not open");

    device.delayPerCopy(seconds * 1000 / std::max(1, items));
    // The tool runs while the run copied, taken the moment it ends.
    RunningExports* runs = ui.window()->findChild<UserInterface*>()->runningExports();
    QStringList log;
    double minutes = 0;
    QElapsedTimer clock;
    QObject::connect(runs, &RunningExports::runEnded, runs, [&] {
        log = device.log();
        minutes = double(clock.elapsed()) / 60000.0;
    });
    device.clearLog();
    clock.start();
    ui.click(QStringLiteral("exportButton"));
    if (!KelloraWindow::waitFor([&] { return minutes > 0; }, seconds * 4000 + 60000))
        fail("the export did not end");

    const auto count = [&](const QString& prefix) {
        return int(std::count_if(log.cbegin(), log.cend(),
                                 [&](const QString& run) { return run.startsWith(prefix); }));
    };
    const int copies = count(QStringLiteral("afcclient get"));
    const int checks = count(QStringLiteral("idevice_id"));
    const int signatures = count(QStringLiteral("afcclient info"));
    std::printf("export of %d items through the collection screen, %.1f s\n", items, minutes * 60);
    std::printf("%-40s %8.1f per minute (%d)\n", "copies (afcclient get)", copies / minutes, copies);
    std::printf("%-40s %8.1f per minute (%d)\n", "presence checks (idevice_id -l)", checks / minutes, checks);
    std::printf("%-40s %8.1f per minute (%d)\n", "library checks (afcclient info)", signatures / minutes,
                signatures);
    std::printf("%-40s %8.1f per minute\n", "tool runs beside the copies", (checks + signatures) / minutes);
    return 0;
}
