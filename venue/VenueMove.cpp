/*
 * Moves a venue's devices to another channel, and optionally another password, in stages that each
 * run a WriteEngine. Terminals are written first, then the base stations, and terminals still
 * unconfirmed are written again on the new setting. plan sets up the devices, takeNote may then
 * restore standings from an earlier run, start begins, and repeated calls of tick drive the
 * engine. The verdicts of a finished stage become standings (Old, Sent or Moved), from which the
 * next stage picks its members; retry, roll-back and the saved note rest on the same standings.
 */
#include "venue/VenueMove.h"

#include "device/KvDevice.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QStandardPaths>
#include <QStringList>

#include <algorithm>

namespace qelvo::venue {

namespace {

// readMoveNote refuses any other number, so raise it when the stored keys change their meaning.
constexpr int NoteVersion = 1;
// A resend now and then within the short first stage, for a copy lost on the way.
constexpr int SendStageResendEvery = 4;

bool isTerminal(const MoveDevice& d) {
    return d.record.kind != DeviceKind::BaseStation;
}

// Serials are stored as the hex of their bytes, so that any byte value survives JSON: the serial
// A1 becomes 4131.
QJsonArray serials(const std::set<QByteArray>& set) {
    QJsonArray out;
    for (const QByteArray& s : set)
        out.append(QString::fromLatin1(s.toHex()));
    return out;
}

// Reverses the hex form above. A value that is missing or not an array gives an empty set.
std::set<QByteArray> serials(const QJsonValue& value) {
    std::set<QByteArray> out;
    for (const QJsonValue& v : value.toArray())
        out.insert(QByteArray::fromHex(v.toString().toLatin1()));
    return out;
}

} // namespace

// Only the version is checked; other fields that are missing read as 0, false or an empty set.
std::optional<MoveNote> readMoveNote(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // A note is a few kilobytes even for the largest venue; anything far bigger is not ours.
    const QJsonDocument doc = QJsonDocument::fromJson(file.read(4 * 1024 * 1024));
    // Text that does not parse, including a file cut off by the read limit, gives an empty object,
    // whose version reads as 0 and fails the next test.
    const QJsonObject o = doc.object();
    if (o.value("version").toInt() != NoteVersion)
        return std::nullopt;
    MoveNote note;
    note.fromChannel = o.value("from_channel").toInt();
    note.toChannel = o.value("to_channel").toInt();
    note.passwordChanges = o.value("password_changes").toBool();
    note.sent = serials(o.value("sent"));
    note.moved = serials(o.value("moved"));
    return note;
}

// QSaveFile replaces path only in commit(), so a failure at an earlier step leaves the previous
// note as it was. error may be null.
bool writeMoveNote(const QString& path, const MoveNote& note, QString* error) {
    // The result is not tested here: a directory that could not be made shows up as a failed open
    // below.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QSaveFile file(path);
    QJsonObject o{{"version", NoteVersion},       {"from_channel", note.fromChannel},
                  {"to_channel", note.toChannel}, {"password_changes", note.passwordChanges},
                  {"sent", serials(note.sent)},   {"moved", serials(note.moved)}};
    // The conditions run left to right, so access is limited to the owner before any content is
    // written.
    if (!file.open(QIODevice::WriteOnly) ||
        !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner) ||
        file.write(QJsonDocument(o).toJson(QJsonDocument::Compact)) < 0 || !file.commit()) {
        if (error)
            *error = file.errorString();
        return false;
    }
    return true;
}

QString defaultMoveNotePath() {
    // Beside the phone-book database's default place.
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/qelvo/venue-move.json");
}

// Returns a copy in which only the channel and, if one is given, the password differ; the other
// settings are written back as the record holds them.
WriteTarget withSetting(const WriteTarget& device, const MoveSetting& setting) {
    WriteTarget t = device;
    if (t.kind == DeviceKind::BaseStation) {
        t.bs.Channel = static_cast<uint32_t>(setting.channel);
        if (setting.password)
            t.bs.CommPassword = *setting.password;
    } else {
        // The cast keeps one byte, so a terminal's channel must lie within 0 to 255.
        t.terminal.Channel = static_cast<uint8_t>(setting.channel);
        if (setting.password)
            t.terminal.CommPassword = *setting.password;
    }
    return t;
}

// A setting without a password leaves the password out of the comparison, so the channel alone
// decides.
bool holdsSetting(const WriteTarget& d, const MoveSetting& setting) {
    const bool station = d.kind == DeviceKind::BaseStation;
    const int channel = station ? static_cast<int>(d.bs.Channel) : d.terminal.Channel;
    const uint32_t password = station ? d.bs.CommPassword : d.terminal.CommPassword;
    return channel == setting.channel && (!setting.password || password == *setting.password);
}

