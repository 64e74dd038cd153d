// Times the "Transferencias" page on a long transfer history against the same page on an empty
// one; see README.md.
//
//   history_bench [ENTRIES]     default: 10000

#include "export_files.h"
#include "kellora_window.h"
#include "platform.h"
#include "transfer_history.h"

#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QProcessEnvironment>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>

namespace {

// Opens the window three times over the same per-user folders: first with no history written,
// which gives the baseline, then twice on a generated history. At the end it loads a second copy
// of that history with no window. The order in main matters: the baseline must be taken before
// writeHistory fills the file the page reads, since every later figure is printed as a multiple of
// it. A missed goal is only printed and leaves the exit code at 0, while a step that times out
// ends the process with 2.
double milliseconds(const QElapsedTimer& clock) {
    return static_cast<double>(clock.nsecsElapsed()) / 1e6;
}

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "history_bench: %s\n", what);
    std::exit(2);
}

struct PageTimes {
    double drawn = 0;  // to the first frame drawn with the awaited item in it
    double listed = 0; // to the list holding every entry the page shows
};

// From the press of "Transferencias" to the first frame drawn with shown in it, and to the list
// holding entries rows.
PageTimes openPage(const QString& toolsFolder, const QString& cacheFolder, const QString& shown,
                   int entries = 0) {
    // Each call builds its own window and lets it settle before the clock starts, so start-up is
    // not part of either time.
    KelloraWindow ui(toolsFolder, cacheFolder);
    ui.settle();
    QSignalSpy frames(ui.window(), &QQuickWindow::frameSwapped);
    QElapsedTimer clock;
    clock.start();
    if (!ui.openPage(QStringLiteral("navTransfers")))
        fail("no Transferencias entry");
    if (!KelloraWindow::waitFor([&] { return ui.shows(shown); }, 60000))
        fail("the page did not show");
    // Frames swapped before the item was visible may not contain it, so only a later one counts:
    // with 3 frames so far, the wait ends at the fourth.
    const qsizetype before = frames.size();
    if (!KelloraWindow::waitFor([&] { return frames.size() > before; }, 10000))
        fail("no frame was drawn");
    // The clock keeps running after this reading, so listed includes drawn and is never the
    // smaller of the two.
    PageTimes times{milliseconds(clock), 0};
    const auto listed = [&] {
        // With entries left at 0, as for the empty page, there are no rows to wait for and listed
        // comes out close to drawn.
        if (entries == 0)
            return true;
        const QQuickItem* list = ui.find(QStringLiteral("transferList"));
        return list && list->property("count").toInt() >= entries;
    };
    if (!KelloraWindow::waitFor(listed, 60000))
        fail("the list did not fill");
    times.listed = milliseconds(clock);
    return times;
}

// The file as the history writes it, in one piece (a flush per line would time the disk).
void writeHistory(const QString& file, int entries) {
    QByteArray content;
    // Starts are an hour apart but the first lies entries days back, so no transfer is in the
    // future: with 10000 entries the last starts 9999 hours, about 417 days, after a first that is
    // 10000 days old.
    const QDateTime first = QDateTime::currentDateTimeUtc().addDays(-entries);
    ExportResult result;
    result.exported = 120;
    result.skipped = 3400;
    result.failed = 2;
    result.errors = QStringList{QStringLiteral("IMG_0001.HEIC: Error de lectura"),
                                QStringLiteral("IMG_0002.MOV: El archivo está vacío")};
    for (int i = 0; i < entries; ++i) {
        TransferStart start{QStringLiteral("run-%1").arg(i),
                            first.addSecs(qint64(i) * 3600),
                            TransferKind::KeepAlbums,
                            QStringList{QStringLiteral("Vacaciones %1").arg(i), QStringLiteral("Familia")},
                            QStringLiteral("/home/ana/Imágenes/iPhone"),
                            QStringLiteral("00008030-001A2B3C4D5E802E")};
        const TransferOutcome outcome{start.startedAt.addSecs(600),
                                      TransferEnd::FinishedWithErrors,
                                      {},
                                      transfer_record::countsOf(result),
                                      result.errors};
        // Each transfer takes two lines, its start and then its outcome, tied together by the id;
        // 10000 entries make 20000 lines.
        content += QJsonDocument(transfer_record::startToJson(start)).toJson(QJsonDocument::Compact) + '\n';
        content +=
            QJsonDocument(transfer_record::outcomeToJson(start.id, outcome)).toJson(QJsonDocument::Compact) +
            '\n';
    }
    export_files::createFolder(QFileInfo(file).absolutePath());
    export_files::writeFileFlushed(file, content);
}

// A goal of 0 means there is none, and only the ratio is printed. Against a baseline of 300 ms,
// 450 ms prints as x1.50 and meets a goal of 500; exactly 500 ms would miss it.
void report(const char* name, double value, double baseline, double goal) {
    std::printf("%-52s %9.1f ms   x%-6.2f of baseline", name, value, value / baseline);
    if (goal > 0)
        std::printf("   goal < %.0f ms   %s", goal, value < goal ? "ok" : "MISSED");
    std::printf("\n");
}

} // namespace

int main(int argc, char** argv) {
    // Declared before the application so that it is destroyed after it, which keeps the folders in
    // place while the application exists.
    QTemporaryDir userFolders;
    prepareWindowProcess(userFolders);
    QGuiApplication app(argc, argv);
    // toInt gives 0 for text that is not a number, so "abc" is refused below just as 0 or -5 is.
    const int entries = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 10000;
    if (entries <= 0)
        fail("ENTRIES must be a positive number");

    // No device is needed: the page works without one; the tools folder is empty.
    const QString tools = userFolders.filePath(QStringLiteral("tools"));
    const QString cache = userFolders.filePath(QStringLiteral("cache"));
    QDir().mkpath(tools);
    const QString file = TransferHistory::fileIn(
        platform::perUserDataFolder(QProcessEnvironment::systemEnvironment(), QDir::currentPath()));

    const double baseline = openPage(tools, cache, QStringLiteral("noTransfersCard")).drawn;
    report("page, empty history (baseline)", baseline, baseline, 0);

    writeHistory(file, entries);
    const qint64 size = QFileInfo(file).size();
    // The page lists no more than the default limit, so waiting for a longer history in full would
    // only run into the timeout.
    const int listed = std::min(entries, TransferHistory::defaultLimit);
    const PageTimes first = openPage(tools, cache, QStringLiteral("transferRow_0"), listed);
    std::printf("history file: %d entries, %.1f MB; the page lists %d\n", entries, double(size) / 1e6,
                listed);
    report("page, history file over the limit (newest shown)", first.drawn, baseline, 500);
    report("  ... every entry listed", first.listed, baseline, 0);
    const PageTimes again = openPage(tools, cache, QStringLiteral("transferRow_0"), listed);
    report("page, the same history opened again", again.drawn, baseline, 500);
    report("  ... every entry listed", again.listed, baseline, 0);

    // A copy under another name, so the read below is of a file that no window has opened. Passing
    // entries as the limit lets it load the whole history instead of the page's share.
    writeHistory(file + QStringLiteral(".alone"), entries);
    QElapsedTimer clock;
    clock.start();
    const qsizetype read = TransferHistory(file + QStringLiteral(".alone"), entries).load().size();
    const double alone = milliseconds(clock);
    std::printf("read %lld entries alone\n", static_cast<long long>(read));
    report("history read alone, no window", alone, baseline, 0);
    return 0;
}
