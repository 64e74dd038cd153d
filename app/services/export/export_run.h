#pragma once
// One call of PhotoExportService::exportAssets: the item steps, the conversions running beside
// the downloads, and the reports and manifest records that follow the list order.

#include "conversion_pool.h"
#include "export_file_naming.h"
#include "export_manifest.h"
#include "export_records.h"
#include "heic_conversion_service.h"
#include "iphone_service.h"
#include "photo_asset.h"

#include <QElapsedTimer>
#include <QHash>
#include <QList>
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
    void writeIfDue(const ExportManifest& manifest);
    void flush(const ExportManifest& manifest);
    void flushQuietly(const ExportManifest& manifest) noexcept;

private:
    void write(const ExportManifest& manifest);

    QString _file;
    QString _folder;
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
        QString folder; // absolute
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
        enum class Kind { UnderWay, Skipped, Adopted, Copied, Failed };
        Kind kind = Kind::UnderWay;
        QString key;
        QString name;             // the final name an adopted or copied item is recorded under
        bool existingJpg = false; // skipped, and its earlier copy is a JPG made from HEIC
        bool converted = false;   // copied as a JPG made from HEIC
        QString failure;          // the text form of what stopped a failed item
        qint64 deviceSize = -1;   // the device file's size, once known
        bool deviceChecked = false;
        bool deviceGone = false; // the device was gone when this item failed
    };

    QCoro::Task<> bindDevice();
    QCoro::Task<> waitUntilReadyFor(int index);
    QCoro::Task<> startItem(int index);
    QString nextFreeName(const QString& candidate, const QString& key);
    std::optional<ManifestRecord> takeRecordOf(const PhotoAsset& asset);
    void record(const Outcome& outcome);
    QCoro::Task<> copyItem(int index, QString target, bool converting);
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
    bool stopOnDestinationProblem(int index);
    // Records a copied item; the text of the failure when the manifest could not be written.
    std::optional<QString> recordCopy(const Outcome& outcome);
    void report(int index);

    IphoneService _device; // bound to the run's device before the first copy
    bool _deviceBound = false;
    const HeicConversionService& _converter;
    Request _request;
    int _total;
    ExportManifest _manifest;
    ManifestWriter _writer;
    export_naming::UsedNames _usedNames;
    ConversionPool _pool;
    std::vector<Outcome> _outcomes;
    QHash<QString, int> _keysUnderWay; // device path -> items with it started and not yet settled
    QList<int> _uncheckedFailures;     // failed items whose device check is still to come
    ExportResult _counts;              // the counts so far, handed back as the result
    int _settled = 0;                  // items reported (or passed over at the end)
    int _stopIndex;                    // no item from here on is reported
    bool _stopStarting = false;        // no further item is started
    bool _deviceGone = false;
    bool _disconnected = false; // the run ends with IPhoneDisconnectedException
    std::exception_ptr _error;  // the failure that ends the run without a result
};
