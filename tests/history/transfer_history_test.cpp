// The transfer history file: every kind of run read back with its counts and end, newest first;
// a run whose process was killed; damaged files set aside; the bound on the number of entries.

#include "export_files.h"
#include "transfer_history.h"
#include "transfer_list_model.h"
#include "transfers_screen.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

QString u(const char* text) {
    return QString::fromUtf8(text);
}

// The minute goes straight into the time of day, so it must lie between 0 and 59; beyond that
// QTime is invalid.
QDateTime at(int minute) {
    return QDateTime(QDate(2026, 12, 15), QTime(9, minute), Qt::UTC);
}

// The destination is derived from the id. Runs of the whole collection leave the titles empty.
TransferStart startOf(const QString& id, int minute, TransferKind kind, QStringList titles = {}) {
    return {id, at(minute), kind, std::move(titles), u("/fotos/") + id, u("00008030-001A")};
}

// Counts and errors both come from the same result, by way of countsOf(), as plain values that can
// be compared with what is read back. moreErrors is not given here.
TransferOutcome outcomeOf(int minute, TransferEnd end, const ExportResult& result, QString reason = {}) {
    return {at(minute), end, std::move(reason), transfer_record::countsOf(result), result.errors};
}

// Five numbers in a row are easy to swap: new, already there, converted to JPG, JPG already there,
// failed.
ExportResult resultOf(int exported, int skipped, int converted, int existingJpg, int failed,
                      QStringList errors = {}) {
    ExportResult result;
    result.exported = exported;
    result.skipped = skipped;
    result.converted = converted;
    result.existingJpg = existingJpg;
    result.failed = failed;
    result.errors = std::move(errors);
    return result;
}

// Each test gets a temporary folder of its own. filesBeside() lists the files in the history's
// folder by name, so a file set aside shows up as a second entry.
class TransferHistoryTest : public ::testing::Test {
protected:
    QString file() const { return TransferHistory::fileIn(_folder.path()); }
    QStringList filesBeside() const {
        return QDir(QFileInfo(file()).absolutePath()).entryList(QDir::Files, QDir::Name);
    }

    QTemporaryDir _folder;
};

TEST_F(TransferHistoryTest, EveryKindOfRunReadsBackWithItsCountsAndEndNewestFirst) {
    struct Case {
        TransferStart start;
        TransferOutcome outcome;
    };
    // Listed oldest first, with one run for each kind of end that a writer records here. The
    // quotes and the line break in the second title must survive a format that keeps each entry on
    // one line.
    const QList<Case> cases{
        {startOf(u("keep"), 1, TransferKind::KeepAlbums, {u("Viaje"), u("Cumpleaños \"Ana\"\n2024")}),
         outcomeOf(5, TransferEnd::Finished, resultOf(12, 30, 2, 1, 0))},
        {startOf(u("album"), 10, TransferKind::AlbumScreen, {u("Playa")}),
         outcomeOf(12, TransferEnd::FinishedWithErrors,
                   resultOf(3, 0, 0, 0, 2, {u("IMG_1.JPG: no se pudo leer"), u("IMG_2.MOV: vacío")}))},
        {startOf(u("collection"), 20, TransferKind::Collection),
         outcomeOf(21, TransferEnd::Cancelled, resultOf(4, 1, 0, 0, 0))},
        {startOf(u("unplugged"), 30, TransferKind::Collection),
         outcomeOf(31, TransferEnd::Stopped, resultOf(7, 0, 0, 0, 0),
                   u("El iPhone se desconectó durante la transferencia."))},
    };
    {
        // The writer is gone before the file is read, so everything the reader below knows comes
        // from the file.
        TransferHistory writer(file());
        for (const Case& c : cases) {
            writer.recordStart(c.start);
            writer.recordEnd(c.start.id, c.outcome);
        }
    }
    const QList<TransferRecord> read = TransferHistory(file()).load();
    // Stops the test on a wrong count, before the loop indexes both lists.
    ASSERT_EQ(read.size(), cases.size());
    for (qsizetype i = 0; i < cases.size(); ++i) {
        // The file is read newest first and the cases are listed oldest first, so read[0] is
        // compared with cases[3] and read[3] with cases[0].
        const Case& expected = cases[cases.size() - 1 - i];
        SCOPED_TRACE(expected.start.id.toStdString());
        EXPECT_EQ(read[i].start, expected.start);
        ASSERT_TRUE(read[i].outcome);
        EXPECT_EQ(*read[i].outcome, expected.outcome);
    }
    // The oldest run has 12, 30, 2, 1 and 0 as its counts. The failed count is zero and has no
    // part in the text.
    EXPECT_EQ(transfer_record::countsText(read.back().outcome->counts),
              u("12 nuevos · 30 ya estaban · 2 convertidos a JPG · 1 JPG ya estaba"));
    EXPECT_EQ(transfer_record::exportedText(read.back().start), u("Viaje, Cumpleaños \"Ana\"\n2024"));
    EXPECT_EQ(transfer_record::exportedText(read.front().start), u("Toda mi colección"));
    EXPECT_EQ(TransferListModel::stateText(read.front()),
              u("detenida: El iPhone se desconectó durante la transferencia."));
    // read[2] is the album run, second oldest of the four.
    EXPECT_EQ(TransferListModel::stateText(read[2]), u("con errores"));
    // A single file means that none of the reads took the content for damaged.
    EXPECT_EQ(filesBeside(), QStringList{u("transfers.jsonl")});
}

