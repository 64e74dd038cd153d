// The album list the main screen draws: a tick changes its own row only, a new list keeps the ticks
// of the albums it still holds, and the model answers every view's questions consistently.

#include "album_list_model.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <gtest/gtest.h>

namespace {

PhotoAlbum album(qint64 id, const QString& title, int photos = 1, int videos = 0) {
    PhotoAlbum made;
    made.id = id;
    made.title = title;
    made.photoCount = photos;
    made.videoCount = videos;
    made.count = photos + videos;
    return made;
}

bool selectedAt(const AlbumListModel& model, int row) {
    return model.data(model.index(row), AlbumListModel::SelectedRole).toBool();
}

TEST(AlbumListModel, ATickChangesItsOwnRowOnlyAndNeverResetsTheList) {
    AlbumListModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    model.show({album(3, QStringLiteral("Viajes")), album(7, QStringLiteral("Árboles y ríos"), 2, 1),
                album(9, QStringLiteral("Vacío"), 0)});
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    QSignalSpy changes(&model, &QAbstractItemModel::dataChanged);

    ASSERT_TRUE(model.toggle(7));
    EXPECT_EQ(resets.size(), 0);
    ASSERT_EQ(changes.size(), 1);
    EXPECT_EQ(changes[0][0].value<QModelIndex>().row(), 1);
    EXPECT_EQ(changes[0][2].value<QList<int>>(), QList<int>{AlbumListModel::SelectedRole});
    EXPECT_FALSE(selectedAt(model, 0));
    EXPECT_TRUE(selectedAt(model, 1));
    EXPECT_EQ(model.data(model.index(1), AlbumListModel::ItemCountRole).toInt(), 3);

    ASSERT_TRUE(model.toggle(3));
    EXPECT_EQ(model.selectedCount(), 2);
    // In list order, whatever the order of the ticks.
    ASSERT_EQ(model.selectedAlbums().size(), 2);
    EXPECT_EQ(model.selectedAlbums()[0].id, 3);
    EXPECT_EQ(model.selectedAlbums()[1].id, 7);

    ASSERT_TRUE(model.toggle(7));
    EXPECT_FALSE(selectedAt(model, 1));
    // An album that is not listed is never ticked.
    EXPECT_FALSE(model.toggle(42));
    EXPECT_EQ(model.selectedIds(), QSet<qint64>{3});
}

TEST(AlbumListModel, ANewListKeepsOnlyTheTicksOfAlbumsItHolds) {
    AlbumListModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    QSignalSpy counts(&model, &AlbumListModel::countChanged);
    model.show({album(1, QStringLiteral("A")), album(2, QStringLiteral("B")), album(4, QStringLiteral("D"))},
               {2, 5});
    EXPECT_EQ(model.count(), 3);
    EXPECT_EQ(model.selectedIds(), QSet<qint64>{2});
    EXPECT_EQ(counts.size(), 1);

    model.clearSelection();
    EXPECT_EQ(model.selectedCount(), 0);
    EXPECT_FALSE(selectedAt(model, 1));

    model.clear();
    EXPECT_EQ(model.count(), 0);
    EXPECT_EQ(model.selectedCount(), 0);
    EXPECT_EQ(counts.size(), 2);
    EXPECT_FALSE(model.toggle(1));
}

} // namespace
