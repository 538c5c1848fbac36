#pragma once

#include "venue/StatusText.h"

#include <QLabel>

namespace qelvo {

// The line's text is the venue's, which qelvoctl prints as well.
using venue::kPhoneBookCapacity;
using venue::statusText;

/** The status line below the tab control; a click opens the overview. */
class StatusLine final : public QLabel {
    Q_OBJECT
public:
    explicit StatusLine(QWidget* parent = nullptr);
    /** Shows the text; only when it differs, so a tick that changed nothing costs nothing. */
    void setLine(const QString& text);

signals:
    void clicked();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
};

} // namespace qelvo
