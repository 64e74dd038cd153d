#pragma once
// Turns one HEIC file into a JPG file by running the kellora_heic converter that lies in the
// tools folder, on copies in a work folder of its own that it empties again after every call.

#include "platform.h"

#include <QDir>
#include <QProcessEnvironment>
#include <QString>
#include <qcoro/qcorotask.h>

class HeicConversionService {
public:
    // executableFolder: the folder that holds "tools". workParentFolder: where the work folder
    // "KelloraHEIC" is made; by default the user's own cache folder (the temp folder on Windows),
    // never a folder shared with other users.
    explicit HeicConversionService(QString executableFolder = platform::executableFolder(),
                                   QString workParentFolder = platform::perUserCacheFolder(
                                       QProcessEnvironment::systemEnvironment(), QDir::tempPath()));

    // executable folder/tools/heic/kellora_heic (".exe" on Windows).
    QString executablePath() const;
    QString workFolder() const;

    // Writes the JPG made from heicPath to jpgPath, replacing a file already there; heicPath is
    // only read. Fails with a Spanish message when the converter is missing, fails or writes no
    // JPG, and with the system's own text when a file operation or the start of the converter
    // fails. The work files of the call are gone afterwards in every case.
    QCoro::Task<> convertToJpeg(QString jpgPath, QString heicPath) const;

    // Removes the work files that runs which are gone (killed, crashed) left in the work folder;
    // those of runs still going are left alone.
    void removeLeftovers() const;

private:
    QString _executableFolder;
    QString _workParentFolder;
};
