// Files that cannot be read are kept aside under names of their own; only the newest few of each
// file stay, so that a file that keeps breaking does not fill its folder.

#include "export_files.h"
#include "export_manifest.h"
#include "transfer_history.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>
#include <ostream>

namespace {

QString u(const char* text) {
    return QString::fromUtf8(text);
}

struct Case {
    const char* name;
    const char* tag; // what the name of a copy kept aside says after the file's name
    std::function<QString(const QString& folder)> file;
    std::function<void(const QString& file)> read; // reads the broken file as its owner does
};

void PrintTo(const Case& c, std::ostream* out) {
    *out << c.name;
}

class KeptAside : public ::testing::TestWithParam<Case> {};

TEST_P(KeptAside, OnlyTheNewestFiveCopiesOfAFileStay) {
    const Case& c = GetParam();
    QTemporaryDir folder;
    const QString file = c.file(folder.path());
    const QString aside = file + u(c.tag);
    export_files::createFolder(QFileInfo(file).absolutePath());
    // Copies set aside before, numbered where two came in the same second; the ones of another
    // file and a name that is no copy's are left alone.
    const QStringList earlier{u("20250101-000001"), u("20250101-000001-2"), u("20250101-000001-10"),
                              u("20250101-000002"), u("20250101-000003"),   u("20250101-000004")};
    for (const QString& stamp : earlier)
        export_files::writeFileFlushed(aside + stamp, stamp.toUtf8());
    const QString otherFile = QFileInfo(file).absolutePath() + u("/other.json") + u(c.tag) + earlier.first();
    const QString notACopy = aside + u("notas");
    export_files::writeFileFlushed(otherFile, "other");
    export_files::writeFileFlushed(notACopy, "mine");
    export_files::writeFileFlushed(file, "{ not what it should be\n");

    c.read(file);

    QStringList copies;
    for (const QString& name : QDir(QFileInfo(file).absolutePath()).entryList(QDir::Files, QDir::Name))
        if (name.startsWith(QFileInfo(aside).fileName()) && name != QFileInfo(notACopy).fileName())
            copies << name.mid(QFileInfo(aside).fileName().size());
    ASSERT_EQ(copies.size(), 5) << copies.join(u(", ")).toStdString();
    // The four newest earlier ones (a number counts as a number) and the one just set aside.
    EXPECT_EQ(copies.mid(0, 4), (QStringList{u("20250101-000001-10"), u("20250101-000002"),
                                             u("20250101-000003"), u("20250101-000004")}));
    EXPECT_EQ(export_files::readFile(aside + copies[4]), QByteArray("{ not what it should be\n"));
    EXPECT_TRUE(export_files::status(otherFile).exists);
    EXPECT_TRUE(export_files::status(notACopy).exists);
}

INSTANTIATE_TEST_SUITE_P(
    EachFileKeptAside, KeptAside,
    ::testing::Values(Case{"TransferHistory", ".dañado-",
                           [](const QString& folder) { return TransferHistory::fileIn(folder); },
                           [](const QString& file) { TransferHistory(file).load(); }},
                      Case{"Manifest", ".malformed-",
                           [](const QString& folder) { return folder + u("/m.json"); },
                           [](const QString& file) { export_manifest::readManifest(file); }}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

} // namespace
