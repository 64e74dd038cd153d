// A real export traced at its system calls: every final file's data reaches the disk before the
// file takes its final name, and the folder's entries reach it before the manifest records them,
// so that after a power cut a final name holds either nothing or the whole file.

#include "export_fixture.h"

#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>

using namespace export_testing;

namespace {

// One traced call: what it was and the paths it names ("fsync" names the file or folder of its
// descriptor, "rename" its two paths, "open" the file opened for writing).
struct Call {
    QString kind;
    QString path;
    QString to;
};

QList<Call> readTrace(const QString& path) {
    // A call another process interrupts is split in two lines ("<unfinished ...>", then
    // "<... resumed>"); its first line already names what it works on.
    static const QRegularExpression fsync(QStringLiteral("\\bf(?:data)?sync\\(\\d+<([^>]*)>"));
    static const QRegularExpression rename(
        QStringLiteral("\\brename(?:at2?)?\\((?:[^\"]*)\"([^\"]*)\", (?:[^\"]*)\"([^\"]*)\""));
    static const QRegularExpression open(QStringLiteral("\\bopenat\\([^\"]*\"([^\"]*)\", [A-Z_|]*O_WRONLY"));
    QList<Call> calls;
    const QList<QByteArray> lines = readAll(path).split('\n');
    for (const QByteArray& bytes : lines) {
        const QString line = QString::fromUtf8(bytes);
        if (const auto m = fsync.match(line); m.hasMatch())
            calls.append({u("fsync"), m.captured(1), {}});
        else if (const auto r = rename.match(line); r.hasMatch())
            calls.append({u("rename"), r.captured(1), r.captured(2)});
        else if (const auto o = open.match(line); o.hasMatch())
            calls.append({u("open"), o.captured(1), {}});
    }
    return calls;
}

qsizetype find(const QList<Call>& calls, qsizetype from, const std::function<bool(const Call&)>& match) {
    for (qsizetype i = from; i < calls.size(); ++i)
        if (match(calls[i]))
            return i;
    return -1;
}

} // namespace

class DurableWrites : public ExportFixture {};

TEST_F(DurableWrites, DataIsFlushedBeforeItsRenameAndTheFolderBeforeTheManifest) {
    const QString strace = QStandardPaths::findExecutable(u("strace"));
    if (strace.isEmpty())
        GTEST_SKIP() << "strace is not installed";
    QList<PhotoAsset> assets;
    QByteArray itemLines;
    for (int i = 1; i <= 5; ++i) {
        const bool heic = i == 3;
        const QString name =
            QStringLiteral("IMG_%1.%2").arg(i, 4, 10, QLatin1Char('0')).arg(heic ? u("HEIC") : u("JPG"));
        assets << item(QStringLiteral("DCIM/100APPLE"), name,
                       heic ? heicSample() : QByteArray("photo ").repeated(i * 50));
        itemLines += "DCIM/100APPLE\t" + name.toUtf8() + "\n";
    }
    const QString itemsFile = _root.filePath(u("items.txt"));
    writeAll(itemsFile, itemLines);
    const QString traceFile = _root.filePath(u("trace.txt"));

    QStringList arguments;
    arguments << u("-f") << u("-y") << u("-qq") << u("-s") << u("4096") << u("-o") << traceFile << u("-e")
              << u("trace=fsync,fdatasync,rename,renameat,renameat2,openat")
              << QStringLiteral(KELLORA_EXPORT_RUNNER) << device->executableFolder() << dataFolder
              << cacheFolder << destination << u("1") << itemsFile;
    QProcess traced;
    traced.start(strace, arguments);
    ASSERT_TRUE(traced.waitForFinished(120000));
    if (traced.exitCode() != 0 && readAll(traceFile).isEmpty())
        GTEST_SKIP() << "tracing is not allowed here: " << traced.readAllStandardError().constData();
    ASSERT_EQ(traced.exitCode(), 0) << traced.readAllStandardError().constData();

    const QList<Call> calls = readTrace(traceFile);
    const QString manifest = manifestFile();
    const QString manifestFolder = QFileInfo(manifest).absolutePath();
    QStringList finals = folderContent();
    ASSERT_EQ(finals.size(), 5);
    for (const QString& name : finals) {
        SCOPED_TRACE(name.toStdString());
        const QString final = file(name);
        const qsizetype renamed =
            find(calls, 0, [&](const Call& c) { return c.kind == u("rename") && c.to == final; });
        ASSERT_GE(renamed, 0);
        const QString work = calls[renamed].path;
        EXPECT_TRUE(work.endsWith(u(".tessarin.part"))) << work.toStdString();
        // The work file's data was flushed, after its last write was opened, before the rename.
        const qsizetype opened =
            find(calls, 0, [&](const Call& c) { return c.kind == u("open") && c.path == work; });
        const qsizetype flushed = find(calls, std::max<qsizetype>(opened, 0),
                                       [&](const Call& c) { return c.kind == u("fsync") && c.path == work; });
        EXPECT_GE(flushed, 0);
        EXPECT_LT(flushed, renamed);
        // The first manifest write after the rename comes after a flush of the destination folder.
        const qsizetype written = find(calls, renamed, [&](const Call& c) {
            return c.kind == u("open") && c.path == manifest + u(".tmp");
        });
        ASSERT_GE(written, 0);
        const qsizetype folderFlushed = find(
            calls, renamed, [&](const Call& c) { return c.kind == u("fsync") && c.path == destination; });
        EXPECT_GE(folderFlushed, 0);
        EXPECT_LT(folderFlushed, written);
    }
    // Every manifest write: its own data flushed before its rename, its folder after it.
    qsizetype from = 0;
    int writes = 0;
    for (qsizetype renamed;
         (renamed = find(calls, from,
                         [&](const Call& c) { return c.kind == u("rename") && c.to == manifest; })) >= 0;
         from = renamed + 1) {
        ++writes;
        const qsizetype dataFlushed = find(calls, from, [&](const Call& c) {
            return c.kind == u("fsync") && c.path == manifest + u(".tmp");
        });
        EXPECT_GE(dataFlushed, 0);
        EXPECT_LT(dataFlushed, renamed);
        const qsizetype folderFlushed = find(
            calls, renamed, [&](const Call& c) { return c.kind == u("fsync") && c.path == manifestFolder; });
        EXPECT_GT(folderFlushed, renamed);
    }
    EXPECT_GE(writes, 1);
}
