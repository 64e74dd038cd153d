// A run never reports a photo as copied, skipped or kept only in iCloud when it is not in the
// folder: records answer only for the file they wrote, "Not found" is iCloud only where the library
// says so, every device call names the run's iPhone, and a phone that locks mid-run stops the run.

#include "export_fixture.h"
#include "export_folder_lock.h"

#include <QLockFile>

using namespace export_testing;

namespace {

using Entries = QList<QPair<QString, QString>>;

int failed(const Outcome& run) {
    return run.result ? run.result->failed : -1;
}

class WhatIsInTheFolder : public ExportFixture {
protected:
    // Every tool line of the raw log that reaches a device names phone, the session's requests
    // included; "afcclient -v" asks the tool, not the device.
    void expectEveryDeviceCallNames(const QString& phone) {
        int calls = 0;
        for (const QString& line : device->rawLog()) {
            if (!line.startsWith(u("afcclient ")) && !line.startsWith(u("afcsession")))
                continue;
            if (line == u("afcclient -v") || line == u("afcsession -v"))
                continue;
            ++calls;
            const QString tool = line.section(QLatin1Char(' '), 0, 0);
            EXPECT_TRUE(line.startsWith(tool + u(" -u ") + phone)) << line.toStdString();
        }
        EXPECT_GT(calls, 0);
    }
};

} // namespace

// A Live Photo whose photo an earlier run saved and whose video the device holds only now: the
// video's listing and copy name the run's iPhone, never the one listed first, also when the photo
// itself is skipped by its record and nothing else binds the device.
TEST_F(WhatIsInTheFolder, EveryDeviceCallNamesTheRunsIphone) {
    struct Case {
        const char* name;
        bool photoSavedBefore;
    };
    for (const Case& c : {Case{"photo copied now", false}, Case{"photo skipped by its record", true}}) {
        SCOPED_TRACE(c.name);
        QDir(destination).removeRecursively();
        QFile::remove(manifestFile());
        device->plug({phoneA});
        PhotoAsset live = item("IMG_0001.JPG", "photo of A");
        live.deviceId = phoneA;
        live.uuid = u("A-1");
        live.kindSubtype = PhotoAsset::subtypeLivePhoto;
        device->removeFile(live.liveVideoPath());
        if (c.photoSavedBefore) {
            EXPECT_EQ(copied(run({live}, false)), 1);
        }
        device->writeFile(live.liveVideoPath(), "motion of A");

        device->plug({phoneB, phoneA});
        device->clearLog();
        const Outcome outcome = run({live}, false);
        ASSERT_TRUE(outcome.result) << outcome.failure.toStdString();
        EXPECT_EQ(outcome.result->liveVideos, 1);
        EXPECT_EQ(readAll(file("IMG_0001.MOV")), "motion of A");
        expectEveryDeviceCallNames(phoneA);
    }
}

// "Not found" means "kept only in iCloud" only for an item the library marks so; any other missing
// file is a failure that names it, the run ends with errors, and the next run tries it again.
TEST_F(WhatIsInTheFolder, NotFoundIsOnlyInIcloudWhereTheLibrarySaysSo) {
    struct Case {
        const char* name;
        bool markedOnlyInCloud;
    };
    for (const Case& c : {Case{"the library says only in iCloud", true},
                          Case{"the library says it is on the iPhone, or says nothing", false}}) {
        SCOPED_TRACE(c.name);
        QDir(destination).removeRecursively();
        QFile::remove(manifestFile());
        PhotoAsset missing = item("IMG_0002.JPG", "x");
        device->removeFile(missing.remotePath());
        missing.onlyInCloud = c.markedOnlyInCloud;
        const QList<PhotoAsset> assets{item("IMG_0001.JPG", "one"), missing};

        const Outcome first = run(assets, false);
        ASSERT_TRUE(first.result) << first.failure.toStdString();
        EXPECT_EQ(copied(first), 1);
        EXPECT_EQ(first.result->onlyInCloud, c.markedOnlyInCloud ? 1 : 0);
        EXPECT_EQ(failed(first), c.markedOnlyInCloud ? 0 : 1);
        EXPECT_EQ(first.result->errors, c.markedOnlyInCloud
                                            ? QStringList()
                                            : QStringList{u("El iPhone no encontró IMG_0002.JPG.")});

        // Back on the iPhone: pressing again copies it, and only it.
        device->writeFile(missing.remotePath(), "two");
        const Outcome next = run(assets, false);
        EXPECT_EQ(copied(next), 1);
        EXPECT_EQ(skipped(next), 1);
        EXPECT_EQ(readAll(file("IMG_0002.JPG")), "two");
    }
}

