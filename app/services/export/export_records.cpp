/*
 * Supplies the shared empty result and the two failures that end an export run, each with its
 * ready-made Spanish message.
 */
#include "export_records.h"

const ExportResult& ExportResult::empty() {
    // Built on the first call and shared by later ones, so callers get a reference that stays
    // valid while the program runs.
    static const ExportResult result;
    return result;
}

IPhoneDisconnectedException::IPhoneDisconnectedException()
    : Failure(QStringLiteral("El iPhone se desconectó durante la transferencia.")) {}

const IPhoneDisconnectedException& IPhoneDisconnectedException::instance() {
    static const IPhoneDisconnectedException exception;
    return exception;
}

IPhoneRefusedException::IPhoneRefusedException(bool locked)
    : Failure(
          locked ? QStringLiteral("El iPhone se bloqueó durante la transferencia. Desbloquea tu iPhone y "
                                  "pulsa de nuevo para continuar.")
                 : QStringLiteral("El iPhone dejó de confiar en esta computadora. Confía en esta computadora "
                                  "(toca «Confiar» en el iPhone) y pulsa de nuevo para continuar.")),
      _locked(locked) {}
