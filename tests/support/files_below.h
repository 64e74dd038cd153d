#pragma once
// What a test finds in a folder it exported into.

#include <QDir>
#include <QDirIterator>
#include <QStringList>

namespace testing_support {

// Every file below a folder, hidden ones included, by its path inside it, sorted.
inline QStringList filesBelow(const QString& folder) {
    QStringList files;
    QDirIterator walk(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (walk.hasNext())
        files << QDir(folder).relativeFilePath(walk.next());
    files.sort();
    return files;
}

} // namespace testing_support
