#include "app/CQelvoApp.h"

#include "app/CQelvoDlg.h"
#include "app/ServiceStart.h"
#include "app/Translations.h"
#include "device/KvDevice.h"
#include "device/ReportRelay.h"
#include "version.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QIcon>
#include <QTimer>

#include <cstdio>

namespace {

// The toolkit's own options (besides -platform and -display, which are looked at below), which the
// application object takes and removes: known here so that they are no error, and hidden from the usage.
const char* const QtOptionsWithValue[] = {"platformpluginpath",
                                          "platformtheme",
                                          "plugin",
                                          "qmljsdebugger",
                                          "qwindowgeometry",
                                          "qwindowicon",
                                          "qwindowtitle",
                                          "session",
                                          "style",
                                          "stylesheet",
                                          "geometry",
                                          "title",
                                          "name",
                                          "visual",
                                          "ncols",
                                          "im",
                                          "inputstyle",
                                          "fn",
                                          "font",
                                          "bg",
                                          "background",
                                          "fg",
                                          "foreground",
                                          "btn",
                                          "button"};
const char* const QtFlags[] = {"reverse", "widgetcount", "nograb", "dograb", "sync", "cmap"};

constexpr int ExitUsage = 2;
constexpr int ExitNoDisplay = 1;

} // namespace

std::optional<int> CQelvoApp::answerCommandLine(int argc, char** argv) {
    QCoreApplication::setApplicationName(QStringLiteral("Qelvo"));
    QCoreApplication::setApplicationVersion(QStringLiteral(QELVO_VERSION));

    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    QCommandLineParser parser;
    // -platform offscreen, as the toolkit spells its options, and never -p -l -a ...
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.setApplicationDescription(QStringLiteral("餐娱内通管理软件"));
    const QCommandLineOption help = parser.addHelpOption();
    const QCommandLineOption version = parser.addVersionOption();
    QCommandLineOption platform(QStringLiteral("platform"), QString(), QStringLiteral("name"));
    QCommandLineOption display(QStringLiteral("display"), QString(), QStringLiteral("name"));
    for (QCommandLineOption* option : {&platform, &display}) {
        option->setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(*option);
    }
    for (const char* name : QtOptionsWithValue) {
        QCommandLineOption option(QString::fromLatin1(name), QString(), QStringLiteral("value"));
        option.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(option);
    }
    for (const char* name : QtFlags) {
        QCommandLineOption option(QString::fromLatin1(name));
        option.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(option);
    }

    const auto usageError = [](const QString& why) {
        std::fprintf(stderr, "qelvo: %s\nTry 'qelvo --help' for more information.\n", qPrintable(why));
        return ExitUsage;
    };
    if (!parser.parse(arguments))
        return usageError(parser.errorText());
    if (parser.isSet(help)) {
        // Without an application object the parser cannot know the program's name.
        QString text = parser.helpText();
        text.replace(QLatin1String("<executable_name>"), QLatin1String("qelvo"));
        std::fputs(text.toLocal8Bit().constData(), stdout);
        return 0;
    }
    if (parser.isSet(version)) {
        std::printf("%s %s\n", qPrintable(QCoreApplication::applicationName()), QELVO_VERSION);
        return 0;
    }
    if (!parser.positionalArguments().isEmpty())
        return usageError(
            QStringLiteral("unexpected argument '%1'.").arg(parser.positionalArguments().first()));

    // The window system's plugin aborts the process when it finds no display: say it in a line.
    const QString platforms =
        parser.isSet(platform) ? parser.value(platform) : qEnvironmentVariable("QT_QPA_PLATFORM");
    const bool x11Display = parser.isSet(display) || !qEnvironmentVariableIsEmpty("DISPLAY");
    const QStringList named = platforms.split(u';', Qt::SkipEmptyParts);
    bool reachable =
        named.isEmpty() ? x11Display || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") : x11Display;
    for (const QString& name : named)
        reachable = reachable || name.trimmed() != QLatin1String("xcb");
    if (!reachable) {
        std::fputs("qelvo: no display to open the window on: DISPLAY and WAYLAND_DISPLAY are not set "
                   "(QT_QPA_PLATFORM=offscreen runs without one)\n",
                   stderr);
        return ExitNoDisplay;
    }
    return std::nullopt;
}

void CQelvoApp::prepare(QApplication& app) {
    QApplication::setDesktopFileName(QStringLiteral("qelvo"));
    Q_INIT_RESOURCE(qelvo);
    qelvo::i18n::installTranslations(app);
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/qelvo.svg")));
}

int CQelvoApp::run(int& argc, char** argv) {
    // Answered before anything starts, the service included, so that they need no display either.
    if (const std::optional<int> answered = answerCommandLine(argc, argv))
        return *answered;

    qelvo::relay::useBatchedWakeUps();
    QApplication app(argc, argv);
    prepare(app);

    // The window opens whether or not the service started; what went wrong is told over it.
    const QStringList startProblems = qelvo::startup::startDeviceService();

    qelvo::KvLibraryDevice device;
    CQelvoDlg window(device);
    QTimer::singleShot(0, &window, [&window, startProblems] {
        qelvo::startup::tell(&window, startProblems);
        window.reportPhoneBookProblem();
    });
    window.exec();
    return 0;
}
