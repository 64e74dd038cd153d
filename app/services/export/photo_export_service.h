#pragma once
// Copies a list of device items into one folder of the computer: resumable through the folder's
// transfer manifest, never leaving a half-written file under a final name, converting HEIC items
// to JPG when asked, stopping on request between items and when the device goes away.

#include "export_manifest.h"
#include "failure.h"
#include "heic_conversion_service.h"
#include "iphone_service.h"
#include "photo_asset.h"
#include "platform.h"

#include <QDir>
#include <QList>
#include <QMetaType>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <functional>
#include <qcoro/qcorotask.h>

// One report per item dealt with (skipped, copied or failed).
struct ExportProgress {
    Q_GADGET
    Q_PROPERTY(int processed MEMBER processed CONSTANT)
    Q_PROPERTY(int total MEMBER total CONSTANT)
    Q_PROPERTY(PhotoAsset asset MEMBER asset CONSTANT)
    Q_PROPERTY(int exported MEMBER exported CONSTANT)
    Q_PROPERTY(int skipped MEMBER skipped CONSTANT)
    Q_PROPERTY(int converted MEMBER converted CONSTANT)
    Q_PROPERTY(int existingJpg MEMBER existingJpg CONSTANT)

public:
    int processed = 0; // position of the item just dealt with, from 1
    int total = 0;
    PhotoAsset asset;
    int exported = 0;    // newly copied so far
    int skipped = 0;     // found already transferred so far
    int converted = 0;   // of the copied ones, saved as JPG made from HEIC
    int existingJpg = 0; // of the skipped ones, whose earlier copy is a JPG made from HEIC

    bool operator==(const ExportProgress&) const = default;
};

// The outcome of one export run.
struct ExportResult {
    Q_GADGET
    Q_PROPERTY(int total MEMBER total CONSTANT)
    Q_PROPERTY(int exported MEMBER exported CONSTANT)
    Q_PROPERTY(int skipped MEMBER skipped CONSTANT)
    Q_PROPERTY(int converted MEMBER converted CONSTANT)
    Q_PROPERTY(int existingJpg MEMBER existingJpg CONSTANT)
    Q_PROPERTY(int failed MEMBER failed CONSTANT)
    Q_PROPERTY(bool cancelled MEMBER cancelled CONSTANT)
    Q_PROPERTY(QStringList errors MEMBER errors CONSTANT)

public:
    int total = 0; // items in the list handed to the run, also when it was cancelled
    int exported = 0;
    int skipped = 0;
    int converted = 0;
    int existingJpg = 0;
    int failed = 0; // items whose copy failed while the device stayed connected
    bool cancelled = false;
    QStringList errors; // "<device file name>: <failure text>", one per failed item, in list order

    // All counts 0, not cancelled, no errors.
    static const ExportResult& empty();

    bool operator==(const ExportResult&) const = default;
};

// Ends an export run when the device went away; prints its message alone.
class IPhoneDisconnectedException : public Failure {
public:
    IPhoneDisconnectedException();
    QString text() const override { return message(); }

    // The one instance that is raised.
    static const IPhoneDisconnectedException& instance();
};

class PhotoExportService {
public:
    // executableFolder: the folder that holds "tools" (device tools and converter).
    // perUserDataFolder: where the manifests folder lives. cacheFolder: where the converter's work
    // folder lives. Tests lay out their own.
    explicit PhotoExportService(
        QString executableFolder = platform::executableFolder(),
        QString perUserDataFolder = platform::perUserDataFolder(QProcessEnvironment::systemEnvironment(),
                                                                QDir::currentPath()),
        QString cacheFolder = platform::perUserCacheFolder(QProcessEnvironment::systemEnvironment(),
                                                           QDir::tempPath()));

    using ProgressHandler = std::function<void(const ExportProgress&)>;
    using CancelQuery = std::function<bool()>;

    // Copies assets, in order, into destinationPath (created when missing). onProgress is called
    // once after each item; isCancelled before each item, a true answer ends the run with
    // cancelled set. Fails with IPhoneDisconnectedException when an item failed and the device is
    // gone, and with the system's error when the destination or manifest folder cannot be made
    // or a file query of the skip steps fails.
    QCoro::Task<ExportResult> exportAssets(QList<PhotoAsset> assets, bool convertHeic,
                                           QString destinationPath, ProgressHandler onProgress,
                                           CancelQuery isCancelled);

    // The manifest file of a destination folder (which need not exist).
    QString manifestFileFor(const QString& destinationPath) const;

private:
    QString _prepareManifestFile(const QString& destinationPath) const;
    static void _validateDownloadedFile(const QString& path, const QString& deviceFileName);

    IphoneService _iphoneService;
    HeicConversionService _heicConversionService;
    QString _perUserDataFolder;
};
