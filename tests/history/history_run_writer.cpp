// Records the start of a run in the history file named on the command line, says so on standard
// output, and waits to be killed: a process that ends in the middle of a run.

#include "transfer_history.h"

#include <QCoreApplication>
#include <QDateTime>
#include <cstdio>

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() != 3)
        return 2;
    TransferHistory history(arguments[1]);
    TransferStart start;
    start.id = arguments[2];
    start.startedAt = QDateTime::currentDateTimeUtc();
    start.kind = TransferKind::AlbumScreen;
    start.albumTitles = QStringList{QStringLiteral("Viaje")};
    start.destination = QStringLiteral("/fotos/Viaje");
    history.recordStart(start);
    std::puts("started");
    std::fflush(stdout);
    return QCoreApplication::exec();
}
