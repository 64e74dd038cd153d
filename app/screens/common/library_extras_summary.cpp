/*
 * Builds text about Live Photo videos and iCloud-only items. Each count adds its own block only
 * when above zero, so counts 3 and 0 give just a line break and "Videos de Live Photos copiados:
 * 3".
 */
#include "library_extras_summary.h"

QString libraryExtrasSummary(int liveVideos, int onlyInCloud) {
    QString text;
    if (liveVideos > 0)
        text += QStringLiteral("\nVideos de Live Photos copiados: ") + QString::number(liveVideos);
    if (onlyInCloud > 0)
        text +=
            QStringLiteral("\nSolo en iCloud: ") + QString::number(onlyInCloud) +
            QStringLiteral("\nEstán en iCloud y no en el iPhone, por eso no se copiaron. Para traerlos al "
                           "iPhone, activa en el iPhone Ajustes > Fotos > «Descargar y conservar "
                           "originales», espera a que se descarguen y vuelve a exportar.");
    return text;
}
