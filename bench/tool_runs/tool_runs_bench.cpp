// What one afcclient process per item costs against one afcsession for the run: copies N small
// files off the emulated iPhone three ways and prints the time per item of each.
//   - one `afcclient get` per file, as with the stock tools (each run finds the device, shakes hands
//     with lockdown over TLS and starts AFC, as on a real device);
//   - Kellora's device service over one afcsession (size checked, data flushed, as an export does);
//   - the raw read: the same bytes read over one AFC connection in this process, written nowhere;
//   - the disk's own cost: the same bytes written to new local files, each flushed.
//
//   tool_runs_bench [FILES] [BYTES]      defaults: 2000 files of 20000 bytes

#include "bench_arguments.h"
#include "device_connection.h"
#include "emulated_iphone.h"
#include "iphone_service.h"
#include "simulated_device.h"
#include "task_runner.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

double milliseconds(const QElapsedTimer& clock) {
    return static_cast<double>(clock.nsecsElapsed()) / 1e6;
}

QString devicePath(int i) {
    return QStringLiteral("/DCIM/100APPLE/IMG_%1.JPG").arg(i, 4, 10, QLatin1Char('0'));
}

// Reads one whole file over the open connection; false when anything fails.
bool readWhole(afc_client_t afc, const QString& path, std::string& buffer) {
    uint64_t handle = 0;
    if (afc_file_open(afc, path.toUtf8().constData(), AFC_FOPEN_RDONLY, &handle) != AFC_E_SUCCESS)
        return false;
    bool ok = true;
    while (true) {
        uint32_t got = 0;
        if (afc_file_read(afc, handle, buffer.data(), static_cast<uint32_t>(buffer.size()), &got) !=
            AFC_E_SUCCESS) {
            ok = false;
            break;
        }
        if (got == 0)
            break;
    }
    afc_file_close(afc, handle);
    return ok;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int files = bench_arguments::number(argc, argv, 1, 2000);
    const int bytes = bench_arguments::number(argc, argv, 2, 20000);

    QTemporaryDir root;
    testing_support::SimulatedDevice media(root.filePath(QStringLiteral("media")));
    for (int i = 0; i < files; ++i)
        media.writeFile(devicePath(i), QByteArray(bytes, static_cast<char>('a' + i % 26)));
    testing_support::EmulatedIphone iphone(root.filePath(QStringLiteral("emu")), media.mediaFolder());

    // One process per item, as with the stock tools.
    const QString perRun = root.filePath(QStringLiteral("runs"));
    QDir().mkpath(perRun);
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < files; ++i) {
        QProcess run;
        run.start(iphone.toolPath(QStringLiteral("afcclient")),
                  {QStringLiteral("get"), devicePath(i), perRun + QStringLiteral("/%1").arg(i)});
        run.waitForFinished(-1);
        if (run.exitCode() != 0) {
            std::fprintf(stderr, "afcclient get failed: %s\n", run.readAllStandardError().constData());
            return 1;
        }
    }
    const double perProcess = milliseconds(clock) / files;

    // One session for the run, through the service an export uses (its start counted once).
    const QString perSession = root.filePath(QStringLiteral("session"));
    QDir().mkpath(perSession);
    const IphoneService service(iphone.executableFolder());
    clock.restart();
    try {
        for (int i = 0; i < files; ++i)
            testing_support::runTask(
                service.downloadFile(devicePath(i), perSession + QStringLiteral("/%1").arg(i)));
    } catch (const std::exception& error) {
        std::fprintf(stderr, "the session's copy failed: %s\n", error.what());
        return 1;
    }
    const double withSession = milliseconds(clock) / files;

    // The session tool alone, each request written once the last is answered, with no Kellora in
    // between: what the tool costs against what the service around it adds.
    const QString toolAlone = root.filePath(QStringLiteral("tool"));
    QDir().mkpath(toolAlone);
    QProcess session;
    session.start(iphone.toolPath(QStringLiteral("afcsession")), QStringList());
    if (!session.waitForStarted(-1))
        return 1;
    clock.restart();
    for (int i = 0; i < files; ++i) {
        const QByteArray request = "{\"cmd\":\"get\",\"path\":\"" + devicePath(i).toUtf8() +
                                   "\",\"local\":\"" + (toolAlone + QStringLiteral("/%1").arg(i)).toUtf8() +
                                   "\"}\n";
        session.write(request);
        while (!session.canReadLine())
            session.waitForReadyRead(-1);
        if (!session.readLine().startsWith("{\"ok\":true")) {
            std::fprintf(stderr, "afcsession get failed\n");
            return 1;
        }
    }
    const double sessionAlone = milliseconds(clock) / files;
    session.closeWriteChannel();
    session.waitForFinished(-1);

    // The raw read: the same bytes over one AFC connection, the connection's set-up counted once.
    clock.restart();
    std::optional<DeviceConnection> connection = DeviceConnection::open(std::nullopt);
    if (!connection)
        return 1;
    std::string buffer(1024 * 1024, '\0');
    for (int i = 0; i < files; ++i) {
        if (!readWhole(connection->afc(), devicePath(i), buffer)) {
            std::fprintf(stderr, "reading %s failed\n", devicePath(i).toUtf8().constData());
            return 1;
        }
    }
    connection.reset();
    const double rawRead = milliseconds(clock) / files;

    // The disk's own share of a copy: the same bytes written to new files, each flushed to the disk
    // before the next, as a copy must be before it takes its final name.
    const QString flushed = root.filePath(QStringLiteral("flushed"));
    QDir().mkpath(flushed);
    const QByteArray content(bytes, 'f');
    clock.restart();
    for (int i = 0; i < files; ++i) {
        QFile file(flushed + QStringLiteral("/%1").arg(i));
        if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly) || file.write(content) != bytes ||
            !file.flush() || ::fsync(file.handle()) != 0) {
            std::fprintf(stderr, "writing %s failed\n", qPrintable(file.fileName()));
            return 1;
        }
    }
    const double diskWrite = milliseconds(clock) / files;

    std::printf("%d files of %d bytes from the emulated iPhone\n", files, bytes);
    std::printf("one afcclient run per item      %8.2f ms per item\n", perProcess);
    std::printf("one afcsession for the run      %8.2f ms per item\n", withSession);
    std::printf("afcsession alone, no Kellora    %8.2f ms per item\n", sessionAlone);
    std::printf("raw read over one connection    %8.2f ms per item\n", rawRead);
    std::printf("write and flush to the disk     %8.2f ms per item\n", diskWrite);
    std::printf("overhead per item, runs         %8.2f ms\n", perProcess - rawRead);
    std::printf("overhead per item, session      %8.2f ms   (goal <= 2)\n", withSession - rawRead);
    std::printf("ratio session / raw read        %8.2f      (goal <= 1.2)\n", withSession / rawRead);
    std::printf("ratio runs / session            %8.1f\n", perProcess / withSession);
    // What the session adds beyond the device's read and the disk's own write and flush.
    std::printf("overhead per item, session beyond read and disk  %8.2f ms\n",
                withSession - rawRead - diskWrite);
    std::printf("ratio session / (raw read + disk)                %8.2f\n",
                withSession / (rawRead + diskWrite));
    return 0;
}
