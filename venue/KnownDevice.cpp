/*
 * Converts between roster rows, device reports and one in-memory device value, and answers
 * questions about that value. knownDevice and rosterRow are the two directions of the roster path,
 * while the reported functions build a device straight from a record. The kind decides which of
 * the two record members counts, so the accessors branch on it first. No state is kept between
 * calls.
 */
#include "venue/KnownDevice.h"

#include "device/TextRules.h"
#include "device/api/InstallationRanges.h"
#include "venue/ServedTables.h"

#include <QCoreApplication>

#include <cstring>

namespace qelvo::venue {

namespace {

bool isStation(const ports::RosterDevice& row) {
    return row.kind == KV_ROSTER_BASE_STATION;
}

// Splits terminals by ID alone: HandsetIdMin itself is a handset, the ID just below it a desktop
// unit.
DeviceKind terminalKind(int id) {
    return id >= ranges::HandsetIdMin ? DeviceKind::Handset : DeviceKind::Desktop;
}

// Stops at the first NUL or after max bytes, so a fixed-size field filled to its last byte is not
// read past its end.
QByteArray bounded(const char* text, std::size_t max) {
    return QByteArray(text, static_cast<qsizetype>(strnlen(text, max)));
}

template <typename Record> QByteArray bytesOf(const Record& record) {
    return QByteArray(reinterpret_cast<const char*>(&record), sizeof record);
}

} // namespace

// knownDevice relies on this exact size match before it copies raw bytes into a struct. An empty,
// shorter or longer record gives false.
bool keepsRecord(const ports::RosterDevice& row) {
    const std::size_t size = isStation(row) ? sizeof(BsCfg) : sizeof(TerminalCfg);
    return row.record.size() == static_cast<qsizetype>(size);
}

KnownDevice knownDevice(const ports::RosterDevice& row) {
    KnownDevice d;
    d.kind = isStation(row) ? DeviceKind::BaseStation : terminalKind(row.deviceId);
    d.serial = row.serial;
    d.firstHeard = row.firstHeard;
    d.lastHeard = row.lastHeard;
    d.id = isStation(row) ? 0 : row.deviceId;
    d.hasRecord = keepsRecord(row);
    if (d.hasRecord) {
        if (isStation(row))
            std::memcpy(&d.bs, row.record.constData(), sizeof d.bs);
        else
            std::memcpy(&d.terminal, row.record.constData(), sizeof d.terminal);
    }
    return d;
}

ports::RosterDevice rosterRow(const KnownDevice& d) {
    const bool station = d.kind == DeviceKind::BaseStation;
    QByteArray record;
    // Without a record the row gets empty bytes, not a zeroed struct, so keepsRecord fails when
    // the row is read back and hasRecord stays false.
    if (d.hasRecord)
        record = station ? bytesOf(d.bs) : bytesOf(d.terminal);
    return {rosterKind(d.kind), d.serial, d.id, nameBytesOf(d), record, d.firstHeard, d.lastHeard};
}

KnownDevice reportedStation(const QByteArray& serial, const BsCfg& cfg) {
    KnownDevice d;
    d.kind = DeviceKind::BaseStation;
    d.serial = serial;
    d.bs = cfg;
    d.hasRecord = true;
    return d;
}

KnownDevice reportedTerminal(const TerminalCfg& cfg) {
    KnownDevice d;
    d.id = static_cast<int>(cfg.Id);
    // Needs d.id, so the ID is set first.
    d.kind = terminalKind(d.id);
    d.serial = bounded(cfg.Serial, sizeof cfg.Serial);
    d.terminal = cfg;
    d.hasRecord = true;
    return d;
}

int rosterKind(DeviceKind kind) {
    return kind == DeviceKind::BaseStation ? KV_ROSTER_BASE_STATION : KV_ROSTER_TERMINAL;
}

int channelOf(const KnownDevice& d) {
    return d.kind == DeviceKind::BaseStation ? static_cast<int>(d.bs.Channel) : d.terminal.Channel;
}

quint32 passwordOf(const KnownDevice& d) {
    return d.kind == DeviceKind::BaseStation ? d.bs.CommPassword : d.terminal.CommPassword;
}

QByteArray nameBytesOf(const KnownDevice& d) {
    if (d.kind == DeviceKind::BaseStation)
        return {};
    return bounded(d.terminal.UserName, sizeof d.terminal.UserName);
}

QString nameOf(const KnownDevice& d) {
    return text::fromDevice(nameBytesOf(d));
}

ServedBy servedBy(const KnownDevice& d) {
    ServedBy served;
    if (d.kind != DeviceKind::Handset)
        return served;
    for (const auto* list : {d.terminal.PriorityTables, d.terminal.SecondaryTables})
        for (int i = 0; i < TERMINAL_TABLE_LIST_SIZE; ++i) {
            // A zero slot is skipped without ending the list, and a serve-all entry does not stop
            // the collecting. If SERVE_ALL_TABLES is neither 5 nor 7, priority slots 5, 0, 7 and a
            // secondary slot 7 give 5, 7, 7: priority first, repeats kept.
            if (list[i] == SERVE_ALL_TABLES)
                served.all = true;
            else if (list[i] != 0)
                served.tables.push_back(list[i]);
        }
    return served;
}

QString kindText(DeviceKind kind) {
    switch (kind) {
    case DeviceKind::BaseStation:
        return QCoreApplication::translate("qelvo::venue", "基站");
    case DeviceKind::Desktop:
        return QCoreApplication::translate("qelvo::venue", "桌面机");
    case DeviceKind::Handset:
        return QCoreApplication::translate("qelvo::venue", "手持机");
    }
    return {};
}

} // namespace qelvo::venue
