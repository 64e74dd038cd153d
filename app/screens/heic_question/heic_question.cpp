/*
 * Counts the HEIC items an export would copy and asks about JPG copies only when there are some.
 * The answer has three states, and the caller must tell false, which exports without converting,
 * from no value, which means that nobody chose.
 */
#include "heic_question.h"

#include "export_file_naming.h"
#include "user_interface.h"

#include <algorithm>

int heicCount(const QList<PhotoAsset>& items) {
    // An item kept only in iCloud is not copied, so it is not converted either.
    return int(std::count_if(items.begin(), items.end(), [](const PhotoAsset& item) {
        return export_naming::isHeic(item.filename) && !item.onlyInCloud;
    }));
}

QString heicQuestionText(int count) {
#ifdef Q_OS_WIN
    const QString whoCannotOpen = QStringLiteral("Algunas computadoras Windows pueden");
#else
    const QString whoCannotOpen = QStringLiteral("Algunos programas pueden");
#endif
    return QStringLiteral("Hay ") + QString::number(count) + QLatin1Char(' ') +
           (count == 1 ? QStringLiteral("foto") : QStringLiteral("fotos")) +
           QStringLiteral(" HEIC/HEIF en esta exportación.\n\n") + whoCannotOpen +
           QStringLiteral(" no abrir este formato directamente.\n\n¿Quieres crear una copia JPG "
                          "compatible?\n\nEl archivo HEIC original del iPhone no se modifica ni se "
                          "elimina.");
}

QCoro::Task<std::optional<bool>> _preguntarConversionHeic(UserInterface* ui, QList<PhotoAsset> items) {
    const int count = heicCount(items);
    // Tested before ui, so a list without HEIC items gets its answer even when there is no
    // interface.
    if (count == 0)
        co_return false;
    // With HEIC items and nobody to ask, the result is the same as for a closed dialog, and
    // _exportar() then starts no run.
    if (!ui)
        co_return std::nullopt;
    // Made first and awaited by name: g++ 12 mishandles temporaries inside a co_await expression.
    QCoro::Task<std::optional<bool>> question =
        ui->askQuestion(QStringLiteral("Encontramos fotos HEIC"), heicQuestionText(count),
                        QStringLiteral("Conservar HEIC"), QStringLiteral("Convertir a JPG"));
    co_return co_await std::move(question);
}
