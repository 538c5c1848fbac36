#pragma once

#include <QApplication>
#include <QTimer>

#include <functional>

namespace qelvo::test {

/**
 * Calls open(), which runs a modal dialog of type D, and runs work(dialog) inside its modal loop. A
 * modal dialog still open after deadlineMs is closed, so a broken run fails instead of hanging.
 * Returns whether a D was opened and the run ended before the deadline.
 */
template <class D>
bool runModal(const std::function<void()>& open, const std::function<void(D&)>& work,
              int deadlineMs = 20000) {
    bool opened = false;
    QTimer::singleShot(0, [&] {
        if (auto* dialog = qobject_cast<D*>(QApplication::activeModalWidget())) {
            opened = true;
            work(*dialog);
        }
    });
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, [] {
        if (QWidget* modal = QApplication::activeModalWidget())
            modal->close();
    });
    deadline.start(deadlineMs);
    open();
    return opened && deadline.isActive();
}

} // namespace qelvo::test
