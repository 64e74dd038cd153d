/*
 * Passes each start and end to the history and then calls the callback, even when the write failed
 * with a logged Failure.
 */
#include "history_recorder.h"

#include "failure.h"

#include <QDebug>

// The history is held by reference and must outlive this object; recorded must not be empty, since
// it is called unchecked.
HistoryRecorder::HistoryRecorder(TransferHistory& history, std::function<void()> recorded)
    : _history(history), _recorded(std::move(recorded)) {}

void HistoryRecorder::runStarted(const TransferStart& start) {
    try {
        _history.recordStart(start);
    } catch (const Failure& failure) {
        qWarning().noquote() << failure.text();
    }
    _recorded();
}

void HistoryRecorder::runEnded(const TransferStart& start, const TransferOutcome& outcome) {
    try {
        _history.recordEnd(start.id, outcome);
    } catch (const Failure& failure) {
        qWarning().noquote() << failure.text();
    }
    _recorded();
}
