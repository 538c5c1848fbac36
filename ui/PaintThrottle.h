#pragma once

#include <QObject>
#include <QTimer>

class QAbstractItemView;

namespace qelvo::ui {

/**
 * Paints a report list at most once per interval while its rows keep coming: the first change of a
 * burst is painted as usual, the ones after it within the interval are held and painted together
 * when it ends. A venue's refresh inserts thousands of rows within a few tens of milliseconds, and
 * the view repaints itself whole after every pass of the event loop that changed a row, which cost
 * the GUI thread more than taking the reports did.
 *
 * Follows the rows inserted into and removed from the view's model (set before). The timer calls
 * tick(); tests call it directly.
 */
class PaintThrottle final : public QObject {
    Q_OBJECT
public:
    static constexpr int DefaultIntervalMs = 16;

    explicit PaintThrottle(QAbstractItemView* view, int intervalMs = DefaultIntervalMs);

    /** A row changed: painted now if the interval is free, otherwise held until it ends. */
    void changed();
    /** The interval's end: paints what was held and starts another, or ends the burst. */
    void tick();
    /** Changes are waiting for the interval's end. */
    bool isHolding() const { return m_holding; }
    bool isActive() const { return m_timer.isActive(); }

private:
    QAbstractItemView* m_view;
    QTimer m_timer;
    bool m_holding = false;
};

} // namespace qelvo::ui
