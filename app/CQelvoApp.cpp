#include "CQelvoApp.h"

#include "CQelvoDlg.h"
#include "KvDevice.h"
#include "ReportRelay.h"
#include "ScreenshotTour.h"
#include "ServiceStart.h"
#include "version.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QIcon>
#include <QTimer>

#include <cstdio>

std::optional<int> CQelvoApp::answerCommandLine(int argc, char** argv) {
    QCoreApplication::setApplicationName(QStringLiteral("Qelvo"));
    QCoreApplication::setApplicationVersion(QStringLiteral(QELVO_VERSION));

    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("餐娱内通管理软件"));
    const QCommandLineOption help = parser.addHelpOption();
    const QCommandLineOption version = parser.addVersionOption();
    // Options the parser does not know are the toolkit's own (-platform, -style ...), which the
    // application object takes; they are no error here.
    parser.parse(arguments);
    if (parser.isSet(help)) {
        std::fputs(parser.helpText().toLocal8Bit().constData(), stdout);
        return 0;
    }
    if (parser.isSet(version)) {
        std::printf("%s %s\n", qPrintable(QCoreApplication::applicationName()), QELVO_VERSION);
        return 0;
    }
    return std::nullopt;
}

int CQelvoApp::run(int& argc, char** argv) {
    // Answered before anything starts, the service included, so that they need no display either.
    if (const std::optional<int> answered = answerCommandLine(argc, argv))
        return *answered;

    qelvo::relay::useBatchedWakeUps();
    QApplication app(argc, argv);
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
