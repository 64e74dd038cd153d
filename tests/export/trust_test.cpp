// What a person trusting the engine with the only copy of their photos needs: a photo is never
// taken for another one already in the folder, and nothing short or unrecorded is ever kept.

#include "exif_capture_time.h"
#include "export_fixture.h"

#include <QCoreApplication>
#include <QProcess>
#include <QStorageInfo>
#include <sys/mount.h>

using namespace export_testing;

namespace {

using Entries = QList<QPair<QString, QString>>;

} // namespace

class Trust : public ExportFixture {
protected:
    // One iPhone's library: the same DCIM paths every iPhone uses, photos of its own (the content
    // of each is kept by its identity, and served when its phone is attached).
    QList<PhotoAsset> phone(const QString& udid, const QString& uuidPrefix, const QByteArray& contentPrefix,
                            int count = 8) {
        QList<PhotoAsset> assets;
        for (int i = 1; i <= count; ++i) {
            PhotoAsset asset;
            asset.id = i;
            asset.directory = u("DCIM/100APPLE");
            asset.filename = QStringLiteral("IMG_%1.JPG").arg(i, 4, 10, QLatin1Char('0'));
            asset.uuid = uuidPrefix + QString::number(i);
            asset.deviceId = udid;
            asset.uniformTypeIdentifier = u("public.jpeg");
            assets << asset;
            _contents[asset.uuid] = contentPrefix + QByteArray::number(i);
        }
        return assets;
    }
    // Attaches one of the phones: its files are what the device serves.
    void attach(const QString& udid, const QList<PhotoAsset>& assets) {
        device->plug(QStringList{udid});
        for (const PhotoAsset& asset : assets)
            device->writeFile(asset.remotePath(), _contents.value(asset.uuid));
    }

private:
    QHash<QString, QByteArray> _contents;
};

// Two iPhones into one folder, and one iPhone again after a reset: the same device paths, other
// photos. Each photo of the second library is copied under the next free name, the first
// library's files stay, and running the first again copies nothing.
TEST_F(Trust, SamePathsOfAnotherLibraryAreCopiedNotSkipped) {
    struct Case {
        const char* name;
        QString secondUdid;
    };
    const Case cases[] = {{"a second iPhone", phoneB}, {"the same iPhone after a reset", phoneA}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(destination).removeRecursively();
        QFile::remove(manifestFile());
        const QList<PhotoAsset> first = phone(phoneA, u("A-"), "photo of the first library ");
        const QList<PhotoAsset> second = phone(c.secondUdid, u("B-"), "photo of the second one, ");

        attach(phoneA, first);
        EXPECT_EQ(copied(run(first, false)), 8);
        attach(c.secondUdid, second);
        const Outcome secondRun = run(second, false);
        EXPECT_EQ(copied(secondRun), 8) << secondRun.failure.toStdString();
        EXPECT_EQ(skipped(secondRun), 0);
        EXPECT_EQ(folderContent().size(), 16);
        EXPECT_EQ(readAll(file("IMG_0001.JPG")), "photo of the first library 1");
        EXPECT_EQ(readAll(file("IMG_0001 (2).JPG")), "photo of the second one, 1");

        attach(phoneA, first);
        device->clearLog();
        const Outcome again = run(first, false);
        EXPECT_EQ(copied(again), 0);
        EXPECT_EQ(skipped(again), 8);
        EXPECT_EQ(device->countRuns(u("afcclient")), 0);
    }
}

// Every tool run of an export names the device whose library listed the items: a second iPhone
// attached first in the list never answers for it.
TEST_F(Trust, EveryCopyNamesTheRunsDevice) {
    const QList<PhotoAsset> assets = phone(phoneA, u("A-"), "a");
    attach(phoneA, assets);
    device->plug(QStringList{phoneB, phoneA});
    device->clearLog();
    EXPECT_EQ(copied(run(assets, false)), 8);
    for (const QString& line : device->rawLog().filter(u("afcclient "))) {
        if (line != u("afcclient -v")) {
            EXPECT_TRUE(line.startsWith(u("afcclient -u ") + phoneA + u(" "))) << line.toStdString();
        }
    }
}

