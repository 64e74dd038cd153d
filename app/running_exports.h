#pragma once
// The export runs under way in this window, so that closing the window can ask each of them to
// stop after its current file and wait for it: every file then ends whole and the run's manifest
// reaches the disk before the process ends. A run stays listed while it runs, also after the
// screen that started it was closed.

#include <QObject>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <map>
#include <memory>

class RunningExports : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Held by UserInterface")
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    using QObject::QObject;

    // Lists a run until the returned token is dropped. requestStop asks the run to stop after
    // its current file; it must stay callable for as long as the token lives.
    [[nodiscard]] std::shared_ptr<void> add(std::function<void()> requestStop);

    int count() const { return int(_stops.size()); }

    // Asks every listed run to stop after its current file.
    Q_INVOKABLE void stopAll();

signals:
    void countChanged();

private:
    void _remove(int id);

    int _lastId = 0;
    std::map<int, std::function<void()>> _stops;
};
