#pragma once
// One export under way, from its start to its end, whoever runs it (an item screen or the
// album-keeping run): the stop request that the export engine reads between items, the run's
// counts as its progress comes in (brought to the screen at most once per frame) and how it ended.
// It knows nobody but its listeners: the window's RunningExports lists it from its start to its
// end by listening too.
//
// Listeners: the screen that drives it (and its view, which reads the counts from here), and
// anything that follows every run of the window through RunningExports (which hands each tracker
// over at start and end). The order of signals is always started, then any number of
// progressChanged and at most one stopping, then ended once. When ended is emitted, counts(),
// ending() and failure() hold the final answer.

#include "app_export.h"
#include "export_records.h"
#include "progress_redraws.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <memory>

class KELLORA_APP_EXPORT RunTracker : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the screen that runs the export")

    Q_PROPERTY(Kind kind READ kind CONSTANT)
    Q_PROPERTY(QStringList titles READ titles CONSTANT)
    Q_PROPERTY(QString destination READ destination CONSTANT)
    Q_PROPERTY(QString device READ device CONSTANT)

    Q_PROPERTY(bool running READ running NOTIFY progressChanged)
    Q_PROPERTY(bool stopRequested READ stopRequested NOTIFY progressChanged)
    Q_PROPERTY(int total READ total NOTIFY progressChanged)
    Q_PROPERTY(int ready READ ready NOTIFY progressChanged)
    Q_PROPERTY(int converted READ converted NOTIFY progressChanged)
    Q_PROPERTY(int existingJpg READ existingJpg NOTIFY progressChanged)
    Q_PROPERTY(double fraction READ fraction NOTIFY progressChanged)
    Q_PROPERTY(QString currentFile READ currentFile NOTIFY progressChanged)
    Q_PROPERTY(Ending ending READ ending NOTIFY ended)

public:
    // What the run exports.
    enum Kind {
        KeepingAlbums,    // every ticked album into a folder of its own
        AlbumScreen,      // one album's item screen
        CollectionScreen, // the whole library's item screen
    };
    Q_ENUM(Kind)

    // How the run ended; NotEnded while it runs.
    enum Ending {
        NotEnded,
        Finished,           // every item ready
        FinishedWithErrors, // every item dealt with, some failed
        Cancelled,          // stopped on request (the user, the window closing, the device gone)
        Failed,             // a failure ended the run (failure() says which)
    };
    Q_ENUM(Ending)

    // The run's sums over all its parts (an album-keeping run has one part per album).
    struct Counts {
        int total = 0;
        int copied = 0;      // newly copied
        int existing = 0;    // found already transferred
        int converted = 0;   // of the copied ones, saved as JPG made from HEIC
        int existingJpg = 0; // of the existing ones, whose earlier copy is a JPG made from HEIC
        int failed = 0;
        int onlyInCloud = 0; // not on the device: kept only in iCloud, never ready
        int liveVideos = 0;  // Live Photo videos newly copied beside their photos
        int edits = 0;       // items whose edit made on the device was newly copied beside them
        int keptInPlace = 0; // of the existing ones, saved before in another place of the folder
        int ready() const { return copied + existing; }
        bool operator==(const Counts&) const = default;
    };

    // titles: the albums exported (empty for the collection); destination: the folder the items
    // go to (the destination folder itself for an album-keeping run); device: its identifier.
    RunTracker(Kind kind, QStringList titles, QString destination, QString device, QObject* parent = nullptr);

    Kind kind() const { return _kind; }
    const QStringList& titles() const { return _titles; }
    const QString& destination() const { return _destination; }
    const QString& device() const { return _device; }

    bool running() const { return _running; }
    bool stopRequested() const { return _stop->requested; }
    const Counts& counts() const { return _counts; }
    int total() const { return _counts.total; }
    int ready() const { return _counts.ready(); }
    int converted() const { return _counts.converted; }
    int existingJpg() const { return _counts.existingJpg; }
    double fraction() const;
    // The latest progress report of the part under way.
    const ExportProgress& lastProgress() const { return _lastProgress; }
    QString currentFile() const { return _lastProgress.asset.savedName(); }
    Ending ending() const { return _ending; }
    // "<device file name>: <failure text>" for each failed item of the run so far.
    const QStringList& errors() const { return _errors; }
    const QString& failure() const { return _failure; }

    // The run starts over total items: counts at zero.
    void start(int total);
    // Asks the run to stop after its current file. Once; later calls change nothing.
    Q_INVOKABLE void requestStop();
    // The screen that drives the run was closed while the run goes on: leftScreen tells the
    // window, which shows the run elsewhere.
    void leaveScreen();

    // What the engine is handed: its stop question and its progress reports. Both stay safe to
    // call after the tracker is gone.
    std::function<bool()> stopQuestion() const;
    std::function<void(const ExportProgress&)> progressReceiver();

    // A part of the run (one engine run) ended with result: its counts join the run's sums, its
    // errors the run's list, each after errorPrefix (an album-keeping run names the album).
    void partEnded(const ExportResult& result, const QString& errorPrefix = QString());
    // The run ended: no longer listed; ended is emitted. A failure text makes the ending Failed.
    void end(Ending ending, const QString& failure = QString());
    // The run ended with the outcome of its last part.
    void endWith(const ExportResult& result);

    // "r de t": the ready items of the run's total.
    QString readyText() const;
    // readyText, followed by why the others are not ready where that is known already:
    // "10 de 14 (3 solo en iCloud · 1 con error)".
    QString readyTextWithReasons() const { return readyText() + notReadyReasons(); }
    // " (3 solo en iCloud · 1 con error)"; empty when no item is known not to become ready.
    QString notReadyReasons() const;
    // The four lines every end dialog gives, the first labelled copiedLabel ("Nuevos: ", ...),
    // and the Live Photo videos copied and the items kept only in iCloud when there are any.
    QString countLines(const QString& copiedLabel) const;

signals:
    void started();
    // Throttled to one per display frame; the last report always comes before partEnded's sums.
    void progressChanged();
    void stopping();
    void leftScreen();
    void ended();

private:
    struct StopRequest {
        bool requested = false;
    };

    void _showProgress();

    const Kind _kind;
    const QStringList _titles;
    const QString _destination;
    const QString _device;

    // Shared with the engine's stop question, which may outlive the tracker.
    const std::shared_ptr<StopRequest> _stop = std::make_shared<StopRequest>();
    bool _running = false;
    Counts _counts;
    Counts _partStart; // the sums when the part under way started
    QStringList _errors;
    Ending _ending = NotEnded;
    QString _failure;

    ExportProgress _lastProgress;
    ProgressRedraws _progressRedraws{[this] { _showProgress(); }};
};
