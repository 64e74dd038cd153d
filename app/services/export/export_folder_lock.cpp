#include "export_folder_lock.h"

#include "export_files.h"
#include "failure.h"

#include "platform.h"

#include <QCryptographicHash>
#include <QFileInfo>

QString ExportFolderLock::lockFileFor(const QString& manifestFile) {
    // Named by a digest of the manifest's name: a manifest name can already be 255 characters
    // long, and the lock takes helper files with longer endings beside it.
    const QFileInfo manifest(manifestFile);
    const QByteArray digest =
        QCryptographicHash::hash(manifest.fileName().toUtf8(), QCryptographicHash::Sha256).toHex();
    return platform::join(platform::toNative(manifest.absolutePath()),
                          QString::fromLatin1(digest) + QStringLiteral(".lock"));
}

ExportFolderLock::ExportFolderLock(const QString& manifestFile, const QString& destinationPath)
    : _lock(lockFileFor(manifestFile)) {
    export_files::createFolder(platform::toNative(QFileInfo(manifestFile).absolutePath()));
    // A run can last hours: the lock is stale only when the process that took it is gone, never
    // by its age.
    _lock.setStaleLockTime(0);
    if (_lock.tryLock(0))
        return;
    if (_lock.error() == QLockFile::LockFailedError)
        throw AppException(QStringLiteral("Ya hay una exportación en curso hacia la carpeta ") +
                           destinationPath +
                           QStringLiteral(". Espera a que termine o cancélala antes de empezar otra."));
    throw AppException(QStringLiteral("No se pudo reservar la carpeta ") + destinationPath +
                       QStringLiteral(" para la exportación: no se pudo crear ") +
                       QFileInfo(lockFileFor(manifestFile)).fileName() + QLatin1Char('.'));
}
