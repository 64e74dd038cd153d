#pragma once
// A simulated device, a destination folder and the folders an export service keeps its data in,
// for the export tests.

#include "media_files.h"
#include "photo_export_service.h"
#include "simulated_device.h"
#include "task_runner.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

// Readable failure output for texts.
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

namespace export_testing {

inline QString u(const char* text) {
    return QString::fromUtf8(text);
}

inline QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

inline void writeAll(const QString& path, const QByteArray& content) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
        ADD_FAILURE() << "cannot write " << path.toStdString();
}

// A small real HEIC photo with EXIF, encoded by libheif.
inline QByteArray heicSample() {
    const library_generator::Bytes bytes = library_generator::heicPhoto({});
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
}

// What one run gave: its result or its failure text, and every progress report.
struct Outcome {
    std::optional<ExportResult> result;
    QString failure;
    QList<ExportProgress> reports;
};

inline int copied(const Outcome& run) {
    return run.result ? run.result->exported : -1;
}
inline int skipped(const Outcome& run) {
    return run.result ? run.result->skipped : -1;
}

// A run that ended without a failure, with these counts; extra: one more count to check.
inline void expectRunCounts(const Outcome& run, int exported, int skipped, int ExportResult::*extra = nullptr,
                            int extraValue = 0) {
    ASSERT_TRUE(run.result.has_value()) << run.failure.toStdString();
    EXPECT_EQ(run.result->exported, exported);
    EXPECT_EQ(run.result->skipped, skipped);
    if (extra) {
        EXPECT_EQ((*run.result).*extra, extraValue);
    }
    EXPECT_EQ(run.result->failed, 0);
    EXPECT_EQ(run.result->errors, QStringList());
}

// Two iPhones: the same device paths on each, other photos.
inline const QString phoneA = QStringLiteral("00008110-00000000000000AA");
inline const QString phoneB = QStringLiteral("00008110-00000000000000BB");

class ExportFixture : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(_root.isValid());
        device = std::make_unique<testing_support::SimulatedDevice>(_root.filePath(QStringLiteral("sim")));
        device->plug();
        destination = _root.filePath(QStringLiteral("Fotos"));
        dataFolder = _root.filePath(QStringLiteral("data"));
        cacheFolder = _root.filePath(QStringLiteral("cache"));
    }

    PhotoExportService service() const {
        PhotoExportService exporter(device->executableFolder(), dataFolder, cacheFolder);
        exporter.setConversionSlots(conversionSlots);
        exporter.setIncludeEdits(includeEdits);
        exporter.setDateFolders(dateFolders);
        return exporter;
    }

    // An item on the device, with its file.
    PhotoAsset item(const QString& directory, const QString& name, const QByteArray& content) {
        PhotoAsset asset;
        asset.id = ++_lastId;
        asset.directory = directory;
        asset.filename = name;
        asset.uniformTypeIdentifier = QStringLiteral("public.data");
        asset.deviceId = QString::fromLatin1(testing_support::SimulatedDevice::defaultUdid);
        device->writeFile(asset.remotePath(), content);
        return asset;
    }
    PhotoAsset item(const char* name, const QByteArray& content) {
        return item(QStringLiteral("DCIM/100APPLE"), u(name), content);
    }

    // Runs an export; cancelAfter >= 0 asks to stop once that many reports came in.
    Outcome run(const QList<PhotoAsset>& assets, bool convertHeic, int cancelAfter = -1,
                QString folder = {}) {
        return runAsking(
            assets, convertHeic,
            [cancelAfter](const QList<ExportProgress>& reports) {
                return cancelAfter >= 0 && reports.size() >= cancelAfter;
            },
            std::move(folder));
    }
    // The same, with a cancel query of the test's own that sees the reports so far.
    using CancelQuery = std::function<bool(const QList<ExportProgress>&)>;
    Outcome runAsking(const QList<PhotoAsset>& assets, bool convertHeic, CancelQuery isCancelled,
                      QString folder = {}) {
        Outcome run;
        auto* reports = &run.reports;
        PhotoExportService exporter = service();
        try {
            run.result = testing_support::runTask(exporter.exportAssets(
                assets, convertHeic, folder.isEmpty() ? destination : folder,
                [reports](const ExportProgress& progress) { reports->append(progress); },
                [reports, &isCancelled] { return isCancelled(*reports); }));
        } catch (const std::exception& error) {
            run.failure = failureText(error);
        }
        return run;
    }

    QString file(const QString& name) const { return destination + QLatin1Char('/') + name; }
    QString file(const char* name) const { return file(u(name)); }
    // Everything in the destination folder, hidden files and folders included, sorted.
    QStringList folderContent() const {
        QStringList names =
            QDir(destination).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        names.sort();
        return names;
    }
    QString manifestFile() const { return service().manifestFileFor(destination); }
    // The manifest as written: must be a complete JSON object.
    QList<QPair<QString, QString>> manifest() const {
        const QByteArray text = readAll(manifestFile());
        EXPECT_TRUE(text.startsWith("{") && text.endsWith("}")) << text.constData();
        return ExportManifest::fromJson(text).entries();
    }

    QTemporaryDir _root;
    std::unique_ptr<testing_support::SimulatedDevice> device;
    QString destination;
    QString dataFolder;
    QString cacheFolder;
    int conversionSlots = 0; // the machine's cores
    bool includeEdits = false;
    bool dateFolders = false;

private:
    qint64 _lastId = 0;
};

} // namespace export_testing
