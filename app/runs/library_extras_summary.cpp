/*
 * Builds the tail of an export summary by appending one block for each count above zero, in a
 * fixed order, so a zero count leaves no trace and four zeros give an empty string.
 */
#include "library_extras_summary.h"

QString libraryExtrasSummary(int liveVideos, int edits, int onlyInCloud, int keptInPlace) {
    QString text;
    if (liveVideos > 0)
        text += QStringLiteral("\nVideos de Live Photos copiados: ") + QString::number(liveVideos);
    if (edits > 0)
        text += QStringLiteral("\nEdiciones copiadas: ") + QString::number(edits);
    if (onlyInCloud > 0)
        text +=
            QStringLiteral("\nSolo en iCloud: ") + QString::number(onlyInCloud) +
            QStringLiteral("\nEstán en iCloud y no en el iPhone, por eso no se copiaron. Para traerlos al "
                           "iPhone, activa en el iPhone Ajustes > Fotos > «Descargar y conservar "
                           "originales», espera a que se descarguen y vuelve a exportar.");
    // With liveVideos 2, keptInPlace 1 and the rest 0, the text is the videos line followed
    // directly by these two lines.
    if (keptInPlace > 0)
        text += QStringLiteral("\nYa guardados en otro lugar de la carpeta: ") +
                QString::number(keptInPlace) +
                QStringLiteral("\nSe dejaron donde estaban y no se copiaron de nuevo.");
    return text;
}
