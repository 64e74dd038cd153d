/*
 * Checks how export manifests are named, located, parsed, written and queried. The pure parts,
 * such as file names, JSON text and claims on names, are tested on values in memory, mostly
 * through tables of cases. The file operations run on real files inside a temporary directory that
 * each such test creates for itself, so no state passes between tests. Within a test the steps
 * often build on each other: a manifest or folder left by one step is the starting point of the
 * next, so reordering them changes what is being checked.
 */
#include "export_files.h"
#include "export_manifest.h"
#include "failure.h"
#include "platform.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace export_manifest;

namespace {
// Decodes as UTF-8 so that literals holding letters such as "ñ" arrive as one character instead of
// two.
QString u(const char* text) {
    return QString::fromUtf8(text);
}

// Returns void because ASSERT_TRUE needs that. A failed open leaves only this helper, and the
// calling test carries on. The file is closed, and so flushed, when the function returns, which
// lets the caller read it straight away.
void writeText(const QString& path, const QByteArray& text) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
}

// Gives the marker "<missing>" when the file cannot be opened, so a comparison can tell an absent
// file from an empty one.
QByteArray readText(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}
} // namespace

// The name is the URL-safe Base64 of the path's UTF-8 bytes with "=" replaced by "_". "c:\fotos"
// is 8 bytes, which leaves one padding character, hence "YzpcZm90b3M_". With a trailing backslash
// it is 9 bytes and needs none. The separator is part of the text encoded, so the two spellings
// get different manifests.
TEST(ExportManifest, FileNameOfADestination) {
    using platform::Os;
    struct Case {
        QString destination;
        Os os;
        const char* expected;
    };
    // Letter case is folded only where the file system folds it.
    const Case cases[] = {
        {u("C:\\Fotos"), Os::Windows, "YzpcZm90b3M_.json"},
        {u("c:\\FOTOS"), Os::Windows, "YzpcZm90b3M_.json"},
        {u("C:\\Fotos\\"), Os::Windows, "YzpcZm90b3Nc.json"},
        {u("C:\\ÑANDÚ"), Os::Windows, "Yzpcw7FhbmTDug__.json"},
        {u("/home/ana/Fotos"), Os::Linux, "L2hvbWUvYW5hL0ZvdG9z.json"},
        {u("/home/ana/fotos"), Os::Linux, "L2hvbWUvYW5hL2ZvdG9z.json"},
        {u("/home/ana/Fotos/"), Os::Linux, "L2hvbWUvYW5hL0ZvdG9zLw__.json"},
        // "-" and "_" of the URL-safe alphabet in place of "+" and "/".
        {u("/?>"), Os::Linux, "Lz8-.json"},
        {u("/??"), Os::Linux, "Lz8_.json"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(manifestFileName(c.destination, c.os), u(c.expected)) << c.destination.toStdString();
}

TEST(ExportManifest, LongDestinationsGetAShortStableName) {
    // 186 bytes of path give a 248-character Base64 name plus ".json" = 253: still the plain name.
    const QString atLimit = QStringLiteral("/") + QString(185, QLatin1Char('a'));
    // The path is all lower case, so the expected text holds whether or not the default system
    // folds letters. 186 divides by 3, so this name has no padding to replace.
    EXPECT_EQ(manifestFileName(atLimit),
              QString::fromLatin1(atLimit.toUtf8().toBase64(QByteArray::Base64UrlEncoding))
                      .replace(QLatin1Char('='), QLatin1Char('_')) +
                  QStringLiteral(".json"));
    EXPECT_LE(manifestFileName(atLimit).size(), 255);
    // One byte more would give 252 + 5 = 257 characters: the short name.
    EXPECT_TRUE(manifestFileName(atLimit + QLatin1Char('a')).startsWith(QStringLiteral("sha256.")));

    // 303 bytes would need 404 Base64 characters, far past the limit, so this path must take the
    // short form.
    const QString longPath = QStringLiteral("C:\\") + QString(300, QLatin1Char('F'));
    const QString name = manifestFileName(longPath, platform::Os::Windows);
    EXPECT_TRUE(name.startsWith(QStringLiteral("sha256."))) << name.toStdString();
    EXPECT_TRUE(name.endsWith(QStringLiteral(".json")));
    // The prefix "sha256." is 7 characters, the digest in hex 64 and ".json" 5, so a short name
    // has 76 characters however long the path is.
    EXPECT_EQ(name.size(), 7 + 64 + 5);
    EXPECT_EQ(name,
              manifestFileName(longPath.toLower(), platform::Os::Windows)); // nor does letter case there
    EXPECT_EQ(name, manifestFileName(longPath, platform::Os::Windows));     // stable
    // A trailing separator still makes a different name in the short form, as it does in the plain
    // one.
    EXPECT_NE(name, manifestFileName(longPath + QStringLiteral("\\"), platform::Os::Windows));
    // Multi-byte characters count by their UTF-8 bytes: 100 "ñ" are 200 bytes.
    EXPECT_TRUE(manifestFileName(QStringLiteral("/") + QString(100, QChar(0x00F1)))
                    .startsWith(QStringLiteral("sha256.")));
}

TEST(ExportManifest, FoldersAndPaths) {
    EXPECT_EQ(manifestFolder(u("/home/ana/.local/share")), u("/home/ana/.local/share/Tessarin/manifests"));
    // An absolute path comes back untouched, trailing slash included. That matters because the
    // manifest's name is derived from this exact text.
    EXPECT_EQ(absoluteDestination(u("/data/Fotos/"), u("/cwd")), u("/data/Fotos/"));
    EXPECT_EQ(absoluteDestination(u("Fotos"), u("/cwd")), u("/cwd/Fotos"));
    EXPECT_EQ(legacyManifestPath(u("Fotos")), u("Fotos/.tessarin_manifest.json"));
    EXPECT_EQ(temporaryPath(u("/m/YzpcZm90b3M_.json")), u("/m/YzpcZm90b3M_.json.tmp"));
    // With "LOCALAPPDATA" unset, the Windows manifests folder lies under USERPROFILE.
    QProcessEnvironment env;
    // The environment object starts empty, so the result depends on this one variable and not on
    // the machine running the test. Passing the system explicitly lets the Windows rules be
    // checked on any host.
    env.insert(QStringLiteral("USERPROFILE"), QStringLiteral("C:\\Users\\usuario"));
    const QString data = platform::perUserDataFolder(env, QStringLiteral("C:\\cwd"), platform::Os::Windows);
    EXPECT_EQ(platform::join(platform::join(data, QStringLiteral("Tessarin"), platform::Os::Windows),
                             QStringLiteral("manifests"), platform::Os::Windows),
              u("C:\\Users\\usuario\\AppData\\Local\\Tessarin\\manifests"));
}

TEST(ExportManifest, ReadsOnlyTheStringMembersOfAnObject) {
    struct Case {
        const char* text;
        std::vector<std::pair<const char*, const char*>> expected;
    };
    // A repeated key keeps its first position but takes its last value, and if that last value is
    // not a string the entry disappears. A byte order mark at the start is skipped. Text that
    // fails to parse, through a missing value, trailing words or invalid UTF-8, yields no entries
    // at all, even when good members come before the error.
    const Case cases[] = {
        {R"({"/DCIM/a.HEIC": "a.JPG", "/DCIM/b.MOV": "b.MOV"})",
         {{"/DCIM/a.HEIC", "a.JPG"}, {"/DCIM/b.MOV", "b.MOV"}}},
        {R"({"/z": "z", "/a": "a"})", {{"/z", "z"}, {"/a", "a"}}}, // file order, not sorted
        {R"({"/a": 1, "/b": "b", "/c": null, "/d": [1], "/e": {"x": "y"}, "/f": true, "/g": 1.5})",
         {{"/b", "b"}}},
        {R"({"/a": "1", "/b": "b", "/a": "2"})", {{"/a", "2"}, {"/b", "b"}}},
        {R"({"/a": "1", "/a": 5})", {}},
        {"\xEF\xBB\xBF{\"/a\": \"\xC3\xB1.jpg\"}", {{"/a", "ñ.jpg"}}},
        {"{}", {}},
        {"[]", {}},
        {R"([{"/a": "a"}])", {}},
        {"null", {}},
        {"42", {}},
        {R"("text")", {}},
        {"", {}},
        {R"({"/a": "a", "/b": )", {}},
        {R"({"/a": "a"} trailing)", {}},
        {"{\"/a\": \"\xFF\"}", {}},
    };
    for (const Case& c : cases) {
        const ExportManifest manifest = ExportManifest::fromJson(QByteArray(c.text));
        QList<QPair<QString, QString>> expected;
        for (const auto& [key, value] : c.expected)
            expected.append({u(key), u(value)});
        // Compares lists and not maps, so the order of the entries is checked as well as their
        // content.
        EXPECT_EQ(manifest.entries(), expected) << c.text;
    }
}

TEST(ExportManifest, WritesAnOrderedObjectIndentedByTwo) {
    ExportManifest manifest;
    EXPECT_EQ(manifest.toJson(), QByteArray("{}"));
    manifest.set(u("/DCIM/100APPLE/IMG_0002.HEIC"), u("IMG_0002.JPG"));
    manifest.set(u("/DCIM/100APPLE/IMG_0001.HEIC"), u("IMG_0001.JPG"));
    manifest.set(u("/DCIM/x\"y\\ñ"), u("x\"y.JPG"));
    manifest.set(u("/DCIM/100APPLE/IMG_0002.HEIC"), u("IMG_0002.HEIC")); // keeps its place
    manifest.set(u("/gone"), u("gone"));
    manifest.remove(u("/gone"));
    // Quotes and backslashes are escaped, while "ñ" is written as its raw UTF-8 bytes. There is no
    // newline after the closing brace.
    EXPECT_EQ(manifest.toJson(), QByteArray("{\n"
                                            "  \"/DCIM/100APPLE/IMG_0002.HEIC\": \"IMG_0002.HEIC\",\n"
                                            "  \"/DCIM/100APPLE/IMG_0001.HEIC\": \"IMG_0001.JPG\",\n"
                                            "  \"/DCIM/x\\\"y\\\\\xC3\xB1\": \"x\\\"y.JPG\"\n"
                                            "}"));
    // Unlike overwriting, removing a key gives up its place, so setting it again appends it after
    // the others.
    manifest.remove(u("/DCIM/100APPLE/IMG_0002.HEIC"));
    manifest.set(u("/DCIM/100APPLE/IMG_0002.HEIC"), u("IMG_0002.JPG")); // back, at the end
    EXPECT_EQ(ExportManifest::fromJson(manifest.toJson()).entries(), manifest.entries());
    EXPECT_EQ(manifest.entries().last().first, u("/DCIM/100APPLE/IMG_0002.HEIC"));
    EXPECT_EQ(manifest.size(), 3);
}

TEST(ExportManifest, ManyRemovalsKeepOrderAndLookups) {
    ExportManifest manifest;
    for (int i = 0; i < 1000; ++i)
        manifest.set(QString::number(i), QString::number(i));
    // Removes the 334 multiples of 3 from 0 to 999. Setting them again below puts them at the end
    // in rising order, so "1" becomes the first entry and "999" the last.
    for (int i = 0; i < 1000; i += 3)
        manifest.remove(QString::number(i));
    for (int i = 0; i < 1000; i += 3)
        manifest.set(QString::number(i), QStringLiteral("again"));
    const auto entries = manifest.entries();
    // Stops the test on a wrong count, because first() and last() must not be called on an empty
    // list.
    ASSERT_EQ(entries.size(), 1000);
    EXPECT_EQ(entries.first().first, u("1"));
    EXPECT_EQ(entries.last().first, u("999"));
    EXPECT_EQ(manifest.value(u("999")), u("again"));
    // 998 is not a multiple of 3, so its value must have survived the removals around it.
    EXPECT_EQ(manifest.value(u("998")), u("998"));
    EXPECT_FALSE(manifest.value(u("1000")).has_value());
}

TEST(ExportManifest, ReadAndWriteFiles) {
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("m.json"));
    EXPECT_EQ(readManifest(file).size(), 0); // missing
    // Valid JSON whose top level is not an object also counts as having no entries.
    writeText(file, "[1, 2]");
    EXPECT_EQ(readManifest(file).size(), 0);
    ExportManifest manifest;
    manifest.set(u("/a"), u("a.JPG"));
    // A stale temporary file must neither block the next write nor leak into its result, and it
    // must be gone afterwards.
    writeText(temporaryPath(file), "left over from a failed write");
    writeManifest(file, manifest);
    EXPECT_EQ(readText(file), QByteArray("{\n  \"/a\": \"a.JPG\"\n}"));
    EXPECT_FALSE(QFile::exists(temporaryPath(file)));
    EXPECT_EQ(readManifest(file).entries(), manifest.entries());
    // A file that is there but cannot be read (here: a folder in its place) is never taken for an
    // empty manifest, which the next write would put over every earlier record.
    EXPECT_THROW(readManifest(dir.path()), AppException);
}

// Records with the item's identity sit beside the older records by path; both are read back, and
// members of any other shape are left out.
TEST(ExportManifest, BothFormsOfRecordRoundTrip) {
    // The same device path appears as a key of its own and inside "uuid:B-1". They stay two
    // separate entries, since entries are told apart by key alone. The second identity record has
    // no "size", and writing it back must not add one.
    const QByteArray text = "{\n"
                            "  \"/DCIM/100APPLE/IMG_0001.JPG\": \"IMG_0001.JPG\",\n"
                            "  \"uuid:B-1\": {\n"
                            "    \"path\": \"/DCIM/100APPLE/IMG_0001.JPG\",\n"
                            "    \"name\": \"IMG_0001 (2).JPG\",\n"
                            "    \"size\": 860716\n"
                            "  },\n"
                            "  \"uuid:B-2\": {\n"
                            "    \"path\": \"/DCIM/100APPLE/IMG_0002.JPG\",\n"
                            "    \"name\": \"IMG_0002.JPG\"\n"
                            "  }\n"
                            "}";
    const ExportManifest manifest = ExportManifest::fromJson(text);
    EXPECT_EQ(manifest.toJson(), text);
    EXPECT_EQ(manifest.record(u("uuid:B-1")),
              (ManifestRecord{u("IMG_0001 (2).JPG"), u("/DCIM/100APPLE/IMG_0001.JPG"), 860716}));
    // A plain string record carries only a name: its path is empty and its size is -1, the value
    // that stands for an unknown size.
    EXPECT_EQ(manifest.record(u("/DCIM/100APPLE/IMG_0001.JPG")), (ManifestRecord{u("IMG_0001.JPG"), {}, -1}));
    // Claims cover identity records too, and the name is compared without regard to letter case.
    EXPECT_TRUE(manifest.recordedForAnother(u("img_0001 (2).jpg"), u("uuid:A-1")));

    struct Case {
        const char* name;
        QByteArray member;
    };
    // Each text is well-formed JSON, so what is tested is the dropping of single members. In the
    // last case the later null cancels the good record stored earlier under the same key.
    const Case leftOut[] = {
        {"no name", R"({"k": {"path": "/a"}})"},
        {"no path", R"({"k": {"name": "a.JPG"}})"},
        {"a number", R"({"k": 7})"},
        {"an array", R"({"k": ["a.JPG"]})"},
        {"a later value of another shape", R"({"k": {"path": "/a", "name": "a.JPG"}, "k": null})"},
    };
    for (const Case& c : leftOut) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ExportManifest::fromJson(c.member).size(), 0);
    }
    // Unknown members of a record and nested values are passed over.
    const ExportManifest extra = ExportManifest::fromJson(
        R"({"k": {"path": "/a", "more": {"name": "x"}, "name": "a.JPG", "list": [1]}})");
    // The "name" nested inside "more" must not replace the record's own, so the result is "a.JPG"
    // and not "x".
    EXPECT_EQ(extra.record(u("k")), (ManifestRecord{u("a.JPG"), u("/a"), -1}));
}

