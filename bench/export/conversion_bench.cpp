// Times an export with "Convertir a JPG" of generated 12-megapixel HEIC items through the device
// simulator, against two baselines measured in the same run: libheif's own `heif-convert -q 92`
// run once per item one after another (an outside anchor, untouched by anything in Kellora), and
// the same engine limited to one conversion at a time. Prints both ratios, the speed-up and the
// peak disk taken by the work files of the run (HEIC sources waiting for a converter, partial
// files and the converter's own copies). Goal: engine / anchor <= 0.75 on a 2-core machine.
//
//   conversion_bench HEIF_CONVERT SAMPLE.HEIC [ITEMS] [ROUNDS] [CONVERTER...]
//
// ITEMS (default 8) copies of SAMPLE, each made unique by a trailing marker box, exported in each
// of ROUNDS rounds (default 3). Every further argument is another build of kellora_heic: the
// engine's export is timed with each too, against the same anchor, to compare builds of the
// converter over a whole export (its decoding-thread settings, or an older converter against the
// current one).

#include "bench_arguments.h"
#include "media_files.h"
#include "photo_export_service.h"
#include "simulated_device.h"
#include "task_runner.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <sys/resource.h>
#include <vector>

using testing_support::runTask;
using testing_support::SimulatedDevice;

namespace {

double seconds(const QElapsedTimer& clock) {
    return static_cast<double>(clock.nsecsElapsed()) / 1e9;
}

// Processor time (user + system) of this program and every child it waited for, in seconds: on a
// machine shared with other work it tells the cost of a phase better than the wall time does.
double processorSeconds() {
    double total = 0;
    for (const int who : {RUSAGE_SELF, RUSAGE_CHILDREN}) {
        rusage usage{};
        getrusage(who, &usage);
        for (const timeval& time : {usage.ru_utime, usage.ru_stime})
            total += static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_usec) / 1e6;
    }
    return total;
}

// Wall and processor time of one phase.
struct Clock {
    QElapsedTimer wall;
    double processorStart = processorSeconds();
    Clock() { wall.start(); }
    double elapsed() const { return seconds(wall); }
    double processor() const { return processorSeconds() - processorStart; }
};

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
    double processor = 0;
    qint64 peakWorkBytes = 0;
    ExportResult result;
};

// An export, timed; with workFolder, the disk taken by its work files is sampled every 5 ms (which
// costs processor time of its own, so the timed runs go without).
Timed timedExport(PhotoExportService& service, const QList<PhotoAsset>& assets, const QString& folder,
                  const QString& workFolder = {}) {
    Timed timed;
    QTimer sampler;
    QObject::connect(&sampler, &QTimer::timeout, [&] {
        timed.peakWorkBytes = std::max(timed.peakWorkBytes, workBytes(folder, workFolder));
    });
    if (!workFolder.isEmpty())
        sampler.start(5);
    const Clock clock;
    timed.result = runTask(service.exportAssets(
        assets, true, folder, [](const ExportProgress&) {}, [] { return false; }));
    timed.seconds = clock.elapsed();
    timed.processor = clock.processor();
    if (timed.result.converted != assets.size()) {
        std::fprintf(stderr, "export converted %d of %lld items: %s\n", timed.result.converted,
                     static_cast<long long>(assets.size()),
                     timed.result.errors.value(0).toLocal8Bit().constData());
        std::exit(2);
    }
    return timed;
}

