/*
 * Checks how album titles become folder names, first one title at a time and then over a whole
 * list of albums. _safeFolderName makes a single title usable as a folder, and folderNames gives
 * each album id a name that no other album in the list has, adding a number where safe names
 * clash. The last test compares two calls of folderNames, because a folder already exported must
 * keep its name when albums are added later.
 */
#include "album_folders.h"

#include <gtest/gtest.h>

using album_folders::_safeFolderName;
using album_folders::folderNames;

namespace {

QString u(const char* text) {
    return QString::fromUtf8(text);
}

PhotoAlbum album(qint64 id, const char* title) {
    PhotoAlbum album;
    album.id = id;
    album.title = u(title);
    return album;
}

} // namespace

TEST(AlbumFolders, SafeFolderName) {
    struct Case {
        QString title;
        const char* expected;
    };
    // Expected names show the order of the steps: "AUX ." first loses its ending and only then
    // matches a reserved name, giving "_AUX". Each forbidden character becomes its own underscore,
    // so nine give nine, and a reserved name counts even before a dot, as in "CON.x", but not as
    // part of a longer word.
    const Case cases[] = {
        {u("Viajes"), "Viajes"},
        {u("Fotos: 2023?"), "Fotos_ 2023_"},
        {u("  Verano  "), "Verano"},
        {u("   "), "Álbum"},
        {u("..."), "Álbum"},
        {u(". ."), "Álbum"},
        {u(""), "Álbum"},
        {u("Fin."), "Fin"},
        // No title leaves its parent folder: separators are replaced and ".." loses its dots.
        {u("../../Fuera"), ".._.._Fuera"},
        {u(".."), "Álbum"},
        {u("a\\b/c"), "a_b_c"},
        {u("<>:\"/\\|?*"), "_________"},
        // Control characters are refused by Windows.
        {u("Uno\tDos\x01Tres"), "Uno_Dos_Tres"},
        {QStringLiteral("x") + QChar(0) + QStringLiteral("y"), "x_y"},
        // A folder under a reserved device name cannot hold files on Windows.
        {u("NUL"), "_NUL"},
        {u("con"), "_con"},
        {u("CON.x"), "_CON.x"},
        {u("Com1"), "_Com1"},
        {u("LPT9.fotos"), "_LPT9.fotos"},
        {u("AUX ."), "_AUX"},
        {u("CONSOLA"), "CONSOLA"},
        {u("COM10"), "COM10"},
        {u("Árboles y ríos"), "Árboles y ríos"},
        {u("Фото 📷"), "Фото 📷"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(_safeFolderName(c.title), u(c.expected)) << c.title.toStdString();
}

TEST(AlbumFolders, NumbersClashesOverTheWholeListInIdOrder) {
    struct Case {
        const char* what;
        QList<PhotoAlbum> albums;
        QList<QPair<qint64, const char*>> expected;
    };
    // In the third case album 3 finds both "Viajes" and "Viajes (2)" taken by lower ids, so its
    // number goes up to 3.
    const Case cases[] = {
        {"the lowest id keeps the plain name, whatever the list order",
         {album(9, "Viajes"), album(4, "Viajes")},
         {{4, "Viajes"}, {9, "Viajes (2)"}}},
        {"letter case does not tell folders apart; numbered names are reserved too",
         {album(1, "Viajes"), album(2, "viajes"), album(3, "Viajes (2)")},
         {{1, "Viajes"}, {2, "viajes (2)"}, {3, "Viajes (2) (2)"}}},
        {"an album named like a numbered one that came first",
         {album(1, "Viajes (2)"), album(2, "Viajes"), album(3, "Viajes")},
         {{1, "Viajes (2)"}, {2, "Viajes"}, {3, "Viajes (3)"}}},
        {"titles that clash once made safe",
         {album(1, "Fotos: 2023?"), album(2, "Fotos_ 2023_"), album(3, "  "), album(4, "...")},
         {{1, "Fotos_ 2023_"}, {2, "Fotos_ 2023_ (2)"}, {3, "Álbum"}, {4, "Álbum (2)"}}},
        {"reserved names clash after their mark",
         {album(1, "nul"), album(2, "_NUL")},
         {{1, "_nul"}, {2, "_NUL (2)"}}},
    };
    for (const Case& c : cases) {
        const QHash<qint64, QString> names = folderNames(c.albums);
        // The size is checked too, since value() below gives an empty text for a missing id and
        // would not reveal an extra one.
        EXPECT_EQ(names.size(), c.expected.size()) << c.what;
        for (const auto& [id, name] : c.expected)
            EXPECT_EQ(names.value(id), u(name)) << c.what;
    }
}

TEST(AlbumFolders, AnAlbumKeepsItsFolderWhenAnotherIsCreatedLater) {
    const QList<PhotoAlbum> before{album(3, "Viajes"), album(4, "Viajes"), album(7, "Familia")};
    QList<PhotoAlbum> after = before;
    // Put at the front although its id is the highest: naming in list order would hand it the
    // plain "Viajes" and move albums 3 and 4.
    after.prepend(album(12, "Viajes"));
    after << album(13, "familia");
    const QHash<qint64, QString> first = folderNames(before);
    const QHash<qint64, QString> second = folderNames(after);
    for (const PhotoAlbum& existing : before)
        EXPECT_EQ(second.value(existing.id), first.value(existing.id)) << existing.title.toStdString();
    // Ids 3 and 4 hold "Viajes" and "Viajes (2)", so the newcomer gets the next number.
    EXPECT_EQ(second.value(12), u("Viajes (3)"));
    EXPECT_EQ(second.value(13), u("familia (2)"));
}