// Gives the one password shared by the moved devices, or by all the others when moved is false;
// Sent counts among the others. The result is nullopt when the group is empty or its passwords
// differ: 5, 5 gives 5, while 5, 7 gives nothing.
std::optional<uint32_t> passwordOnRecord(const std::vector<MoveDevice>& devices, bool moved) {
    std::optional<uint32_t> common;
    for (const MoveDevice& d : devices) {
        if ((d.standing == Standing::Moved) != moved)
            continue;
        const uint32_t p = d.record.kind == DeviceKind::BaseStation ? d.record.bs.CommPassword
                                                                    : d.record.terminal.CommPassword;
        if (common && *common != p)
            return std::nullopt;
        common = p;
    }
    return common;
}

QString moveStageText(MoveStage stage) {
    switch (stage) {
    case MoveStage::Ready:
        return QCoreApplication::translate("qelvo::venuemove", "准备就绪");
    case MoveStage::Terminals:
        return QCoreApplication::translate("qelvo::venuemove", "第 1 步：写入终端");
    case MoveStage::BaseStations:
        return QCoreApplication::translate("qelvo::venuemove", "第 2 步：写入基站");
    case MoveStage::Confirm:
        return QCoreApplication::translate("qelvo::venuemove", "第 3 步：在新设置上确认终端");
    case MoveStage::Done:
        return QCoreApplication::translate("qelvo::venuemove", "已结束");
    }
    return {};
}

QString standingText(Standing standing) {
    switch (standing) {
    case Standing::Old:
        return QCoreApplication::translate("qelvo::venuemove", "未更换");
    case Standing::Sent:
        return QCoreApplication::translate("qelvo::venuemove", "已发送，未确认");
    case Standing::Moved:
        return QCoreApplication::translate("qelvo::venuemove", "已更换");
    }
    return {};
}

VenueMove::VenueMove(KvDevice& device, EngineOptions options, QObject* parent)
    : QObject(parent), m_device(device), m_options(options) {}

VenueMove::~VenueMove() = default;

// A device whose record already holds the target setting starts as Moved and is therefore not
// written. This resets all standings, so takeNote has to come after it.
void VenueMove::plan(std::vector<MoveDevice> devices, MoveSetting from, MoveSetting to) {
    m_devices = std::move(devices);
    m_from = from;
    m_to = to;
    for (MoveDevice& d : m_devices)
        d.standing = holdsSetting(d.record, m_to) ? Standing::Moved : Standing::Old;
    m_stage = MoveStage::Ready;
    m_engine.reset();
}

// The note can only advance a device: its moved list overrides the record, and its sent list does
// not take Moved back. Devices in neither list keep the standing from plan, and serials not in the
// plan are ignored.
void VenueMove::takeNote(const MoveNote& note) {
    for (MoveDevice& d : m_devices) {
        if (note.moved.count(d.record.serial))
            d.standing = Standing::Moved;
        else if (note.sent.count(d.record.serial) && d.standing != Standing::Moved)
            d.standing = Standing::Sent;
    }
}

// Old devices are left out, so absence from both sets stands for "not sent". Of the password, only
// the fact that it changes is kept.
MoveNote VenueMove::note() const {
    MoveNote n;
    n.fromChannel = m_from.channel;
    n.toChannel = m_to.channel;
    n.passwordChanges = m_to.password.has_value();
    for (const MoveDevice& d : m_devices) {
        if (d.standing == Standing::Moved)
            n.moved.insert(d.record.serial);
        else if (d.standing == Standing::Sent)
            n.sent.insert(d.record.serial);
    }
    return n;
}

// Turns the move around without writing anything; start must follow. The target becomes the
// caller's from, not the stored m_from. Old, Sent and Moved become Moved, Sent and Old, so the
// next run skips devices that never left and writes the rest.
void VenueMove::reverse(MoveSetting from) {
    if (isRunning())
        return;
    const MoveSetting back = from;
    m_from = m_to;
    m_to = back;
    for (MoveDevice& d : m_devices) {
        // A device never sent the change is where the roll-back goes; one that was sent it may
        // have taken it, so it is written back as well.
        if (d.standing == Standing::Old)
            d.standing = Standing::Moved;
        else if (d.standing == Standing::Moved)
            d.standing = Standing::Old;
        d.reason = Reason::None;
    }
    m_stage = MoveStage::Ready;
    m_engine.reset();
}

