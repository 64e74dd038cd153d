/*
 * Runs the emulator script as a child process and controls it over its standard streams, one
 * request line out and one answer line back. The constructor links the client tools into place,
 * waits for the script's ready line and puts the reported address in the environment; the
 * destructor ends the script and restores the old value. Requests share one stream, so each answer
 * is read before the next request is sent. The variable belongs to the whole process, so objects
 * whose lifetimes overlap must be destroyed in reverse order.
 */
#include "emulated_iphone.h"

#include <QDir>
#include <QFile>
#include <stdexcept>

namespace testing_support {

namespace {
const char* const addressVariable = "USBMUXD_SOCKET_ADDRESS";
} // namespace

EmulatedIphone::EmulatedIphone(const QString& root, const QString& mediaFolder)
    : _root(root), _savedAddress(qgetenv(addressVariable)) {
    const QString state = _root + QStringLiteral("/state");
    const QString tools = toolPath(QString());
    // QFile::link does not replace an existing file, so a root that was already used ends in the
    // exception.
    if (!QDir().mkpath(state) || !QDir().mkpath(tools) ||
        !QFile::link(QStringLiteral(KELLORA_REAL_IDEVICE_ID), toolPath(QStringLiteral("idevice_id"))) ||
        !QFile::link(QStringLiteral(KELLORA_REAL_AFCCLIENT), toolPath(QStringLiteral("afcclient"))) ||
        !QFile::link(QStringLiteral(KELLORA_REAL_AFCSESSION), toolPath(QStringLiteral("afcsession"))))
        throw std::runtime_error("cannot lay out the emulated iPhone's folders");

#ifdef Q_OS_WIN
    // The form of the usbmuxd address that Windows clients understand; the emulator picks the port.
    const QString address = QStringLiteral("127.0.0.1:0");
#else
    const QString address = QStringLiteral("UNIX:") + _root + QStringLiteral("/usbmuxd.socket");
#endif
    QStringList arguments;
    arguments << QStringLiteral(KELLORA_EMULATOR_SCRIPT) << QStringLiteral("--socket") << address
              << QStringLiteral("--media") << mediaFolder << QStringLiteral("--state") << state
              << QStringLiteral("--udid") << QString::fromLatin1(udid);
    // Only the error channel passes through to the test's own output; standard output stays
    // readable here for the answers.
    _process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    _process.start(QStringLiteral(KELLORA_PYTHON3), arguments);
    const QString ready = readLine();
    if (!ready.startsWith(QStringLiteral("ready ")))
        throw std::runtime_error("the emulated iPhone did not start");
    // The address comes from the answer because the port asked for on Windows is 0: "ready
    // UNIX:/t/usbmuxd.socket" leaves "UNIX:/t/usbmuxd.socket". It is set last, so a constructor
    // that throws has not touched the variable.
    qputenv(addressVariable, ready.mid(6).toUtf8());
}

EmulatedIphone::~EmulatedIphone() {
    stop();
    if (_savedAddress.isNull())
        qunsetenv(addressVariable);
    else
        qputenv(addressVariable, _savedAddress);
}

QString EmulatedIphone::executableFolder() const {
    return _root + QStringLiteral("/bin");
}

QString EmulatedIphone::toolPath(const QString& name) const {
    return executableFolder() + QStringLiteral("/tools/libimobiledevice/") + name;
}

void EmulatedIphone::removeSessionTool() {
    if (!QFile::remove(toolPath(QStringLiteral("afcsession"))))
        throw std::runtime_error("cannot remove the emulated iPhone's afcsession");
}

void EmulatedIphone::dropConnectionAfter(const QString& devicePath, qint64 bytes) {
    command(QStringLiteral("drop ") + devicePath + QLatin1Char(' ') + QString::number(bytes));
}

void EmulatedIphone::unplugAfter(const QString& devicePath, qint64 bytes) {
    command(QStringLiteral("unplug-at ") + devicePath + QLatin1Char(' ') + QString::number(bytes));
}

int EmulatedIphone::afcConnections() {
    return static_cast<int>(askNumber(QStringLiteral("connections")));
}

qint64 EmulatedIphone::bytesRead(const QString& devicePath) {
    return askNumber(QStringLiteral("read ") + devicePath);
}

qint64 EmulatedIphone::askNumber(const QString& line) {
    _process.write(line.toUtf8() + '\n');
    const QString answer = readLine();
    bool ok = false;
    // "ok 42" gives 42; a bare "ok" leaves an empty text, which does not convert and so throws.
    const qint64 number = answer.mid(3).toLongLong(&ok);
    if (!answer.startsWith(QStringLiteral("ok ")) || !ok)
        throw std::runtime_error("the emulated iPhone did not answer '" + line.toStdString() +
                                 "': " + answer.toStdString());
    return number;
}

void EmulatedIphone::stop() {
    // Makes a second call harmless, as when a test stops the emulator and the destructor follows.
    if (_process.state() == QProcess::NotRunning)
        return;
    _process.write("stop\n");
    _process.closeWriteChannel();
    _process.waitForFinished(-1);
}

void EmulatedIphone::command(const QString& line) {
    _process.write(line.toUtf8() + '\n');
    const QString answer = readLine();
    if (answer != QStringLiteral("ok"))
        throw std::runtime_error("the emulated iPhone refused '" + line.toStdString() +
                                 "': " + answer.toStdString());
}

QString EmulatedIphone::readLine() {
    // waitForReadyRead may return with only part of a line, hence the loop; having no timeout, it
    // returns false once the process has ended.
    while (!_process.canReadLine()) {
        if (!_process.waitForReadyRead(-1))
            throw std::runtime_error("the emulated iPhone ended");
    }
    return QString::fromUtf8(_process.readLine()).trimmed();
}

} // namespace testing_support
