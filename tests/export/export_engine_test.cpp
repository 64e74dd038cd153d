#include "export_fixture.h"

#include <QProcess>
#include <unistd.h>

using namespace export_testing;

namespace {

using Entries = QList<QPair<QString, QString>>;

struct Counts {
    int exported, skipped, converted, existingJpg, failed;
};

void expectCounts(const Outcome& run, int total, Counts counts, bool cancelled = false) {
    ASSERT_TRUE(run.result.has_value()) << run.failure.toStdString();
    const ExportResult& r = *run.result;
    EXPECT_EQ(r.total, total);
    EXPECT_EQ(r.exported, counts.exported);
    EXPECT_EQ(r.skipped, counts.skipped);
    EXPECT_EQ(r.converted, counts.converted);
    EXPECT_EQ(r.existingJpg, counts.existingJpg);
    EXPECT_EQ(r.failed, counts.failed);
    EXPECT_EQ(r.cancelled, cancelled);
    EXPECT_EQ(r.errors.size(), counts.failed) << r.errors.join(QLatin1Char('\n')).toStdString();
}

} // namespace

class ExportEngine : public ExportFixture {};

TEST_F(ExportEngine, FirstRunCopiesThenSecondSkipsByRecordWithoutTheDevice) {
    const QList<PhotoAsset> assets{item("IMG_0001.JPG", "first jpg"), item("IMG_0002.MOV", "movie"),
                                   item("IMG_0003.HEIC", "heic bytes"),
                                   item(QStringLiteral("DCIM/101APPLE"), u("IMG_0001.JPG"), "second jpg")};
    const Outcome first = run(assets, false);
    expectCounts(first, 4, {4, 0, 0, 0, 0});
    EXPECT_EQ(folderContent(),
              (QStringList{u("IMG_0001 (2).JPG"), u("IMG_0001.JPG"), u("IMG_0002.MOV"), u("IMG_0003.HEIC")}));
    EXPECT_EQ(readAll(file("IMG_0001.JPG")), "first jpg");
    EXPECT_EQ(readAll(file("IMG_0001 (2).JPG")), "second jpg");
    EXPECT_EQ(readAll(file("IMG_0003.HEIC")), "heic bytes");
    ASSERT_EQ(first.reports.size(), 4);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(first.reports[i].processed, i + 1);
        EXPECT_EQ(first.reports[i].total, 4);
        EXPECT_EQ(first.reports[i].exported, i + 1);
        EXPECT_EQ(first.reports[i].asset, assets[i]);
    }
    EXPECT_EQ(readAll(manifestFile()), QByteArray("{\n"
                                                  "  \"/DCIM/100APPLE/IMG_0001.JPG\": \"IMG_0001.JPG\",\n"
                                                  "  \"/DCIM/100APPLE/IMG_0002.MOV\": \"IMG_0002.MOV\",\n"
                                                  "  \"/DCIM/100APPLE/IMG_0003.HEIC\": \"IMG_0003.HEIC\",\n"
                                                  "  \"/DCIM/101APPLE/IMG_0001.JPG\": \"IMG_0001 (2).JPG\"\n"
                                                  "}"));
    EXPECT_EQ(device->countRuns(u("afcclient get")), 4);
    EXPECT_EQ(device->countRuns(u("idevice_id")), 0);

    device->clearLog();
    const QByteArray manifestBefore = readAll(manifestFile());
    const Outcome second = run(assets, false);
    expectCounts(second, 4, {0, 4, 0, 0, 0});
    EXPECT_EQ(second.reports.size(), 4);
    EXPECT_EQ(second.reports.last().skipped, 4);
    EXPECT_EQ(device->log(), QStringList());
    EXPECT_EQ(readAll(manifestFile()), manifestBefore);
}

