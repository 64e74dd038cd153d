#pragma once
// One call of PhotoExportService::exportAssets: the item steps, the conversions running beside
// the downloads, and the reports and manifest records that follow the list order.

#include "conversion_pool.h"
#include "device_access.h"
#include "export_file_naming.h"
#include "export_manifest.h"
#include "export_records.h"
#include "heic_conversion_service.h"
#include "iphone_service.h"
#include "photo_asset.h"

#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <exception>
#include <optional>
#include <qcoro/qcorotask.h>
#include <vector>

// When the in-memory manifest goes to disk. Writing it whole after every item would cost the
// square of the library size in bytes and one flush per item; instead changes gather until there
// are enough of them (a share of the manifest, so the bytes written per item stay bounded) or
// until they are a few seconds old, and whatever is left is written when the run ends in any
// way. A file renamed to its final name whose record was not written yet is adopted by the
// existing-file rule on the next run, so a run cut short loses nothing.
class ManifestWriter {
public:
    // folder: the destination folder whose renames the records follow.
    ManifestWriter(QString file, QString folder) : _file(std::move(file)), _folder(std::move(folder)) {}

    void changed();
    // A file was renamed into this subfolder of the folder (or the subfolder made): it is flushed
    // with the folder before the next write.
    void renamedIn(const QString& subfolder) { _subfolders.insert(subfolder); }
    void writeIfDue(const ExportManifest& manifest);
    void flush(const ExportManifest& manifest);
    void flushQuietly(const ExportManifest& manifest) noexcept;

private:
    void write(const ExportManifest& manifest);

    QString _file;
    QString _folder;
    QSet<QString> _subfolders;
    qsizetype _pending = 0;
    QElapsedTimer _age;
};

// Succeeds when the file exists and is longer than 0 bytes; otherwise fails with the Spanish
// message that names the device file.
void validateDownloadedFile(const QString& path, const QString& deviceFileName);

class ExportRun {
public:
    struct Request {
        QList<PhotoAsset> assets;
        bool convertHeic = false;
        bool includeEdits = false; // each item's rendered edit goes beside it
        bool dateFolders = false;  // each item goes into the date subfolder of its capture moment
        QString folder;            // absolute
        QString manifestFile;
        ExportProgressHandler onProgress;
        ExportCancelQuery isCancelled;
        int conversionSlots = 1;
    };

    ExportRun(const IphoneService& device, const HeicConversionService& converter, Request request);
    ExportRun(const ExportRun&) = delete;
    ExportRun& operator=(const ExportRun&) = delete;

    // Runs the whole list; see PhotoExportService::exportAssets.
    QCoro::Task<ExportResult> execute();

private:
    // What became of one item, kept until its turn in the list order comes.
    struct Outcome {
        // InCloud: the device holds no file for the item; its original is kept only in iCloud.
        enum class Kind { UnderWay, Skipped, Adopted, Copied, Failed, InCloud };
        // A file the item brings beside its own: a Live Photo's video, or the rendered edit of an
        // item edited on the device (and an edited Live Photo's edited motion). One shape for all
        // of them: found on the device, named after the item's saved name, recorded under the
        // item's identity, copied under the same rules as the item itself.
        struct Companion {
            enum class Kind { LiveVideo, Edit, EditMotion };
            // Nothing to do (not on the device), found there already, or copied now.
            enum class State { None, Skipped, Adopted, Copied };
            Kind kind = Kind::LiveVideo;
            QString devicePath;
            QString key;  // its record key
            QString name; // its name in the folder
            State state = State::None;
            QString failure;   // the text form of what stopped its copy
            qint64 size = -1;  // its size on the device, once known
            bool heic = false; // a HEIC file on the device
        };
        Kind kind = Kind::UnderWay;
        QString key;
        QString name;                      // the final name an adopted or copied item is recorded under
        std::vector<Companion> companions; // a Live Photo's video first, then the edits
        bool elsewhere = false;            // skipped, its earlier copy saved in another place
        bool existingJpg = false;          // skipped, and its earlier copy is a JPG made from HEIC
        bool converted = false;            // copied as a JPG made from HEIC
        QString failure;                   // the text form of what stopped a failed item
        bool failureNamesFile = false;     // failure is a whole sentence about the item's file
        qint64 deviceSize = -1;            // the device file's size, once known
        // A JPG that a record by device path alone names, to be judged by its capture moment.
        QString firstFormName;
        bool takesOverFirstForm = false; // recorded, that record goes
        bool deviceChecked = false;
        bool deviceGone = false; // the device was gone when this item failed
    };

