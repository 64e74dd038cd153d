#pragma once
// Tells a failure of the destination folder (full, read-only, gone, no permission) from a failure
// of one item: the first stops the whole run with one Spanish message about the folder, since
// every later item would fail the same way, and a full disk would leave nothing but short files.

#include <QString>
#include <optional>

namespace export_destination {

// The Spanish message about the folder when nothing more can be written there: when a new file
// cannot be made in it, or when it has less room left than neededBytes (the size of the item that
// failed; 0 or less: unknown, only the folder itself is checked). None when the folder looks fine
// and the failure was the item's own.
std::optional<QString> problem(const QString& folder, qint64 neededBytes);

// "860,7 MB" style sizes for the messages.
QString readableSize(qint64 bytes);

} // namespace export_destination
