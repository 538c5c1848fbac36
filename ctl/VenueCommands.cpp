// The commands over the venue's state: its counts and problems, a monitoring check, and the
// supervision of a console without a window.

#include "ctl/Context.h"
#include "ctl/Hearing.h"
#include "device/DiscoverySeq.h"
#include "device/ports/DeviceLink.h"
#include "venue/StatusText.h"
#include "venue/Supervisor.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QEventLoop>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSocketNotifier>

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace qelvo::ctl {

namespace {

using venue::DeviceState;
using venue::VenueCounts;

// The "kind" of a problem in the JSON of statusCommand. Programs match on these words, so they
// must stay the same even when the text shown to people changes. A value outside the enum gives a
// null string.
QString problemKey(venue::ProblemKind kind) {
    switch (kind) {
    case venue::ProblemKind::DuplicateId:
        return QStringLiteral("duplicate_id");
    case venue::ProblemKind::BaseStationsDisagree:
        return QStringLiteral("base_stations_disagree");
    case venue::ProblemKind::ChannelDiffers:
        return QStringLiteral("channel_differs");
    case venue::ProblemKind::PasswordDiffers:
        return QStringLiteral("password_differs");
    case venue::ProblemKind::TableUnserved:
        return QStringLiteral("table_unserved");
    case venue::ProblemKind::UnknownTable:
        return QStringLiteral("unknown_table");
    case venue::ProblemKind::BookUnknownId:
        return QStringLiteral("book_unknown_id");
    case venue::ProblemKind::BookNameDiffers:
        return QStringLiteral("book_name_differs");
    case venue::ProblemKind::ReplacedUnit:
        return QStringLiteral("replaced_unit");
    case venue::ProblemKind::DeviceNoAnswer:
        return QStringLiteral("device_no_answer");
    case venue::ProblemKind::DeviceOffline:
        return QStringLiteral("device_offline");
    case venue::ProblemKind::ChangedAtDevice:
        return QStringLiteral("changed_at_device");
    }
    return {};
}

// Used by changeLine for "state" and, unless the device came back, for "event" too.
QString stateKey(DeviceState state) {
    switch (state) {
    case DeviceState::Online:
        return QStringLiteral("online");
    case DeviceState::Offline:
        return QStringLiteral("offline");
    case DeviceState::Restarting:
        return QStringLiteral("restarting");
    case DeviceState::NoAnswer:
        return QStringLiteral("no_answer");
    case DeviceState::Unconfirmed:
        return QStringLiteral("unconfirmed");
    }
    return {};
}

// Devices known but not online, summed over the three kinds: 1 of 2 base stations, 8 of 10
// desktops and 5 of 5 handsets online give 1 + 2 + 0 = 3.
int offline(const VenueCounts& c) {
    return (c.bsKnown - c.bsOnline) + (c.desktopKnown - c.desktopOnline) + (c.handsetKnown - c.handsetOnline);
}

int online(const VenueCounts& c) {
    return c.bsOnline + c.desktopOnline + c.handsetOnline;
}

int known(const VenueCounts& c) {
    return c.bsKnown + c.desktopKnown + c.handsetKnown;
}

QJsonObject countsOf(int on, int all) {
    return QJsonObject{{"online", on}, {"known", all}, {"offline", all - on}};
}

/** The status line as the console shows it, from the roster heard and the service's health. */
QString lineOf(Context& c) {
    // Without an answer about the service, a default record fills the argument and the final false
    // tells statusText that there was none.
    const std::optional<KvSrvHealth> health = static_cast<ports::DeviceLink&>(c.ports).serviceState();
    return venue::statusText(c.roster->counts(), static_cast<int>(c.ports.bookEntries().value.size()),
                             health.value_or(KvSrvHealth{}), health.has_value());
}

int thresholdOf(const Context& c, Option option, int fallback) {
    return c.line.isSet(option) ? c.line.value(option).toInt() : fallback;
}

// The self-pipe that turns SIGTERM and SIGINT into a readable descriptor for the event loop.
int stopPipe[2] = {-1, -1};

// Runs in signal context, where only async-signal-safe calls such as write() are allowed. The
// result can be ignored: the pipe does not block, and if it is full it is already readable, which
// is all the event loop needs.
void onStopSignal(int) {
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(stopPipe[1], &byte, 1);
}

/** One state change as people read it, and as programs do. */
struct ChangeLine {
    QString text;
    QJsonObject json;
};

// Only a step from Offline to Online that follows an earlier printed line counts as "back". A
// device printed for the first time, or one going from NoAnswer to Online, is reported as plain
// "online".
ChangeLine changeLine(const venue::RosterEntry& d, DeviceState was, bool first) {
    const bool back = !first && d.state == DeviceState::Online && was == DeviceState::Offline;
    const QString event = back ? QStringLiteral("back") : stateKey(d.state);
    const QString eventText =
        back ? QCoreApplication::translate("qelvo::watch", "恢复") : venue::stateText(d.state);
    const QDateTime now = QDateTime::currentDateTime();
    // "state" is always the present state, while "event" may say "back", so a program can follow
    // either one.
    QJsonObject o{{"time", now.toString(Qt::ISODate)},
                  {"kind", kindKey(d.venueKind)},
                  {"serial", QString::fromUtf8(d.serial)},
                  {"state", stateKey(d.state)},
                  {"event", event}};
    if (d.kind == KV_ROSTER_TERMINAL)
        o["id"] = d.id;
    return {QStringLiteral("%1  %2  %3  %4")
                .arg(now.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")), venue::shownName(d), d.serialText,
                     eventText),
            o};
}

} // namespace

int statusCommand(Context& c) {
    const VenueCounts counts = c.roster->counts();
    const std::vector<venue::Problem>& problems = c.roster->problems();
    if (!c.json()) {
        c.out << lineOf(c) << '\n';
        // Line breaks inside a problem's text become spaces, which keeps the output at one line
        // per problem.
        for (const venue::Problem& p : problems)
            c.out << QString(p.text).replace(u'\n', u' ') << '\n';
        c.out.flush();
        return ExitOk;
    }
    const std::optional<KvSrvHealth> health = static_cast<ports::DeviceLink&>(c.ports).serviceState();
    QJsonArray list;
    for (const venue::Problem& p : problems) {
        QJsonArray serials;
        for (const QByteArray& serial : p.serials)
            serials.append(QString::fromUtf8(serial));
        list.append(QJsonObject{{"kind", problemKey(p.kind)}, {"serials", serials}, {"text", p.text}});
    }
    const QJsonObject document{
        {"line", lineOf(c)},
        {"base_stations", countsOf(counts.bsOnline, counts.bsKnown)},
        {"desktops", countsOf(counts.desktopOnline, counts.desktopKnown)},
        {"handsets", countsOf(counts.handsetOnline, counts.handsetKnown)},
        {"phonebook", QJsonObject{{"entries", static_cast<int>(c.ports.bookEntries().value.size())},
                                  {"capacity", venue::kPhoneBookCapacity}}},
        {"service", QJsonObject{{"running", health && health->Running},
                                {"unauthenticated", health ? int(health->Unauthenticated) : 0}}},
        {"problems", list}};
    c.print({}, document);
    return ExitOk;
}

// Prints one line in the form of a monitoring plugin and returns the matching exit code. The tests
// run from mild to severe, so a critical finding overwrites a warning.
int checkCommand(Context& c) {
    const VenueCounts counts = c.roster->counts();
    const int warnAt = thresholdOf(c, Option::WarnOffline, DefaultWarnOffline);
    const int critAt = thresholdOf(c, Option::CritOffline, DefaultCritOffline);
    const int down = offline(counts);
    int code = ExitOk;
    // A problem in the roster is enough for a warning, even with every device online.
    if (down >= warnAt || counts.problems > 0)
        code = 1;
    // Without a base station nothing reaches the floor, however few devices that is.
    if (counts.bsOnline < counts.bsKnown || counts.bsKnown == 0 || down >= critAt)
        code = 2;
    static const char* const Words[] = {"OK", "WARNING", "CRITICAL"};
    // The limits count offline devices, so they are turned round for the online figure. With 20
    // known and warnAt 3, online gets "18:", which alerts at 17 or fewer, that is from 3 offline.
    // The offline figure gets warnAt - 1 = 2, since a plain N alerts above N. max() keeps the
    // lower bound from going negative when a limit exceeds the number of devices.
    const int all = known(counts);
    // Thresholds in the plugins' range syntax: "N:" alerts below N.
    c.out << "QELVO " << Words[code] << " - " << lineOf(c) << " | online=" << online(counts) << ';'
          << std::max(0, all - warnAt + 1) << ":;" << std::max(0, all - critAt + 1) << ":;0;" << all
          << " offline=" << down << ';' << (warnAt - 1) << ';' << (critAt - 1) << ";0;" << all
          << " base_stations=" << counts.bsOnline << ";;" << counts.bsKnown << ":;0;" << counts.bsKnown
          << " problems=" << counts.problems << ";0;;0;\n";
    c.out.flush();
    return code;
}

int watchCommand(Context& c) {
    venue::Roster& roster = *c.roster;
    auto& link = static_cast<ports::DeviceLink&>(c.ports);
    venue::Supervisor supervisor(roster, c.ports, nullptr, venue::Supervisor::serviceOptions(link));

    QHash<QByteArray, DeviceState> shown; // what was printed last of each device
    // Called with a range of rows whenever the roster changes or grows. It prints a row only if
    // its state differs from the one last printed, so changes to other fields stay silent.
    const auto report = [&](int first, int last) {
        const std::vector<venue::RosterEntry>& devices = roster.devices();
        for (int row = first; row <= last && row < static_cast<int>(devices.size()); ++row) {
            const venue::RosterEntry& d = devices[static_cast<std::size_t>(row)];
            const QByteArray key = venue::rosterKey(d.kind, d.serial);
            const auto at = shown.constFind(key);
            // A device the roster kept but that has not answered in this run has no news yet.
            if (at == shown.constEnd() ? !d.heardThisRun : *at == d.state)
                continue;
            // On a first sighting there is no earlier state, so the present one is passed along
            // with first = true.
            const ChangeLine line =
                changeLine(d, at == shown.constEnd() ? d.state : *at, at == shown.constEnd());
            // Comes after the last use of the iterator, because inserting may rehash the table and
            // invalidate it.
            shown.insert(key, d.state);
            if (c.json())
                c.out << QJsonDocument(line.json).toJson(QJsonDocument::Compact) << '\n';
            else
                c.out << line.text << '\n';
            // Flushed per line so that a program reading through a pipe sees each change at once.
            c.out.flush();
        }
    };
    // Connected before the discovery and the supervisor start, so that the first answers are
    // printed too.
    QObject::connect(&roster, &venue::Roster::rowsChanged, &roster, report);
    QObject::connect(&roster, &venue::Roster::rowsAppended, &roster, report);

    // Made before the handlers are installed, since they write to it. Non-blocking keeps a handler
    // from hanging on a full pipe, and close-on-exec keeps the descriptors out of programs started
    // from here.
    if (::pipe2(stopPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return c.fail(ExitService, QStringLiteral("no pipe for the stop signals"));
    struct sigaction action {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    // System calls interrupted by the signal are resumed where the platform allows it, instead of
    // failing with EINTR.
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
    QEventLoop loop;
    // The byte is never read from the pipe: a single activation is enough to leave the loop.
    QSocketNotifier stop(stopPipe[0], QSocketNotifier::Read);
    QObject::connect(&stop, &QSocketNotifier::activated, &loop, &QEventLoop::quit);

    // The first look, as the console's window takes it when it opens.
    link.discoverBaseStations();
    link.discoverTerminals(nextDiscoverySeq());
    supervisor.start();
    loop.exec();

    // The default actions return before the pipe is closed, so no handler can write to a closed
    // descriptor. A further signal during the roster calls below ends the process at once.
    signal(SIGTERM, SIG_DFL);
    signal(SIGINT, SIG_DFL);
    roster.publish();
    roster.flush();
    ::close(stopPipe[0]);
    ::close(stopPipe[1]);
    return ExitOk;
}

} // namespace qelvo::ctl
