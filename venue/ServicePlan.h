#pragma once

#include "device/Csv.h"
#include "venue/BulkFields.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

namespace qelvo::venue {

/** A handset's served-table list, packed as the record holds it (tables, then the marker, zeros). */
using ServedList = std::array<uint16_t, TERMINAL_TABLE_LIST_SIZE>;
enum class PlanList { Priority = 0, Secondary = 1 };

/** A list's table numbers in their order and whether it carries "全部服务". */
struct ServedTablesOf {
    std::vector<int> tables;
    bool serveAll = false;
};
ServedTablesOf unpackList(const ServedList& entries);

/**
 * A list cell as the operator or a file writes it: table numbers separated by commas or spaces,
 * and the word "全部服务" anywhere for the marker; "无" or nothing for an empty list. Read with the
 * handset dialog's rules (1..999, at most 20, 19 beside the marker). nullopt with *error when refused.
 */
std::optional<ServedList> parseListCell(const QString& cell, PlanList list, QString* error);
/** A list as a file holds it: "5 9 12", "全部服务 5 9", or empty. */
QString listCell(const ServedList& entries);

/** One handset of the plan: its record as last heard and the lists planned for it. */
struct PlanHandset {
    SelectedDevice device;
    ServedList planned[2]{}; ///< indexed by PlanList
};

/** A stored or imported handset's lists, named by serial (and ID). */
struct PlanEntry {
    QByteArray serial;
    uint32_t id = 0;
    ServedList lists[2]{};
};

/**
 * A shift plan over the venue's handsets: for each handset its two served-table lists, for each
 * table (desktop unit ID, or one a list names) the handsets that serve it. Edits either take
 * whole or change nothing and say why.
 */
class ServicePlan {
public:
    ServicePlan() = default;
    /** Starts from the lists each handset's record holds. desktopIds are the venue's tables. */
    ServicePlan(std::vector<SelectedDevice> handsets, std::vector<int> desktopIds);

    int handsetCount() const { return static_cast<int>(m_handsets.size()); }
    const PlanHandset& handset(int index) const { return m_handsets[static_cast<size_t>(index)]; }
    const ServedList& planned(int index, PlanList list) const {
        return m_handsets[static_cast<size_t>(index)].planned[static_cast<int>(list)];
    }
    int indexOfSerial(const QByteArray& serial) const;
    int indexOfId(uint32_t id) const;
    /** "1003 张三": how the plan names a handset to the operator. */
    QString handsetText(int index) const;
    /** The desktop units' names (their tables), by ID, for tableText. */
    void setTableNames(std::map<int, QString> names) { m_tableNames = std::move(names); }
    /** "5 5号桌": how the plan names a table; its number alone when its desktop unit has no name. */
    QString tableText(int table) const;

    // Edits: an empty text when done; otherwise the operator's reason, and nothing changed.
    QString setList(int index, PlanList list, const ServedList& entries);
    /** Adds tables the list does not hold yet to the end of the handset's list. */
    QString assign(int index, PlanList list, const std::vector<int>& tables);
    /** Moves both of from's lists, the marker included, onto the end of to's; from is left empty. */
    QString move(int from, int to);

    /** The tables the plan shows: the desktop units' IDs and every table a list names, ascending. */
    std::vector<int> tables() const;
    /** The handsets whose list holds table (a "全部服务" list serves every table). */
    std::vector<int> servingHandsets(int table, PlanList list) const;
    /** The shown tables that no list of any handset serves. */
    std::vector<int> unservedTables() const;
    /** Whether the plan's lists differ from what the handset's record holds. */
    bool changed(int index) const;

    /** A handset confirmed to hold record now: the plan compares against it from here on. */
    void takeRecord(const QByteArray& serial, const TerminalCfg& record);

    /** The handsets whose lists change, with their changes, for "批量设置"'s preview and run. */
    std::vector<SelectedDevice> changedHandsets(DeviceChanges& changes) const;

    /** Every handset's planned lists, to store or export. */
    std::vector<PlanEntry> entries() const;
    /**
     * Takes the lists of stored entries for the handsets they name (by serial); the others keep
     * theirs, and *missing gets the entries whose handset is not in the plan. A list the handset
     * dialog would not accept refuses them all: then the reason, and nothing is taken.
     */
    QString takeEntries(const std::vector<PlanEntry>& entries, std::vector<PlanEntry>* missing);

    /** The CSV rows of the plan, header first. */
    QList<QStringList> csvRows() const;
    /**
     * Reads a plan file's records: every row must name a handset of the plan (by serial, or by ID
     * when the serial cell is empty) once, with two lists the handset dialog would accept. A serial
     * is matched as written, spaces included; without the spaces around it only when that leaves one
     * handset. The whole file is checked before anything is taken; nullopt with the line and reason
     * when refused.
     */
    std::optional<std::vector<PlanEntry>> readCsv(const csv::ReadResult& read, int* errorLine,
                                                  QString* error) const;

private:
    ServedList& list(int index, PlanList l) {
        return m_handsets[static_cast<size_t>(index)].planned[static_cast<int>(l)];
    }
    static ServedList recordList(const SelectedDevice& d, PlanList list);
    /** The handset a file's serial cell names, or -1 (see readCsv). */
    int indexOfScreenSerial(const QString& cell) const;

    std::vector<PlanHandset> m_handsets;
    std::vector<int> m_desktopIds;
    std::map<int, QString> m_tableNames;
};

/** A plan file is a few kilobytes; anything far larger is not one. */
inline constexpr qint64 PlanFileMaxBytes = 1024 * 1024;

/** The CSV header of a plan file. */
QStringList planCsvHeader();
/** "1-4, 7, 9": tables as ranges, at most limit items and then "等 n 个". */
QString tablesRangeText(const std::vector<int>& tables, int limit = 30);

} // namespace qelvo::venue