TEST_F(TransferHistoryTest, RunUnderWayIsRunningForItsWriterAndInterruptedForAnyOtherReader) {
    TransferHistory writer(file());
    // No end is recorded yet. The object that recorded the start reports the run without an
    // outcome, while an object that did not takes the missing end as an interruption.
    writer.recordStart(startOf(u("now"), 1, TransferKind::Collection));
    ASSERT_EQ(writer.load().size(), 1);
    EXPECT_FALSE(writer.load().front().outcome);
    EXPECT_EQ(TransferListModel::stateText(writer.load().front()), u("en curso"));

    const QList<TransferRecord> other = TransferHistory(file()).load();
    ASSERT_EQ(other.size(), 1);
    ASSERT_TRUE(other.front().outcome);
    EXPECT_EQ(other.front().outcome->end, TransferEnd::Interrupted);
    EXPECT_EQ(TransferListModel::stateText(other.front()), u("interrumpida"));

    // The end that comes later wins over what a reader saw meanwhile.
    writer.recordEnd(u("now"), outcomeOf(2, TransferEnd::Finished, resultOf(1, 0, 0, 0, 0)));
    EXPECT_EQ(TransferHistory(file()).load().front().outcome->end, TransferEnd::Finished);
}

TEST_F(TransferHistoryTest, ProcessKilledMidRunLeavesAnInterruptedEntryForTheNextStart) {
    QProcess run;
    // Starts the helper program, whose path is compiled in, with the history file and the run's id
    // as its two arguments.
    run.start(QStringLiteral(HISTORY_RUN_WRITER), {file(), u("killed-run")});
    ASSERT_TRUE(run.waitForStarted(10000));
    // The helper prints its word after recordStart() has returned, so the start is in the file
    // before the process is killed. Killing it without this wait could leave no entry at all.
    ASSERT_TRUE(run.waitForReadyRead(10000));
    ASSERT_EQ(run.readAllStandardOutput().trimmed(), QByteArray("started"));
    run.kill();
    // The file is read only once the process has really ended.
    ASSERT_TRUE(run.waitForFinished(10000));

    const QList<TransferRecord> read = TransferHistory(file()).load();
    ASSERT_EQ(read.size(), 1);
    EXPECT_EQ(read.front().start.id, u("killed-run"));
    EXPECT_EQ(read.front().start.albumTitles, QStringList{u("Viaje")});
    ASSERT_TRUE(read.front().outcome);
    EXPECT_EQ(read.front().outcome->end, TransferEnd::Interrupted);
    // Nothing recorded when the run stopped, so the interrupted outcome carries no valid end time.
    EXPECT_FALSE(read.front().outcome->endedAt.isValid());
}

