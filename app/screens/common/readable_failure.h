#pragma once
// What a person reads of a failure: a short Spanish reason, with the words of the tool or of the
// system that reported it kept apart, for the details. An export's error entries
// ("<file>: <failure>") read as the file name and that reason.

#include <QString>
#include <QStringList>

namespace readable_failure {

struct Reading {
    QString reason;  // Spanish, for a person: "se perdió la conexión con el iPhone"
    QString details; // the tool's or system's own words; empty when the reason says it all
};

// destination: the folder the copy went to, named when the disk there is full.
Reading read(const QString& failure, const QString& destination = {});

// "<file>: <reason>" for each entry "<file>: <failure>" of an export's error list, one a line.
QString errorLines(const QStringList& entries, const QString& destination = {});
// The entries whose reason leaves out words of the tool, each as "<file>: <those words>"; empty
// when no entry has any.
QString errorDetails(const QStringList& entries, const QString& destination = {});

} // namespace readable_failure
