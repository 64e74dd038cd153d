// What a person reads of the failures an export lists: the file, a Spanish reason, and the words
// of the tool or the system kept for the details.

#include "readable_failure.h"

#include <gtest/gtest.h>

// Readable failure output for texts.
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

namespace {

QString u(const char* text) {
    return QString::fromUtf8(text);
}

TEST(ReadableFailure, AReasonInSpanishAndTheToolsWordsApart) {
    struct Case {
        const char* failure;
        const char* reason;
        const char* details;
    };
    const Case cases[] = {
        // The connection went under the copy.
        {"Error descargando /DCIM/100APPLE/IMG_0001.HEIC: AFC error: read failed (error 19)",
         "se perdió la conexión con el iPhone", "AFC error: read failed (error 19)"},
        {"Error descargando /DCIM/100APPLE/IMG_0001.HEIC: Error: Failed to read from file "
         "'/DCIM/100APPLE/IMG_0001.HEIC': MUX error (30)\n",
         "se perdió la conexión con el iPhone",
         "Error: Failed to read from file '/DCIM/100APPLE/IMG_0001.HEIC': MUX error (30)"},
        // The gateway's own Spanish words need no details.
        {"Error descargando /DCIM/100APPLE/IMG_0001.HEIC: el iPhone ya no está conectado.",
         "se perdió la conexión con el iPhone", ""},
        {"Error descargando /DCIM/100APPLE/IMG_0002.JPG: Error: Failed to read from file "
         "'/DCIM/100APPLE/IMG_0002.JPG': Not found (8)",
         "el iPhone no encontró el archivo",
         "Error: Failed to read from file '/DCIM/100APPLE/IMG_0002.JPG': Not found (8)"},
        // A full disk names the folder.
        {"No space left on device: /media/fotos/IMG_0003.JPG.tessarin.part",
         "no queda espacio en /media/fotos", ""},
        {"El archivo IMG_0004.JPG quedó con tamaño 0 bytes.", "la copia quedó vacía", ""},
        {"Error descargando /DCIM/100APPLE/IMG_0005.MOV: la copia quedó incompleta (10 de 20 bytes).",
         "la copia quedó incompleta", "la copia quedó incompleta (10 de 20 bytes)."},
        {"No se pudo convertir el HEIC a JPG.\nERROR leyendo HEIC: datos rotos", "no se pudo convertir a JPG",
         "ERROR leyendo HEIC: datos rotos"},
        // Any other words of the tool: a plain reason, the words in the details.
        {"Error descargando /DCIM/100APPLE/IMG_0006.PNG: ERROR: Could not connect to lockdownd: -8",
         "no se pudo copiar desde el iPhone", "ERROR: Could not connect to lockdownd: -8"},
        // The program's own Spanish message is its own reason; an old stored text loses its prefix.
        {"Exception: El archivo IMG_0007.JPG no apareció en la carpeta.",
         "El archivo IMG_0007.JPG no apareció en la carpeta.", ""},
    };
    for (const Case& c : cases) {
        const readable_failure::Reading reading = readable_failure::read(u(c.failure), u("/media/fotos"));
        EXPECT_EQ(reading.reason, u(c.reason)) << c.failure;
        EXPECT_EQ(reading.details, u(c.details)) << c.failure;
        EXPECT_FALSE(reading.reason.contains(u("Exception"))) << c.failure;
    }
}

TEST(ReadableFailure, ErrorListsReadAsFileAndReasonWithTheDetailsApart) {
    const QStringList entries{
        u("IMG_0001.HEIC: Error descargando /DCIM/100APPLE/IMG_0001.HEIC: AFC error: read failed (error 19)"),
        u("IMG_0004.JPG: El archivo IMG_0004.JPG quedó con tamaño 0 bytes."),
    };
    EXPECT_EQ(readable_failure::errorLines(entries),
              u("IMG_0001.HEIC: se perdió la conexión con el iPhone\nIMG_0004.JPG: la copia quedó vacía"));
    EXPECT_EQ(readable_failure::errorDetails(entries), u("IMG_0001.HEIC: AFC error: read failed (error 19)"));
    EXPECT_EQ(readable_failure::errorDetails(entries.mid(1)), QString());
}

} // namespace
