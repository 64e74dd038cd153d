/*
 * List model of the runs that go on after their screen was closed. Each run that starts is watched
 * for leftScreen, which adds a row; from then on the tracker's signals refresh that row through
 * _update. A row holds copies of the texts and numbers shown, so it can still be displayed and its
 * folder opened when the tracker is gone. If the tracker is destroyed before it ended, _lost marks
 * the row as interrupted. Only cerrar removes rows, and only those no longer running.
 */
#include "unseen_runs.h"

#include "run_tracker.h"
#include "running_exports.h"

namespace {

// Several titles share one label: A and B give Álbum “A”, “B”. An empty list of titles reads as
// the whole collection, whatever the kind.
QString whatOf(const RunTracker& run) {
    if (run.kind() == RunTracker::CollectionScreen || run.titles().isEmpty())
        return QStringLiteral("Toda mi colección");
    return QStringLiteral("Álbum “") + run.titles().join(QStringLiteral("”, “")) + QStringLiteral("”");
}

} // namespace

UnseenRuns::UnseenRuns(RunningExports* runs, std::function<void(const QString&)> openFolder, QObject* parent)
    : QAbstractListModel(parent), _openFolder(std::move(openFolder)) {
    connect(runs, &RunningExports::runStarted, this, &UnseenRuns::_follow);
}

void UnseenRuns::_follow(RunTracker* run) {
    // A tracker started again is connected again, so leftScreen may call _add more than once; the
    // row check there keeps it to one row.
    connect(run, &RunTracker::leftScreen, this, [this, run] { _add(run); });
}

void UnseenRuns::_add(RunTracker* run) {
    if (!run->running() || _rowOf(run) >= 0)
        return;
    beginInsertRows(QModelIndex(), count(), count());
    Row row;
    row.run = run;
    row.key = run;
    row.what = whatOf(*run);
    row.destination = run->destination();
    _rows << row;
    endInsertRows();
    // Connected only from here on, so a run still on its own screen causes no row updates.
    connect(run, &RunTracker::progressChanged, this, [this, run] { _update(run); });
    connect(run, &RunTracker::stopping, this, [this, run] { _update(run); });
    connect(run, &RunTracker::ended, this, [this, run] { _update(run); });
    // A run dropped without an ending leaves its row saying so.
    connect(run, &QObject::destroyed, this, &UnseenRuns::_lost);
    // Fills in the fraction and state text at once; otherwise the row would show its defaults
    // until the tracker's next signal.
    _update(run);
    emit countChanged();
}

void UnseenRuns::_update(RunTracker* run) {
    // Looked up on each call, because closing another row shifts the positions, and a closed row
    // gives -1 here.
    const int row = _rowOf(run);
    if (row < 0)
        return;
    Row& shown = _rows[row];
    shown.running = run->running();
    shown.stopping = run->running() && run->stopRequested();
    shown.fraction = run->fraction();
    shown.state = stateText(*run);
    // Without a list of roles, dataChanged tells the view that any of the row's values may have
    // changed.
    emit dataChanged(index(row), index(row));
}

void UnseenRuns::_lost(QObject* run) {
    const int row = _rowOf(run);
    if (row < 0 || !_rows[row].running)
        return;
    // The fraction stays as last reported, since the tracker can't be asked any more.
    Row& shown = _rows[row];
    shown.running = false;
    shown.stopping = false;
    shown.state = QStringLiteral("Transferencia interrumpida");
    emit dataChanged(index(row), index(row));
}

// When destroyed is emitted the QPointer is already null, so a row still marked running is matched
// by its key and _lost can reach it. Once run is null and running is false, the row matches no
// tracker.
int UnseenRuns::_rowOf(const QObject* run) const {
    // A tracker gone after its end no longer owns its row, even if a new one takes its address.
    for (int row = 0; row < count(); ++row)
        if (_rows[row].key == run && (_rows[row].run || _rows[row].running))
            return row;
    return -1;
}

QString UnseenRuns::stateText(const RunTracker& run) {
    const QString failed =
        run.counts().failed > 0
            ? QStringLiteral(" · ") + QString::number(run.counts().failed) + QStringLiteral(" con error")
            : QString();
    // Items kept only in iCloud are neither ready nor failed: said apart, so that "5 de 9" adds up.
    const QString inCloud = run.counts().onlyInCloud > 0 ? QStringLiteral(" · Solo en iCloud: ") +
                                                               QString::number(run.counts().onlyInCloud)
                                                         : QString();
    // With 5 ready, 1 failed and 3 in iCloud of 9, a running export reads "En curso: 5 de 9 listos
    // · 1 con error · Solo en iCloud: 3".
    const QString reached = run.readyText() + QStringLiteral(" listos") + failed + inCloud;
    switch (run.ending()) {
    case RunTracker::NotEnded:
        return (run.stopRequested() ? QStringLiteral("Terminando el archivo actual... ")
                                    : QStringLiteral("En curso: ")) +
               reached;
    case RunTracker::Finished:
        return QStringLiteral("Transferencia terminada: ") + reached;
    case RunTracker::FinishedWithErrors:
        return QStringLiteral("Transferencia terminada con errores: ") + reached;
    case RunTracker::Cancelled:
        return QStringLiteral("Transferencia cancelada: ") + reached;
    case RunTracker::Failed:
        // The failure text takes the place of the counts.
        return QStringLiteral("Error durante la exportación: ") + run.failure();
    }
    return reached;
}

int UnseenRuns::rowCount(const QModelIndex& parent) const {
    // A flat list: rows have no children, so a valid parent gives 0.
    return parent.isValid() ? 0 : count();
}

QVariant UnseenRuns::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= count())
        return {};
    const Row& row = _rows[index.row()];
    switch (role) {
    case WhatRole:
        return row.what;
    case DestinationRole:
        return row.destination;
    case RunningRole:
        return row.running;
    case StoppingRole:
        return row.stopping;
    case FractionRole:
        return row.fraction;
    case StateRole:
        return row.state;
    default:
        return {};
    }
}

QHash<int, QByteArray> UnseenRuns::roleNames() const {
    return {{WhatRole, "what"},         {DestinationRole, "destination"}, {RunningRole, "running"},
            {StoppingRole, "stopping"}, {FractionRole, "fraction"},       {StateRole, "stateText"}};
}

void UnseenRuns::detener(int row) {
    // The pointer is null once the tracker is destroyed. For a run that ended but still exists,
    // requestStop does nothing.
    if (row >= 0 && row < count() && _rows[row].run)
        _rows[row].run->requestStop();
}

void UnseenRuns::abrirCarpeta(int row) {
    if (row >= 0 && row < count() && _openFolder)
        _openFolder(_rows[row].destination);
}

void UnseenRuns::cerrar(int row) {
    if (row < 0 || row >= count() || _rows[row].running)
        return;
    beginRemoveRows(QModelIndex(), row, row);
    _rows.removeAt(row);
    endRemoveRows();
    // Emitted after endRemoveRows, when count() already gives the new number.
    emit countChanged();
}
