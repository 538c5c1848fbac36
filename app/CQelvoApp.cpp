#include "CQelvoApp.h"

#include "CQelvoDlg.h"
#include "KvDevice.h"
#include "KvService.h"
#include "ScreenshotTour.h"
#include "TextRules.h"
#include "version.h"

#include <QApplication>
#include <QIcon>
#include <QTimer>

int CQelvoApp::run(int& argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Qelvo"));
    QApplication::setApplicationVersion(QStringLiteral(QELVO_VERSION));
    QApplication::setDesktopFileName(QStringLiteral("qelvo"));
    Q_INIT_RESOURCE(qelvo);
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/qelvo.svg")));

    // The service starts before any other library call; the window opens whatever it returns.
    KvSrvInitialize();
    // Names on screen and in the devices use the character set the service is configured with.
    char charset[64] = {};
    if (KvSrvGetCharset(charset, sizeof charset) == 0 && !qelvo::text::setDeviceCharset(charset))
        qWarning("qelvo: unknown device character set %s; keeping %s", charset,
                 qelvo::text::deviceCharset().constData());

    qelvo::KvLibraryDevice device;
    CQelvoDlg window(device);
    const QString screenshotDir = qEnvironmentVariable("QELVO_SCREENSHOT_DIR");
    if (screenshotDir.isEmpty())
        QTimer::singleShot(0, &window, &CQelvoDlg::reportPhoneBookProblem);
    else
        startScreenshotTour(window, screenshotDir);
    window.exec();
    return 0;
}
