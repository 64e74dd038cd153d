// Runs one export from the command line, for tests that need the engine in a process of its own
// (to end it from outside mid-run).
//
//   export_runner EXECUTABLE_FOLDER DATA_FOLDER CACHE_FOLDER DESTINATION CONVERT ITEMS_FILE [CONVERSIONS]
//
// ITEMS_FILE holds one item per line: directory, a TAB, file name. CONVERSIONS: how many run at
// once (default: one per core). Prints "processed N" after
// each item and "done" at the end; exits 0 after a result, 1 after a failure (its text on
// standard error).

#include "photo_export_service.h"

#include <QCoreApplication>
#include <QFile>
#include <QTimer>
#include <cstdio>

namespace {

QList<PhotoAsset> readItems(const QString& path) {
    QList<PhotoAsset> assets;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return assets;
    const QList<QByteArray> lines = file.readAll().split('\n');
    for (const QByteArray& line : lines) {
        const QList<QByteArray> fields = line.split('\t');
        if (fields.size() != 2)
            continue;
        PhotoAsset asset;
        asset.id = assets.size() + 1;
        asset.directory = QString::fromUtf8(fields[0]);
        asset.filename = QString::fromUtf8(fields[1]);
        assets << asset;
    }
    return assets;
}

QCoro::Task<> runExport(QStringList arguments) {
    int exitCode = 0;
    try {
        PhotoExportService service(arguments[1], arguments[2], arguments[3]);
        service.setConversionSlots(arguments.value(7).toInt());
        const ExportResult result = co_await service.exportAssets(
            readItems(arguments[6]), arguments[5] == QStringLiteral("1"), arguments[4],
            [](const ExportProgress& progress) {
                std::printf("processed %d\n", progress.processed);
                std::fflush(stdout);
            },
            [] { return false; });
        std::printf("done %d %d %d\n", result.exported, result.skipped, result.failed);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", failureText(error).toLocal8Bit().constData());
        exitCode = 1;
    }
    std::fflush(stdout);
    QCoreApplication::exit(exitCode);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    if (arguments.size() != 7 && arguments.size() != 8) {
        std::fprintf(stderr, "usage: export_runner EXE DATA CACHE DESTINATION CONVERT ITEMS [CONVERSIONS]\n");
        return 2;
    }
    QTimer::singleShot(0, [arguments] { runExport(arguments); });
    return app.exec();
}
