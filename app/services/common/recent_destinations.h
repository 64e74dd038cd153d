#pragma once
// The destination folders used last, newest first, kept in a small file of the per-user data
// folder so the main screen can offer them again: pressing an export again should not depend on
// finding the same folder by hand. A list that cannot be read or written is only a list less.

#include <QString>
#include <QStringList>
#include <optional>

namespace recent_destinations {

inline constexpr int kept = 5;

// The file of the list under the per-user data folder.
QString listFile(const QString& perUserDataFolder);

// The folders listed in the file that still exist, newest first; none when there is no file or it
// cannot be read.
QStringList load(const QString& file);

// The folder used last, when it still exists; none when it is gone (the one before it is not
// taken in its place) or nothing is listed.
std::optional<QString> lastUsed(const QString& file);

// Puts folder first in the file's list (once, at most `kept` entries) and returns the new list.
// A failure to write leaves the file as it was.
QStringList remember(const QString& file, const QString& folder);

} // namespace recent_destinations