TEST_F(ExportEngine, DeletedOrEmptiedFilesAreCopiedAgain) {
    const QList<PhotoAsset> assets{item("IMG_0001.JPG", "one"), item("IMG_0002.JPG", "two"),
                                   item("IMG_0003.JPG", "three")};
    expectCounts(run(assets, false), 3, {3, 0, 0, 0, 0});
    QFile::remove(file("IMG_0001.JPG"));
    writeAll(file("IMG_0002.JPG"), "");
    device->clearLog();

    const Outcome again = run(assets, false);
    expectCounts(again, 3, {2, 1, 0, 0, 0});
    EXPECT_EQ(device->countRuns(u("afcclient get")), 2);
    EXPECT_EQ(readAll(file("IMG_0001.JPG")), "one");
    EXPECT_EQ(readAll(file("IMG_0002.JPG")), "two");
    EXPECT_EQ(manifest().size(), 3);
}

// A destination the engine wrote into before and that is gone (a disk unplugged, a folder deleted)
// is never made again by a run: the copies would land where the person does not look for them.
// A folder never written into is made.
TEST_F(ExportEngine, AUsedDestinationThatVanishedIsNotMadeAgain) {
    const QList<PhotoAsset> assets{item("IMG_0001.JPG", "one")};
    expectCounts(run(assets, false), 1, {1, 0, 0, 0, 0});
    ASSERT_TRUE(QDir(destination).removeRecursively());
    device->clearLog();
    const Outcome gone = run(assets, false);
    EXPECT_FALSE(gone.result.has_value());
    EXPECT_EQ(gone.failure, u("La carpeta de destino ya no existe. ¿Está conectado el disco?"));
    EXPECT_FALSE(QFileInfo::exists(destination));
    EXPECT_EQ(device->countRuns(u("afcclient")), 0);
    // Made again by the person's choice, the folder takes the run.
    QDir().mkpath(destination);
    expectCounts(run(assets, false), 1, {1, 0, 0, 0, 0});
    const QString fresh = _root.filePath(u("Nueva/Fotos"));
    expectCounts(run(assets, false, -1, fresh), 1, {1, 0, 0, 0, 0});
    EXPECT_EQ(readAll(fresh + u("/IMG_0001.JPG")), "one");
}

TEST_F(ExportEngine, HandCopiedFileIsAdoptedWhenItIsTheDeviceFile) {
    const QList<PhotoAsset> assets{item("IMG_0001.JPG", "device copy"), item("IMG_0002.JPG", "two")};
    writeAll(file("IMG_0001.JPG"), "device copy");
    const Outcome adopted = run(assets, false);
    expectCounts(adopted, 2, {1, 1, 0, 0, 0});
    EXPECT_EQ(readAll(file("IMG_0001.JPG")), "device copy");
    EXPECT_EQ(device->countRuns(u("afcclient get")), 1);
    EXPECT_EQ(manifest(), (Entries{{u("/DCIM/100APPLE/IMG_0001.JPG"), u("IMG_0001.JPG")},
                                   {u("/DCIM/100APPLE/IMG_0002.JPG"), u("IMG_0002.JPG")}}));
}

TEST_F(ExportEngine, ANewItemNeverAdoptsAFileRecordedForAnotherItem) {
    // An album gains an older photo whose device name equals one already exported from another
    // DCIM folder; in key order the newcomer comes first and is handed the bare name.
    const PhotoAsset kept = item(QStringLiteral("DCIM/105APPLE"), u("IMG_0001.JPG"), "kept photo");
    expectCounts(run({kept}, false), 1, {1, 0, 0, 0, 0});
    const PhotoAsset newcomer = item(QStringLiteral("DCIM/100APPLE"), u("IMG_0001.JPG"), "older photo");

    const Outcome second = run({newcomer, kept}, false);
    expectCounts(second, 2, {1, 1, 0, 0, 0});
    EXPECT_EQ(readAll(file("IMG_0001.JPG")), "kept photo");
    EXPECT_EQ(readAll(file("IMG_0001 (2).JPG")), "older photo");
    EXPECT_EQ(manifest(), (Entries{{u("/DCIM/105APPLE/IMG_0001.JPG"), u("IMG_0001.JPG")},
                                   {u("/DCIM/100APPLE/IMG_0001.JPG"), u("IMG_0001 (2).JPG")}}));

    // The names hold on the next run: everything is skipped by its record, nothing is fetched.
    device->clearLog();
    expectCounts(run({newcomer, kept}, false), 2, {0, 2, 0, 0, 0});
    EXPECT_EQ(device->countRuns(u("afcclient get")), 0);
}

