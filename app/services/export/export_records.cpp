#include "export_records.h"

const ExportResult& ExportResult::empty() {
    static const ExportResult result;
    return result;
}

IPhoneDisconnectedException::IPhoneDisconnectedException()
    : Failure(QStringLiteral("El iPhone se desconectó durante la transferencia.")) {}

const IPhoneDisconnectedException& IPhoneDisconnectedException::instance() {
    static const IPhoneDisconnectedException exception;
    return exception;
}
