#pragma once
// The export runs under way in this window, each as its RunTracker, so that closing the window can
// ask each of them to stop after its current file and wait for it: every file then ends whole and
// the run's manifest reaches the disk before the process ends. A run stays listed while it runs,
// also after the screen that started it was closed.
//
// The one place to follow every run of the window: runStarted hands over a tracker when it
// starts (connect to its progressChanged and stopping there), runEnded when it ended, with its
// final counts and ending readable during the signal.

#include "app_export.h"
#include "run_tracker.h"

#include <QList>
#include <QObject>
#include <QtQml/qqmlregistration.h>

class KELLORA_APP_EXPORT RunningExports : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Held by UserInterface")
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    using QObject::QObject;

    int count() const { return int(_runs.size()); }
    // The runs under way, oldest first.
    const QList<RunTracker*>& runs() const { return _runs; }

    // Lists run from each of its starts to its end, by listening to it. Called by whoever makes the
    // tracker, before anything else connects to it: the list then hears the tracker first, so its
    // runStarted comes before the tracker's other listeners hear started, and its runEnded before
    // they hear ended. A run destroyed while it runs leaves the list without an ending.
    void listWhileRunning(RunTracker* run);

    // Asks every listed run to stop after its current file.
    Q_INVOKABLE void stopAll();

signals:
    void countChanged();
    void runStarted(RunTracker* run);
    void runEnded(RunTracker* run);

private:
    void _add(RunTracker* run);
    void _remove(RunTracker* run, bool ended);

    QList<RunTracker*> _runs;
};
