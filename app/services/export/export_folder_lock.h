#pragma once
// Keeps one export run at a time writing into a destination folder, across windows and processes:
// two runs on one folder would delete each other's partial files and overwrite each other's
// manifest records.

#include <QLockFile>
#include <QString>

class ExportFolderLock {
public:
    // Takes the folder's lock file, beside its manifest, or fails at once (AppException) when
    // another run holds it; a lock left by a process that no longer runs is taken over.
    // destinationPath only names the folder in the message.
    ExportFolderLock(const QString& manifestFile, const QString& destinationPath);

    ExportFolderLock(const ExportFolderLock&) = delete;
    ExportFolderLock& operator=(const ExportFolderLock&) = delete;

    // The lock file that guards the folder whose manifest is manifestFile.
    static QString lockFileFor(const QString& manifestFile);

private:
    QLockFile _lock;
};
