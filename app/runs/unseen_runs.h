#pragma once
// The export runs whose item screen was closed while they ran: they go on out of sight, so the main
// screen lists each with what it exports, how far it got and, once it ended, how it ended, with the
// destination folder to open. A row stays until the user closes it after the end.

#include "app_export.h"
#include <QAbstractListModel>
#include <QList>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <functional>

class RunningExports;
class RunTracker;

class KELLORA_APP_EXPORT UnseenRuns : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Held by UserInterface")
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    enum Role {
        WhatRole = Qt::UserRole + 1, // "Álbum “Familia”" or "Toda mi colección"
        DestinationRole,
        RunningRole,
        StoppingRole,
        FractionRole,
        StateRole, // the run's progress while it runs, how it ended after
    };

    // openFolder opens a folder in the system's file manager.
    UnseenRuns(RunningExports* runs, std::function<void(const QString&)> openFolder,
               QObject* parent = nullptr);

    int count() const { return int(_rows.size()); }
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // Asks the run of the row to stop after its current file.
    Q_INVOKABLE void detener(int row);
    Q_INVOKABLE void abrirCarpeta(int row);
    // Takes an ended run off the list; a running one stays.
    Q_INVOKABLE void cerrar(int row);

    // What a run's row says of its progress and of its end.
    static QString stateText(const RunTracker& run);

signals:
    void countChanged();

private:
    struct Row {
        QPointer<RunTracker> run;
        // The tracker's address, which identifies the row also while the tracker is destroyed.
        const QObject* key = nullptr;
        QString what;
        QString destination;
        bool running = true;
        bool stopping = false;
        double fraction = 0.0;
        QString state;
    };

    void _follow(RunTracker* run);
    void _add(RunTracker* run);
    void _update(RunTracker* run);
    void _lost(QObject* run);
    int _rowOf(const QObject* run) const;

    std::function<void(const QString&)> _openFolder;
    QList<Row> _rows;
};
