#pragma once
// Files that could not be read are never overwritten: they are kept aside beside themselves under
// "<file><tag><UTC time>" (numbered when that name is taken), for whoever wants to look into them.
// Only the newest few copies of each file stay, so that a file that keeps breaking does not fill
// its folder.

#include <QDateTime>
#include <QString>
#include <QStringList>

namespace kept_aside {

// How many copies of one file are kept.
constexpr int kept = 5;

// A name for file kept aside at when, not taken yet.
QString nameFor(const QString& file, const QString& tag, const QDateTime& when);

// Moves file aside under a name for now and deletes the oldest copies of it beyond kept. Returns
// the copy's name. A failed move reaches the caller (SystemError); a copy that cannot be deleted
// just stays.
QString moveAside(const QString& file, const QString& tag);

// The names of the copies of file kept aside under tag, oldest first, in full. A name beside them
// that is not one of their form ("<file><tag>yyyyMMdd-HHmmss" with an optional "-<number>") is
// none of them.
QStringList copiesOf(const QString& file, const QString& tag);

} // namespace kept_aside
