/*
 * Hands out one shared single-thread pool, so its tasks never overlap.
 */
#include "sqlite_worker.h"

namespace {

struct SqliteWorker : QThreadPool {
    SqliteWorker() { setMaxThreadCount(1); }
};
Q_GLOBAL_STATIC(SqliteWorker, sqliteWorker)

} // namespace

QThreadPool* sqlite_worker::pool() {
    return sqliteWorker();
}
