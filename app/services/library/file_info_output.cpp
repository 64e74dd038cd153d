#include "file_info_output.h"

#include <QRegularExpression>

namespace {
// The member name, quoted or not but never the tail of a longer name, then the digits of its value.
std::optional<qint64> member(const QString& output, const QRegularExpression& pattern) {
    const QRegularExpressionMatch match = pattern.match(output);
    if (!match.hasMatch())
        return std::nullopt;
    bool ok = false;
    const qint64 value = match.captured(1).toLongLong(&ok);
    return ok ? std::optional<qint64>(value) : std::nullopt;
}
} // namespace

std::optional<FileSizeAndTime> sizeAndTimeFromInfo(const QString& output) {
    static const QRegularExpression sizePattern(QStringLiteral("(?<!\\w)\"?st_size\"?\\s*:\\s*\"?(\\d+)"));
    static const QRegularExpression mtimePattern(QStringLiteral("(?<!\\w)\"?st_mtime\"?\\s*:\\s*\"?(\\d+)"));
    const std::optional<qint64> size = member(output, sizePattern);
    const std::optional<qint64> mtime = member(output, mtimePattern);
    if (!size || !mtime)
        return std::nullopt;
    return FileSizeAndTime{*size, *mtime};
}
