/*
 * Repeats a presence check on a timer and spreads each answer through _devices, the shared
 * _presence and checked(). start() must come first; until then check() returns nothing and emits
 * nothing.
 */
#include "device_watch.h"

#include <QPointer>

DeviceWatch::DeviceWatch(QObject* parent) : QObject(parent) {
    _timer.setInterval(intervalMs);
    connect(&_timer, &QTimer::timeout, this, [this] { _tick(); });
}

void DeviceWatch::start(const QString& executableFolder) {
    if (_detector)
        return;
    _detector = std::make_shared<IPhoneDetector>(executableFolder);
    _timer.start();
}

std::optional<QString> DeviceWatch::firstDevice() const {
    if (_devices.isEmpty())
        return std::nullopt;
    return _devices.constFirst();
}

QCoro::Task<std::optional<QString>> DeviceWatch::check() {
    if (!_detector)
        co_return std::nullopt;
    // The watch may be destroyed during the listing: the local shared_ptr keeps the detector
    // alive, and the QPointer tells whether members may still be touched.
    QPointer<DeviceWatch> self(this);
    const std::shared_ptr<IPhoneDetector> detector = _detector;
    ++_checksInFlight;
    QCoro::Task<QStringList> listing = detector->attachedDevices();
    const QStringList devices = co_await std::move(listing);
    if (!self)
        co_return devices.isEmpty() ? std::nullopt : std::optional<QString>(devices.constFirst());
    --_checksInFlight;
    // Both stores are updated before the signal, so listeners already read the new answer.
    _devices = devices;
    _presence->seen(devices);
    emit checked(devices.value(0));
    co_return firstDevice();
}

QCoro::Task<> DeviceWatch::_tick() {
    // A check that takes longer than the interval is not joined by a second one.
    if (_checksInFlight > 0)
        co_return;
    QCoro::Task<std::optional<QString>> checking = check();
    co_await std::move(checking);
}
