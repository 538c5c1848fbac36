#include "ScreenshotTour.h"

#include "CQelvoDlg.h"

#include <QDir>
#include <QPixmap>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>

#include <memory>

namespace {

// Base stations announce every second; a terminal discovery run takes 21 ticks of 400 ms.
constexpr int SettleMs = 2500;
constexpr int DiscoveryRunMs = 9500;
constexpr int PerTabMs = 600;

const char* const TabFiles[] = {"1-base-stations.png", "2-terminals.png", "3-phone-book.png"};

void shoot(CQelvoDlg* window, QString dir, int tab) {
    auto* tabs = window->findChild<QTabWidget*>(QStringLiteral("tabWidget"));
    if (!tabs || tab >= tabs->count()) {
        window->reject();
        return;
    }
    tabs->setCurrentIndex(tab);
    QTimer::singleShot(PerTabMs, window, [window, dir, tab] {
        window->grab().save(QDir(dir).filePath(QString::fromLatin1(TabFiles[tab])));
        shoot(window, dir, tab + 1);
    });
}

} // namespace

void startScreenshotTour(CQelvoDlg& window, const QString& dir) {
    QDir().mkpath(dir);
    CQelvoDlg* w = &window;
    QTimer::singleShot(SettleMs, w, [w, dir] {
        // Let the terminal page run one discovery so that its tab shows the venue's terminals.
        if (auto* refresh = w->terminalPage()
                                ? w->findChild<QPushButton*>(QStringLiteral("terminalRefreshButton"))
                                : nullptr)
            refresh->click();
        QTimer::singleShot(DiscoveryRunMs, w, [w, dir] { shoot(w, dir, 0); });
    });
}