// A file of the item's name that no record explains is adopted only when it is as long as the
// device file; otherwise the item is copied under the next free name and the file is left alone.
TEST_F(Trust, UnrecordedFileIsAdoptedOnlyWhenItIsTheItem) {
    struct Case {
        const char* name;
        QByteArray inFolder;
        bool adopted;
    };
    const Case cases[] = {{"copied by hand", "device copy", true},
                          {"another photo of that name", "some other photo", false},
                          {"a shorter file", "device", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(destination).removeRecursively();
        QFile::remove(manifestFile());
        PhotoAsset asset = item("IMG_0001.JPG", "device copy");
        asset.uuid = u("UUID-1");
        writeAll(file("IMG_0001.JPG"), c.inFolder);
        const Outcome outcome = run({asset}, false);
        EXPECT_EQ(skipped(outcome), c.adopted ? 1 : 0);
        EXPECT_EQ(copied(outcome), c.adopted ? 0 : 1);
        EXPECT_EQ(readAll(file("IMG_0001.JPG")), c.inFolder);
        const QString saved = c.adopted ? u("IMG_0001.JPG") : u("IMG_0001 (2).JPG");
        EXPECT_EQ(readAll(file(saved)), "device copy");
        EXPECT_EQ(manifest(), (Entries{{u("uuid:UUID-1"), saved}}));
    }
}

// Records made before items had an identity name them by device path; the file one names is the
// item's when it has the device file's length, and the record is then taken over under the
// identity, with the path and both sizes beside the name.
TEST_F(Trust, OldRecordsByPathStillCountAndGrowAnIdentity) {
    PhotoAsset asset = item("IMG_0001.JPG", "one");
    writeAll(file("Saved.JPG"), "one");
    writeAll(manifestFile(),
             "{\n  \"/DCIM/100APPLE/IMG_0001.JPG\": \"Saved.JPG\",\n  \"/gone\": \"Gone.JPG\"\n}");
    asset.uuid = u("UUID-1");
    const Outcome outcome = run({asset}, false);
    EXPECT_EQ(skipped(outcome), 1);
    EXPECT_EQ(device->countRuns(u("afcclient get")), 0);
    // A record of an item no longer listed is never lost.
    EXPECT_EQ(readAll(manifestFile()), QByteArray("{\n"
                                                  "  \"/gone\": \"Gone.JPG\",\n"
                                                  "  \"uuid:UUID-1\": {\n"
                                                  "    \"path\": \"/DCIM/100APPLE/IMG_0001.JPG\",\n"
                                                  "    \"name\": \"Saved.JPG\",\n"
                                                  "    \"size\": 3,\n"
                                                  "    \"written\": 3\n"
                                                  "  }\n"
                                                  "}"));

    // A copy made now records the device file's size and its own size in the folder too.
    PhotoAsset second = item("IMG_0002.JPG", "twenty bytes of data");
    second.uuid = u("UUID-2");
    EXPECT_EQ(copied(run({asset, second}, false)), 1);
    EXPECT_TRUE(readAll(manifestFile())
                    .contains("\"uuid:UUID-2\": {\n"
                              "    \"path\": \"/DCIM/100APPLE/IMG_0002.JPG\",\n"
                              "    \"name\": \"IMG_0002.JPG\",\n"
                              "    \"size\": 20,\n"
                              "    \"written\": 20\n"
                              "  }"))
        << readAll(manifestFile()).constData();
}

// A folder an earlier version filled from another iPhone: its records name items by device path
// alone, and the new iPhone has other photos at the same paths. A record of that form is taken
// over only when its file is the item (the device file's length; for a JPG made from HEIC, the
// same capture moment); otherwise the item goes under the next free name, the old file and its
// record stay as they were, and the next run finds both again.
TEST_F(Trust, RecordsByPathAloneNeverSkipAnotherPhonesPhoto) {
    // Whether the item is converted, and whether the file the record names is the item's.
    struct Case {
        bool convert;
        bool samePhoto;
    };
    for (const Case& c : {Case{false, false}, Case{false, true}, Case{true, false}, Case{true, true}}) {
        SCOPED_TRACE((c.samePhoto ? "the same photo" : "another photo") +
                     std::string(c.convert ? ", a JPG made from HEIC" : ""));
        QDir(destination).removeRecursively();
        QFile::remove(manifestFile());
        const QByteArray content = c.convert ? heicSample() : QByteArray("the new phone's photo");
        PhotoAsset asset = item(c.convert ? "IMG_0003.HEIC" : "IMG_0003.JPG", content);
        asset.uuid = u("NEW-3");
        const QString saved = u("IMG_0003.JPG");
        if (c.convert && c.samePhoto) {
            // The same photo converted by an earlier run: a JPG with the HEIC's capture moment.
            ASSERT_EQ(copied(run({asset}, true)), 1);
        } else {
            writeAll(file(saved), c.samePhoto ? content : QByteArray("the old phone's IMG_0003"));
        }
        const QByteArray before = readAll(file(saved));
        const QByteArray firstForm = "{\n  \"" + asset.remotePath().toUtf8() + "\": \"IMG_0003.JPG\"\n}";
        writeAll(manifestFile(), firstForm);

        const Outcome outcome = run({asset}, c.convert);
        ASSERT_TRUE(outcome.result.has_value()) << outcome.failure.toStdString();
        EXPECT_EQ(skipped(outcome), c.samePhoto ? 1 : 0);
        EXPECT_EQ(copied(outcome), c.samePhoto ? 0 : 1);
        EXPECT_EQ(readAll(file(saved)), before);
        const QString own = c.samePhoto ? saved : u("IMG_0003 (2).JPG");
        if (!c.convert) {
            EXPECT_EQ(readAll(file(own)), content);
        }
        const Entries expected = c.samePhoto ? Entries{{u("uuid:NEW-3"), own}}
                                             : Entries{{asset.remotePath(), saved}, {u("uuid:NEW-3"), own}};
        EXPECT_EQ(manifest(), expected);
        EXPECT_EQ(folderContent().size(), c.samePhoto ? 1 : 2);

        const Outcome again = run({asset}, c.convert);
        EXPECT_EQ(skipped(again), 1);
        EXPECT_EQ(copied(again), 0);
        EXPECT_EQ(manifest(), expected);
    }
}

// The stock tool ends with 0 and says nothing when its last write fails: the short file is an item
// failure, never kept under its final name nor recorded, and the next run copies it whole.
TEST_F(Trust, ShortCopyWithExitZeroIsNeverKept) {
    device->removeSessionTool(); // the stock tool copies one file a run
    PhotoAsset asset = item("IMG_0001.HEIC", QByteArray(860716, 'h'));
    asset.uuid = u("UUID-1");
    device->shortCopy(asset.remotePath(), 434176);
    const Outcome cut = run({asset}, false);
    ASSERT_TRUE(cut.result.has_value()) << cut.failure.toStdString();
    EXPECT_EQ(cut.result->failed, 1);
    EXPECT_TRUE(cut.result->errors.value(0).contains(u("la copia quedó incompleta (434176 de 860716 bytes)")))
        << cut.result->errors.value(0).toStdString();
    EXPECT_EQ(folderContent(), QStringList());
    EXPECT_FALSE(QFile::exists(manifestFile()));

    device->clearFaults();
    EXPECT_EQ(copied(run({asset}, false)), 1);
    EXPECT_EQ(readAll(file("IMG_0001.HEIC")).size(), 860716);
}

// A manifest that is there but cannot be read ends the run before anything is copied; a malformed
// one is kept aside under a name of its own and the run goes on.
TEST_F(Trust, UnreadableAndMalformedManifests) {
    const QList<PhotoAsset> assets{item("IMG_0001.JPG", "one")};
    // A folder where the manifest should be: it exists and cannot be read as a file.
    QDir().mkpath(manifestFile());
    const Outcome unreadable = run(assets, false);
    EXPECT_FALSE(unreadable.result.has_value());
    EXPECT_TRUE(unreadable.failure.startsWith(u("No se pudo leer el registro de lo ya copiado")))
        << unreadable.failure.toStdString();
    EXPECT_EQ(device->countRuns(u("afcclient get")), 0);
    EXPECT_EQ(folderContent(), QStringList());
    QDir(manifestFile()).removeRecursively();

    for (const QByteArray& bad : {QByteArray("{\"/DCIM"), QByteArray("[1, 2]")}) {
        writeAll(manifestFile(), bad);
        QDir(destination).removeRecursively();
        QDir().mkpath(destination); // emptied, as a folder with a manifest of its own is there
        EXPECT_EQ(copied(run(assets, false)), 1);
    }
    const QStringList aside =
        QFileInfo(manifestFile())
            .dir()
            .entryList(QStringList{QFileInfo(manifestFile()).fileName() + u(".malformed-*")});
    ASSERT_EQ(aside.size(), 2);
    QStringList kept;
    for (const QString& name : aside)
        kept << QString::fromUtf8(readAll(QFileInfo(manifestFile()).dir().filePath(name)));
    kept.sort();
    EXPECT_EQ(kept, (QStringList{u("[1, 2]"), u("{\"/DCIM")}));
}

// A destination that fills up: no short file is kept, the run stops at once with a Spanish message
// about the full disk, and with room again the next run completes everything.
TEST_F(Trust, FullDiskStopsTheRunAndTheNextOneCompletes) {
    const QString small = _root.filePath(u("usb"));
    QDir().mkpath(small);
    if (::mount("tmpfs", small.toLocal8Bit().constData(), "tmpfs", 0, "size=256k") != 0)
        GTEST_SKIP() << "no small file system can be mounted here";
    struct Unmount {
        QString path;
        ~Unmount() { ::umount2(path.toLocal8Bit().constData(), MNT_DETACH); }
    } unmount{small};
    QList<PhotoAsset> assets;
    for (int i = 1; i <= 4; ++i) {
        assets << item(QStringLiteral("IMG_%1.MOV").arg(i).toUtf8().constData(), QByteArray(100 * 1024, 'v'));
        assets.last().uuid = QStringLiteral("UUID-%1").arg(i);
    }
    const QString folder = small + u("/Fotos");
    const Outcome full = run(assets, false, -1, folder);
    EXPECT_FALSE(full.result.has_value());
    EXPECT_TRUE(full.failure.startsWith(u("El disco de la carpeta de destino está lleno")))
        << full.failure.toStdString();
    // Two fit; the third met the full disk, and the run went no further.
    EXPECT_EQ(full.reports.size(), 2);
    QStringList content = QDir(folder).entryList(QDir::Files | QDir::Hidden);
    content.sort();
    EXPECT_EQ(content, (QStringList{u("IMG_1.MOV"), u("IMG_2.MOV")}));
    for (const QString& name : content)
        EXPECT_EQ(QFileInfo(QDir(folder).filePath(name)).size(), 100 * 1024);

    ASSERT_EQ(::mount("tmpfs", small.toLocal8Bit().constData(), "tmpfs", MS_REMOUNT, "size=1m"), 0);
    const Outcome roomAgain = run(assets, false, -1, folder);
    EXPECT_EQ(copied(roomAgain), 2) << roomAgain.failure.toStdString();
    EXPECT_EQ(skipped(roomAgain), 2);
}

// A destination that cannot be written: one Spanish message about the folder, at once, never the
// system's text about a work file.
TEST_F(Trust, ReadOnlyDestinationStopsWithOneMessage) {
    const QString mounted = _root.filePath(u("ro"));
    QDir().mkpath(mounted);
    if (::mount("tmpfs", mounted.toLocal8Bit().constData(), "tmpfs", 0, "size=1m") != 0)
        GTEST_SKIP() << "no file system can be mounted here";
    struct Unmount {
        QString path;
        ~Unmount() { ::umount2(path.toLocal8Bit().constData(), MNT_DETACH); }
    } unmount{mounted};
    const QString folder = mounted + u("/Fotos");
    QDir().mkpath(folder);
    writeAll(folder + u("/IMG_0001.JPG"), "one");
    ASSERT_EQ(::mount("tmpfs", mounted.toLocal8Bit().constData(), "tmpfs", MS_REMOUNT | MS_RDONLY, nullptr),
              0);

    const QList<PhotoAsset> assets{item("IMG_0001.JPG", "one"), item("IMG_0002.JPG", "two"),
                                   item("IMG_0003.JPG", "three")};
    const Outcome readOnly = run(assets, false, -1, folder);
    EXPECT_FALSE(readOnly.result.has_value());
    EXPECT_EQ(readOnly.failure,
              u("No se puede escribir en la carpeta de destino ") + folder +
                  u(": es de solo lectura, ya no está conectada o no tienes permiso. Elige otra "
                    "carpeta o corrígelo y vuelve a pulsar."));
    EXPECT_EQ(readOnly.reports.size(), 1);
    // Stopped at the first item that met the folder: nothing further was asked of the device.
    EXPECT_LE(device->countRuns(u("afcclient get")), 1);
}

namespace {
QByteArray bytesOf(const library_generator::Bytes& bytes) {
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
}
} // namespace

// A JPG of the converted name that no record explains is this HEIC's own JPG only when it was
// taken at the same moment: a camera's IMG_1234.JPG never swallows the iPhone's IMG_1234.HEIC.
TEST_F(Trust, CameraJpgOfTheSameNameIsNotTakenForTheConvertedHeic) {
    library_generator::PhotoDescription camera;
    camera.make = "Canon";
    camera.dateTimeOriginal = "2019:01:01 10:00:00";
    const QByteArray cameraJpg = bytesOf(library_generator::jpegPhoto(camera));
    EXPECT_EQ(exif_capture_time::fromBytes(cameraJpg), u("2019:01:01 10:00:00"));
    EXPECT_EQ(exif_capture_time::fromBytes(heicSample()), u("2023:07:14 18:32:05"));
    EXPECT_EQ(exif_capture_time::fromBytes("no EXIF at all"), std::nullopt);

    PhotoAsset heic = item("IMG_1234.HEIC", heicSample());
    heic.uuid = u("UUID-1234");
    writeAll(file("IMG_1234.JPG"), cameraJpg);
    const Outcome first = run({heic}, true);
    EXPECT_EQ(copied(first), 1) << first.failure.toStdString();
    EXPECT_EQ(readAll(file("IMG_1234.JPG")), cameraJpg);
    EXPECT_EQ(exif_capture_time::ofFile(file("IMG_1234 (2).JPG")), u("2023:07:14 18:32:05"));

    // The item's own JPG, its record lost, is adopted, not converted again.
    QFile::remove(manifestFile());
    const Outcome again = run({heic}, true);
    EXPECT_EQ(skipped(again), 1) << again.failure.toStdString();
    EXPECT_EQ(again.result ? again.result->existingJpg : -1, 1);
    EXPECT_EQ(manifest(), (Entries{{u("uuid:UUID-1234"), u("IMG_1234 (2).JPG")}}));
    EXPECT_EQ(folderContent(), (QStringList{u("IMG_1234 (2).JPG"), u("IMG_1234.JPG")}));
}

// Two spellings of one folder (a link to it, a trailing separator, "..") share one lock and one
// manifest; a manifest stored under the name of the path as given before is still found.
TEST_F(Trust, TwoSpellingsOfOneFolderShareLockAndManifest) {
    const QList<PhotoAsset> assets{item("IMG_0001.JPG", "one"), item("IMG_0002.JPG", "two")};
    QDir().mkpath(destination);
    const QString link = _root.filePath(u("enlace"));
    ASSERT_TRUE(QFile::link(destination, link));
    const PhotoExportService exporter = service();
    const QString canonical = exporter.manifestFileFor(destination);
    for (const QString& spelling : {link, destination + u("/"), destination + u("/../Fotos"), link + u("/.")})
        EXPECT_EQ(exporter.manifestFileFor(spelling), canonical) << spelling.toStdString();

    // A manifest kept under the name of the link's path is taken over.
    const QString oldName = QFileInfo(canonical).dir().filePath(export_manifest::manifestFileName(link));
    writeAll(oldName, "{\"/DCIM/100APPLE/IMG_0001.JPG\": \"IMG_0001.JPG\"}");
    writeAll(file("IMG_0001.JPG"), "one");
    const Outcome throughLink = run(assets, false, -1, link);
    EXPECT_EQ(skipped(throughLink), 1) << throughLink.failure.toStdString();
    EXPECT_EQ(copied(throughLink), 1);
    EXPECT_FALSE(QFile::exists(oldName));
    EXPECT_EQ(manifest().size(), 2);
    EXPECT_EQ(skipped(run(assets, false, -1, destination + u("/"))), 2);
}

// Work files a killed run left, in the folder and in the converter's work folder, are removed at
// the start of the next run into the folder; other files, and work files of runs still going,
// stay.
TEST_F(Trust, LeftoverWorkFilesAreRemovedAtTheStart) {
    const QList<PhotoAsset> assets{item("IMG_0001.JPG", "one")};
    const QString converterFolder = QDir(cacheFolder).filePath(u("KelloraHEIC"));
    struct Case {
        QString path;
        bool removed;
    };
    const Case cases[] = {
        {file("IMG_0009.JPG.tessarin.part"), true},
        {file("IMG_0010.JPG.heic-source.tessarin.part"), true},
        {file(".kellora-get-4242-7.part"), true},
        {file("notes.part"), false},
        {file("IMG_0011.JPG"), false},
        {QDir(converterFolder).filePath(u("input_999999999_1_2.heic")), true},
        {QDir(converterFolder).filePath(u("output_999999999_1_2.jpg")), true},
        {QDir(converterFolder)
             .filePath(QStringLiteral("input_%1_1_2.heic").arg(QCoreApplication::applicationPid())),
         false},
        {QDir(converterFolder).filePath(u("mine.heic")), false},
    };
    for (const Case& c : cases)
        writeAll(c.path, "left");
    EXPECT_EQ(copied(run(assets, false)), 1);
    for (const Case& c : cases)
        EXPECT_EQ(QFile::exists(c.path), !c.removed) << c.path.toStdString();
}
