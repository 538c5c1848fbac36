#include "CQelvoApp.h"

#include "CQelvoDlg.h"
#include "KvDevice.h"
#include "ScreenshotTour.h"
#include "ServiceStart.h"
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

    // The window opens whether or not the service started; what went wrong is told over it.
    const QStringList startProblems = qelvo::startup::startDeviceService();

    qelvo::KvLibraryDevice device;
    CQelvoDlg window(device);
    const QString screenshotDir = qEnvironmentVariable("QELVO_SCREENSHOT_DIR");
    if (screenshotDir.isEmpty())
        QTimer::singleShot(0, &window, [&window, startProblems] {
            qelvo::startup::tell(&window, startProblems);
            window.reportPhoneBookProblem();
        });
    else
        startScreenshotTour(window, screenshotDir);
    window.exec();
    return 0;
}
