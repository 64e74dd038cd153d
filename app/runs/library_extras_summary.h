#pragma once
// The lines the export summaries add about what a real library holds beyond plain files: the Live
// Photo videos and the edits made on the device copied, and the items kept only in iCloud with how
// to bring them to the iPhone.

#include <QString>

// Each line starts with a line break; nothing when every count is 0.
// keptInPlace: items found saved before in another place of the folder (kept flat, now by date).
QString libraryExtrasSummary(int liveVideos, int edits, int onlyInCloud, int keptInPlace = 0);