TEST_F(ExportEngine, ConversionSwitchedOnAndOff) {
    const QList<PhotoAsset> assets{item("IMG_0010.HEIC", heicSample()), item("IMG_0011.JPG", "jpg")};

    // On over an earlier export in device form: the HEIC item is converted, its HEIC file stays.
    expectCounts(run(assets, false), 2, {2, 0, 0, 0, 0});
    const Outcome on = run(assets, true);
    expectCounts(on, 2, {1, 1, 1, 0, 0});
    EXPECT_EQ(folderContent(), (QStringList{u("IMG_0010.HEIC"), u("IMG_0010.JPG"), u("IMG_0011.JPG")}));
    EXPECT_TRUE(readAll(file("IMG_0010.JPG")).startsWith("\xFF\xD8\xFF"));
    EXPECT_EQ(readAll(file("IMG_0010.HEIC")), heicSample());
    // The record that no longer fitted was dropped; the new one comes last.
    EXPECT_EQ(manifest().last(), qMakePair(u("/DCIM/100APPLE/IMG_0010.HEIC"), u("IMG_0010.JPG")));
    EXPECT_EQ(on.reports.first().converted, 1);

    // On again: the JPG made earlier counts as an existing JPG.
    expectCounts(run(assets, true), 2, {0, 2, 0, 1, 0});

    // Off over an export made with conversion: copied again in device form (adopted here, as the
    // HEIC file of the first run is still there), the JPG stays.
    QFile::remove(file("IMG_0010.HEIC"));
    device->clearLog();
    expectCounts(run(assets, false), 2, {1, 1, 0, 0, 0});
    EXPECT_EQ(readAll(file("IMG_0010.HEIC")), heicSample());
    EXPECT_TRUE(QFile::exists(file("IMG_0010.JPG")));
    EXPECT_EQ(device->countRuns(u("afcclient get")), 1);
    EXPECT_EQ(manifest().last(), qMakePair(u("/DCIM/100APPLE/IMG_0010.HEIC"), u("IMG_0010.HEIC")));
    // No work file is left anywhere.
    EXPECT_EQ(QDir(cacheFolder + u("/KelloraHEIC")).entryList(QDir::Files), QStringList());
}

TEST_F(ExportEngine, ExistingJpgOfAHeicItemIsNotConvertedAgain) {
    const QList<PhotoAsset> assets{item("IMG_0001.HEIC", heicSample()), item("IMG_0005.HEIC", heicSample()),
                                   item("IMG_0005.JPG", "a real jpg")};
    // Made from that HEIC earlier: taken at the same moment (its EXIF says so).
    const library_generator::Bytes earlier = library_generator::jpegPhoto({});
    const QByteArray convertedEarlier(reinterpret_cast<const char*>(earlier.data()),
                                      static_cast<qsizetype>(earlier.size()));
    writeAll(file("IMG_0001.JPG"), convertedEarlier);
    const Outcome result = run(assets, true);
    expectCounts(result, 3, {2, 1, 1, 1, 0});
    EXPECT_EQ(readAll(file("IMG_0001.JPG")), convertedEarlier);
    // Both IMG_0005 items want IMG_0005.JPG: the second is numbered.
    EXPECT_TRUE(readAll(file("IMG_0005.JPG")).startsWith("\xFF\xD8"));
    EXPECT_EQ(readAll(file("IMG_0005 (2).JPG")), "a real jpg");
    // The HEIC is fetched to be compared, and not converted.
    EXPECT_EQ(device->countRuns(u("afcclient get")), 3);
}

