#include "app/CQelvoApp.h"

#include "app/CQelvoDlg.h"
#include "app/PinDialog.h"
#include "app/PinEntry.h"
#include "app/ServiceStart.h"
#include "app/VenueWatch.h"
#include "device/ReportRelay.h"
#include "device/Translations.h"
#include "device/ports/LibraryPorts.h"
#include "version.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QEvent>
#include <QIcon>
#include <QLibrary>
#include <QTimer>

#include <cstdio>
#include <functional>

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

// A window that is shown but never painted (a display that withholds the expose) still gets its
// service after this long.
constexpr int UnpaintedStartMs = 500;

// Runs the part of the start that can wait, once, in the turn after the window's first paint.
class AfterFirstPaint final : public QObject {
public:
    AfterFirstPaint(CQelvoDlg& window, std::function<void()> work)
        : QObject(&window), m_window(window), m_work(std::move(work)) {
        window.installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == &m_window && event->type() == QEvent::Paint) {
            m_window.removeEventFilter(this);
            // Posted, so that the painted frame is flushed to the screen first.
            QTimer::singleShot(0, this, [this] { run(); });
        } else if (watched == &m_window && event->type() == QEvent::Show) {
            QTimer::singleShot(UnpaintedStartMs, this, [this] { run(); });
        }
        return false;
    }

private:
    void run() {
        if (!m_work)
            return;
        m_window.removeEventFilter(this);
        const std::function<void()> work = std::move(m_work);
        m_work = nullptr;
        work();
    }

    CQelvoDlg& m_window;
    std::function<void()> m_work;
};

// Whether an X server answers on display, asked the way the toolkit's X platform connects (with
// libxcb, which that platform loads anyway). Without the library there is nothing to ask with, and
// the platform is left to say what it finds.
bool xDisplayAnswers(const QString& display) {
    using Connect = void* (*)(const char* name, int* screen);
    using HasError = int (*)(void* connection);
    using Disconnect = void (*)(void* connection);
    QLibrary xcb(QStringLiteral("xcb"), 1);
    const auto connect = reinterpret_cast<Connect>(xcb.resolve("xcb_connect"));
    const auto hasError = reinterpret_cast<HasError>(xcb.resolve("xcb_connection_has_error"));
    const auto disconnect = reinterpret_cast<Disconnect>(xcb.resolve("xcb_disconnect"));
    if (!connect || !hasError || !disconnect)
        return true;
    // Even a failed connection is an object of its own, to be disconnected.
    void* connection = connect(display.toLocal8Bit().constData(), nullptr);
    const bool answers = hasError(connection) == 0;
    disconnect(connection);
    return answers;
}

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
    const QCommandLineOption setPin(
        QStringLiteral("set-write-pin"),
        QStringLiteral("Set the PIN for writes (asked twice on the terminal, or one "
                       "line from --pin-fd); an empty PIN turns it off."));
    const QCommandLineOption pinFd(
        QStringLiteral("pin-fd"),
        QStringLiteral("With --set-write-pin: read the PIN from this file descriptor."),
        QStringLiteral("fd"));
    parser.addOption(setPin);
    parser.addOption(pinFd);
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
    // --help-all is the help and the toolkit's own options, which the console takes too.
    const bool helpAll = arguments.contains(QStringLiteral("--help-all"));
    if (parser.isSet(help) || helpAll) {
        // Without an application object the parser cannot know the program's name.
        QString text = parser.helpText();
        text.replace(QLatin1String("<executable_name>"), QLatin1String("qelvo"));
        if (helpAll) {
            QStringList qtOptions{QStringLiteral("-platform <name>"), QStringLiteral("-display <name>")};
            for (const char* name : QtOptionsWithValue)
                qtOptions << QStringLiteral("-%1 <value>").arg(QLatin1String(name));
            for (const char* name : QtFlags)
                qtOptions << QStringLiteral("-%1").arg(QLatin1String(name));
            text += QStringLiteral("\nQt options, passed to the toolkit:\n  ") +
                    qtOptions.join(QStringLiteral("\n  ")) + u'\n';
        }
        std::fputs(text.toLocal8Bit().constData(), stdout);
        return 0;
    }
    if (parser.isSet(version)) {
        std::printf("%s %s\n", qPrintable(QCoreApplication::applicationName()), QELVO_VERSION);
        return 0;
    }
    if (parser.isSet(setPin)) {
        bool number = true;
        const int fd = parser.isSet(pinFd) ? parser.value(pinFd).toInt(&number) : -1;
        if (!number || (parser.isSet(pinFd) && fd < 0))
            return usageError(QStringLiteral("--pin-fd needs a file descriptor."));
        return qelvo::app::setWritePin(fd);
    }
    if (parser.isSet(pinFd))
        return usageError(QStringLiteral("--pin-fd goes with --set-write-pin."));
    if (!parser.positionalArguments().isEmpty())
        return usageError(
            QStringLiteral("unexpected argument '%1'.").arg(parser.positionalArguments().first()));

    // The window system's plugin aborts the process when it finds no display, or cannot connect to
    // the X display named: say it in a line. Only where X is all the toolkit will try; a Wayland
    // session, offscreen and the other platforms are left to the toolkit.
    const QString platforms =
        parser.isSet(platform) ? parser.value(platform) : qEnvironmentVariable("QT_QPA_PLATFORM");
    const QString xDisplay = parser.isSet(display) ? parser.value(display) : qEnvironmentVariable("DISPLAY");
    const QStringList named = platforms.split(u';', Qt::SkipEmptyParts);
    bool onlyX = named.isEmpty() ? qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") : true;
    for (const QString& name : named)
        onlyX = onlyX && name.trimmed() == QLatin1String("xcb");
    if (!onlyX)
        return std::nullopt;
    if (xDisplay.isEmpty()) {
        std::fputs("qelvo: no display to open the window on: DISPLAY and WAYLAND_DISPLAY are not set "
                   "(QT_QPA_PLATFORM=offscreen runs without one)\n",
                   stderr);
        return ExitNoDisplay;
    }
    if (!xDisplayAnswers(xDisplay)) {
        std::fprintf(stderr,
                     "qelvo: no display to open the window on: cannot connect to the X display %s "
                     "(QT_QPA_PLATFORM=offscreen runs without one)\n",
                     qPrintable(xDisplay));
        return ExitNoDisplay;
    }
    return std::nullopt;
}

