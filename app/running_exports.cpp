#include "running_exports.h"

#include <QPointer>

std::shared_ptr<void> RunningExports::add(std::function<void()> requestStop) {
    const int id = ++_lastId;
    _stops.emplace(id, std::move(requestStop));
    emit countChanged();
    QPointer<RunningExports> self(this);
    return std::shared_ptr<void>(nullptr, [self, id](void*) {
        if (self)
            self->_remove(id);
    });
}

void RunningExports::stopAll() {
    // A stop may end a run at once and so change the list.
    const auto stops = _stops;
    for (const auto& [id, stop] : stops)
        stop();
}

void RunningExports::_remove(int id) {
    if (_stops.erase(id) > 0)
        emit countChanged();
}