// Returns indices into m_devices, in ascending order. The first two write stages take Old and Sent
// devices alike, so a retry also rewrites those that may already have changed; Confirm takes only
// Sent terminals. Ready and Done have no members.
std::vector<int> VenueMove::members(MoveStage stage) const {
    std::vector<int> out;
    for (size_t i = 0; i < m_devices.size(); ++i) {
        const MoveDevice& d = m_devices[i];
        const bool take = stage == MoveStage::Terminals      ? isTerminal(d) && d.standing != Standing::Moved
                          : stage == MoveStage::BaseStations ? !isTerminal(d) && d.standing != Standing::Moved
                          : stage == MoveStage::Confirm      ? isTerminal(d) && d.standing == Standing::Sent
                                                             : false;
        if (take)
            out.push_back(static_cast<int>(i));
    }
    return out;
}

// Reflects the standings at the time of the call. Terminals that Confirm will write again are
// listed once.
std::vector<int> VenueMove::writeOrder() const {
    std::vector<int> order = members(MoveStage::Terminals);
    const std::vector<int> stations = members(MoveStage::BaseStations);
    order.insert(order.end(), stations.begin(), stations.end());
    return order;
}

// The last line names m_stage, so enter has to set the stage before it asks for this text.
QString VenueMove::description() const {
    // Passwords are never written down, only that one changes.
    QStringList lines{QCoreApplication::translate("qelvo::venuemove", "更换信道/通讯密码"),
                      QCoreApplication::translate("qelvo::venuemove", "频道: %1 -> %2")
                          .arg(m_from.channel)
                          .arg(m_to.channel)};
    if (m_to.password)
        lines << QCoreApplication::translate("qelvo::venuemove", "通讯密码: 已修改");
    lines << moveStageText(m_stage);
    return lines.join(u'\n');
}

// Also serves as the retry: standings are kept, and Moved devices are passed over by members.
// Reasons from the previous run are cleared so that advice does not use them.
void VenueMove::start() {
    if (isRunning())
        return;
    for (MoveDevice& d : m_devices)
        if (d.standing != Standing::Moved)
            d.reason = Reason::None;
    enter(MoveStage::Terminals);
}

// Enters the given stage, or the next one that has something to write. If all devices are Moved,
// it runs through to Done and emits finished() before start returns. stageChanged is emitted for
// skipped stages too, and at that moment m_members and m_engine still belong to the stage before.
void VenueMove::enter(MoveStage stage) {
    for (;;) {
        m_stage = stage;
        emit stageChanged(stage);
        if (stage == MoveStage::Done) {
            emit finished();
            return;
        }
        m_members = members(stage);
        if (!m_members.empty()) {
            EngineOptions options = m_options;
            if (stage == MoveStage::Terminals) {
                // Only this stage confirms later: a terminal that ends it as Sent is picked up
                // again by Confirm, after the base stations have been written.
                options.confirmLater = true;
                options.terminalConfirmTicks = SendStageConfirmTicks;
                options.resendEvery = SendStageResendEvery;
            }
            std::vector<WriteTarget> targets;
            targets.reserve(m_members.size());
            // Targets follow the order of m_members, which lets takeVerdicts match result i to
            // member i. The records themselves stay unchanged until a write succeeds.
            for (int index : m_members)
                targets.push_back(withSetting(m_devices[static_cast<size_t>(index)].record, m_to));
            m_engine = std::make_unique<WriteEngine>(m_device, options);
            m_engine->start(std::move(targets), description());
            return;
        }
        // Relies on the MoveStage values being consecutive, in the order Terminals, BaseStations,
        // Confirm, Done.
        stage = static_cast<MoveStage>(static_cast<int>(stage) + 1);
    }
}

// Does nothing before start or after the end. On the tick that ends the last stage, finished() is
// emitted before progressed().
void VenueMove::tick() {
    if (!isRunning() || !m_engine)
        return;
    m_engine->tick();
    // The engine is replaced only here, after its tick has returned.
    if (!m_engine->isRunning())
        onStageFinished();
    emit progressed();
}

void VenueMove::onStageFinished() {
    // Must come before enter, which picks the next members by the standings set here and then
    // replaces m_members and the engine.
    takeVerdicts();
    enter(static_cast<MoveStage>(static_cast<int>(m_stage) + 1));
}

