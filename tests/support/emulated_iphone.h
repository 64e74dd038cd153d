#pragma once
// An iPhone emulated at the protocol level (usbmuxd, lockdown with TLS, AFC) for tests that run the
// real client tools: Debian's idevice_id, our afcclient and afcsession. It serves a media folder
// laid out as the device simulator's (so the library generator's libraries work for both), and
// points this process and its children at its usbmuxd socket through USBMUXD_SOCKET_ADDRESS.

#include <QProcess>
#include <QString>

namespace testing_support {

class EmulatedIphone {
public:
    // root: an empty folder owned by the caller; mediaFolder: the device's media area.
    EmulatedIphone(const QString& root, const QString& mediaFolder);
    ~EmulatedIphone();
    EmulatedIphone(const EmulatedIphone&) = delete;
    EmulatedIphone& operator=(const EmulatedIphone&) = delete;

    static constexpr const char* udid = "00008110-000A1B2C3D4E5F60";

    // Hand this to IphoneService and PhotoExportService: its tools folder holds the real tools.
    QString executableFolder() const;
    QString toolPath(const QString& name) const;
    // Only the one-shot tools stay: Kellora falls back to one afcclient run per file.
    void removeSessionTool();

    void plug() { command(QStringLiteral("plug")); }
    void unplug() { command(QStringLiteral("unplug")); }
    // Not trusted: the phone still asks its user whether to trust this computer.
    void setTrusted(bool trusted) { command(trusted ? QStringLiteral("trust") : QStringLiteral("distrust")); }
    // The AFC connection that reads devicePath ends after that many bytes of the file.
    void dropConnectionAfter(const QString& devicePath, qint64 bytes);
    // The device is unplugged once that many bytes of devicePath were read.
    void unplugAfter(const QString& devicePath, qint64 bytes);
    // The AFC connections the device has accepted so far (each tool run makes one).
    int afcConnections();
    // How many bytes of devicePath the device has served so far, over every connection.
    qint64 bytesRead(const QString& devicePath);
    // A phone plugged in and charging: a real SQLite transaction appended to the library's log
    // every 2 seconds and its shared-memory index touched every second, until set quiet again.
    void setBusy(bool busy) { command(busy ? QStringLiteral("busy") : QStringLiteral("quiet")); }
    // Files are read no faster than this many bytes a second, as over a slow cable; 0: no limit.
    void setThrottle(qint64 bytesPerSecond) {
        command(QStringLiteral("throttle ") + QString::number(bytesPerSecond));
    }
    // usbmuxd goes away: nothing answers on its socket any more.
    void stop();

private:
    void command(const QString& line);
    qint64 askNumber(const QString& line);
    QString readLine();

    QString _root;
    QProcess _process;
    QByteArray _savedAddress;
};

} // namespace testing_support