TEST_F(ExportEngine, FailedItemsAreListedAndTheRunGoesOn) {
    // The stock tools' flaws (an empty copy that ends with 0): one afcclient run per file.
    device->removeSessionTool();
    const QList<PhotoAsset> assets{item("IMG_0001.JPG", "one"),
                                   item("IMG_0007.HEIC", heicSample()),
                                   item("IMG_0008.JPG", "0123456789abcdef"),
                                   item("IMG_0009.JPG", "refused"),
                                   item("IMG_0010.HEIC", "not a heic at all"),
                                   item("IMG_0011.JPG", "eleven")};
    device->zeroByteCopy(assets[1].remotePath());
    device->truncatedCopy(assets[2].remotePath(), 5);
    device->failPath(assets[3].remotePath(), 1, u("ERROR: Could not connect to lockdownd"));
    const Outcome failing = run(assets, true);
    expectCounts(failing, 6, {2, 0, 0, 0, 4});
    const QStringList& errors = failing.result->errors;
    EXPECT_EQ(errors[0], u("IMG_0007.HEIC: El archivo IMG_0007.HEIC quedó con tamaño 0 bytes."));
    EXPECT_TRUE(errors[1].startsWith(u("IMG_0008.JPG: Error descargando /DCIM/100APPLE/IMG_0008.JPG: ")))
        << errors[1].toStdString();
    EXPECT_EQ(errors[2], u("IMG_0009.JPG: Error descargando /DCIM/100APPLE/IMG_0009.JPG: "
                           "ERROR: Could not connect to lockdownd"));
    EXPECT_TRUE(errors[3].startsWith(u("IMG_0010.HEIC: No se pudo convertir el HEIC a JPG.\nERROR")))
        << errors[3].toStdString();
    // One report per item, failures included; the device was asked after each failure.
    ASSERT_EQ(failing.reports.size(), 6);
    EXPECT_EQ(failing.reports[3].processed, 4);
    EXPECT_EQ(failing.reports[3].exported, 1);
    EXPECT_EQ(device->countRuns(u("idevice_id -l")), 4);
    // Nothing of a failed item stays: no partial, no source, no final file.
    EXPECT_EQ(folderContent(), (QStringList{u("IMG_0001.JPG"), u("IMG_0011.JPG")}));
    EXPECT_EQ(manifest().size(), 2);

    // Once the device behaves, the next run finishes the job.
    device->clearFaults();
    device->writeFile(assets[4].remotePath(), heicSample());
    const Outcome next = run(assets, true);
    expectCounts(next, 6, {4, 2, 2, 0, 0});
    EXPECT_EQ(readAll(file("IMG_0008.JPG")), "0123456789abcdef");
    EXPECT_EQ(readAll(file("IMG_0009.JPG")), "refused");
    EXPECT_TRUE(readAll(file("IMG_0007.JPG")).startsWith("\xFF\xD8"));
    EXPECT_EQ(manifest().size(), 6);
}

TEST_F(ExportEngine, DownloadThatLeavesNoFileIsAFailure) {
    // A flaw of the stock tools: one afcclient run per file.
    device->removeSessionTool();
    const QList<PhotoAsset> assets{item("IMG_0003.JPG", "three"), item("IMG_0004.HEIC", heicSample())};
    // The tool ends with 0 but writes nothing, for the plain copy and for the HEIC source alike.
    for (const PhotoAsset& asset : assets)
        device->failCommand(u("get"), asset.remotePath(), 0, QString());
    const Outcome missing = run(assets, true);
    expectCounts(missing, 2, {0, 0, 0, 0, 2});
    EXPECT_EQ(missing.result->errors,
              (QStringList{u("IMG_0003.JPG: ") + platform::copyMissingText(u("IMG_0003.JPG")),
                           u("IMG_0004.HEIC: ") + platform::copyMissingText(u("IMG_0004.HEIC"))}));
    EXPECT_EQ(folderContent(), QStringList());
}

