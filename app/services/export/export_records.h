#pragma once
// The records an export run hands to the screens: one progress report per item, the outcome of
// the run, and the failure that ends a run when the device went away.

#include "failure.h"
#include "photo_asset.h"

#include <QMetaType>
#include <QString>
#include <QStringList>
#include <functional>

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
    Q_PROPERTY(int onlyInCloud MEMBER onlyInCloud CONSTANT)
    Q_PROPERTY(int liveVideos MEMBER liveVideos CONSTANT)

public:
    int processed = 0; // position of the item just dealt with, from 1
    int total = 0;
    PhotoAsset asset;
    int exported = 0;    // newly copied so far
    int skipped = 0;     // found already transferred so far
    int converted = 0;   // of the copied ones, saved as JPG made from HEIC
    int existingJpg = 0; // of the skipped ones, whose earlier copy is a JPG made from HEIC
    int onlyInCloud = 0; // not on the device, kept only in iCloud, so far
    int liveVideos = 0;  // Live Photo videos newly copied so far
    int edits = 0;       // items whose edit made on the device was newly copied so far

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
    Q_PROPERTY(int onlyInCloud MEMBER onlyInCloud CONSTANT)
    Q_PROPERTY(int liveVideos MEMBER liveVideos CONSTANT)
    Q_PROPERTY(int edits MEMBER edits CONSTANT)
    Q_PROPERTY(int keptInPlace MEMBER keptInPlace CONSTANT)
    Q_PROPERTY(bool cancelled MEMBER cancelled CONSTANT)
    Q_PROPERTY(QStringList errors MEMBER errors CONSTANT)

public:
    int total = 0; // items in the list handed to the run, also when it was cancelled
    int exported = 0;
    int skipped = 0;
    int converted = 0;
    int existingJpg = 0;
    int failed = 0; // items whose copy failed while the device stayed connected
    // Items whose file the device does not hold ("Not found"): kept only in iCloud. Neither
    // copied nor failed.
    int onlyInCloud = 0;
    // Live Photo videos newly copied beside their photos; the photos count as items.
    int liveVideos = 0;
    // Items whose edit made on the device (its rendered file, an edited Live Photo's motion too)
    // was newly copied beside them.
    int edits = 0;
    // Items found saved before in another place than the one this run gives them (a folder kept
    // flat, now kept by date): left where they are, not copied again.
    int keptInPlace = 0;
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

// Ends an export run when the iPhone, still attached, stopped letting the tools in: it was locked
// or no longer trusts this computer. Every item after it would fail the same way, so the run stops
// at once with one message that says what to do; prints its message alone.
class IPhoneRefusedException : public Failure {
public:
    explicit IPhoneRefusedException(bool locked);
    bool locked() const { return _locked; }
    QString text() const override { return message(); }

private:
    bool _locked;
};

using ExportProgressHandler = std::function<void(const ExportProgress&)>;
using ExportCancelQuery = std::function<bool()>;
