#include "export_file_naming.h"

#include <gtest/gtest.h>

using namespace export_naming;

namespace {
QString u(const char* text) {
    return QString::fromUtf8(text);
}
} // namespace

TEST(ExportNaming, SafeFileName) {
    struct Case {
        QString name;
        const char* expected;
    };
    const Case cases[] = {
        {u("IMG_0001.HEIC"), "IMG_0001.HEIC"},
        {u(""), "archivo"},
        {u("   "), "archivo"},
        {u(". . ."), "archivo"},
        {u(".."), "archivo"},
        {u("."), "archivo"},
        {u("IMG. . ."), "IMG"},
        {u("  IMG_1.JPG  "), "IMG_1.JPG"},
        {u("a<>b"), "a__b"},
        {u("a:b?.HEIC"), "a_b_.HEIC"},
        {u("<>:\"/\\|?*"), "_________"},
        {u("../../etc/passwd"), "_.._.._etc_passwd"},
        {u("..\\..\\Windows\\win.ini"), "_.._.._Windows_win.ini"},
        // A leading dot would hide the saved file.
        {u("..jpg"), "_..jpg"},
        {u(".IMG_0001.HEIC"), "_.IMG_0001.HEIC"},
        {u("/"), "_"},
        // Control characters: Windows refuses them, and a NUL would cut a path short.
        {u("a\tb\nc.JPG"), "a_b_c.JPG"},
        {QStringLiteral("x") + QChar(0) + QStringLiteral(".JPG"), "x_.JPG"},
        // Reserved device names, whole or before an extension (Windows opens the device for both).
        {u("nul"), "_nul"},
        {u("con"), "_con"},
        {u("COM9"), "_COM9"},
        {u("lpt1"), "_lpt1"},
        {u("NUL.txt"), "_NUL.txt"},
        {u("con.jpg"), "_con.jpg"},
        {u("AUX .HEIC"), "_AUX .HEIC"},
        {u("com\u00b9.png"), "_com\u00b9.png"},
        {u("CONOUT$"), "_CONOUT$"},
        {u("nul."), "_nul"},
        {u("COM10"), "COM10"},
        {u("CONSOLE.JPG"), "CONSOLE.JPG"},
        {u("NULL"), "NULL"},
        {u("fotos de verano ñandú.jpg"), "fotos de verano ñandú.jpg"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(safeFileName(c.name), u(c.expected)) << c.name.toStdString();
}

TEST(ExportNaming, IsHeic) {
    struct Case {
        const char* name;
        bool heic;
    };
    const Case cases[] = {
        {"IMG_0001.HEIC", true}, {"img.heic", true},  {"a.HeIf", true},
        {"heic", true},          {"IMG.JPG", false},  {"IMG.heic.jpg", false},
        {"IMG.", false},         {"IMG_heic", false}, {"x.heics", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(isHeic(u(c.name)), c.heic) << c.name;
}

TEST(ExportNaming, ExportFileName) {
    struct Case {
        const char* name;
        bool convert;
        const char* expected;
    };
    const Case cases[] = {
        {"IMG_0001.HEIC", false, "IMG_0001.HEIC"},
        {"IMG_0001.HEIC", true, "IMG_0001.JPG"},
        {"IMG_0002.MOV", true, "IMG_0002.MOV"},
        {"a:b?.HEIC", false, "a_b_.HEIC"},
        {"a:b?.HEIC", true, "a_b_.JPG"},
        {".heic", true, "_.JPG"}, // a leading dot is never kept
        {"heic", true, "heic.JPG"},
        {"x.y.heif", true, "x.y.JPG"},
        {"IMG.HEIC. ", true, "IMG.JPG"},
        {"con.heic", true, "_con.JPG"},
        // The engine's own file names in a folder are never handed to an item.
        {"IMG_1.JPG.tessarin.part", false, "_IMG_1.JPG.tessarin.part_"},
        {"a.HEIC.heic-source.TESSARIN.PART", true, "_a.HEIC.heic-source.TESSARIN.PART_"},
        {".tessarin_manifest.json", false, "_.tessarin_manifest.json"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(exportFileName(u(c.name), c.convert), u(c.expected)) << c.name << " " << c.convert;
}

TEST(ExportNaming, UniqueNamesWithinOneRun) {
    struct Case {
        std::vector<const char*> candidates;
        std::vector<const char*> expected;
    };
    const Case cases[] = {
        {{"IMG_0001.JPG", "img_0001.jpg", "IMG_0001.JPG"},
         {"IMG_0001.JPG", "img_0001 (2).jpg", "IMG_0001 (3).JPG"}},
        {{"IMG_0005.JPG", "IMG_0005.JPG"}, {"IMG_0005.JPG", "IMG_0005 (2).JPG"}},
        {{"archivo", "archivo", ".hidden", ".hidden"}, {"archivo", "archivo (2)", ".hidden", ".hidden (2)"}},
        {{"a.b.c", "a.b.c"}, {"a.b.c", "a.b (2).c"}},
        // Numbered names are reserved: an item whose own name equals one gets a name of its own.
        {{"IMG_0001.JPG", "IMG_0001.JPG", "IMG_0001 (2).JPG"},
         {"IMG_0001.JPG", "IMG_0001 (2).JPG", "IMG_0001 (2) (2).JPG"}},
        {{"IMG_0001 (2).JPG", "IMG_0001.JPG", "IMG_0001.JPG", "IMG_0001.JPG"},
         {"IMG_0001 (2).JPG", "IMG_0001.JPG", "IMG_0001 (3).JPG", "IMG_0001 (4).JPG"}},
        {{"a (2).jpg", "A.JPG", "a.jpg", "a (3).JPG", "a.jpg"},
         {"a (2).jpg", "A.JPG", "a (3).jpg", "a (3) (2).JPG", "a (4).jpg"}},
    };
    for (const Case& c : cases) {
        for (int run = 0; run < 2; ++run) { // the same list gives the same names every run
            UsedNames used;
            std::vector<QString> given;
            for (const char* candidate : c.candidates)
                given.push_back(used.unique(u(candidate)));
            ASSERT_EQ(given.size(), c.expected.size());
            for (std::size_t i = 0; i < given.size(); ++i)
                EXPECT_EQ(given[i], u(c.expected[i])) << c.candidates[i];
            QSet<QString> distinct;
            for (const QString& name : given)
                distinct.insert(name.toLower());
            EXPECT_EQ(static_cast<std::size_t>(distinct.size()), given.size());
        }
    }
}

TEST(ExportNaming, PlainFileNames) {
    for (const char* name : {"IMG_0001.JPG", "IMG_0001 (2).JPG", ".hidden", "_con"})
        EXPECT_TRUE(isPlainFileName(u(name))) << name;
    for (const char* name : {"", ".", "..", "../x.jpg", "a/b", "a\\b", "C:\\x", "a\nb", "x.JPG.tessarin.part",
                             ".tessarin_manifest.json"})
        EXPECT_FALSE(isPlainFileName(u(name))) << name;
}

// A record may name a file in the folder or in one of its date folders, and nothing else.
TEST(ExportNaming, RecordedNamesInsideDateFolders) {
    for (const char* name :
         {"IMG_0001.JPG", "2024/06/IMG_0001.JPG", "0999/12/a (2).MOV", "Sin fecha/IMG_0001.JPG"})
        EXPECT_TRUE(isRecordedName(u(name))) << name;
    for (const char* name :
         {"", "../IMG.JPG", "2024/06/../../x.JPG", "2024/13/IMG.JPG", "2024/00/IMG.JPG", "2024/6/IMG.JPG",
          "24/06/IMG.JPG", "2024/06/", "2024/06/..", "/2024/06/IMG.JPG", "2024\\06\\IMG.JPG",
          "Sin fecha/../x", "otra/IMG.JPG", "2024/06/a/b.JPG", "2024/06/x.JPG.tessarin.part"})
        EXPECT_FALSE(isRecordedName(u(name))) << name;
}

// The month of the capture moment in the computer's time zone; none, "Sin fecha".
TEST(ExportNaming, DateFolderOfTheCaptureMoment) {
    const QDateTime noon(QDate(2024, 6, 15), QTime(12, 0), Qt::UTC);
    EXPECT_EQ(dateFolderOf(noon), u("2024/06"));
    EXPECT_EQ(dateFolderOf(QDateTime()), u("Sin fecha"));
    const QDateTime edge(QDate(2023, 12, 31), QTime(23, 30), Qt::UTC);
    const QDate local = edge.toLocalTime().date();
    EXPECT_EQ(dateFolderOf(edge),
              QStringLiteral("%1/%2").arg(local.year()).arg(local.month(), 2, 10, QLatin1Char('0')));
    EXPECT_TRUE(isDateFolder(dateFolderOf(edge)));
}

// No name the engine writes, work suffix included, passes the file system's 255 (UTF-16 units on
// NTFS, bytes on Linux): long names are shortened before the extension, stay apart and come out
// the same every time.
TEST(ExportNaming, LongNamesFitWithTheirWorkSuffix) {
    using platform::Os;
    const QString longest = QStringLiteral(" (99999)") + QStringLiteral(".heic-source.tessarin.part");
    struct Case {
        const char* name;
        QString deviceName;
        Os os;
    };
    const Case cases[] = {
        {"250 ASCII characters", QString(246, QLatin1Char('a')) + u(".JPG"), Os::Linux},
        {"250 ASCII characters on Windows", QString(246, QLatin1Char('a')) + u(".JPG"), Os::Windows},
        {"two-byte letters on Linux", QString(200, QChar(0x00F1)) + u(".HEIC"), Os::Linux},
        {"two-byte letters on Windows", QString(230, QChar(0x00F1)) + u(".HEIC"), Os::Windows},
        {"emoji (two UTF-16 units, four bytes)", QString::fromUtf8("📷").repeated(100) + u(".MOV"), Os::Linux},
        {"emoji on Windows", QString::fromUtf8("📷").repeated(150) + u(".MOV"), Os::Windows},
        {"no extension", QString(300, QLatin1Char('b')), Os::Linux},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString fitted = fittedName(safeFileName(c.deviceName), savedNameReserve, c.os);
        EXPECT_LE(nameLength(fitted + longest, c.os), 255) << fitted.toStdString();
        EXPECT_NE(fitted, c.deviceName);
        EXPECT_FALSE(fitted.contains(QChar(0xFFFD)));
        EXPECT_EQ(fittedName(safeFileName(c.deviceName), savedNameReserve, c.os), fitted);
        const QString extension = c.deviceName.contains(QLatin1Char('.'))
                                      ? c.deviceName.mid(c.deviceName.lastIndexOf(QLatin1Char('.')))
                                      : QString();
        EXPECT_TRUE(fitted.endsWith(extension));
        // Another long name with the same beginning gets another name.
        QString other = c.deviceName;
        other.insert(other.size() - extension.size(), QLatin1Char('z'));
        EXPECT_NE(fittedName(safeFileName(other), savedNameReserve, c.os), fitted);
    }
    // A name that fits is left alone.
    EXPECT_EQ(exportFileName(u("IMG_0001.HEIC"), true), u("IMG_0001.JPG"));
}

// Names are told apart by case folding, close to NTFS's own rule: pairs that differ only by a
// letter form sharing one folded form never get one file.
TEST(ExportNaming, CaseFoldedNamesShareOneFile) {
    UsedNames names;
    EXPECT_EQ(names.unique(QString::fromUtf8("ΟΔΟΣ.JPG")), QString::fromUtf8("ΟΔΟΣ.JPG"));
    EXPECT_EQ(names.unique(QString::fromUtf8("οδος.JPG")), QString::fromUtf8("οδος (2).JPG"));
    EXPECT_EQ(names.unique(QString::fromUtf8("οδοσ.jpg")), QString::fromUtf8("οδοσ (3).jpg"));
}
