/*
 * Each conversion copies the source to an input file of its own, runs the converter on it, checks
 * the output and copies that to the destination, then deletes both work files whether or not a
 * step failed. The work file names carry the process id, by which removeLeftovers tells files of
 * dead processes from those of live ones. The object holds two folder paths that its methods only
 * read, so overlapping conversions share just the work folder and are kept apart by their file
 * names.
 */
#include "heic_conversion_service.h"

#include "export_files.h"
#include "failure.h"
#include "process_runner.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <chrono>

HeicConversionService::HeicConversionService(QString executableFolder, QString workParentFolder)
    : _executableFolder(std::move(executableFolder)), _workParentFolder(std::move(workParentFolder)) {}

QString HeicConversionService::executablePath() const {
    using platform::join;
    return join(join(join(_executableFolder, QStringLiteral("tools")), QStringLiteral("heic")),
                QStringLiteral("kellora_heic") + platform::executableSuffix());
}

QString HeicConversionService::workFolder() const {
    // Absolute, so that no path handed to the converter can read as an option.
    return platform::toNative(
        QFileInfo(platform::join(_workParentFolder, QStringLiteral("KelloraHEIC"))).absoluteFilePath());
}

namespace {

// Unique per call: this process's id (which tells a leftover of a run that is gone), the time in
// microseconds and a hash of the source path.
QString workToken(const QString& heicPath) {
    const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(
                            std::chrono::system_clock::now().time_since_epoch())
                            .count();
    return QString::number(QCoreApplication::applicationPid()) + QLatin1Char('_') + QString::number(micros) +
           QLatin1Char('_') + QString::number(qHash(heicPath));
}

// The process that made a work file, from its name ("input_<pid>_…"); 0 when the name is not one
// of ours.
qint64 makerOf(const QString& name) {
    // Must match the names convertToJpeg builds from workToken:
    // "input_4120_1718000000000000_77.heic" gives 4120. If only one side changes its form,
    // removeLeftovers skips the files.
    static const QRegularExpression ours(
        QStringLiteral("^(?:input|output)_(\\d+)_\\d+_\\d+\\.(?:heic|jpg)$"));
    const QRegularExpressionMatch match = ours.match(name);
    // An id too large for qint64 also gives 0, as toLongLong does on overflow.
    return match.hasMatch() ? match.captured(1).toLongLong() : 0;
}

QString failureMessage(const ProcessOutput& output) {
    QString message = QStringLiteral("No se pudo convertir el HEIC a JPG.");
    const QString error = output.standardError.trimmed();
    const QString out = output.standardOutput.trimmed();
    if (!error.isEmpty())
        message += QLatin1Char('\n') + error;
    if (!out.isEmpty())
        message += QLatin1Char('\n') + out;
    return message;
}

} // namespace

void HeicConversionService::removeLeftovers() const {
    const QDir folder(workFolder());
    if (!folder.exists())
        return;
    for (const QString& name : folder.entryList(QDir::Files | QDir::Hidden)) {
        const qint64 maker = makerOf(name);
        // The check for 0 comes first, so a file with a foreign name is kept without asking about
        // a process. This process's own files stay too, since it is running.
        if (maker > 0 && !platform::processIsRunning(maker))
            export_files::removeFileQuietly(folder.filePath(name));
    }
}

// Both paths are taken by value because the coroutine still needs them after it resumes from the
// converter.
QCoro::Task<> HeicConversionService::convertToJpeg(QString jpgPath, QString heicPath) const {
    const QString converter = executablePath();
    if (!QFileInfo::exists(converter))
        throw AppException(QStringLiteral("No se encontró el conversor HEIC de Kellora."));
    const QString folder = workFolder();
    export_files::createFolder(folder);
    const QString token = workToken(heicPath);
    const QString input = platform::join(folder, QStringLiteral("input_") + token + QStringLiteral(".heic"));
    const QString output = platform::join(folder, QStringLiteral("output_") + token + QStringLiteral(".jpg"));

    std::exception_ptr failure;
    try {
        export_files::copyFile(heicPath, input);
        QStringList arguments;
        arguments << input << output;
        ProcessOptions options;
        options.utf8Output = true; // the converter writes UTF-8 whatever the code page
        const ProcessOutput result = co_await runProcess(converter, arguments, options);
        if (result.exitCode != 0)
            throw AppException(failureMessage(result));
        // Exit code 0 alone is not taken as success; the output must also exist and hold bytes.
        if (!export_files::status(output).nonEmptyFile())
            throw AppException(QStringLiteral("El conversor HEIC terminó, pero no generó un JPG válido."));
        // The old JPG goes only once a non-empty output is there, so a failed conversion leaves it
        // untouched.
        export_files::removeFile(jpgPath);
        export_files::copyFile(output, jpgPath);
        if (!export_files::status(jpgPath).nonEmptyFile())
            throw AppException(QStringLiteral("El JPG convertido no pudo guardarse en el destino final."));
    } catch (...) {
        // Held rather than thrown on, so that success and failure share the cleanup below.
        failure = std::current_exception();
    }
    export_files::removeFileQuietly(input);
    export_files::removeFileQuietly(output);
    if (failure)
        std::rethrow_exception(failure);
}
