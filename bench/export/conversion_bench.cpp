// Times an export with "Convertir a JPG" of generated 12-megapixel HEIC items through the device
// simulator, against two baselines measured in the same run: libheif's own `heif-convert -q 92`
// run once per item one after another (an outside anchor, untouched by anything in Kellora), and
// the same engine limited to one conversion at a time. Prints both ratios, the speed-up and the
// peak disk taken by the work files of the run (HEIC sources waiting for a converter, partial
// files and the converter's own copies). Goal: engine / anchor <= 0.75 on a 2-core machine.
//
//   conversion_bench HEIF_CONVERT SAMPLE.HEIC [ITEMS] [CONVERTER...]
//
// ITEMS (default 16) copies of SAMPLE, each made unique by a trailing marker box. Every further
// argument is another build of kellora_heic: the engine's export is timed once with each, against
// the anchor, to compare the converter's decoding-thread settings for the whole export.

#include "media_files.h"
#include "photo_export_service.h"
#include "simulated_device.h"
#include "task_runner.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <filesystem>

using testing_support::runTask;
using testing_support::SimulatedDevice;

namespace {

double seconds(const QElapsedTimer& clock) {
    return static_cast<double>(clock.nsecsElapsed()) / 1e9;
}

// Bytes of every work file of a run: the engine's ".tessarin.part" files in the destination and
// the converter's copies in its work folder.
qint64 workBytes(const QString& destination, const QString& workFolder) {
    qint64 bytes = 0;
    for (const QString& folder : {destination, workFolder}) {
        QDirIterator files(folder, QDir::Files);
        while (files.hasNext()) {
            const QFileInfo file(files.next());
            if (folder == workFolder || file.fileName().endsWith(QStringLiteral(".tessarin.part")))
                bytes += file.size();
        }
    }
    return bytes;
}

struct Timed {
    double seconds = 0;
    qint64 peakWorkBytes = 0;
    ExportResult result;
};

Timed timedExport(PhotoExportService& service, const QList<PhotoAsset>& assets, const QString& folder,
                  const QString& workFolder) {
    Timed timed;
    QTimer sampler;
    QObject::connect(&sampler, &QTimer::timeout, [&] {
        timed.peakWorkBytes = std::max(timed.peakWorkBytes, workBytes(folder, workFolder));
    });
    sampler.start(5);
    QElapsedTimer clock;
    clock.start();
    timed.result = runTask(service.exportAssets(
        assets, true, folder, [](const ExportProgress&) {}, [] { return false; }));
    timed.seconds = seconds(clock);
    if (timed.result.converted != assets.size()) {
        std::fprintf(stderr, "export converted %d of %lld items: %s\n", timed.result.converted,
                     static_cast<long long>(assets.size()),
                     timed.result.errors.value(0).toLocal8Bit().constData());
        std::exit(2);
    }
    return timed;
}

// The anchor: libheif's own tool over the same files, one after another.
double anchorLoop(const QString& heifConvert, const QStringList& inputs, const QString& folder) {
    QDir().mkpath(folder);
    QElapsedTimer clock;
    clock.start();
    int index = 0;
    for (const QString& input : inputs) {
        QProcess process;
        QStringList arguments;
        arguments << QStringLiteral("-q") << QStringLiteral("92") << input
                  << folder + QStringLiteral("/") + QString::number(index++) + QStringLiteral(".jpg");
        process.start(heifConvert, arguments);
        process.waitForFinished(-1);
        if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
            std::fprintf(stderr, "heif-convert failed on %s\n", input.toLocal8Bit().constData());
            std::exit(2);
        }
    }
    return seconds(clock);
}

