#pragma once
// Copies a list of device items into one folder of the computer: resumable through the folder's
// transfer manifest, never leaving a half-written file under a final name, converting HEIC items
// to JPG when asked, stopping on request between items and when the device goes away.

#include "export_manifest.h"
#include "export_records.h"
#include "heic_conversion_service.h"
#include "iphone_service.h"
#include "platform.h"

#include <QDir>
#include <QList>
#include <QMetaType>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <qcoro/qcorotask.h>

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

    using ProgressHandler = ExportProgressHandler;
    using CancelQuery = ExportCancelQuery;

    // The failure of a run into a destination that was used before (it has a manifest) and is gone.
    static QString vanishedDestinationText();

    // Copies assets into destinationPath (created when missing, unless it was used before: a
    // folder with a manifest that is gone, as on a disk unplugged, fails the run with
    // vanishedDestinationText() rather than being made again), downloading them one at a time in
    // list order while HEIC items convert beside the downloads. onProgress is called once per item,
    // in list order; isCancelled before each item is started, a true answer ends the run with
    // cancelled set once the items under way are finished. Fails with IPhoneDisconnectedException when an
    // item failed and the device is gone, and with the system's error when the destination or manifest folder
    // cannot be made or a file query of the skip steps fails.
    QCoro::Task<ExportResult> exportAssets(QList<PhotoAsset> assets, bool convertHeic,
                                           QString destinationPath, ProgressHandler onProgress,
                                           CancelQuery isCancelled);

    // How many HEIC conversions an export runs at once; 0 or less: one per core of the machine
    // (the default). Downloads go one at a time whatever this says.
    void setConversionSlots(int count);
    int conversionSlots() const { return _conversionSlots; }
    // Whether each item edited on the device gets its rendered edit saved beside it (off unless
    // asked).
    void setIncludeEdits(bool include) { _includeEdits = include; }
    bool includeEdits() const { return _includeEdits; }
    // Whether each item goes into the date subfolder of its capture moment ("2024/06", "Sin
    // fecha") instead of the folder itself (off unless asked). Items saved before stay where they
    // are.
    void setDateFolders(bool byDate) { _dateFolders = byDate; }
    bool dateFolders() const { return _dateFolders; }

    // While a copy runs, the device is looked for in presence (the window's device watch) rather
    // than by a check of the run's own (IphoneService::listenTo).
    void listenTo(std::weak_ptr<const DevicePresence> presence) {
        _iphoneService.listenTo(std::move(presence));
    }

    // The manifest file of a destination folder (which need not exist).
    QString manifestFileFor(const QString& destinationPath) const;

private:
    QString _prepareManifestFile(const QString& destinationPath) const;

    IphoneService _iphoneService;
    HeicConversionService _heicConversionService;
    QString _perUserDataFolder;
    int _conversionSlots;
    bool _includeEdits = false;
    bool _dateFolders = false;
};
