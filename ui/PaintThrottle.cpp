#include "ui/PaintThrottle.h"

#include <QAbstractItemModel>
#include <QAbstractItemView>
#include <QWidget>

namespace qelvo::ui {

PaintThrottle::PaintThrottle(QAbstractItemView* view, int intervalMs) : QObject(view), m_view(view) {
    m_timer.setInterval(intervalMs);
    connect(&m_timer, &QTimer::timeout, this, &PaintThrottle::tick);
    if (QAbstractItemModel* model = view->model()) {
        connect(model, &QAbstractItemModel::rowsInserted, this, &PaintThrottle::changed);
        connect(model, &QAbstractItemModel::rowsRemoved, this, &PaintThrottle::changed);
    }
}

void PaintThrottle::changed() {
    if (!m_timer.isActive()) {
        m_timer.start();
        return;
    }
    // Only what was enabled here is enabled again: a list its window holds stays held. A list that
    // is a window of its own is not held: Qt drops a window's paints asked for while it is held.
    if (!m_holding && m_view->updatesEnabled() && !m_view->isWindow()) {
        m_view->setUpdatesEnabled(false);
        m_holding = true;
    }
}

void PaintThrottle::tick() {
    if (!m_holding) {
        m_timer.stop();
        return;
    }
    m_holding = false;
    m_view->setUpdatesEnabled(true);
    // Enabling repaints only the frame: the rows, the header and the scroll bars asked for their
    // paints while they were held, and those were dropped.
    for (QWidget* part : m_view->findChildren<QWidget*>())
        part->update();
}

} // namespace qelvo::ui