void useConverter(const SimulatedDevice& device, const QString& converter) {
    const std::filesystem::path installed =
        (device.executableFolder() + QStringLiteral("/tools/heic/kellora_heic")).toStdString();
    std::filesystem::remove(installed);
    std::filesystem::create_symlink(std::filesystem::absolute(converter.toStdString()), installed);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "usage: conversion_bench HEIF_CONVERT SAMPLE.HEIC [ITEMS] [CONVERTER...]\n");
        return 2;
    }
    const QString heifConvert = QString::fromLocal8Bit(argv[1]);
    QFile sampleFile(QString::fromLocal8Bit(argv[2]));
    if (!sampleFile.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "cannot read %s\n", argv[2]);
        return 2;
    }
    const QByteArray sampleBytes = sampleFile.readAll();
    const library_generator::Bytes sample(sampleBytes.begin(), sampleBytes.end());
    const int count = argc > 3 ? std::max(1, std::atoi(argv[3])) : 16;

    QTemporaryDir root;
    SimulatedDevice device(root.filePath(QStringLiteral("sim")));
    device.plug();
    QList<PhotoAsset> assets;
    QStringList inputs;
    for (int i = 1; i <= count; ++i) {
        PhotoAsset asset;
        asset.id = i;
        asset.directory = QStringLiteral("DCIM/100APPLE");
        asset.filename = QStringLiteral("IMG_%1.HEIC").arg(i, 4, 10, QLatin1Char('0'));
        const library_generator::Bytes unique =
            library_generator::withHeifMarker(sample, "bench item " + std::to_string(i));
        device.writeFile(asset.remotePath(), QByteArray(reinterpret_cast<const char*>(unique.data()),
                                                        static_cast<qsizetype>(unique.size())));
        assets << asset;
        inputs << device.mediaPath(asset.remotePath());
    }

    const QString cache = root.filePath(QStringLiteral("cache"));
    const QString workFolder = cache + QStringLiteral("/KelloraHEIC");
    PhotoExportService service(device.executableFolder(), root.filePath(QStringLiteral("data")), cache);
    const int cores = service.conversionSlots();
    std::printf("%d items of %s (%.1f MB each), %d conversions at once (cores: %d)\n", count, argv[2],
                static_cast<double>(sampleBytes.size()) / 1e6, cores, QThread::idealThreadCount());
    std::fflush(stdout);

    int run = 0;
    const auto folder = [&] { return root.filePath(QStringLiteral("out") + QString::number(run++)); };
    const double anchorBefore = anchorLoop(heifConvert, inputs, folder());
    std::printf("anchor, heif-convert one after another:  %7.2f s\n", anchorBefore);
    std::fflush(stdout);
    service.setConversionSlots(1);
    const Timed sequential = timedExport(service, assets, folder(), workFolder);
    std::printf("engine, one conversion at a time:        %7.2f s\n", sequential.seconds);
    std::fflush(stdout);
    service.setConversionSlots(0);
    const Timed parallel = timedExport(service, assets, folder(), workFolder);
    std::printf("engine, %d conversions at once:           %7.2f s\n", cores, parallel.seconds);
    std::fflush(stdout);
    const double anchorAfter = anchorLoop(heifConvert, inputs, folder());
    std::printf("anchor again:                            %7.2f s\n", anchorAfter);
    const double anchor = (anchorBefore + anchorAfter) / 2;

    std::printf("\nengine / anchor                   %6.3f   goal <= 0.75   %s\n", parallel.seconds / anchor,
                parallel.seconds / anchor <= 0.75 ? "ok" : "MISSED");
    std::printf("one at a time / anchor            %6.3f\n", sequential.seconds / anchor);
    std::printf("speed-up over one at a time       %6.2f x\n", sequential.seconds / parallel.seconds);
    std::printf("peak disk of work files           %6.1f MB (one at a time: %.1f MB)\n",
                static_cast<double>(parallel.peakWorkBytes) / 1e6,
                static_cast<double>(sequential.peakWorkBytes) / 1e6);
    std::fflush(stdout);

    for (int i = 4; i < argc; ++i) {
        useConverter(device, QString::fromLocal8Bit(argv[i]));
        const Timed variant = timedExport(service, assets, folder(), workFolder);
        std::printf("with %-50s %6.3f of the anchor\n", argv[i], variant.seconds / anchor);
        std::fflush(stdout);
    }
    return parallel.seconds / anchor <= 0.75 ? 0 : 1;
}
