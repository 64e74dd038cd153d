#pragma once
// The "Transferencias" page: the transfer history newest first, read again whenever a run starts
// or ends; one entry opened with its errors; "Abrir carpeta" hands an entry's destination to the
// system's file manager. It needs no device. A long history lists its newest entries at once and
// the rest once a worker thread has read the whole file.

#include "app_export.h"
#include "transfer_list_model.h"
#include "user_interface.h"

#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QQuickWindow>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <qcoro/qcorotask.h>

class KELLORA_APP_EXPORT TransfersScreen : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    Q_PROPERTY(
        UserInterface* userInterface READ userInterface WRITE setUserInterface NOTIFY userInterfaceChanged)
    // The window the page is drawn in: a long history is read whole once its newest entries are
    // drawn there.
    Q_PROPERTY(QQuickWindow* window READ window WRITE setWindow NOTIFY windowChanged)
    Q_PROPERTY(TransferListModel* transfers READ transfers CONSTANT)
    // Why the history could not be read; empty when it could.
    Q_PROPERTY(QString readError READ readError NOTIFY readErrorChanged)
    // The whole history is still being read (the newest entries may be listed already).
    Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged)

public:
    using QObject::QObject;

    UserInterface* userInterface() const { return _ui; }
    void setUserInterface(UserInterface* ui);
    QQuickWindow* window() const { return _window; }
    void setWindow(QQuickWindow* window);
    TransferListModel* transfers() { return &_transfers; }
    QString readError() const { return _readError; }
    bool loading() const { return _loading; }

    // How many of the newest entries a long history lists before the rest: more than a screen holds.
    static constexpr int firstEntries = 100;

    // Reads the history again.
    Q_INVOKABLE void cargar();
    // The system's file manager on the entry's destination folder.
    Q_INVOKABLE void abrirCarpeta(int row);
    // A dialog with the entry's details and its errors.
    Q_INVOKABLE void verTransferencia(int row);

    // The dialog's text for an entry.
    static QString detailText(const TransferRecord& record);

signals:
    void userInterfaceChanged();
    void windowChanged();
    void readErrorChanged();
    void loadingChanged();

protected:
    // The history is read once every property is set.
    void classBegin() override {}
    void componentComplete() override;

private:
    QCoro::Task<> _read();
    void _setReadError(const QString& error);
    void _setLoading(bool loading);

    QPointer<UserInterface> _ui;
    QPointer<QQuickWindow> _window;
    bool _complete = false;
    QMetaObject::Connection _historyChanges;
    TransferListModel _transfers;
    QString _readError;
    bool _loading = false;
    int _reads = 0; // a read whose number is no longer this one was overtaken by a newer one
};
