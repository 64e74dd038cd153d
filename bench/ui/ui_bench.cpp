// Times the window on large libraries served by the device simulator:
//  1. the collection screen on a 50,000-item library: from the answer to the HEIC question to the
//     first frame with the list drawn (goal < 1 s), then the frames while the list is scrolled;
//  2. an export of 20,000 items that are all there already, through the collection screen, against
//     the same export run by the engine alone in the same process (goal: ratio <= 1.2).
//
//   ui_bench [OPEN_ITEMS [EXPORT_ITEMS]]     defaults: 50000 20000
// Run under xvfb-run for drawing with GL, or as it is (offscreen platform).

#include "application.h"
#include "assets_screen.h"
#include "kellora_window.h"
#include "photo_export_service.h"
#include "photo_library_service.h"
#include "simulated_device.h"
#include "task_runner.h"

#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQuickItem>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <cstdio>
#include <vector>

using testing_support::runTask;
using testing_support::SimulatedDevice;

namespace {

double milliseconds(const QElapsedTimer& clock) {
    return static_cast<double>(clock.nsecsElapsed()) / 1e6;
}

void fail(const char* what) {
    std::fprintf(stderr, "ui_bench: %s\n", what);
    std::exit(2);
}

void report(const char* name, double value, const char* unit, double goal) {
    std::printf("%-58s %10.1f %-3s goal < %.1f   %s\n", name, value, unit, goal,
                value < goal ? "ok" : "MISSED");
}

// The window on the device, with a destination chosen and the whole collection's question shown.
struct Window {
    Window(const SimulatedDevice& device, const QString& cache, const QString& destination)
        : ui(device.executableFolder(), cache) {
        if (!KelloraWindow::waitFor([&] { return ui.shows(QStringLiteral("albumListView")); }, 120000))
            fail("the albums did not show");
        if (!ui.click(QStringLiteral("elegirButton")) || !ui.chooseFolder(destination))
            fail("no destination folder");
    }
    void askForTheCollection() {
        if (!ui.click(QStringLiteral("todaColeccionButton")))
            fail("no collection button");
        if (!KelloraWindow::waitFor([&] { return ui.shows(QStringLiteral("questionAcceptButton")); }, 120000))
            fail("no HEIC question");
    }
    KelloraWindow ui;
};

void openingAndScrolling(int items) {
    QTemporaryDir root;
    SimulatedDevice device(root.filePath(QStringLiteral("sim")));
    device.generateLibrary({QStringLiteral("26"), items, false});
    device.plug();
    const QString destination = root.filePath(QStringLiteral("Destino"));
    QDir().mkpath(destination);
    Window window(device, root.filePath(QStringLiteral("cache")), destination);
    KelloraWindow& ui = window.ui;

    window.askForTheCollection();
    QSignalSpy frames(ui.window(), &QQuickWindow::frameSwapped);
    QElapsedTimer clock;
    clock.start();
    ui.click(QStringLiteral("questionAcceptButton"));
    // The first frame after the list has rows.
    QQuickItem* list = nullptr;
    while (true) {
        list = ui.find(QStringLiteral("assetListView"));
        if (list && list->property("count").toInt() > 0 && frames.count() > 0) {
            frames.clear();
            if (frames.wait(5000))
                break;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        if (clock.elapsed() > 60000)
            fail("the collection screen did not open");
    }
    const double opened = milliseconds(clock);
    std::printf("collection screen, %d items listed\n", list->property("count").toInt());
    report("answer -> first frame with the list drawn", opened, "ms", 1000);

    // Scrolling: a page per frame down the whole list, each frame timed.
    std::vector<double> frameTimes;
    const qreal page = list->height();
    const qreal end = list->property("contentHeight").toReal();
    for (qreal y = 0; y < end && frameTimes.size() < 600; y += page) {
        QElapsedTimer frame;
        frame.start();
        list->setProperty("contentY", y);
        ui.window()->update();
        QSignalSpy swapped(ui.window(), &QQuickWindow::frameSwapped);
        swapped.wait(2000);
        frameTimes.push_back(milliseconds(frame));
    }
    std::sort(frameTimes.begin(), frameTimes.end());
    std::printf("scrolled %zu pages: median frame %.1f ms, slowest %.1f ms\n", frameTimes.size(),
                frameTimes[frameTimes.size() / 2], frameTimes.back());
}

void exportThroughTheWindow(int items) {
    QTemporaryDir root;
    SimulatedDevice device(root.filePath(QStringLiteral("sim")));
    device.generateLibrary({QStringLiteral("26"), items, false});
    device.plug();
    const QString destination = root.filePath(QStringLiteral("Destino"));

    // The whole library, read as the window reads it.
    QList<PhotoAsset> assets;
    {
        PhotoLibraryService library(IphoneService(device.executableFolder()),
                                    root.filePath(QStringLiteral("own")));
        assets = runTask(library.getAllAssets(QString::fromLatin1(SimulatedDevice::defaultUdid)));
        runTask(library.close());
    }
    PhotoExportService engine(device.executableFolder());
    runTask(engine.exportAssets(
        assets, false, destination, [](const ExportProgress&) {}, [] { return false; }));

    // The baseline: the engine alone, everything already there.
    QElapsedTimer clock;
    clock.start();
    const ExportResult alone = runTask(engine.exportAssets(
        assets, false, destination, [](const ExportProgress&) {}, [] { return false; }));
    const double baseline = milliseconds(clock);
    if (alone.skipped != assets.size())
        fail("the baseline did not skip everything");

    Window window(device, root.filePath(QStringLiteral("cache")), destination);
    KelloraWindow& ui = window.ui;
    window.askForTheCollection();
    ui.click(QStringLiteral("questionRejectButton"));
    if (!KelloraWindow::waitFor([&] { return ui.shows(QStringLiteral("exportButton")); }, 60000))
        fail("the collection screen did not open");
    // From the press to the screen showing the run's end (its status line), the dialog after it
    // left out: a fixed cost that says nothing about the run.
    const QString label = ui.text(QStringLiteral("exportButton"));
    // The run as the screen sees it: from its state turning to exporting to its end.
    auto* screen = qobject_cast<AssetsScreen*>(
        ui.find(QStringLiteral("assetsScreen"))->property("screen").value<QObject*>());
    if (!screen)
        fail("no collection screen");
    QElapsedTimer run;
    double runMs = 0;
    QObject::connect(screen, &AssetsScreen::stateChanged, [&] {
        if (screen->exporting() && !run.isValid())
            run.start();
        else if (!screen->exporting() && run.isValid() && runMs == 0)
            runMs = milliseconds(run);
    });
    clock.restart();
    ui.click(QStringLiteral("exportButton"));
    if (!KelloraWindow::waitFor(
            [&] {
                return ui.text(QStringLiteral("exportButton")) == label &&
                       ui.text(QStringLiteral("statusText"))
                           .startsWith(QStringLiteral("Exportación finalizada"));
            },
            600000))
        fail("the export did not end");
    const double windowed = milliseconds(clock);
    std::printf(
        "%lld items all there: engine alone %.0f ms; through the collection screen %.0f ms as the screen "
        "runs it, %.0f ms from the press to its end drawn\n",
        static_cast<long long>(assets.size()), baseline, runMs, windowed);
    std::printf("%-58s %10.3f     goal <= 1.20   %s\n", "the screen's run / engine alone", runMs / baseline,
                runMs / baseline <= 1.2 ? "ok" : "MISSED");
    std::printf("%-58s %10.3f\n", "press to end drawn / engine alone", windowed / baseline);
}

} // namespace

int main(int argc, char** argv) {
    QTemporaryDir userFolders;
    prepareWindowProcess(userFolders);
    QGuiApplication app(argc, argv);
    const int openItems = argc > 1 ? std::atoi(argv[1]) : 50000;
    const int exportItems = argc > 2 ? std::atoi(argv[2]) : 20000;
    openingAndScrolling(openItems);
    exportThroughTheWindow(exportItems);
    return 0;
}
