#pragma once
// The "Transferencias" page: the transfer history newest first, read again whenever a run starts
// or ends; one entry opened with its errors; "Abrir carpeta" hands an entry's destination to the
// system's file manager. It needs no device.

#include "transfer_list_model.h"
#include "user_interface.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

class TransfersScreen : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(
        UserInterface* userInterface READ userInterface WRITE setUserInterface NOTIFY userInterfaceChanged)
    Q_PROPERTY(TransferListModel* transfers READ transfers CONSTANT)
    // Why the history could not be read; empty when it could.
    Q_PROPERTY(QString readError READ readError NOTIFY readErrorChanged)

public:
    using QObject::QObject;

    UserInterface* userInterface() const { return _ui; }
    void setUserInterface(UserInterface* ui);
    TransferListModel* transfers() { return &_transfers; }
    QString readError() const { return _readError; }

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
    void readErrorChanged();

private:
    QPointer<UserInterface> _ui;
    QMetaObject::Connection _historyChanges;
    TransferListModel _transfers;
    QString _readError;
};
