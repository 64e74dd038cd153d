#pragma once
// The window's one watch on the device connection: a single presence check every couple of
// seconds, whatever screens are open, whose answer every screen hears. Screens never poll on their
// own; they listen to checked and may ask for a check at once (the "Comprobar" buttons). The device
// services that run slow tools for the window never poll either: they read each answer through
// presence().

#include "app_export.h"
#include "device_presence.h"
#include "iphone_detector.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

class KELLORA_APP_EXPORT DeviceWatch : public QObject {
    Q_OBJECT

public:
    // One presence check this often.
    static constexpr int intervalMs = 2000;

    explicit DeviceWatch(QObject* parent = nullptr);

    // Starts the ticks, the first one interval from now, with the tools under executableFolder.
    // Once; later calls change nothing.
    void start(const QString& executableFolder);

    // One check at once, also while a tick's check is in flight. Its answer reaches every
    // listener through checked before the caller resumes. Ticks that come while any check is in
    // flight are dropped. Never fails.
    QCoro::Task<std::optional<QString>> check();

    // What the latest answer found: every attached device, the first one first.
    const QStringList& devices() const { return _devices; }
    std::optional<QString> firstDevice() const;
    bool isAttached(const QString& udid) const { return _devices.contains(udid); }
    // Every answer, for the device services (IphoneService::listenTo); it goes with the watch.
    std::weak_ptr<const DevicePresence> presence() const { return _presence; }

signals:
    // After every check: the first attached device, empty when there is none.
    void checked(const QString& udid);

private:
    QCoro::Task<> _tick();

    // Shared with the checks in flight, which may outlive the watch.
    std::shared_ptr<IPhoneDetector> _detector;
    QTimer _timer{this};
    int _checksInFlight = 0;
    QStringList _devices;
    const std::shared_ptr<DevicePresence> _presence = std::make_shared<DevicePresence>();
};
