#pragma once
// The names exported files are saved under: device file names made safe for Windows (and so for
// every system we run on), the ".JPG" name of a converted HEIC item, and names kept distinct
// within one export run.

#include "platform.h"

#include <QDateTime>
#include <QHash>
#include <QSet>
#include <QString>

namespace export_naming {

// A device file name made into a name that stays inside its folder and that Windows accepts:
// trimmed, the characters <>:"/\|?* and control characters replaced by "_", trailing dots and
// spaces removed, "archivo" when nothing is left, and "_" put in front of a reserved device
// name ("con", "NUL.txt", "com1.jpg").
QString safeFileName(const QString& name);

// True for the characters no file or folder name may hold: <>:"/\|?* and control characters.
bool isReplacedInNames(QChar c);

// A name with the characters no name may hold replaced by "_", trimmed at both ends, and its
// trailing dots and spaces removed (Windows drops them); it may come out empty.
QString cleanedName(const QString& name);

// True for a name Windows takes for a device instead of a file or folder ("con", "NUL.txt",
// "com1.jpg", "NUL .txt"): with or without an extension, trailing spaces before it ignored.
bool isReservedDeviceName(const QString& name);

// True when the part after the last "." (or the whole name without a dot) is "heic" or "heif",
// in any letter case.
bool isHeic(const QString& name);

// The name to save a device item under, before the run makes it distinct: the safe name, with
// ".JPG" in place of its extension when HEIC items are converted and the item is HEIC. A name the
// engine uses for its own files in the folder (".tessarin.part" at the end, the older manifest's
// name) gets "_" at both ends.
QString exportFileName(const QString& deviceFileName, bool convertHeic);

// How long a name is for the file system's limit of 255: UTF-16 units on Windows (NTFS), bytes of
// UTF-8 on Linux.
qsizetype nameLength(const QString& name, platform::Os os = platform::currentOs());

// The name itself when it fits, with room left for `reserve` more ASCII characters, in the file
// system's limit; otherwise the part before the extension is shortened (never inside a
// character) and "~" with eight hex digits of the whole name's digest is put before the
// extension, so that two long names stay apart and the same name is shortened the same way
// every time.
QString fittedName(const QString& name, qsizetype reserve, platform::Os os = platform::currentOs());

// What a saved name must leave room for: the number of a clash " (99999)" and the longest work
// suffix the engine puts after it.
inline constexpr qsizetype savedNameReserve = 8 + 26;

// True for the name of a work file the engine or the device gateway makes in a destination folder
// (".tessarin.part" at the end, ".kellora-get-<n>-<n>.part"): one found there when no run holds the
// folder was left by a run that was killed.
bool isLeftoverWorkFile(const QString& name);

// True for a bare file name that can only name a file directly inside a folder and is not one of
// the engine's own files: not empty, no separator, not "." or "..", no control character. Names read back
// from a manifest must pass this before they are used as a path.
bool isPlainFileName(const QString& name);

// The subfolder of the destination an item goes into when the folder is kept by date: "2024/06"
// from its capture moment in the computer's time zone, "Sin fecha" for an item without one.
QString dateFolderOf(const QDateTime& capturedAt);
// Whether name is a date subfolder of the shapes dateFolderOf gives.
bool isDateFolder(const QString& folder);
// True for the names a manifest record may hold: a plain file name (isPlainFileName), or one inside
// a date subfolder ("2024/06/IMG_0001.HEIC", "Sin fecha/IMG_0001.HEIC"). Nothing else can escape
// the destination or reach a file the run did not name.
bool isRecordedName(const QString& name);
// The date subfolder of a recorded name, empty for a plain file name.
QString subfolderOf(const QString& name);

// The names handed out during one export run. Letter case does not tell names apart (compared case
// folded, close to the rule NTFS itself uses, so "σ"/"ς"-style pairs never share one file). A
// candidate already handed out gets the first free numbered form "base (n).ext", counting from
// the number its own earlier clashes reached; numbered names are reserved too, so no two items
// of a run share a name, and the same list in the same order gives the same names every time.
class UsedNames {
public:
    QString unique(const QString& candidate);
    // Whether a name was handed out or reserved (letter case aside).
    bool isTaken(const QString& name) const;
    // Hands out exactly this name, as for a file that goes with another one (a Live Photo's
    // video beside its photo); later candidates of the same name get numbered forms.
    void reserve(const QString& name);

private:
    QHash<QString, int> _counts; // case-folded candidate -> last number given to it (1: the bare name)
    QSet<QString> _taken;        // every case-folded name handed out
};

} // namespace export_naming
