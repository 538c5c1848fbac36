/*
 * Moves a venue's devices to another channel, another password or both, in stages that write the
 * terminals, then the base stations, and then confirm the terminals on the new setting. plan()
 * must come first, since it sets every standing anew; takeNote() may then restore the progress of
 * an interrupted move. start() enters the first stage that has work, and each tick() drives the
 * current WriteEngine, whose signals update the standings, until the next stage begins. The
 * standings decide which devices a stage takes, what the note on disk says and what a retry or
 * reverse() still has to write.
 */
#include "venue/VenueMove.h"

#include "device/FileRefusal.h"
#include "device/Translated.h"
#include "device/api/InstallationRanges.h"
#include "device/api/records.h"
#include "device/text/RegularFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStandardPaths>
#include <QStringList>

#include <algorithm>

#include <unistd.h>

namespace qelvo::venue {

namespace {

// Written into each note and required when reading. Raising it makes readMoveNote refuse the notes
// already on disk.
constexpr int NoteVersion = 1;
// A note is a few hundred kilobytes even for the largest venue; anything far bigger is not ours.
constexpr std::size_t NoteMaxBytes = 4 * 1024 * 1024;
// A resend now and then within the short first stage, for a copy lost on the way.
constexpr int SendStageResendEvery = 4;

bool isTerminal(const MoveDevice& d) {
    return d.record.kind != DeviceKind::BaseStation;
}

// Serials are kept as hex because their bytes need not be printable text. The set makes the order
// in the file ascending.
QJsonArray serials(const std::set<QByteArray>& set) {
    QJsonArray out;
    for (const QByteArray& s : set)
        out.append(QString::fromLatin1(s.toHex()));
    return out;
}

// A value of the note as its JSON says it, for the reason of a refusal.
QString valueText(const QJsonValue& v) {
    if (v.isUndefined())
        return QCoreApplication::translate("qelvo::venuemove", "（无）");
    // QJsonDocument takes only an array or an object at its top level, so the value is wrapped: 5
    // is written as "[5]", and dropping the first and last byte leaves "5". A string keeps its
    // quotes, so "5" can be told from 5.
    const QByteArray json = QJsonDocument(QJsonArray{v}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(json.mid(1, json.size() - 2)); // without the array's brackets
}

// The serials of a list: each the hex of 1 to 27 bytes with no NUL among them, as a serial field
// holds them; false with the offending value otherwise.
bool serials(const QJsonValue& value, std::set<QByteArray>& out, QString* bad) {
    // A missing key is not an array either and is refused here. On false, out may already hold the
    // serials before the bad one, so the caller must drop it.
    if (!value.isArray()) {
        *bad = valueText(value);
        return false;
    }
    // Digits must come in pairs: "4A4" is refused. The pattern is needed because fromHex skips
    // characters that are not hex digits instead of failing.
    static const QRegularExpression hex(QStringLiteral("^([0-9a-fA-F]{2})+$"));
    for (const QJsonValue& v : value.toArray()) {
        const QString text = v.toString();
        const QByteArray serial = QByteArray::fromHex(text.toLatin1());
        if (!v.isString() || !hex.match(text).hasMatch() || serial.size() > HW_SERIAL_MAX_CHARS ||
            serial.contains('\0')) {
            *bad = valueText(v);
            return false;
        }
        out.insert(serial);
    }
    return true;
}

// The channel under key: an integer within the installation's range.
std::optional<int> channel(const QJsonObject& o, const char* key) {
    const QJsonValue v = o.value(QLatin1String(key));
    // JSON has only floating-point numbers, so 12.5 is found by its cast to 12, which no longer
    // equals it. A number given as a string fails isDouble().
    const double d = v.toDouble(-1);
    if (!v.isDouble() || d != static_cast<double>(static_cast<long long>(d)) || d < ranges::ChannelMin ||
        d > ranges::ChannelMax)
        return std::nullopt;
    return static_cast<int>(d);
}

} // namespace

// Ends in one of three ways: a note, a refusal with its reason, or neither when there is no file,
// which means no move was left unfinished. The file's owner and mode are judged before its content
// is read, and read.note is set only after the last check, so a refused note never comes back half
// filled.
MoveNoteRead readMoveNote(const QString& path) {
    MoveNoteRead read;
    const auto refuse = [&](const QString& why) {
        read.refusal = why;
        return read;
    };
    // Opened without blocking, so that a FIFO in the note's place cannot hang the window.
    files::RegularFile file(QFile::encodeName(path).toStdString());
    if (!file.ok()) {
        // A link that points nowhere is not the same as no note: something was put in that place,
        // so it is refused with a reason.
        const files::FileFailure& f = file.failure();
        if (f.error == files::FileError::Missing && !f.danglingLink)
            return read;
        return refuse(i18n::fileRefusalText(f));
    }
    // It says which devices may have changed: written by this user alone, as the console writes it.
    if (file.status().st_uid != ::geteuid())
        return refuse(QCoreApplication::translate("qelvo::venuemove", "它属于其他用户"));
    // Any permission bit for group or others is enough. Mode 0644 leaves 044 under the mask and is
    // refused, shown as "0644"; mode 0600, which writeMoveNote sets, passes. The 07777 keeps the
    // file-type bits out of the message.
    if (file.status().st_mode & (S_IRWXG | S_IRWXO))
        return refuse(QCoreApplication::translate("qelvo::venuemove", "其他用户也可以访问它（权限 %1）")
                          .arg(QString::number(file.status().st_mode & 07777, 8).rightJustified(4, u'0')));
    std::string bytes;
    if (!file.readAll(NoteMaxBytes, bytes))
        return refuse(i18n::fileRefusalText(file.failure()));
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(bytes), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return refuse(QCoreApplication::translate("qelvo::venuemove", "内容不是更换的进度记录"));
    const QJsonObject o = doc.object();
    // toInt() gives 0 for a missing version or one that is not a number, so those are refused here
    // as well.
    if (o.value("version").toInt() != NoteVersion)
        return refuse(QCoreApplication::translate("qelvo::venuemove", "记录的版本 %1 不是本软件所写")
                          .arg(valueText(o.value("version"))));
    MoveNote note;
    const std::optional<int> from = channel(o, "from_channel");
    const std::optional<int> to = channel(o, "to_channel");
    if (!from)
        return refuse(QCoreApplication::translate("qelvo::venuemove", "原频道 %1 不在 %2 到 %3 之间")
                          .arg(valueText(o.value("from_channel")))
                          .arg(ranges::ChannelMin)
                          .arg(ranges::ChannelMax));
    if (!to)
        return refuse(QCoreApplication::translate("qelvo::venuemove", "新频道 %1 不在 %2 到 %3 之间")
                          .arg(valueText(o.value("to_channel")))
                          .arg(ranges::ChannelMin)
                          .arg(ranges::ChannelMax));
    note.fromChannel = *from;
    note.toChannel = *to;
    // Tested for its type because toBool() would quietly turn a missing or malformed value into
    // false.
    const QJsonValue passwordChanges = o.value("password_changes");
    if (!passwordChanges.isBool())
        return refuse(QCoreApplication::translate("qelvo::venuemove", "是否更换通讯密码的值无效：%1")
                          .arg(valueText(passwordChanges)));
    note.passwordChanges = passwordChanges.toBool();
    // Such a note describes no change, so there would be nothing to resume or to roll back.
    if (note.fromChannel == note.toChannel && !note.passwordChanges)
        return refuse(
            QCoreApplication::translate("qelvo::venuemove", "原频道与新频道相同，也没有更换通讯密码"));
    QString bad;
    if (!serials(o.value("sent"), note.sent, &bad) || !serials(o.value("moved"), note.moved, &bad))
        return refuse(QCoreApplication::translate("qelvo::venuemove", "设备序列号 %1 无效").arg(bad));
    read.note = std::move(note);
    return read;
}

bool writeMoveNote(const QString& path, const MoveNote& note, QString* error) {
    // The result is not tested: if the directory cannot be made, opening the file below fails and
    // reports it.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QSaveFile file(path);
    QJsonObject o{{"version", NoteVersion},       {"from_channel", note.fromChannel},
                  {"to_channel", note.toChannel}, {"password_changes", note.passwordChanges},
                  {"sent", serials(note.sent)},   {"moved", serials(note.moved)}};
    // QSaveFile writes to a temporary file and puts it in place only in commit(), so a failure in
    // any step leaves the earlier note as it was. The permissions are set before the content is
    // written, and must stay owner-only or readMoveNote would refuse the note.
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

// Returns a copy in which only the channel and, if one is given, the password differ. Everything
// else comes from the record, so the write keeps the device's other settings.
WriteTarget withSetting(const WriteTarget& device, const MoveSetting& setting) {
    WriteTarget t = device;
    if (t.kind == DeviceKind::BaseStation) {
        t.bs.Channel = static_cast<uint32_t>(setting.channel);
        if (setting.password)
            t.bs.CommPassword = *setting.password;
    } else {
        // The cast to eight bits does not check the value, so the channel must have been held to
        // its range before it gets here.
        t.terminal.Channel = static_cast<uint8_t>(setting.channel);
        if (setting.password)
            t.terminal.CommPassword = *setting.password;
    }
    return t;
}

// Without a password in the setting the channel alone decides, as a move that leaves the password
// alone says nothing about it.
bool holdsSetting(const WriteTarget& d, const MoveSetting& setting) {
    const bool station = d.kind == DeviceKind::BaseStation;
    const int channel = station ? static_cast<int>(d.bs.Channel) : d.terminal.Channel;
    const uint32_t password = station ? d.bs.CommPassword : d.terminal.CommPassword;
    return channel == setting.channel && (!setting.password || password == *setting.password);
}

// Finds the one password shared by the records of the moved devices, or of all the others
// including those sent but not confirmed. Records with 1111 and 1111 give 1111; 1111 and 2222 give
// nothing, and so does an empty group.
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

VenueMove::VenueMove(EnginePorts ports, EngineOptions options, QObject* parent)
    : QObject(parent), m_ports(ports), m_options(options) {}

VenueMove::~VenueMove() = default;

void VenueMove::plan(std::vector<MoveDevice> devices, MoveSetting from, MoveSetting to) {
    m_devices = std::move(devices);
    m_from = from;
    m_to = to;
    m_passwordChanges = to.password.has_value();
    // Replaces whatever standing the caller passed in, so takeNote() has to follow plan(). Devices
    // whose record already holds the target count as moved and are not written.
    for (MoveDevice& d : m_devices)
        d.standing = holdsSetting(d.record, m_to) ? Standing::Moved : Standing::Old;
    m_stage = MoveStage::Ready;
    m_engine.reset();
    m_runSize = m_settled = 0;
}

void VenueMove::takeNote(const MoveNote& note) {
    // The note says only that the password changes, never which one it is. The flag is kept when
    // this plan has no password, so that note() does not lose the fact.
    m_passwordChanges = m_passwordChanges || note.passwordChanges;
    // The note can raise a standing but never lower one: a device that plan() found moved stays
    // moved even if the note lists it as sent. Serials without a device in the plan are passed
    // over.
    for (MoveDevice& d : m_devices) {
        if (note.moved.count(d.record.serial))
            d.standing = Standing::Moved;
        else if (note.sent.count(d.record.serial) && d.standing != Standing::Moved)
            d.standing = Standing::Sent;
    }
}

// Devices on the old setting appear in neither list, so a serial missing from both means nothing
// was sent to it.
MoveNote VenueMove::note() const {
    MoveNote n;
    n.fromChannel = m_from.channel;
    n.toChannel = m_to.channel;
    n.passwordChanges = m_passwordChanges;
    for (const MoveDevice& d : m_devices) {
        if (d.standing == Standing::Moved)
            n.moved.insert(d.record.serial);
        else if (d.standing == Standing::Sent)
            n.sent.insert(d.record.serial);
    }
    return n;
}

// Turns the move round, with from as the setting to go back to. For a move from 5 to 7, the new
// direction is 7 to 5: moved devices become old and are written, untouched ones become moved and
// are left alone, and those sent but not confirmed stay so and are written too. start() has to be
// called to run it.
void VenueMove::reverse(MoveSetting from) {
    if (isRunning())
        return;
    const MoveSetting back = from;
    m_from = m_to;
    m_to = back;
    m_passwordChanges = back.password.has_value();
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
    m_runSize = m_settled = 0;
}

std::vector<int> VenueMove::members(MoveStage stage) const {
    std::vector<int> out;
    for (size_t i = 0; i < m_devices.size(); ++i) {
        const MoveDevice& d = m_devices[i];
        // The first two stages take every device that is not moved, so a retry writes the
        // unconfirmed ones again. Confirm takes only terminals that were sent the change; one
        // still on the old setting is not looked for there. Ready and Done have no members.
        const bool take = stage == MoveStage::Terminals      ? isTerminal(d) && d.standing != Standing::Moved
                          : stage == MoveStage::BaseStations ? !isTerminal(d) && d.standing != Standing::Moved
                          : stage == MoveStage::Confirm      ? isTerminal(d) && d.standing == Standing::Sent
                                                             : false;
        if (take)
            out.push_back(static_cast<int>(i));
    }
    return out;
}

// Terminals come first because they are reached through the base stations: once those have
// changed, a terminal still on the old setting may be out of reach. Terminals to be confirmed are
// already in the list and are not added twice.
std::vector<int> VenueMove::writeOrder() const {
    std::vector<int> order = members(MoveStage::Terminals);
    const std::vector<int> stations = members(MoveStage::BaseStations);
    order.insert(order.end(), stations.begin(), stations.end());
    return order;
}

QString VenueMove::description() const {
    // Passwords are never written down, only that one changes.
    QStringList lines;
    if (!m_title.isEmpty())
        lines << m_title;
    lines << QStringList{QCoreApplication::translate("qelvo::venuemove", "更换信道/通讯密码"),
                         QCoreApplication::translate("qelvo::venuemove", "频道: %1 -> %2")
                             .arg(m_from.channel)
                             .arg(m_to.channel)};
    if (m_to.password)
        lines << QCoreApplication::translate("qelvo::venuemove", "通讯密码: 已修改");
    lines << moveStageText(m_stage);
    return lines.join(u'\n');
}

void VenueMove::start() {
    if (isRunning())
        return;
    // Also serves as the retry: standings are kept, so moved devices are not written again, and
    // only the others lose the reason of their last failure.
    for (MoveDevice& d : m_devices)
        if (d.standing != Standing::Moved)
            d.reason = Reason::None;
    // Counts each device once although a terminal passes through two stages. With 8 terminals and
    // 2 base stations the size is 10; if all terminals end the first stage as sent, m_settled is 0
    // after it, 2 after the base stations and 10 after the confirmation.
    m_runSize = static_cast<int>(writeOrder().size());
    m_settled = 0;
    enter(MoveStage::Terminals);
}

void VenueMove::enter(MoveStage stage) {
    // Goes on through stages without members until one has work or Done is reached, announcing
    // each on the way. With nothing to write, start() therefore ends in finished() without an
    // engine being made.
    for (;;) {
        m_stage = stage;
        emit stageChanged(stage);
        if (stage == MoveStage::Done) {
            emit finished();
            return;
        }
        // Translates the engine's indices into positions in m_devices. It must stay fixed while
        // the engine runs, although the standings it was chosen by change meanwhile.
        m_members = members(stage);
        if (!m_members.empty()) {
            EngineOptions options = m_options;
            options.venueMove = true;
            // Base stations are still on the old setting here, so a terminal that took the change
            // may no longer be heard. The wait is therefore short and the proof is left to the
            // Confirm stage.
            if (stage == MoveStage::Terminals) {
                options.confirmLater = true;
                options.terminalConfirmTicks = SendStageConfirmTicks;
                options.resendEvery = SendStageResendEvery;
            }
            // Built in the order of m_members, so that the engine's device i is m_members[i] in
            // both handlers below.
            std::vector<WriteTarget> targets;
            targets.reserve(m_members.size());
            for (int index : m_members)
                targets.push_back(withSetting(m_devices[static_cast<size_t>(index)].record, m_to));
            m_engine = std::make_unique<WriteEngine>(m_ports, options);
            // Connected before start(), so that signals sent from within it are not missed.
            connect(m_engine.get(), &WriteEngine::aboutToSend, this, &VenueMove::onAboutToSend);
            connect(m_engine.get(), &WriteEngine::deviceFinished, this, &VenueMove::takeVerdict);
            m_engine->start(std::move(targets), description());
            return;
        }
        // Relies on the stages having consecutive values in the order they run; a new stage must
        // be placed accordingly in the enumeration.
        stage = static_cast<MoveStage>(static_cast<int>(stage) + 1);
    }
}

void VenueMove::tick() {
    if (!isRunning() || !m_engine)
        return;
    // The engine works first, then the standings are announced, and only then may the next stage
    // begin, so listeners see the verdicts of a stage before its successor is announced.
    m_engine->tick();
    // Once a tick for the verdicts it brought, not once for each of them.
    if (m_verdictsTaken) {
        m_verdictsTaken = false;
        emit standingsChanged();
    }
    // The engine is replaced only here, after its tick has returned.
    if (!m_engine->isRunning())
        onStageFinished();
    emit progressed();
}

void VenueMove::onStageFinished() {
    enter(static_cast<MoveStage>(static_cast<int>(m_stage) + 1));
}

void VenueMove::onAboutToSend(const std::vector<int>& indices) {
    // Once a copy has gone out, the device may hold the new setting whatever becomes of the run.
    bool changed = false;
    for (int i : indices) {
        // Two steps of lookup: the engine's index gives a place in m_members, which gives the
        // device.
        MoveDevice& d = m_devices[static_cast<size_t>(m_members[static_cast<size_t>(i)])];
        if (d.standing == Standing::Old) {
            d.standing = Standing::Sent;
            changed = true;
        }
    }
    // Announced at once instead of being held until the end of the tick as verdicts are, so a
    // listener can save note() as early as possible. A resend changes no standing and is not
    // announced.
    if (changed)
        emit standingsChanged();
}

// Turns the engine's result for one device into its standing and counts it as settled when nothing
// more is to come for it. The change is only flagged here, and tick() announces it.
void VenueMove::takeVerdict(int i) {
    MoveDevice& d = m_devices[static_cast<size_t>(m_members[static_cast<size_t>(i)])];
    const DeviceResult& r = m_engine->result(i);
    m_verdictsTaken = true;
    d.reason = r.reason;
    switch (r.verdict) {
    case Verdict::Succeeded:
        d.standing = Standing::Moved;
        // The record follows the confirmed setting, so that later comparisons, passwordOnRecord()
        // and a roll-back start from what the device now holds.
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
    // A terminal sent the change in the first stage is over only once the last has confirmed it.
    if (r.verdict != Verdict::Cancelled && (m_stage != MoveStage::Terminals || d.standing != Standing::Sent))
        ++m_settled;
}

void VenueMove::cancel() {
    if (!isRunning())
        return;
    // The engine is cancelled before Done is entered, because any verdict it reports while
    // stopping is judged by m_stage and must still find the stage it belongs to.
    if (m_engine && m_engine->isRunning())
        m_engine->cancel();
    enter(MoveStage::Done);
    emit progressed();
}

// Positions of the devices not proven to be on the new setting, whether untouched or sent without
// confirmation. Together with movedCount() they make up all the devices.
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

// Chooses the operator's next step from the device's kind, standing and last reason; a moved
// device needs none. The index must be a valid position in m_devices, as it is not checked.
QString VenueMove::advice(int index) const {
    const MoveDevice& d = m_devices[static_cast<size_t>(index)];
    if (d.standing == Standing::Moved)
        return {};
    // Names the new channel, but of a new password only that there is one.
    const QString setting =
        m_to.password
            ? QCoreApplication::translate("qelvo::venuemove", "频道 %1 和新的通讯密码").arg(m_to.channel)
            : QCoreApplication::translate("qelvo::venuemove", "频道 %1").arg(m_to.channel);
    // For a base station the reason decides, not the standing: nothing was sent, it came back with
    // the old setting, or, for every other reason, it has not returned with the new one.
    if (!isTerminal(d)) {
        if (d.reason == Reason::NotSent)
            return QCoreApplication::translate("qelvo::venuemove",
                                               "未能发送：请检查与基站的网络连接，然后按“重试”。");
        if (d.reason == Reason::NotApplied)
            return QCoreApplication::translate(
                       "qelvo::venuemove",
                       "基站重启后仍是原设置：请按“重试”，或在它的“基站设置”对话框中手动设为%1。")
                .arg(setting);
        return QCoreApplication::translate("qelvo::venuemove",
                                           "基站未带新设置重新连接：请确认它已通电并接入网络，然后按“重试”；"
                                           "仍不成功时，请在它的“基站设置”对话框中手动设为%1。")
            .arg(setting);
    }
    // An untouched terminal is still to be found on the old channel, so the text names that as
    // well as the target and offers the roll-back. One that was sent the change is looked for on
    // the new setting, in the text below.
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
