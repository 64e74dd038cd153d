#pragma once
// Brings an export's progress to the screen at most once per display frame. A run reports every
// item, thousands a second when they are all there already; redrawing the screen for each report
// would cost more than the run itself. The first report after a quiet spell is shown at once, the
// rest of a burst when the frame interval is over, and the last one always.

#include "app_export.h"
#include <QObject>
#include <QTimer>
#include <functional>

class KELLORA_APP_EXPORT ProgressRedraws : public QObject {
public:
    // redraw applies the latest progress to the screen's state and tells the view.
    explicit ProgressRedraws(std::function<void()> redraw, QObject* parent = nullptr);

    // A new report came in.
    void changed();
    // Shows a report still waiting, now (before the run's end is shown).
    void flush();

private:
    std::function<void()> _redraw;
    QTimer _interval;
    bool _pending = false;
};