// A record skips its item only while the file under the recorded name is the one the run wrote
// (its size as written, the JPG's own for a conversion). Anything else there is someone else's:
// it is left as it is, and the item is saved again under the next free name.
TEST_F(WhatIsInTheFolder, RecordSkipsOnlyTheFileItWrote) {
    struct Case {
        const char* name;
        bool convert;
        QByteArray replacement; // what the file under the recorded name holds now; null: untouched
        bool skipped;
    };
    const Case cases[] = {
        {"the file as written", false, {}, true},
        {"saved over by another file", false, "another photo, longer than the first", false},
        {"a converted JPG as written", true, {}, true},
        {"a converted JPG replaced by another", true, "some other JPG", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(destination).removeRecursively();
        QFile::remove(manifestFile());
        PhotoAsset asset =
            c.convert ? item("IMG_0001.HEIC", heicSample()) : item("IMG_0001.JPG", "device copy");
        asset.uuid = u("UUID-1");
        const QString saved = c.convert ? u("IMG_0001.JPG") : asset.filename;
        ASSERT_EQ(copied(run({asset}, c.convert)), 1);
        if (!c.replacement.isNull())
            writeAll(file(saved), c.replacement);

        device->clearLog();
        const Outcome again = run({asset}, c.convert);
        ASSERT_TRUE(again.result) << again.failure.toStdString();
        EXPECT_EQ(skipped(again), c.skipped ? 1 : 0);
        EXPECT_EQ(copied(again), c.skipped ? 0 : 1);
        if (c.skipped) {
            EXPECT_EQ(device->countRuns(u("afcclient get")), 0);
            continue;
        }
        EXPECT_EQ(readAll(file(saved)), c.replacement); // never touched
        const QString resaved = u("IMG_0001 (2).JPG");  // converted or not, the next free name
        EXPECT_TRUE(QFileInfo(file(resaved)).size() > 0);
        EXPECT_EQ(manifest(), (Entries{{u("uuid:UUID-1"), resaved}}));
        EXPECT_EQ(skipped(run({asset}, c.convert)), 1);
    }
}

// Records written before the written size was kept: a copy in the device's form is judged by the
// device size it kept; a JPG made from HEIC, which kept no size of its own, is taken as it is
// rather than every converted photo being copied again, and its record then gains the size.
TEST_F(WhatIsInTheFolder, RecordsFromBeforeWrittenSizesWereKept) {
    PhotoAsset heic = item("IMG_0001.HEIC", heicSample());
    heic.uuid = u("UUID-1");
    PhotoAsset jpg = item("IMG_0002.JPG", "twelve bytes");
    jpg.uuid = u("UUID-2");
    PhotoAsset replaced = item("IMG_0003.JPG", "the device's");
    replaced.uuid = u("UUID-3");
    writeAll(file("IMG_0001.JPG"), "a JPG made from the HEIC");
    writeAll(file("IMG_0002.JPG"), "twelve bytes");
    writeAll(file("IMG_0003.JPG"), "another file, of another length");
    const qint64 heicSize = heicSample().size();
    writeAll(manifestFile(),
             QStringLiteral("{\n"
                            "  \"uuid:UUID-1\": {\"path\": \"/DCIM/100APPLE/IMG_0001.HEIC\", \"name\": "
                            "\"IMG_0001.JPG\", \"size\": %1},\n"
                            "  \"uuid:UUID-2\": {\"path\": \"/DCIM/100APPLE/IMG_0002.JPG\", \"name\": "
                            "\"IMG_0002.JPG\", \"size\": 12},\n"
                            "  \"uuid:UUID-3\": {\"path\": \"/DCIM/100APPLE/IMG_0003.JPG\", \"name\": "
                            "\"IMG_0003.JPG\", \"size\": 12}\n"
                            "}")
                 .arg(heicSize)
                 .toUtf8());

    device->clearLog();
    const Outcome outcome = run({heic, jpg, replaced}, true);
    ASSERT_TRUE(outcome.result) << outcome.failure.toStdString();
    EXPECT_EQ(skipped(outcome), 2);
    EXPECT_EQ(copied(outcome), 1);
    EXPECT_EQ(device->countRuns(u("afcclient get")), 1);
    EXPECT_EQ(readAll(file("IMG_0003.JPG")), "another file, of another length");
    EXPECT_EQ(readAll(file("IMG_0003 (2).JPG")), "the device's");
    const QByteArray text = readAll(manifestFile());
    EXPECT_TRUE(text.contains(QStringLiteral("\"size\": %1,\n    \"written\": 24").arg(heicSize).toUtf8()))
        << text.constData();
}

#ifndef Q_OS_WIN
// Where the file system tells letter case apart, "Fotos" and "fotos" are two folders: each has a
// manifest and a lock of its own, and an item saved into one is copied into the other too. The
// manifest both once shared (named after the lower-cased path) still answers for each.
TEST_F(WhatIsInTheFolder, FoldersThatDifferInLetterCaseAreTwoFolders) {
    const QString upper = _root.filePath(u("Fotos"));
    const QString lower = _root.filePath(u("fotos"));
    const PhotoExportService exporter = service();
    EXPECT_NE(exporter.manifestFileFor(upper), exporter.manifestFileFor(lower));
    QDir().mkpath(QFileInfo(exporter.manifestFileFor(upper)).path());
    QLockFile held(ExportFolderLock::lockFileFor(exporter.manifestFileFor(upper)));
    ASSERT_TRUE(held.tryLock(0));
    const PhotoAsset asset = item("IMG_0001.JPG", "one");
    const Outcome intoLower = run({asset}, false, -1, lower);
    EXPECT_EQ(copied(intoLower), 1) << intoLower.failure.toStdString();
    held.unlock();
    const Outcome intoUpper = run({asset}, false, -1, upper);
    EXPECT_EQ(copied(intoUpper), 1) << intoUpper.failure.toStdString();
    EXPECT_EQ(readAll(upper + u("/IMG_0001.JPG")), "one");

    // A manifest from before, under the lower-cased name: found for both spellings, with the
    // records made with an identity only (one by device path alone may be the other folder's).
    const QString accented = _root.filePath(u("Álbum"));
    PhotoAsset second = item("IMG_0002.JPG", "two");
    second.uuid = u("UUID-2");
    writeAll(accented + u("/IMG_0002.JPG"), "two");
    const QString shared =
        QFileInfo(exporter.manifestFileFor(lower))
            .dir()
            .filePath(export_manifest::manifestFileName(
                export_manifest::canonicalDestination(accented, QDir::currentPath()), platform::Os::Windows));
    ASSERT_NE(shared, exporter.manifestFileFor(accented));
    writeAll(shared, "{\"uuid:UUID-2\": {\"path\": \"/DCIM/100APPLE/IMG_0002.JPG\", \"name\": "
                     "\"IMG_0002.JPG\", \"size\": 3, \"written\": 3},"
                     " \"/DCIM/100APPLE/IMG_0009.JPG\": \"IMG_0009.JPG\"}");
    device->clearLog();
    EXPECT_EQ(skipped(run({second}, false, -1, accented)), 1);
    EXPECT_EQ(device->countRuns(u("afcclient get")), 0);
    EXPECT_TRUE(QFile::exists(shared));
    EXPECT_EQ(ExportManifest::fromJson(readAll(exporter.manifestFileFor(accented))).entries(),
              (QList<QPair<QString, QString>>{{u("uuid:UUID-2"), u("IMG_0002.JPG")}}));
}
#endif

// An iPhone that is locked, or stops trusting this computer, after two copies: the run stops at
// once with one message that says what to do, the rest are not tried one by one, nothing half
// copied stays, and pressing again once the iPhone lets the tools in completes the run.
TEST_F(WhatIsInTheFolder, PhoneThatLocksMidRunStopsTheRunAtOnce) {
    using Trust = testing_support::SimulatedDevice::Trust;
    struct Case {
        const char* name;
        Trust trust;
        QString message;
    };
    const Case cases[] = {
        {"locked", Trust::Locked,
         u("El iPhone se bloqueó durante la transferencia. Desbloquea tu iPhone y pulsa de nuevo para "
           "continuar.")},
        {"no longer trusting", Trust::Untrusted,
         u("El iPhone dejó de confiar en esta computadora. Confía en esta computadora (toca «Confiar» en el "
           "iPhone) y pulsa de nuevo para continuar.")},
    };
    // Each file is a connection of its own: an open session would go on answering.
    device->removeSessionTool();
    QList<PhotoAsset> assets;
    for (int i = 1; i <= 8; ++i)
        assets << item(QStringLiteral("IMG_%1.JPG").arg(i, 4, 10, QLatin1Char('0')).toUtf8().constData(),
                       "photo " + QByteArray::number(i));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(destination).removeRecursively();
        QFile::remove(manifestFile());
        device->setTrust(Trust::Trusted);
        device->clearLog();
        const Outcome cut = runAsking(assets, false, [&](const QList<ExportProgress>& reports) {
            if (reports.size() == 2)
                device->setTrust(c.trust);
            return false;
        });
        EXPECT_FALSE(cut.result.has_value());
        EXPECT_EQ(cut.failure, c.message);
        EXPECT_EQ(cut.reports.size(), 2);
        EXPECT_EQ(manifest().size(), 2);
        EXPECT_EQ(folderContent(), (QStringList{u("IMG_0001.JPG"), u("IMG_0002.JPG")}));
        EXPECT_LE(device->countRuns(u("afcclient get")), 3);

        device->setTrust(Trust::Trusted);
        const Outcome next = run(assets, false);
        EXPECT_EQ(copied(next), 6) << next.failure.toStdString();
        EXPECT_EQ(skipped(next), 2);
    }
}