TEST_F(TransferHistoryTest, DamagedFileIsKeptAsideAndANewOneHoldsWhatCouldBeRead) {
    struct Case {
        const char* name;
        QByteArray damage;
    };
    // Each damage follows one good, finished run. The literal macro keeps the bytes after the
    // leading zero, where building from a plain character pointer would stop at it. The end of
    // unknown state names the good run itself and must not replace its real end.
    const QList<Case> cases{
        {"NotJson", QByteArrayLiteral("\x00\xff garbage\n")},
        {"NotAnObject", "[1, 2]\n"},
        {"StartWithoutTime", R"({"run":"x","started":"ayer","kind":"album","albums":[]})"
                             "\n"},
        {"UnknownKind", R"({"run":"x","started":"2026-12-15T09:00:00.000Z","kind":"otro","albums":[]})"
                        "\n"},
        {"EndOfUnknownState",
         R"({"run":"good","ended":"2026-12-15T09:00:00.000Z","end":"quizá","counts":{},"errors":[]})"
         "\n"},
        {"CutOffLastLine", R"({"run":"cut","started":"2026-12-15T09:)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir folder;
        const QString path = TransferHistory::fileIn(folder.path());
        // Start and end are recorded by two separate objects, so they are matched through the id
        // in the file and not through memory.
        TransferHistory(path).recordStart(startOf(u("good"), 1, TransferKind::AlbumScreen, {u("Playa")}));
        TransferHistory(path).recordEnd(u("good"),
                                        outcomeOf(2, TransferEnd::Finished, resultOf(1, 0, 0, 0, 0)));
        // The expected bytes are put together before load() runs, since afterwards the damaged
        // content is found under another name.
        const QByteArray damaged = export_files::readFile(path) + c.damage;
        export_files::appendFileFlushed(path, c.damage);

        TransferHistory history(path);
        const QList<TransferRecord> read = history.load();
        ASSERT_EQ(read.size(), 1);
        EXPECT_EQ(read.front().start.id, u("good"));
        EXPECT_EQ(read.front().outcome->end, TransferEnd::Finished);

        // The damaged file, byte for byte, under a name of its own; a whole new file in its place.
        const QStringList names = QDir(QFileInfo(path).absolutePath()).entryList(QDir::Files, QDir::Name);
        // Guards the indexing below. Names are sorted and the set-aside name begins with the whole
        // plain name, so the plain one comes first.
        ASSERT_EQ(names.size(), 2) << names.join(u(", ")).toStdString();
        EXPECT_EQ(names[0], u("transfers.jsonl"));
        EXPECT_TRUE(names[1].startsWith(u("transfers.jsonl.dañado-")));
        EXPECT_EQ(export_files::readFile(QFileInfo(path).absolutePath() + u("/") + names[1]), damaged);

        // New runs go on in the new file, which reads whole.
        history.recordStart(startOf(u("next"), 3, TransferKind::Collection));
        history.recordEnd(u("next"), outcomeOf(4, TransferEnd::Cancelled, resultOf(0, 0, 0, 0, 0)));
        const QList<TransferRecord> again = TransferHistory(path).load();
        ASSERT_EQ(again.size(), 2);
        EXPECT_EQ(again[0].start.id, u("next"));
        // Still two files: the second read found no damage and set nothing more aside.
        EXPECT_EQ(QDir(QFileInfo(path).absolutePath()).entryList(QDir::Files).size(), 2);
    }
}

// A process that ended in the middle of writing a line leaves it without its line end; the next
// process's runs start on lines of their own and read back whole.
TEST_F(TransferHistoryTest, RunsAfterALineCutOffByACrashReadBackWhole) {
    TransferHistory(file()).recordStart(startOf(u("before"), 1, TransferKind::Collection));
    // The end of the first run breaks off inside its time and has no line end, so whatever is
    // appended directly after it would become part of the same broken line.
    export_files::appendFileFlushed(file(), R"({"run":"before","ended":"2026-12-15T09:)");

    TransferHistory next(file());
    // This start has to begin on a new line. Joined to the cut-off text, it would be unreadable
    // too, and the later end would have no start to belong to.
    next.recordStart(startOf(u("after"), 3, TransferKind::AlbumScreen, {u("Playa")}));
    next.recordEnd(u("after"), outcomeOf(4, TransferEnd::Finished, resultOf(2, 0, 0, 0, 0)));
    const QList<TransferRecord> read = TransferHistory(file()).load();
    ASSERT_EQ(read.size(), 2);
    EXPECT_EQ(read[0].start.id, u("after"));
    ASSERT_TRUE(read[0].outcome);
    EXPECT_EQ(read[0].outcome->end, TransferEnd::Finished);
    EXPECT_EQ(read[1].start.id, u("before"));
    // The cut-off end counts as no end, and this reader did not start the run, so it reads as
    // interrupted.
    EXPECT_EQ(read[1].outcome->end, TransferEnd::Interrupted);
}