// The anchor: libheif's own tool over the same files, one after another.
Timed anchorLoop(const QString& heifConvert, const QStringList& inputs, const QString& folder) {
    QDir().mkpath(folder);
    const Clock clock;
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
    Timed timed;
    timed.seconds = clock.elapsed();
    timed.processor = clock.processor();
    return timed;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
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
        std::fprintf(stderr,
                     "usage: conversion_bench HEIF_CONVERT SAMPLE.HEIC [ITEMS] [ROUNDS] [CONVERTER...]\n");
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
    const int count = bench_arguments::number(argc, argv, 3, 8);
    const int rounds = bench_arguments::number(argc, argv, 4, 3);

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

    // Rounds of: anchor, engine one at a time, engine one conversion per core, the engine with
    // each other converter, anchor again. Each round's figures are against the mean of its two
    // anchors, so a machine whose load drifts moves both sides; the medians are the result.
    int run = 0;
    const auto folder = [&] { return root.filePath(QStringLiteral("out") + QString::number(run++)); };
    std::vector<QString> converters;
    for (int i = 5; i < argc; ++i)
        converters.push_back(QString::fromLocal8Bit(argv[i]));
    const QString installedConverter =
        QFileInfo(device.executableFolder() + QStringLiteral("/tools/heic/kellora_heic")).canonicalFilePath();
    std::vector<double> engineRatios, singleRatios, speedUps, processorRatios, busyCores;
    std::vector<std::vector<double>> converterRatios(converters.size()),
        converterProcessorRatios(converters.size());
    for (int round = 1; round <= rounds; ++round) {
        const Timed anchorBefore = anchorLoop(heifConvert, inputs, folder());
        service.setConversionSlots(1);
        const Timed single = timedExport(service, assets, folder());
        service.setConversionSlots(0);
        const Timed engine = timedExport(service, assets, folder());
        std::vector<Timed> variants;
        for (const QString& converter : converters) {
            useConverter(device, converter);
            variants.push_back(timedExport(service, assets, folder()));
        }
        useConverter(device, installedConverter);
        const Timed anchorAfter = anchorLoop(heifConvert, inputs, folder());
        const double anchor = (anchorBefore.seconds + anchorAfter.seconds) / 2;
        const double anchorProcessor = (anchorBefore.processor + anchorAfter.processor) / 2;
        engineRatios.push_back(engine.seconds / anchor);
        singleRatios.push_back(single.seconds / anchor);
        speedUps.push_back(single.seconds / engine.seconds);
        processorRatios.push_back(engine.processor / anchorProcessor);
        busyCores.push_back(anchorProcessor / anchor);
        for (std::size_t i = 0; i < converters.size(); ++i) {
            converterRatios[i].push_back(variants[i].seconds / anchor);
            converterProcessorRatios[i].push_back(variants[i].processor / anchorProcessor);
        }
        std::printf(
            "round %d: anchor %.2f s / %.2f s, one at a time %.2f s, engine %.2f s (processor: anchor "
            "%.2f s, engine %.2f s)\n",
            round, anchorBefore.seconds, anchorAfter.seconds, single.seconds, engine.seconds, anchorProcessor,
            engine.processor);
        std::fflush(stdout);
    }

    // The disk taken by work files, in two runs of their own.
    service.setConversionSlots(1);
    const qint64 singlePeakWorkBytes = timedExport(service, assets, folder(), workFolder).peakWorkBytes;
    service.setConversionSlots(0);
    const qint64 peakWorkBytes = timedExport(service, assets, folder(), workFolder).peakWorkBytes;

    const double engineRatio = median(engineRatios);
    std::printf("\nmedians of %d rounds\n", rounds);
    std::printf("engine / anchor                   %6.3f   goal <= 0.75   %s\n", engineRatio,
                engineRatio <= 0.75 ? "ok" : "MISSED");
    std::printf("one at a time / anchor            %6.3f\n", median(singleRatios));
    std::printf("speed-up over one at a time       %6.2f x\n", median(speedUps));
    std::printf("processor time, engine / anchor   %6.3f\n", median(processorRatios));
    std::printf("anchor keeps busy                 %6.2f cores\n", median(busyCores));
    std::printf("peak disk of work files           %6.1f MB (one at a time: %.1f MB)\n",
                static_cast<double>(peakWorkBytes) / 1e6, static_cast<double>(singlePeakWorkBytes) / 1e6);
    for (std::size_t i = 0; i < converters.size(); ++i)
        std::printf("engine with %-36s %6.3f of the anchor (processor time %.3f)\n", argv[5 + i],
                    median(converterRatios[i]), median(converterProcessorRatios[i]));
    return engineRatio <= 0.75 ? 0 : 1;
}