void CQelvoApp::prepare(QApplication& app) {
    QApplication::setDesktopFileName(QStringLiteral("qelvo"));
    Q_INIT_RESOURCE(qelvo);
    qelvo::i18n::installTranslations(app);
}

std::unique_ptr<CQelvoDlg> CQelvoApp::openWindow(CQelvoDlg::Needs ports) {
    // Names read before the service starts (the phone book's) already use its character set.
    qelvo::startup::settleDeviceCharset();
    // The roster of a year at a venue, and the checks over it, are read after the first paint: the
    // window shows without waiting for them, and they are known before the service hears a device.
    auto window = std::make_unique<CQelvoDlg>(ports, nullptr, CQelvoDlg::Roster::AfterFirstPaint);
    CQelvoDlg* shown = window.get();
    new AfterFirstPaint(*window, [shown] {
        shown->venueWatch()->readRoster();
        // The window opens whether or not the service started; what went wrong is told over it.
        const QStringList startProblems = qelvo::startup::startDeviceService();
        qelvo::app::installPinDialog();
        QApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/qelvo.svg")));
        qelvo::startup::tell(shown, startProblems);
        shown->reportPhoneBookProblem();
    });
    return window;
}

int CQelvoApp::run(int& argc, char** argv) {
    // Answered before anything starts, the service included, so that they need no display either.
    if (const std::optional<int> answered = answerCommandLine(argc, argv))
        return *answered;

    qelvo::relay::useBatchedWakeUps();
    QApplication app(argc, argv);
    prepare(app);

    qelvo::ports::LibraryPorts device;
    const std::unique_ptr<CQelvoDlg> window = openWindow(device);
    window->exec();
    return 0;
}
