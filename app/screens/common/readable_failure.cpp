#include "readable_failure.h"

#include <QRegularExpression>
#include <array>

namespace readable_failure {

namespace {

// How every failure about one device file starts (the gateway's own words).
const QString downloadLead = QStringLiteral("Error descargando ");

bool containsAny(const QString& text, const auto& words) {
    for (const char* word : words)
        if (text.contains(QString::fromUtf8(word), Qt::CaseInsensitive))
            return true;
    return false;
}

// The device answered that it holds no such file.
bool notFound(const QString& text) {
    static constexpr std::array words{"Not found (8)", "object not found", "OBJECT_NOT_FOUND"};
    return containsAny(text, words);
}

// The disk of the destination is full.
bool noSpace(const QString& text) {
    static constexpr std::array words{"No space left", "No queda espacio", "está lleno",
                                      "disk full",     "disco lleno",      "ENOSPC"};
    return containsAny(text, words);
}

// The connection to the iPhone went away under the copy: the gateway's own text, or what the tools
// and the USB layer print then.
bool connectionLost(const QString& text) {
    static constexpr std::array words{"ya no está conectado",  "se desconectó", "read failed",
                                      "write failed",          "Read error",    "MUX error",
                                      "Service not connected", "Timed out",     "Input/output error",
                                      "Interrupted",           "Broken pipe",   "Connection reset",
                                      "No device found",       "usbmux",        "(error 19)"};
    return containsAny(text, words);
}

// A failure text as it is shown now; an older stored one may still carry the word the program
// once put in front of its messages.
QString plainText(QString text) {
    static const QString oldLead = QStringLiteral("Exception: ");
    while (text.startsWith(oldLead))
        text.remove(0, oldLead.size());
    return text.trimmed();
}

QString fullDisk(const QString& destination) {
    return destination.isEmpty() ? QStringLiteral("no queda espacio en el disco de destino")
                                 : QStringLiteral("no queda espacio en ") + destination;
}

struct Entry {
    QString file;
    QString failure;
};

// "<file>: <failure>"; a device file name never holds ": ".
Entry entryOf(const QString& entry) {
    const qsizetype cut = entry.indexOf(QStringLiteral(": "));
    if (cut < 0)
        return {QString(), entry};
    return {entry.left(cut), entry.mid(cut + 2)};
}

} // namespace

Reading read(const QString& failure, const QString& destination) {
    const QString text = plainText(failure);
    // The words after "Error descargando <device path>: " are the tool's (or the gateway's own
    // Spanish account of a short copy).
    QString toolWords;
    if (text.startsWith(downloadLead)) {
        const qsizetype cut = text.indexOf(QStringLiteral(": "), downloadLead.size());
        toolWords = cut < 0 ? QString() : text.mid(cut + 2).trimmed();
    }
    if (notFound(text))
        return {QStringLiteral("el iPhone no encontró el archivo"), toolWords};
    if (noSpace(text))
        return {fullDisk(destination), toolWords.isEmpty() ? QString() : toolWords};
    if (connectionLost(text))
        return {QStringLiteral("se perdió la conexión con el iPhone"),
                toolWords.contains(QStringLiteral("ya no está conectado")) ? QString() : toolWords};
    if (text.contains(QStringLiteral("quedó con tamaño 0 bytes")) ||
        toolWords.startsWith(QStringLiteral("la copia está vacía")))
        return {QStringLiteral("la copia quedó vacía"), QString()};
    if (toolWords.startsWith(QStringLiteral("la copia quedó incompleta")))
        return {QStringLiteral("la copia quedó incompleta"), toolWords};
    if (text.startsWith(QStringLiteral("No se pudo convertir el HEIC a JPG."))) {
        const qsizetype lineBreak = text.indexOf(QLatin1Char('\n'));
        return {QStringLiteral("no se pudo convertir a JPG"),
                lineBreak < 0 ? QString() : text.mid(lineBreak + 1).trimmed()};
    }
    if (!toolWords.isEmpty())
        return {QStringLiteral("no se pudo copiar desde el iPhone"), toolWords};
    // One of the program's own Spanish messages: it is its own reason.
    return {text, QString()};
}

QString errorLines(const QStringList& entries, const QString& destination) {
    QStringList lines;
    for (const QString& entry : entries) {
        const Entry parts = entryOf(entry);
        const QString reason = read(parts.failure, destination).reason;
        lines << (parts.file.isEmpty() ? reason : parts.file + QStringLiteral(": ") + reason);
    }
    return lines.join(QLatin1Char('\n'));
}

QString errorDetails(const QStringList& entries, const QString& destination) {
    QStringList lines;
    for (const QString& entry : entries) {
        const Entry parts = entryOf(entry);
        const QString details = read(parts.failure, destination).details;
        if (!details.isEmpty())
            lines << (parts.file.isEmpty() ? details : parts.file + QStringLiteral(": ") + details);
    }
    return lines.join(QLatin1Char('\n'));
}

} // namespace readable_failure
