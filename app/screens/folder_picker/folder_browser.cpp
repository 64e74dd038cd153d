/*
 * Keeps the folder picker on one readable folder at a time. Every move, a new folder and a refresh
 * included, ends in open(), which replaces the folder, its subfolders and the error together once
 * its checks pass. A refusal goes through _fail(), which sets the error and leaves the folder and
 * its list as they were.
 */
#include "folder_browser.h"

#include <QCollator>
#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <algorithm>

bool FolderBrowser::canGoUp() const {
    return !_folder.isEmpty() && !QDir(_folder).isRoot();
}

bool FolderBrowser::open(const QString& path) {
    QString typed = path.trimmed();
    // Only "~" itself and "~/" are expanded: mid(1) drops the tilde, so "~/Fotos" becomes the home
    // path plus "/Fotos". A name such as "~x" stays as typed.
    if (typed == QStringLiteral("~") || typed.startsWith(QStringLiteral("~/")))
        typed = QDir::homePath() + typed.mid(1);
    if (typed.isEmpty())
        return _fail(QStringLiteral("Escribe la ruta de una carpeta."));
    // A relative path counts from the shown folder; before one is shown, QFileInfo resolves it
    // against the working directory.
    const QFileInfo info(QDir::isAbsolutePath(typed) || _folder.isEmpty() ? typed
                                                                          : QDir(_folder).filePath(typed));
    if (!info.exists())
        return _fail(QStringLiteral("La carpeta “") + typed + QStringLiteral("” no existe."));
    if (!info.isDir())
        return _fail(QStringLiteral("“") + typed + QStringLiteral("” no es una carpeta."));
    if (!info.isReadable())
        return _fail(QStringLiteral("No se puede leer la carpeta “") + typed + QStringLiteral("”."));

    QStringList names = QDir(info.absoluteFilePath())
                            .entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Readable, QDir::NoSort);
    QCollator collator{QLocale(QLocale::Spanish, QLocale::Spain)};
    // Compares runs of digits by value, so "Foto 2" comes before "Foto 10".
    collator.setNumericMode(true);
    std::sort(names.begin(), names.end(),
              [&collator](const QString& a, const QString& b) { return collator.compare(a, b) < 0; });
    _folder = QDir::toNativeSeparators(QDir::cleanPath(info.absoluteFilePath()));
    _subfolders = names;
    _error.clear();
    emit changed();
    return true;
}

void FolderBrowser::openHome() {
    open(QDir::homePath());
}

bool FolderBrowser::openSubfolder(const QString& name) {
    if (!_subfolders.contains(name))
        return _fail(QStringLiteral("La carpeta “") + name + QStringLiteral("” ya no está aquí."));
    return open(QDir(_folder).filePath(name));
}

bool FolderBrowser::goUp() {
    // At the root, or before a folder is shown, this returns false and leaves the error as it was.
    if (!canGoUp())
        return false;
    QDir parent(_folder);
    parent.cdUp();
    return open(parent.absolutePath());
}

bool FolderBrowser::createFolder(const QString& name) {
    const QString wanted = name.trimmed();
    if (wanted.isEmpty())
        return _fail(QStringLiteral("Escribe un nombre para la carpeta nueva."));
    // Keeps the new folder directly inside the shown one: "a/b" or ".." would make filePath() lead
    // elsewhere.
    if (wanted == QStringLiteral(".") || wanted == QStringLiteral("..") ||
        wanted.contains(QLatin1Char('/')) || wanted.contains(QLatin1Char('\\')))
        return _fail(
            QStringLiteral("El nombre de una carpeta no puede ser “.” ni “..” ni llevar “/” o “\\”."));
    QDir here(_folder);
    if (here.exists(wanted))
        return _fail(QStringLiteral("Ya existe “") + wanted + QStringLiteral("” en esta carpeta."));
    if (!here.mkdir(wanted))
        return _fail(QStringLiteral("No se pudo crear la carpeta “") + wanted + QStringLiteral("”."));
    return open(here.filePath(wanted));
}

void FolderBrowser::refresh() {
    // If the folder has gone meanwhile, open() fails and the old list stays, with the error set.
    if (!_folder.isEmpty())
        open(_folder);
}

bool FolderBrowser::_fail(const QString& message) {
    _error = message;
    emit changed();
    return false;
}