// A run that fails every item (a phone locked for the rest of a long run) keeps the first errors
// and the count of the others: the line stays small and the page says how many more there were.
TEST_F(TransferHistoryTest, KeepsTheFirstErrorsAndCountsTheRest) {
    QStringList errors;
    // Goes 37 past the bound, and 37 is the number the stored count of further errors must show.
    for (int i = 0; i < transfer_record::keptErrors + 37; ++i)
        errors << u("IMG_%1.HEIC: el iPhone está bloqueado").arg(i);
    {
        TransferHistory writer(file());
        writer.recordStart(startOf(u("locked"), 1, TransferKind::Collection));
        // The failed count covers all the errors, including those whose texts are not kept.
        writer.recordEnd(u("locked"), outcomeOf(2, TransferEnd::FinishedWithErrors,
                                                resultOf(0, 0, 0, 0, int(errors.size()), errors)));
    }
    const QByteArray stored = export_files::readFile(file());
    // Errors are numbered from 0, so with a bound of 100 the last one kept is IMG_99 and IMG_100
    // is the first left out. This name and the one in the detail text below have to change along
    // with keptErrors.
    EXPECT_FALSE(stored.contains("IMG_100.HEIC")) << stored.size() << " bytes";
    const QList<TransferRecord> read = TransferHistory(file()).load();
    ASSERT_EQ(read.size(), 1);
    ASSERT_TRUE(read.front().outcome);
    EXPECT_EQ(read.front().outcome->errors, errors.mid(0, transfer_record::keptErrors));
    EXPECT_EQ(read.front().outcome->moreErrors, 37);

    TransferListModel model;
    model.setRecords(read);
    // The model gives the kept errors and the further ones together: 100 + 37 = 137, not the
    // length of the stored list.
    EXPECT_EQ(model.data(model.index(0), TransferListModel::ErrorCountRole).toInt(), errors.size());
    const QString detail = TransfersScreen::detailText(read.front());
    EXPECT_TRUE(detail.endsWith(u("IMG_99.HEIC: el iPhone está bloqueado\n… y 37 errores más")))
        << detail.right(200).toStdString();

    // A history written before the bound, with every error in its line, reads the same way.
    QTemporaryDir older;
    const QString olderFile = TransferHistory::fileIn(older.path());
    TransferOutcome whole = outcomeOf(2, TransferEnd::FinishedWithErrors, resultOf(0, 0, 0, 0, 0, errors));
    // Takes the line as it is written now, then puts the full list of errors back and removes the
    // count of further ones, which leaves the older form.
    QJsonObject line = transfer_record::outcomeToJson(u("old"), whole);
    line.insert(u("errors"), QJsonArray::fromStringList(errors));
    line.remove(u("moreErrors"));
    // The lines are written by hand, without recordStart(), so the folder has to be made first.
    export_files::createFolder(QFileInfo(olderFile).absolutePath());
    // Compact JSON has no line breaks of its own, so the start and the end take exactly one line
    // each.
    export_files::appendFileFlushed(
        olderFile, QJsonDocument(transfer_record::startToJson(startOf(u("old"), 1, TransferKind::Collection)))
                           .toJson(QJsonDocument::Compact) +
                       '\n' + QJsonDocument(line).toJson(QJsonDocument::Compact) + '\n');
    const QList<TransferRecord> olderRead = TransferHistory(olderFile).load();
    ASSERT_EQ(olderRead.size(), 1);
    // Here the bound is applied while reading: 137 stored errors become 100 kept ones and a count
    // of 37.
    EXPECT_EQ(olderRead.front().outcome->errors.size(), transfer_record::keptErrors);
    EXPECT_EQ(olderRead.front().outcome->moreErrors, 37);
}

TEST_F(TransferHistoryTest, KeepsOnlyTheNewestEntriesPastItsLimit) {
    constexpr int limit = 10;
    TransferHistory history(file(), limit);
    // Records eleven finished runs, run-0 to run-10: one more than the limit, and one is exactly
    // the tenth that is tolerated.
    for (int minute = 0; minute < limit + 1; ++minute) {
        const QString id = u("run-") + QString::number(minute);
        history.recordStart(startOf(id, minute, TransferKind::Collection));
        history.recordEnd(id, outcomeOf(minute, TransferEnd::Finished, resultOf(minute, 0, 0, 0, 0)));
    }
    // Within a tenth over the limit, the file is left as it is and the oldest is only not shown.
    const qint64 before = export_files::status(file()).size;
    QList<TransferRecord> read = history.load();
    ASSERT_EQ(read.size(), limit);
    EXPECT_EQ(read.front().start.id, u("run-10"));
    // run-0 is still in the file but no longer in the list.
    EXPECT_EQ(read.back().start.id, u("run-1"));
    EXPECT_EQ(export_files::status(file()).size, before);

    // Reading leaves the file as it is, also past the tenth over the limit.
    history.recordStart(startOf(u("run-11"), 11, TransferKind::Collection));
    read = history.load();
    ASSERT_EQ(read.size(), limit);
    EXPECT_EQ(read.front().start.id, u("run-11"));
    EXPECT_FALSE(read.front().outcome); // still running for its writer
    EXPECT_GT(export_files::status(file()).size, before);

    // The end of a run past it leaves the newest entries only, whole, and nothing set aside.
    history.recordEnd(u("run-11"), outcomeOf(11, TransferEnd::Finished, resultOf(1, 0, 0, 0, 0)));
    // Smaller than with eleven runs, although a twelfth was added: the older entries were really
    // removed.
    EXPECT_LT(export_files::status(file()).size, before);
    EXPECT_EQ(filesBeside(), QStringList{u("transfers.jsonl")});
    // Read with a limit of 100, so the ten entries found are all the file holds and not just the
    // ones a limit of 10 would show. run-0 and run-1 are gone.
    read = TransferHistory(file(), 100).load();
    ASSERT_EQ(read.size(), limit);
    EXPECT_EQ(read.front().start.id, u("run-11"));
    EXPECT_EQ(read.front().outcome->end, TransferEnd::Finished);
    EXPECT_EQ(read.back().start.id, u("run-2"));
}

