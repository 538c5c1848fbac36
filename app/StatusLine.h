#pragma once

#include "device/api/KvService.h"
#include "venue/Roster.h"

#include <QLabel>

namespace qelvo {

/** The phone book holds at most this many entries for a download. */
inline constexpr int kPhoneBookCapacity = 40;

/**
 * "基站 3/3 在线 · 桌面机 12/12 · 手持机 6/6 · 通讯录 12/40", then the warnings there are. Pure, so
 * the text is tested and measured without a window.
 */
QString statusText(const venue::VenueCounts& counts, int bookEntries, const KvSrvHealth& health,
                   bool healthKnown);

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
