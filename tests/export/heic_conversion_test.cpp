/*
 * Checks a service that turns a HEIC file into a JPG by starting an external converter from an
 * executable folder. Each test builds that folder in its own temporary directory, puts the real
 * converter or a shell script in the tool's place, or nothing at all, and then runs one or more
 * conversions to their end. A conversion's outcome is reduced to one text, empty on success, which
 * is compared with the message expected. The work folder inside the cache is inspected as well,
 * since no conversion may leave files there, whether it succeeds or fails.
 */
#include "failure.h"
#include "heic_conversion_service.h"
#include "media_files.h"
#include "task_runner.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// A file that cannot be opened reads as empty, so a missing file and an empty one look the same
// here.
QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A failed ASSERT leaves only this helper, not the test that called it.
void writeAll(const QString& path, const QByteArray& content, bool executable = false) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(content);
    file.close();
    if (executable)
        file.setPermissions(file.permissions() | QFileDevice::ExeOwner);
}

// An executable folder whose tools/heic holds either the real converter or a stand-in script.
class HeicConversion : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(_root.isValid());
        ASSERT_TRUE(QDir().mkpath(toolFolder()));
        _cache = _root.filePath(QStringLiteral("cache"));
    }
    QString toolFolder() const { return _root.filePath(QStringLiteral("bin/tools/heic")); }
    QString tool() const { return toolFolder() + QStringLiteral("/kellora_heic"); }
    // QFile::copy never overwrites, so this fails if a tool is already in place.
    void installRealConverter() { ASSERT_TRUE(QFile::copy(QStringLiteral(KELLORA_HEIC_TOOL), tool())); }
    void installScript(const QByteArray& body) { writeAll(tool(), "#!/bin/sh\n" + body, true); }
    HeicConversionService service() const {
        return HeicConversionService(_root.filePath(QStringLiteral("bin")), _cache);
    }
    QString workFolder() const { return _cache + QStringLiteral("/KelloraHEIC"); }
    // Hidden files count as leftovers too. A work folder that does not exist also gives an empty
    // list.
    QStringList workFiles() const { return QDir(workFolder()).entryList(QDir::Files | QDir::Hidden); }
    QString path(const char* name) const { return _root.filePath(QString::fromUtf8(name)); }
    QString sample(const char* name) const {
        const QString copy = path(name);
        // A small real HEIC photo with EXIF, encoded by libheif.
        const library_generator::Bytes bytes = library_generator::heicPhoto({});
        writeAll(copy, QByteArray(reinterpret_cast<const char*>(bytes.data()),
                                  static_cast<qsizetype>(bytes.size())));
        return copy;
    }
    // The failure text of a conversion, or "" when it succeeded.
    QString convert(const QString& jpg, const QString& heic) const {
        // Drives the task to its end here, so a failure inside it arrives as an exception and
        // becomes text.
        try {
            testing_support::runTask(service().convertToJpeg(jpg, heic));
            return {};
        } catch (const std::exception& error) {
            return failureText(error);
        }
    }

    QTemporaryDir _root;
    QString _cache;
};

} // namespace

TEST_F(HeicConversion, WritesTheJpgAndLeavesNothingBehind) {
    installRealConverter();
    const QString heic = sample("photo.heic");
    const QByteArray original = readAll(heic);
    const QString jpg = path("out.JPG.tessarin.part");
    // These 35 bytes are fewer than the 100 that the result must exceed, so the old content cannot
    // pass for a new JPG.
    writeAll(jpg, "an older file that must be replaced");

    EXPECT_EQ(convert(jpg, heic), QString());
    const QByteArray written = readAll(jpg);
    ASSERT_GT(written.size(), 100);
    // FF D8 is the marker that opens every JPEG stream.
    EXPECT_TRUE(written.startsWith("\xFF\xD8"));
    EXPECT_EQ(readAll(heic), original);
    // The folder must exist, or the empty listing below would prove nothing about cleaning up.
    EXPECT_TRUE(QDir(workFolder()).exists());
    EXPECT_EQ(workFiles(), QStringList());
}

TEST_F(HeicConversion, MissingConverterTouchesNothing) {
    const QString heic = sample("photo.heic");
    EXPECT_EQ(convert(path("out.jpg"), heic), QStringLiteral("No se encontró el conversor HEIC de Kellora."));
    // No work folder means the conversion gave up before preparing anything.
    EXPECT_FALSE(QDir(workFolder()).exists());
    EXPECT_FALSE(QFile::exists(path("out.jpg")));
}

TEST_F(HeicConversion, ConverterFailures) {
    struct Case {
        QByteArray script;
        QString expected;
    };
    // On a non-zero exit the message gains the tool's trimmed output, standard error before
    // standard output; blank output adds no second line. Exit 0 is not enough: the last two
    // scripts write no file and an empty one at $2, and both must fail.
    const Case cases[] = {
        {"echo '  ERROR leyendo HEIC: datos rotos  ' >&2\nexit 2\n",
         QStringLiteral("No se pudo convertir el HEIC a JPG.\nERROR leyendo HEIC: datos rotos")},
        {"echo 'ERROR creando JPEG' >&2\necho 'Entrada: x'\nexit 1\n",
         QStringLiteral("No se pudo convertir el HEIC a JPG.\nERROR creando JPEG\nEntrada: x")},
        {"echo '   '\nexit 3\n", QStringLiteral("No se pudo convertir el HEIC a JPG.")},
        {"exit 0\n", QStringLiteral("El conversor HEIC terminó, pero no generó un JPG válido.")},
        {": > \"$2\"\nexit 0\n", QStringLiteral("El conversor HEIC terminó, pero no generó un JPG válido.")},
    };
    const QString heic = sample("photo.heic");
    for (const Case& c : cases) {
        installScript(c.script);
        EXPECT_EQ(convert(path("out.jpg"), heic), c.expected) << c.script.constData();
        EXPECT_EQ(workFiles(), QStringList()) << c.script.constData();
        // The empty file of the last script must not reach the destination either.
        EXPECT_FALSE(QFile::exists(path("out.jpg")));
        QFile::remove(tool());
    }
}

TEST_F(HeicConversion, RealConverterOnABrokenFile) {
    installRealConverter();
    const QString broken = path("broken.heic");
    writeAll(broken, "not a HEIC file at all");
    const QString text = convert(path("out.jpg"), broken);
    // Only the beginning is compared; the detail after the colon may vary.
    EXPECT_TRUE(text.startsWith(QStringLiteral("No se pudo convertir el HEIC a JPG.\nERROR leyendo HEIC: ")))
        << text.toStdString();
    EXPECT_EQ(workFiles(), QStringList());
    EXPECT_FALSE(QFile::exists(path("out.jpg")));
}

TEST_F(HeicConversion, MissingSourceCarriesTheSystemText) {
    installRealConverter();
    const QString text = convert(path("out.jpg"), path("nowhere.heic"));
    EXPECT_FALSE(text.isEmpty());
    // The system's wording is left open, but it must arrive without a generic exception prefix.
    EXPECT_FALSE(text.startsWith(QStringLiteral("Exception: "))) << text.toStdString();
    EXPECT_EQ(workFiles(), QStringList());
}