// Maps each engine result back to its device. A terminal that is Sent in the first stage and gives
// NoAnswer in Confirm stays Sent, so stranded lists it and a retry writes it again.
void VenueMove::takeVerdicts() {
    for (int i = 0; i < m_engine->count(); ++i) {
        MoveDevice& d = m_devices[static_cast<size_t>(m_members[static_cast<size_t>(i)])];
        const DeviceResult& r = m_engine->result(i);
        d.reason = r.reason;
        switch (r.verdict) {
        case Verdict::Succeeded:
            d.standing = Standing::Moved;
            // Keeps the record in step with the device, so that later targets and password
            // comparisons start from what it now holds.
            d.record = withSetting(d.record, m_to);
            break;
        case Verdict::Sent:
            d.standing = Standing::Sent;
            break;
        case Verdict::Failed:
            // Silent after a write: it may have taken it. Heard with the old settings, or nothing
            // went out: still where it was (a terminal being confirmed was sent it before).
            if (r.reason == Reason::NoAnswer)
                d.standing = Standing::Sent;
            else if (m_stage != MoveStage::Confirm)
                d.standing = Standing::Old;
            break;
        case Verdict::Cancelled:
            // Stopped after a copy went out: it may have taken it.
            if (r.attempts > 0 && d.standing != Standing::Moved)
                d.standing = Standing::Sent;
            break;
        case Verdict::Waiting:
        case Verdict::Running:
            break;
        }
    }
}

void VenueMove::cancel() {
    if (!isRunning())
        return;
    // The engine is cancelled first, so that the results read next are final and show which
    // devices had a copy sent.
    if (m_engine && m_engine->isRunning()) {
        m_engine->cancel();
        takeVerdicts();
    }
    // Goes straight to Done, so the remaining stages do not run and terminals may be left as Sent.
    enter(MoveStage::Done);
    emit progressed();
}

// Sent devices count as stranded along with Old ones, since nothing has confirmed their change.
std::vector<int> VenueMove::stranded() const {
    std::vector<int> out;
    for (size_t i = 0; i < m_devices.size(); ++i)
        if (m_devices[i].standing != Standing::Moved)
            out.push_back(static_cast<int>(i));
    return out;
}

int VenueMove::movedCount() const {
    return static_cast<int>(std::count_if(m_devices.begin(), m_devices.end(),
                                          [](const MoveDevice& d) { return d.standing == Standing::Moved; }));
}

QString VenueMove::stageText() const {
    return moveStageText(m_stage);
}

// Picks the operator's next step: for a base station by the reason of its last failure, for a
// terminal by its standing. index must be a valid position in m_devices. A Moved device needs no
// advice and gets an empty string.
QString VenueMove::advice(int index) const {
    const MoveDevice& d = m_devices[static_cast<size_t>(index)];
    if (d.standing == Standing::Moved)
        return {};
    // Names the target channel but only mentions that the password is new; its value does not
    // appear in the text.
    const QString setting =
        m_to.password
            ? QCoreApplication::translate("qelvo::venuemove", "频道 %1 和新的通讯密码").arg(m_to.channel)
            : QCoreApplication::translate("qelvo::venuemove", "频道 %1").arg(m_to.channel);
    if (!isTerminal(d)) {
        if (d.reason == Reason::NotSent)
            return QCoreApplication::translate("qelvo::venuemove",
                                               "未能发送：请检查与基站的网络连接，然后按“重试”。");
        if (d.reason == Reason::NotApplied)
            return QCoreApplication::translate(
                       "qelvo::venuemove",
                       "基站重启后仍是原设置：请按“重试”，或在它的“基站设置”对话框中手动设为%1。")
                .arg(setting);
        // Any other reason ends here, including None for a station that has not been written yet.
        return QCoreApplication::translate("qelvo::venuemove",
                                           "基站未带新设置重新连接：请确认它已通电并接入网络，然后按“重试”；"
                                           "仍不成功时，请在它的“基站设置”对话框中手动设为%1。")
            .arg(setting);
    }
    // An Old terminal is still on the previous channel, so the text names that channel as well as
    // the target: for a move from 5 to 9, %1 is 5 and %2 describes 9.
    if (d.standing == Standing::Old)
        return QCoreApplication::translate(
                   "qelvo::venuemove",
                   "仍是原设置（频道 %1）：请按“重试”；基站更换后已联系不到它时，请在设备上手动设为%2，"
                   "或按“回退”。")
            .arg(m_from.channel)
            .arg(setting);
    return QCoreApplication::translate(
               "qelvo::venuemove",
               "在新设置上未应答：请打开它、确认它在基站覆盖范围内，然后按“重试”；仍不应答时，请在设备上"
               "手动设为%1。")
        .arg(setting);
}

} // namespace qelvo::venue
