// A long transfer history read in steps: its newest runs from the file's last lines alone, the
// whole file on another thread, and what was read settled on the main thread without losing a
// line written meanwhile.

#include "export_files.h"
#include "transfer_history.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtConcurrent/QtConcurrentRun>
#include <gtest/gtest.h>

namespace {

QString u(const char* text) {
    return QString::fromUtf8(text);
}

// Adds the minutes as seconds to 9:00, so 60 and more also give a valid time: at(75) is 10:15.
QDateTime at(int minute) {
    return QDateTime(QDate(2026, 12, 15), QTime(9, 0), Qt::UTC).addSecs(minute * 60);
}

// One step in the life of a history file.
struct Step {
    enum What {
        Start,          // a run of the reading process starts
        End,            // and ends
        StartElsewhere, // a run of another process starts, and that process dies
        EndOfDropped,   // the end of a run whose start was dropped with the oldest entries
        Raw,            // bytes written as they are
    };
    // Only the kind of step is required. Raw uses nothing but the bytes, and the other kinds use
    // the id and the minute.
    What what;
    const char* id = "";
    int minute = 0;
    QByteArray raw = {};
};

// The id also goes into the album title and the destination, so records of different runs differ
// in more than their id and a mix-up between them shows in a comparison.
TransferStart startOf(const char* id, int minute) {
    return {u(id),        at(minute), TransferKind::AlbumScreen, {u("Álbum ") + u(id)}, u("/fotos/") + u(id),
            u("00008030")};
}

// The minute doubles as the exported count, so ends recorded at different minutes also differ in
// their counts.
TransferOutcome endAt(int minute) {
    ExportResult result;
    result.exported = minute;
    result.failed = 1;
    result.errors = QStringList{u("IMG_0001.HEIC: vacío")};
    return {
        at(minute), TransferEnd::FinishedWithErrors, {}, transfer_record::countsOf(result), result.errors};
}

// Start and End go through the given object, which thereby knows the run as its own. The other
// steps reach the same file without it, as another process would.
void play(TransferHistory& history, const QList<Step>& steps) {
    for (const Step& step : steps) {
        switch (step.what) {
        case Step::Start:
            history.recordStart(startOf(step.id, step.minute));
            break;
        case Step::End:
            history.recordEnd(u(step.id), endAt(step.minute));
            break;
        case Step::StartElsewhere:
            // The temporary object is gone after this statement and no end follows, so the file
            // holds an open run that the given history did not start.
            TransferHistory(history.file()).recordStart(startOf(step.id, step.minute));
            break;
        case Step::EndOfDropped:
            TransferHistory(history.file()).recordEnd(u(step.id), endAt(step.minute));
            break;
        case Step::Raw:
            // Lets a Raw step come first, when no recorded run has made the folder yet.
            export_files::createFolder(QFileInfo(history.file()).absolutePath());
            // Adds no line end of its own, which is how the cut-off last line stays cut off.
            export_files::appendFileFlushed(history.file(), step.raw);
            break;
        }
    }
}

QStringList idsOf(const QList<TransferRecord>& records) {
    QStringList ids;
    for (const TransferRecord& record : records)
        ids << record.start.id;
    return ids;
}

// A damaged file set aside stays in the same folder, so the number of names here tells whether
// that has happened.
QStringList filesBeside(const QString& file) {
    return QDir(QFileInfo(file).absolutePath()).entryList(QDir::Files, QDir::Name);
}

// The damaged flag is what parse() must report for the file these steps leave. It also decides how
// many files are expected once the entries are settled.
struct HistoryCase {
    const char* name;
    QList<Step> steps;
    bool damaged = false;
};

const QList<HistoryCase>& histories() {
    // Built once, on the first call, and shared by the tests that loop over it.
    static const QList<HistoryCase> cases{
        {"OneRunAfterAnother",
         {{Step::Start, "a", 1},
          {Step::End, "a", 2},
          {Step::Start, "b", 3},
          {Step::End, "b", 4},
          {Step::Start, "c", 5},
          {Step::End, "c", 6},
          {Step::Start, "d", 7},
          {Step::End, "d", 8}}},
        // The ends of older runs come after the starts of newer ones.
        {"RunsAtTheSameTime",
         {{Step::Start, "a", 1},
          {Step::Start, "b", 2},
          {Step::Start, "c", 3},
          {Step::Start, "d", 4},
          {Step::End, "a", 5},
          {Step::End, "c", 6},
          {Step::End, "b", 7},
          {Step::End, "d", 8}}},
        {"RunUnderWayKilledRunAndEndsWhoseStartsWereDropped",
         {{Step::EndOfDropped, "gone", 1},
          {Step::Start, "a", 2},
          {Step::StartElsewhere, "killed", 3},
          {Step::EndOfDropped, "gone too", 4},
          {Step::End, "a", 5},
          {Step::Start, "now", 6}}},
        {"DamagedAndBlankLines",
         {{Step::Start, "a", 1},
          {Step::End, "a", 2},
          {Step::Raw, "", 0, "\x00\xff no es JSON\n"},
          {Step::Start, "b", 3},
          {Step::Raw, "", 0, "\n\n"},
          {Step::End, "b", 4},
          {Step::Raw, "", 0, "[1, 2]\n"},
          {Step::Start, "c", 5},
          {Step::End, "c", 6}},
         true},
        {"CutOffLastLine",
         {{Step::Start, "a", 1},
          {Step::End, "a", 2},
          {Step::Start, "b", 3},
          {Step::End, "b", 4},
          {Step::Raw, "", 0, R"({"run":"cut","started":"2026-12-15T09:)"}},
         true},
        {"NoFile", {}},
    };
    return cases;
}

class HistoryInSteps : public ::testing::Test {
protected:
    QString file() const { return TransferHistory::fileIn(_folder.path()); }

    QTemporaryDir _folder;
};

TEST_F(HistoryInSteps, TheNewestRunsReadFromTheLastLinesAreWhatTheWholeReadListsFirst) {
    for (const HistoryCase& c : histories()) {
        SCOPED_TRACE(c.name);
        QTemporaryDir folder;
        TransferHistory history(TransferHistory::fileIn(folder.path()));
        play(history, c.steps);
        // Taken before load(), which sets a damaged file aside and puts another in its place; both
        // ways of reading must start from the same bytes.
        const QByteArray content = history.content();
        QList<QList<TransferRecord>> newest;
        for (const int count : {1, 2, 3, 100})
            newest << history.newestOf(content, count);
        const QList<TransferRecord> whole = history.load();
        for (const QList<TransferRecord>& first : newest) {
            SCOPED_TRACE(first.size());
            // Comparing with the same number of entries from the front checks the order as well as
            // the content.
            EXPECT_EQ(first, whole.mid(0, first.size()));
        }
        // The count of 100 is above the number of runs in each case, so this list must be the
        // complete one.
        EXPECT_EQ(newest.back(), whole);
        // An empty list would pass the comparison above, so the sizes are checked too. The minimum
        // covers the case without a file, where even a count of 1 gives nothing.
        EXPECT_EQ(newest[0].size(), std::min<qsizetype>(1, whole.size()));
        EXPECT_EQ(newest[2].size(), std::min<qsizetype>(3, whole.size()));
    }
}

TEST_F(HistoryInSteps, TheWholeReadOnAnotherThreadSettlesToWhatLoadGives) {
    for (const HistoryCase& c : histories()) {
        SCOPED_TRACE(c.name);
        QTemporaryDir folder;
        TransferHistory history(TransferHistory::fileIn(folder.path()));
        play(history, c.steps);
        const QByteArray content = history.content();
        // parse() needs no history object and works on the bytes passed to it, so it can run on a
        // pool thread. result() waits for it, and the settling then happens on this thread.
        TransferHistory::Parsed parsed =
            QtConcurrent::run(&TransferHistory::parse, content, TransferHistory::defaultLimit).result();
        // Checked before the parsed data is moved into entriesOf() below.
        EXPECT_EQ(parsed.damaged, c.damaged);
        const QList<TransferRecord> settled = history.entriesOf(std::move(parsed));
        // A damaged file is set aside by the settling, so what load() reads next is whole.
        const qsizetype files = c.steps.isEmpty() ? 0 : c.damaged ? 2 : 1;
        EXPECT_EQ(filesBeside(history.file()).size(), files);
        EXPECT_EQ(settled, history.load());
        EXPECT_EQ(filesBeside(history.file()).size(), files);
    }
}

TEST_F(HistoryInSteps, ADamagedFileWrittenToSinceItWasReadKeepsTheNewLineAndIsSetAsideByTheNextRead) {
    TransferHistory history(file());
    play(history, {{Step::Start, "a", 1}, {Step::End, "a", 2}, {Step::Raw, "", 0, "no es JSON\n"}});
    TransferHistory::Parsed parsed = TransferHistory::parse(history.content(), history.limit());
    ASSERT_TRUE(parsed.damaged);

    // A run starts while the whole file is being read.
    history.recordStart(startOf("meanwhile", 3));
    const QList<TransferRecord> settled = history.entriesOf(std::move(parsed));
    // The settled list shows what was parsed, without the new run; the file itself keeps both the
    // new line and the damage, and nothing is set aside yet.
    EXPECT_EQ(idsOf(settled), QStringList{u("a")});
    EXPECT_TRUE(export_files::readFile(file()).contains("meanwhile"));
    EXPECT_EQ(filesBeside(file()), QStringList{u("transfers.jsonl")});

    // This read starts from the file as it now is, so it finds the damage and the new run together
    // and can set the file aside without losing either.
    const QList<TransferRecord> next = history.load();
    EXPECT_EQ(idsOf(next), (QStringList{u("meanwhile"), u("a")}));
    EXPECT_FALSE(next.front().outcome); // still running for its writer
    EXPECT_EQ(filesBeside(file()).size(), 2);
    // A fresh reader gets the same runs from the replacement file, so they were written there and
    // not only kept in memory.
    EXPECT_EQ(idsOf(TransferHistory(file()).load()), (QStringList{u("meanwhile"), u("a")}));
}

TEST_F(HistoryInSteps, ARunStartedLaterUnderAnEarlierClockIsListedByItsTimeOnceTheWholeFileIsRead) {
    TransferHistory history(file());
    play(history, {{Step::Start, "a", 10},
                   {Step::End, "a", 11},
                   {Step::Start, "b", 20},
                   {Step::End, "b", 21},
                   // The computer's clock was set back before this run.
                   {Step::Start, "c", 5},
                   {Step::End, "c", 6}});
    const QByteArray content = history.content();
    // newestOf() goes by position in the file: c was written last, so it comes first although it
    // started at 9:05. load() orders by start time, which puts c behind b (9:20) and a (9:10).
    EXPECT_EQ(idsOf(history.newestOf(content, 1)), QStringList{u("c")});
    EXPECT_EQ(idsOf(history.load()), (QStringList{u("b"), u("a"), u("c")}));
}

} // namespace
