/*
 * Decides whether a failed copy is the fault of the destination folder, and words the message when
 * it is. The free space the system reports is compared first, as that gives the most exact
 * message; then a one-byte probe file is really created, because permissions and a vanished drive
 * show only on writing. Neither check keeps any state.
 */
#include "export_destination.h"

#include "on_disk_names.h"
#include "platform.h"

#include <QCoreApplication>
#include <QFile>
#include <QLocale>
#include <QStorageInfo>

namespace export_destination {

namespace {

// A name of the engine's own work files, so that a probe left by a killed run is cleaned up with
// them.
QString probePath(const QString& folder) {
    // The process id keeps two running instances from using the same probe in one folder.
    return platform::join(folder, QStringLiteral(".kellora-probe-") +
                                      QString::number(QCoreApplication::applicationPid()) +
                                      on_disk_names::workSuffix());
}

// Whether a new file can be made and written in folder.
bool canWriteIn(const QString& folder) {
    QFile probe(probePath(folder));
    // NewOnly fails on a file that already exists, so the probe never overwrites one.
    if (!probe.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        return false;
    // write may only fill QFile's buffer; flush hands the byte to the system, where a full disk
    // shows.
    const bool written = probe.write("k", 1) == 1 && probe.flush();
    probe.close();
    probe.remove();
    return written;
}

} // namespace

// Units are decimal: 860700000 is below 1e9, so it is divided by 1e6 and gives "860,7 MB".
QString readableSize(qint64 bytes) {
    const QLocale spanish(QLocale::Spanish, QLocale::Spain);
    if (bytes < 1000 * 1000)
        return spanish.toString(double(bytes) / 1000.0, 'f', 1) + QStringLiteral(" kB");
    if (bytes < qint64(1000) * 1000 * 1000)
        return spanish.toString(double(bytes) / 1e6, 'f', 1) + QStringLiteral(" MB");
    return spanish.toString(double(bytes) / 1e9, 'f', 1) + QStringLiteral(" GB");
}

std::optional<QString> problem(const QString& folder, qint64 neededBytes) {
    QStorageInfo storage(folder);
    storage.refresh();
    // With 300 MB needed and 120 MB free the message asks for 180 MB. A folder whose volume cannot
    // be determined skips this and is judged by the probe.
    if (storage.isValid() && neededBytes > 0 && storage.bytesAvailable() < neededBytes) {
        return QStringLiteral("El disco de la carpeta de destino está lleno (") + folder +
               QStringLiteral("): faltan al menos ") + readableSize(neededBytes - storage.bytesAvailable()) +
               QStringLiteral(
                   ". Libera espacio o elige otra carpeta y vuelve a pulsar: se copiará solo lo que "
                   "falta.");
    }
    if (!canWriteIn(folder)) {
        if (storage.isValid() && storage.bytesAvailable() == 0)
            return QStringLiteral("El disco de la carpeta de destino está lleno (") + folder +
                   QStringLiteral(
                       "). Libera espacio o elige otra carpeta y vuelve a pulsar: se copiará solo lo "
                       "que falta.");
        return QStringLiteral("No se puede escribir en la carpeta de destino ") + folder +
               QStringLiteral(": es de solo lectura, ya no está conectada o no tienes permiso. Elige otra "
                              "carpeta o corrígelo y vuelve a pulsar.");
    }
    return std::nullopt;
}

} // namespace export_destination