TEST_F(TransferHistoryTest, CountsOfANewerVersionAreKeptAndShownByTheirKey) {
    // Nothing is recorded through a history object in this test, so the folder is made here before
    // the lines are appended.
    export_files::createFolder(QFileInfo(file()).absolutePath());
    export_files::appendFileFlushed(
        file(),
        R"({"run":"r","started":"2026-12-15T09:00:00.000Z","kind":"collection","albums":[],"destination":"/f","device":"d"})"
        "\n"
        R"({"run":"r","ended":"2026-12-15T09:01:00.000Z","end":"finished","reason":"","counts":{"livePhotoVideos":4,"exported":2},"errors":[]})"
        "\n");
    const QList<TransferRecord> read = TransferHistory(file()).load();
    ASSERT_EQ(read.size(), 1);
    // The line names livePhotoVideos first, yet exported comes first when read back. The key
    // without a text of its own is neither dropped nor treated as damage, and is shown as it
    // stands after its number.
    const QList<TransferCount> expected{{u("exported"), 2}, {u("livePhotoVideos"), 4}};
    EXPECT_EQ(read.front().outcome->counts, expected);
    EXPECT_EQ(transfer_record::countsText(expected), u("2 nuevos · 4 livePhotoVideos"));
}

TEST_F(TransferHistoryTest, FolderThatCannotBeMadeFailsWithTheSystemsText) {
    QTemporaryDir folder;
    // A plain file takes the name of the folder the history needs, so making that folder must
    // fail.
    export_files::writeFileFlushed(folder.filePath(u("Tessarin")), "a file where the folder goes");
    TransferHistory history(TransferHistory::fileIn(folder.path()));
    try {
        history.recordStart(startOf(u("x"), 1, TransferKind::Collection));
        // Reached only when recordStart() did not throw; without it, a silent success would pass
        // the test.
        FAIL() << "no failure";
    } catch (const Failure& failure) {
        EXPECT_TRUE(failure.text().contains(u("Tessarin"))) << failure.text().toStdString();
    }
    // Reading is more lenient than writing: with no file to be had, it gives an empty list and
    // does not throw.
    EXPECT_TRUE(history.load().isEmpty());
}

TEST(TransferDetail, ShowsEveryFactAndTheErrors) {
    // Built directly in memory, since only the text made from a record matters here and no file is
    // involved.
    TransferRecord record{startOf(u("album"), 5, TransferKind::AlbumScreen, {u("Playa")}),
                          outcomeOf(7, TransferEnd::FinishedWithErrors,
                                    resultOf(3, 1, 0, 0, 1, {u("IMG_9.HEIC: el archivo está vacío")}))};
    const QString text = TransfersScreen::detailText(record);
    // Two forms depend on the numbers: one item already there is in the singular, and the two zero
    // counts between it and the failed one are left out.
    for (const QString& part :
         {u("Destino: /fotos/album"), u("iPhone: 00008030-001A"), u("Estado: con errores"),
          u("3 nuevos · 1 ya estaba · 1 fallido"), u("Errores:\nIMG_9.HEIC: el archivo está vacío")})
        EXPECT_TRUE(text.contains(part)) << part.toStdString() << " not in " << text.toStdString();
    // The word belongs to the closing line about further errors, which must be absent while
    // moreErrors is 0. With 1 it appears, in the singular.
    EXPECT_FALSE(text.contains(u("más")));
    record.outcome->moreErrors = 1;
    EXPECT_TRUE(TransfersScreen::detailText(record).endsWith(u("el archivo está vacío\n… y 1 error más")));
}

} // namespace