// A malformed manifest is moved aside under a name of its own, never overwritten, and reads as
// empty.
TEST(ExportManifest, MalformedManifestIsKeptAside) {
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("m.json"));
    const QDateTime when = QDateTime(QDate(2026, 12, 15), QTime(12, 0, 0), Qt::UTC);
    // Occupies the name that this moment would give, which forces asidePath to add "-2".
    writeText(file + u(".malformed-20261215-120000"), "taken");
    EXPECT_EQ(asidePath(file, when), file + u(".malformed-20261215-120000-2"));
    // Text cut off in the middle of a key, so it cannot be parsed.
    writeText(file, "{\"/DCIM");
    EXPECT_EQ(readManifest(file).size(), 0);
    EXPECT_FALSE(QFile::exists(file));
    // The test does not control the time used in the new name, so it matches by pattern. The two
    // matches are the file placed above and the one just moved.
    const QStringList aside = QDir(dir.path()).entryList(QStringList{u("m.json.malformed-*")});
    EXPECT_EQ(aside.size(), 2);
    EXPECT_EQ(readText(file + u(".malformed-20261215-120000")), QByteArray("taken"));
}

TEST(ExportManifest, PrepareMovesOrDropsTheOlderManifest) {
    QTemporaryDir dir;
    // Nothing here creates this folder, so the first call that stores a manifest has to make it,
    // parents included.
    const QString manifests = dir.filePath(QStringLiteral("data/Tessarin/manifests"));
    const QString destination = dir.filePath(QStringLiteral("Fotos"));
    ASSERT_TRUE(QDir().mkpath(destination));
    const QString legacy = legacyManifestPath(destination);
    // The four-space indent, the numeric member and the final newline would not survive parsing
    // and rewriting. Finding them unchanged shows that the bytes themselves were moved.
    const QByteArray legacyText = "{\n    \"/DCIM/a.JPG\": \"a.JPG\", \"/x\": 3\n}\n";

    // Only the older one: moved unchanged, then gone.
    writeText(legacy, legacyText);
    // The third argument is the base for relative destinations. This destination is absolute, so
    // the base has no effect.
    const QString file = prepareManifestFile(manifests, destination, QStringLiteral("/unused"));
    EXPECT_EQ(file, manifests + QLatin1Char('/') + manifestFileName(destination));
    EXPECT_EQ(readText(file), legacyText);
    EXPECT_FALSE(QFile::exists(legacy));
    EXPECT_FALSE(QFile::exists(temporaryPath(file)));

    // Both: the older one is deleted unread, the per-user one is left alone.
    writeText(legacy, "{\"/other\": \"other.JPG\"}");
    EXPECT_EQ(prepareManifestFile(manifests, destination, QStringLiteral("/unused")), file);
    EXPECT_EQ(readText(file), legacyText);
    EXPECT_FALSE(QFile::exists(legacy));

    // Neither: the name is given, nothing is written; a relative destination is made absolute.
    const QString fresh = prepareManifestFile(manifests, QStringLiteral("Nueva"), QStringLiteral("/cwd"));
    EXPECT_EQ(fresh, manifests + QLatin1Char('/') + manifestFileName(QStringLiteral("/cwd/Nueva")));
    EXPECT_FALSE(QFile::exists(fresh));
}

