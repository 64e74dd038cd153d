// The list the "Transferencias" page draws: the rows already drawn stay when the rest of a long
// history joins below them; any other change lists the entries anew.

#include "transfer_list_model.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

namespace {

// The minute alone fixes the id and the times, so two calls with the same minute and end build
// matching records: 10 gives run-10, started 09:10:00 UTC and ended 30 seconds later.
TransferRecord recordOf(int minute, TransferEnd end = TransferEnd::Finished) {
    const QString id = QStringLiteral("run-%1").arg(minute);
    const QDateTime started = QDateTime(QDate(2026, 12, 15), QTime(9, 0), Qt::UTC).addSecs(minute * 60);
    return {{id,
             started,
             TransferKind::Collection,
             {},
             QStringLiteral("/fotos/") + id,
             QStringLiteral("00008030")},
            TransferOutcome{started.addSecs(30), end, {}, {}, {}}};
}

// Newest first: minutes count down from newest.
QList<TransferRecord> newestFirst(int newest, int count) {
    QList<TransferRecord> records;
    // Lists with the same newest minute share their beginning: (10, 3) gives 10, 9, 8 and (10, 6)
    // goes on with 7, 6, 5.
    for (int minute = newest; minute > newest - count; --minute)
        records << recordOf(minute);
    return records;
}

QStringList shownIds(const TransferListModel& model) {
    QStringList ids;
    for (int row = 0; row < model.rowCount(); ++row)
        ids << model.record(row)->start.id;
    return ids;
}

TEST(TransferListModel, RowsDrawnStayWhenOnlyOlderEntriesJoinAndAnyOtherChangeListsAnew) {
    struct Case {
        const char* name;
        QList<TransferRecord> shown;
        QList<TransferRecord> next;
        bool stays;
    };
    // Same ids and length as the list that may join below, but run-9, drawn in row 1, ends
    // differently; comparing only ids or sizes would miss it.
    QList<TransferRecord> changed = newestFirst(10, 6);
    changed[1].outcome->end = TransferEnd::Interrupted;
    const QList<Case> cases{
        {"TheRestOfALongHistory", newestFirst(10, 3), newestFirst(10, 6), true},
        {"ANewRunAtTheTop", newestFirst(10, 3), newestFirst(11, 6), false},
        {"AnEntryShownChanged", newestFirst(10, 3), changed, false},
        {"FewerEntries", newestFirst(10, 3), newestFirst(10, 2), false},
        {"TheSameEntries", newestFirst(10, 3), newestFirst(10, 3), false},
        {"NothingShownYet", {}, newestFirst(10, 3), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TransferListModel model;
        // Filled before the spies exist, so they record only what the second call signals.
        model.setRecords(c.shown);
        QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
        QSignalSpy inserts(&model, &QAbstractItemModel::rowsInserted);
        QSignalSpy counts(&model, &TransferListModel::countChanged);
        model.setRecords(c.next);

        QStringList ids;
        for (const TransferRecord& record : c.next)
            ids << record.start.id;
        EXPECT_EQ(shownIds(model), ids);
        // Ids alone would still match if a changed row kept its old outcome, so the state text is
        // compared too.
        for (int row = 0; row < model.rowCount(); ++row)
            EXPECT_EQ(model.data(model.index(row), TransferListModel::StateRole).toString(),
                      TransferListModel::stateText(c.next[row]));
        EXPECT_EQ(model.count(), c.next.size());
        // Follows the size, not the reset: the same three entries again reset the model without a
        // count signal.
        EXPECT_EQ(counts.size(), c.shown.size() == c.next.size() ? 0 : 1);
        if (c.stays) {
            EXPECT_EQ(resets.size(), 0);
            // Stops here unless there is exactly one insertion, since inserts[0] is read next.
            ASSERT_EQ(inserts.size(), 1);
            // The signal's arguments are parent, first and last row: going from 3 to 6 entries
            // inserts rows 3 to 5.
            EXPECT_EQ(inserts[0][1].toInt(), c.shown.size());
            EXPECT_EQ(inserts[0][2].toInt(), c.next.size() - 1);
        } else {
            EXPECT_EQ(resets.size(), 1);
            EXPECT_EQ(inserts.size(), 0);
        }
    }
}

} // namespace