    QCoro::Task<> bindDevice();
    QCoro::Task<> waitUntilReadyFor(int index);
    QCoro::Task<> startItem(int index);
    // Gives the item the next free name for candidate; a Live Photo gets a photo name whose
    // ".MOV" name is free as well.
    void pickName(Outcome& outcome, const QString& candidate);
    // The name an item is first offered in the folder, its date subfolder in front when kept by
    // date.
    QString candidateName(const PhotoAsset& asset, bool convertHeic) const;
    QString nextFreeName(const QString& candidate, const QString& key);
    std::optional<ManifestRecord> firstFormRecordOf(const PhotoAsset& asset) const;
    // Asks the device for the item's size unless known: false when that failed, the item then
    // settled as failed (or as kept only in iCloud).
    QCoro::Task<bool> learnDeviceSize(int index);
    // A file found in the folder under name is the item's: recorded there once settled.
    void adoptFileAt(Outcome& outcome, const QString& name);
    static bool sameCaptureMoment(const QString& heic, const QString& jpg);
    void takeOverEarlierEditRecord(const Outcome::Companion& edit);
    // The record of a file saved under name, with the size it has in the folder now.
    void setRecord(const QString& key, const QString& name, const QString& devicePath, qint64 deviceSize);
    // Whether the file under a record's name is still the one the record was made for.
    static bool stillRecordedFile(const ManifestRecord& record, qint64 sizeInFolder, bool itemIsHeic);
    void record(const Outcome& outcome);
    void recordCompanionEntries(const Outcome& outcome);
    QCoro::Task<> placePhoto(int index, QString candidate);
    QCoro::Task<> copyItem(int index, QString target, bool converting);
    // One of the item's companions, beside the item under its given name.
    QCoro::Task<> copyCompanion(int index, std::size_t which);
    // The rendered edits the device keeps for the item, added to its companions.
    QCoro::Task<> findEdits(int index);
    // Whether the device folder holds the file; each folder is listed once per run. True when the
    // folder could not be listed: the copy itself then tells.
    QCoro::Task<bool> deviceHolds(QString devicePath);
    // The names in a device folder, listed once per run; none when the device has no such folder.
    // Any other failure to list it reaches the caller.
    QCoro::Task<std::optional<QSet<QString>>> listedNames(QString folder);
    bool settleJpgName(Outcome& outcome, const QString& source, const QString& candidate);
    QCoro::Task<> catchUp();
    QCoro::Task<> checkFailures();
    QCoro::Task<> settleReady();
    QCoro::Task<> windDown();
    void recordBeyondTheStop();
    void conversionEnded(int index, std::optional<QString> failure);
    static QCoro::Task<> convertItem(ExportRun* run, int index, QString source, QString partial,
                                     QString target);
    void finishFailed(Outcome& outcome, const QString& failure);
    // Makes the date subfolder a name lies in, when it lies in one.
    void makeSubfolderOf(const QString& name);
    bool stopOnDestinationProblem(int index);
    // A locked iPhone, or one that no longer trusts this computer, fails every item from here on:
    // the run stops at once with one message, and the item that met it is not reported.
    void stopOnRefusal(int index, DeviceAccess access);
    // What ended a device call for an item, when it did not succeed.
    struct DeviceCallFailure {
        QString text;
        std::optional<DeviceAccess> refused; // the iPhone refused the tools
        bool notFound = false;               // the device holds no such file
        static DeviceCallFailure current();
    };
    // Settles the item after a refusal (the run stops) or a "Not found" (kept only in iCloud where
    // the library says so, else a failure that names the file); false for any other failure.
    bool settleRefusedOrNotFound(int index, const DeviceCallFailure& failure);
    // Records a copied item; the text of the failure when the manifest could not be written.
    std::optional<QString> recordCopy(const Outcome& outcome);
    // Records the item's companions that are there; the text of the failure as above.
    std::optional<QString> recordCompanions(const Outcome& outcome);
    void report(int index);

    IphoneService _device; // bound to the run's device before the first item
    const HeicConversionService& _converter;
    Request _request;
    int _total;
    ExportManifest _manifest;
    ManifestWriter _writer;
    export_naming::UsedNames _usedNames;
    ConversionPool _pool;
    std::vector<Outcome> _outcomes;
    QHash<QString, int> _keysUnderWay; // device path -> items with it started and not yet settled
    QHash<QString, std::optional<QSet<QString>>> _deviceFolders; // device folder -> its names, listed
    // The keys of the edit records the manifest held when the run first looked, by the item's
    // edit slot ("uuid:…/edit/").
    std::optional<QHash<QString, QStringList>> _editKeysBySlot;
    QList<int> _uncheckedFailures; // failed items whose device check is still to come
    ExportResult _counts;          // the counts so far, handed back as the result
    int _settled = 0;              // items reported (or passed over at the end)
    int _stopIndex;                // no item from here on is reported
    bool _stopStarting = false;    // no further item is started
    bool _deviceGone = false;
    bool _disconnected = false; // the run ends with IPhoneDisconnectedException
    std::exception_ptr _error;  // the failure that ends the run without a result
};
