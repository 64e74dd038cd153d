/*
 * Composes a notice from a run's start and outcome when the run ends, and passes it on only if the
 * window is not in front at that moment.
 */
#include "run_end_notice.h"

RunEndNotice::RunEndNotice(std::function<bool()> windowInFront, std::function<void(const EndNotice&)> notify)
    : _windowInFront(std::move(windowInFront)), _notify(std::move(notify)) {}

void RunEndNotice::runEnded(const TransferStart& start, const TransferOutcome& outcome) {
    if (!_windowInFront())
        _notify(noticeFor(start, outcome));
}

EndNotice RunEndNotice::noticeFor(const TransferStart& start, const TransferOutcome& outcome) {
    EndNotice notice;
    notice.title = QStringLiteral("Transferencia ") + transfer_record::endLabel(outcome.end);
    notice.text = transfer_record::exportedText(start) + QStringLiteral(" → ") + start.destination +
                  QLatin1Char('\n') + transfer_record::countsText(outcome.counts);
    // The reason goes on a line of its own, so adding an empty one would leave a trailing line
    // break.
    if (!outcome.reason.isEmpty())
        notice.text += QLatin1Char('\n') + outcome.reason;
    return notice;
}
