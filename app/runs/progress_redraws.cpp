/*
 * Runs the redraw callback at once for a first change, then merges later ones into one call per 33
 * ms interval of a single-shot timer.
 */
#include "progress_redraws.h"

namespace {
constexpr int frameIntervalMs = 33;
}

ProgressRedraws::ProgressRedraws(std::function<void()> redraw, QObject* parent)
    : QObject(parent), _redraw(std::move(redraw)) {
    _interval.setSingleShot(true);
    _interval.setInterval(frameIntervalMs);
    connect(&_interval, &QTimer::timeout, this, [this] {
        if (_pending) {
            _pending = false;
            _redraw();
            // Restarted only after a held redraw; a timeout with nothing pending leaves the timer
            // idle, so the next change is drawn at once.
            _interval.start();
        }
    });
}

void ProgressRedraws::changed() {
    if (_interval.isActive()) {
        _pending = true;
        return;
    }
    _redraw();
    _interval.start();
}

void ProgressRedraws::flush() {
    if (!_pending)
        return;
    _pending = false;
    _interval.stop();
    _redraw();
}