// A session tool that cannot run here (a library of its own missing) leaves the run to one
// afcclient run per item: every item copied, none failed.
TEST_F(ExportEngine, SessionToolThatCannotRunLeavesTheRunToOneToolRunPerItem) {
    QFile tool(device->sessionToolPath());
    ASSERT_TRUE(tool.remove());
    ASSERT_TRUE(tool.open(QIODevice::WriteOnly));
    tool.write("#!/bin/sh\necho \"afcsession: error while loading shared libraries: "
               "libimobiledevice-1.0.so.6\" >&2\n"
               "exit 127\n");
    tool.close();
    ASSERT_TRUE(tool.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    const QList<PhotoAsset> assets{item("IMG_0001.JPG", "first jpg"), item("IMG_0002.MOV", "movie")};
    const Outcome outcome = run(assets, false);
    expectCounts(outcome, 2, {2, 0, 0, 0, 0});
    EXPECT_EQ(readAll(file("IMG_0002.MOV")), "movie");
    EXPECT_EQ(device->countRuns(u("afcclient get")), 2);
}

TEST_F(ExportEngine, UnpluggedMidRunStopsCleanlyAndTheNextRunContinues) {
    QList<PhotoAsset> assets;
    for (int i = 1; i <= 5; ++i)
        assets << item(QByteArray("IMG_000" + QByteArray::number(i) + ".JPG").constData(),
                       "content " + QByteArray::number(i));
    device->unplugAfterCopies(2);
    const Outcome cut = run(assets, false);
    EXPECT_FALSE(cut.result.has_value());
    EXPECT_EQ(cut.failure, u("El iPhone se desconectó durante la transferencia."));
    EXPECT_EQ(cut.reports.size(), 2);
    EXPECT_EQ(folderContent(), (QStringList{u("IMG_0001.JPG"), u("IMG_0002.JPG")}));
    // What was finished is recorded even though fewer items than a write needs were gathered.
    EXPECT_EQ(manifest().size(), 2);

    device->clearFaults();
    device->plug();
    device->clearLog();
    const Outcome next = run(assets, false);
    expectCounts(next, 5, {3, 2, 0, 0, 0});
    EXPECT_EQ(device->countRuns(u("afcclient get")), 3);
    for (int i = 1; i <= 5; ++i)
        EXPECT_EQ(readAll(file(QStringLiteral("IMG_000%1.JPG").arg(i))), "content " + QByteArray::number(i));
}

TEST_F(ExportEngine, LeftoverWorkFilesAreReplaced) {
    const QList<PhotoAsset> assets{item("IMG_0001.JPG", "one"), item("IMG_0002.HEIC", heicSample())};
    writeAll(file("IMG_0001.JPG.tessarin.part"), "half");
    writeAll(file("IMG_0002.JPG.tessarin.part"), "half");
    writeAll(file("IMG_0002.JPG.heic-source.tessarin.part"), "half");
    expectCounts(run(assets, true), 2, {2, 0, 1, 0, 0});
    EXPECT_EQ(folderContent(), (QStringList{u("IMG_0001.JPG"), u("IMG_0002.JPG")}));
    EXPECT_EQ(readAll(file("IMG_0001.JPG")), "one");
}

TEST_F(ExportEngine, Cancellation) {
    QList<PhotoAsset> assets;
    for (int i = 1; i <= 5; ++i)
        assets << item(QByteArray("IMG_000" + QByteArray::number(i) + ".JPG").constData(), "x");

    const Outcome before = run(assets, false, 0);
    expectCounts(before, 5, {0, 0, 0, 0, 0}, true);
    EXPECT_TRUE(before.reports.isEmpty());
    EXPECT_EQ(device->log(), QStringList());
    EXPECT_FALSE(QFile::exists(manifestFile()));

    const Outcome middle = run(assets, false, 2);
    expectCounts(middle, 5, {2, 0, 0, 0, 0}, true);
    EXPECT_EQ(middle.reports.size(), 2);
    EXPECT_EQ(folderContent(), (QStringList{u("IMG_0001.JPG"), u("IMG_0002.JPG")}));
    EXPECT_EQ(manifest().size(), 2); // written on the way out
}

TEST_F(ExportEngine, EmptyListOnlyMakesTheFolder) {
    const QString nested = destination + u("/a/b");
    const Outcome empty = run({}, true, -1, nested);
    ASSERT_TRUE(empty.result.has_value()) << empty.failure.toStdString();
    EXPECT_EQ(*empty.result, ExportResult::empty());
    EXPECT_TRUE(QDir(nested).exists());
    EXPECT_FALSE(QDir(dataFolder).exists());
}

TEST_F(ExportEngine, UnsafeDeviceNamesStayInsideTheFolder) {
    const QList<PhotoAsset> assets{
        item("a<b>c:d\"e|f?g*h.JPG", "2"),
        item("..\\..\\escape.JPG", "1"),
        item("con", "3"),
        item("  ", "4"),
        item("...", "5"),
        item("sub/dir\\x.MOV", "6"),
        item("NUL.txt", "7"),
        item("x.JPG.tessarin.part", "8"),
        item(".tessarin_manifest.json", "9"),
        item("tab\there.JPG", "10"),
    };
    expectCounts(run(assets, false), 10, {10, 0, 0, 0, 0});
    EXPECT_EQ(folderContent(),
              (QStringList{u("_.._.._escape.JPG"), u("_.tessarin_manifest.json"), u("_NUL.txt"), u("_con"),
                           u("_x.JPG.tessarin.part_"), u("a_b_c_d_e_f_g_h.JPG"), u("archivo"),
                           u("archivo (2)"), u("sub_dir_x.MOV"), u("tab_here.JPG")}));
    // Nothing was written anywhere but the destination, the manifests and the device.
    QStringList outside = QDir(_root.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    outside.sort();
    EXPECT_EQ(outside, (QStringList{u("Fotos"), u("data"), u("sim")}));
    // A second run finds every one of them again.
    expectCounts(run(assets, false), 10, {0, 10, 0, 0, 0});
}

TEST_F(ExportEngine, BadManifestsAreReadAsEmptyAndReplaced) {
    const QList<PhotoAsset> assets{item("IMG_0001.JPG", "one"), item("IMG_0002.JPG", "two")};
    for (const QByteArray& bad :
         {QByteArray("[1, 2]"), QByteArray("null"), QByteArray("7"), QByteArray("{\"/DCIM"),
          QByteArray("{\"/DCIM/100APPLE/IMG_0001.JPG\": 1}")}) {
        QDir(destination).removeRecursively();
        writeAll(manifestFile(), bad);
        writeAll(file("IMG_0001.JPG"), "one");
        expectCounts(run(assets, false), 2, {1, 1, 0, 0, 0});
        EXPECT_EQ(manifest().size(), 2) << bad.constData();
    }
}

TEST_F(ExportEngine, RecordsNamingFilesOutsideTheFolderAreNotTrusted) {
    const QList<PhotoAsset> assets{item("IMG_0001.JPG", "one")};
    writeAll(_root.filePath(u("victim.JPG")), "not ours");
    QDir().mkpath(destination);
    writeAll(manifestFile(), "{\"/DCIM/100APPLE/IMG_0001.JPG\": \"../victim.JPG\"}");
    expectCounts(run(assets, false), 1, {1, 0, 0, 0, 0});
    EXPECT_EQ(readAll(file("IMG_0001.JPG")), "one");
    EXPECT_EQ(manifest(), (Entries{{u("/DCIM/100APPLE/IMG_0001.JPG"), u("IMG_0001.JPG")}}));
}

TEST_F(ExportEngine, OlderInFolderManifestIsTakenOver) {
    const QList<PhotoAsset> assets{item("IMG_0001.JPG", "one"), item("IMG_0002.JPG", "two")};
    writeAll(file("Mine.JPG"), "saved earlier");
    writeAll(file(".tessarin_manifest.json"), "{\"/DCIM/100APPLE/IMG_0001.JPG\": \"Mine.JPG\"}");
    expectCounts(run(assets, false), 2, {1, 1, 0, 0, 0});
    EXPECT_FALSE(QFile::exists(file(".tessarin_manifest.json")));
    EXPECT_EQ(manifest(), (Entries{{u("/DCIM/100APPLE/IMG_0001.JPG"), u("Mine.JPG")},
                                   {u("/DCIM/100APPLE/IMG_0002.JPG"), u("IMG_0002.JPG")}}));
}

TEST_F(ExportEngine, FolderTroubleGivesAClearResult) {
    const QList<PhotoAsset> assets{item("IMG_0001.JPG", "one"), item("IMG_0002.JPG", "two")};

    // A destination under a file cannot be made: the run ends with the system's text.
    writeAll(_root.filePath(u("plain-file")), "x");
    const Outcome noFolder = run(assets, false, -1, _root.filePath(u("plain-file/Fotos")));
    EXPECT_FALSE(noFolder.result.has_value());
    EXPECT_FALSE(noFolder.failure.isEmpty());
    EXPECT_FALSE(noFolder.failure.startsWith(u("Exception: ")));

    // Something in the way of an item's partial file: that item fails, the other is copied.
    ASSERT_TRUE(QDir().mkpath(file("IMG_0001.JPG.tessarin.part/inside")));
    const Outcome blocked = run(assets, false);
    expectCounts(blocked, 2, {1, 0, 0, 0, 1});
    EXPECT_TRUE(blocked.result->errors.value(0).startsWith(u("IMG_0001.JPG: ")))
        << blocked.result->errors.value(0).toStdString();
    EXPECT_FALSE(QFile::exists(file("IMG_0001.JPG")));

    // A manifests folder that cannot be made ends the run before anything is copied.
    QDir(destination).removeRecursively();
    QDir(dataFolder).removeRecursively();
    writeAll(dataFolder, "a file where the folder should be");
    const Outcome noManifests = run(assets, false);
    EXPECT_FALSE(noManifests.result.has_value());
    EXPECT_EQ(device->countRuns(u("afcclient get")), 1);
}

TEST_F(ExportEngine, FailedFileQueryEndsTheRunAfterWritingTheManifest) {
    // A link that leads back to itself: its existence query fails, which ends the run before the
    // device is asked for it.
    const QList<PhotoAsset> assets{item("IMG_0001.JPG", "one"), item("IMG_0002.JPG", "two")};
    QDir().mkpath(destination);
    ASSERT_TRUE(QFile::link(file("IMG_0002.JPG"), file("IMG_0002.JPG")));
    const Outcome ended = run(assets, false);
    EXPECT_FALSE(ended.result.has_value());
    EXPECT_FALSE(ended.failure.isEmpty());
    EXPECT_FALSE(ended.failure.startsWith(u("Exception: "))) << ended.failure.toStdString();
    EXPECT_EQ(ended.reports.size(), 1);
    EXPECT_EQ(folderContent(), QStringList{u("IMG_0001.JPG")});
    EXPECT_EQ(manifest(), (Entries{{u("/DCIM/100APPLE/IMG_0001.JPG"), u("IMG_0001.JPG")}}));
}

TEST_F(ExportEngine, ReadOnlyDestinationStopsTheRunAndLosesNothing) {
    const QList<PhotoAsset> assets{item("IMG_0001.JPG", "one"), item("IMG_0002.JPG", "two")};
    writeAll(file("IMG_0001.JPG"), "one");
    // Permissions do not hold back the superuser; the immutable attribute does.
    const bool superuser = ::geteuid() == 0;
    const auto setReadOnly = [&](bool readOnly) {
        if (!superuser)
            return QFile::setPermissions(
                destination, QFileDevice::ReadOwner | QFileDevice::ExeOwner |
                                 (readOnly ? QFileDevice::Permissions() : QFileDevice::WriteOwner));
        QStringList arguments;
        arguments << (readOnly ? u("+i") : u("-i")) << destination;
        return QProcess::execute(u("chattr"), arguments) == 0;
    };
    if (!setReadOnly(true))
        GTEST_SKIP() << "this file system cannot make the folder read-only";
    const Outcome readOnly = run(assets, false);
    ASSERT_TRUE(setReadOnly(false));
    // One message about the folder, never the system's text about a work file.
    EXPECT_FALSE(readOnly.result.has_value());
    EXPECT_TRUE(readOnly.failure.startsWith(u("No se puede escribir en la carpeta de destino ")))
        << readOnly.failure.toStdString();
    EXPECT_FALSE(readOnly.failure.contains(u(".tessarin.part")));
    EXPECT_EQ(readOnly.reports.size(), 1);
    EXPECT_EQ(readAll(file("IMG_0001.JPG")), "one");
    EXPECT_EQ(folderContent(), QStringList{u("IMG_0001.JPG")});
    EXPECT_EQ(manifest(), (Entries{{u("/DCIM/100APPLE/IMG_0001.JPG"), u("IMG_0001.JPG")}}));
}
