#pragma once
// The lines the export summaries add about what a real library holds beyond plain files: the Live
// Photo videos copied, and the items kept only in iCloud with how to bring them to the iPhone.

#include <QString>

// Each line starts with a line break; nothing when both counts are 0.
QString libraryExtrasSummary(int liveVideos, int onlyInCloud);