TEST(ExportManifest, ManifestsFolderThatCannotBeMadeIsAnError) {
    QTemporaryDir dir;
    const QString blocker = dir.filePath(QStringLiteral("data"));
    // A plain file stands where a parent folder is needed, so creating the folders below it has to
    // fail.
    writeText(blocker, "a file where the folder should be");
    EXPECT_THROW(prepareManifestFile(blocker + QStringLiteral("/Tessarin/manifests"), dir.path(), dir.path()),
                 SystemError);
}

TEST(ExportManifestClaims, ANameIsClaimedOnlyByOtherLiveEntries) {
    ExportManifest manifest;
    manifest.set(QStringLiteral("/A/IMG_1.JPG"), QStringLiteral("IMG_1.JPG"));
    // An entry never conflicts with itself, so an item can keep the name already recorded for it.
    EXPECT_FALSE(manifest.recordedForAnother(QStringLiteral("img_1.jpg"), QStringLiteral("/A/IMG_1.JPG")));
    EXPECT_TRUE(manifest.recordedForAnother(QStringLiteral("img_1.jpg"), QStringLiteral("/B/IMG_1.JPG")));
    EXPECT_FALSE(manifest.recordedForAnother(QStringLiteral("IMG_2.JPG"), QStringLiteral("/B/IMG_1.JPG")));

    // Overwriting moves the claim; two entries on one name keep it claimed for each of them.
    manifest.set(QStringLiteral("/A/IMG_1.JPG"), QStringLiteral("IMG_1 (2).JPG"));
    EXPECT_FALSE(manifest.recordedForAnother(QStringLiteral("IMG_1.JPG"), QStringLiteral("/B/IMG_1.JPG")));
    manifest.set(QStringLiteral("/B/IMG_1.JPG"), QStringLiteral("IMG_1 (2).JPG"));
    // Both entries now hold "IMG_1 (2).JPG", so each sees the other's claim.
    EXPECT_TRUE(manifest.recordedForAnother(QStringLiteral("IMG_1 (2).JPG"), QStringLiteral("/A/IMG_1.JPG")));

    // A removed entry claims nothing.
    manifest.remove(QStringLiteral("/A/IMG_1.JPG"));
    // Only the entry of "/B/IMG_1.JPG" still holds the name. Asked on its own behalf the answer is
    // no, while for "/C/IMG_1.JPG" it is yes, so removing one holder must not release the claim of
    // the other.
    EXPECT_FALSE(
        manifest.recordedForAnother(QStringLiteral("IMG_1 (2).JPG"), QStringLiteral("/B/IMG_1.JPG")));
    EXPECT_TRUE(manifest.recordedForAnother(QStringLiteral("IMG_1 (2).JPG"), QStringLiteral("/C/IMG_1.JPG")));
}
