#pragma once

#include "device/api/records.h"

#include <QAbstractTableModel>
#include <QByteArray>
#include <QHash>
#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

namespace qelvo {

/** One listed terminal, with the values its report carried when it was first listed. */
struct TerminalRow {
    uint32_t id = 0;
    QString userName;
    int channel = 0;
    int32_t commPassword = 0;
    QString serial;          // as the list shows it; bytes that are not text show as hex escapes
    QByteArray deviceSerial; // the serial's bytes as the report carried them: the row's key
};

/**
 * The online terminals, one row per serial, in ascending ID order; rows with equal IDs stand in
 * order of arrival. Rows are never updated in place: a report for a listed serial is dropped.
 * Serials are told apart by their bytes: two that are not valid text in the device character set
 * may look alike once converted, but they are two terminals.
 *
 * The rows are kept in display order, which is also ascending ID order, so the insertion point is a
 * binary search over them; a hash by serial bytes answers the duplicate test and finds the row to
 * remove.
 * A report therefore costs O(log n) look-ups plus shifting the row pointers behind the new row
 * (one memmove of at most a few thousand pointers); no cell text is read or parsed. Every terminal
 * answers each of a refresh's 21 requests, so most reports are for a listed serial: those are
 * recognised by the serial's bytes before anything is converted.
 */
class TerminalListModel final : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column {
        TypeColumn,
        IdColumn,
        UserNameColumn,
        ChannelColumn,
        PasswordColumn,
        SerialColumn,
        ColumnCount
    };

    // The Chinese source texts; typeText() gives them translated.
    static inline const QString DesktopText = QStringLiteral(QT_TR_NOOP("桌面机"));
    static inline const QString HandsetText = QStringLiteral(QT_TR_NOOP("手持机"));

    /** "桌面机" for 1..999, "手持机" for 1000..3000, empty for any other ID, in the operator's language. */
    static QString typeText(uint32_t id);

    explicit TerminalListModel(QObject* parent = nullptr);
    ~TerminalListModel() override;

    /**
     * Lists the reported terminal after every row with the same or a lower ID. Returns the new row's
     * index, or -1 when the serial is already listed or the ID is outside both ranges.
     */
    int addReport(const TerminalCfg& cfg);
    /** Drops the row whose serial has exactly these bytes; false if none is listed. */
    bool removeSerial(const QByteArray& deviceSerial);
    void clear();

    const TerminalRow& terminal(int row) const { return *m_rows[static_cast<size_t>(row)]; }
    /** The row listing the serial with exactly these bytes, or -1. */
    int rowOfSerial(const QByteArray& deviceSerial) const;
    /** The topmost row with this ID whose serial has other bytes than exceptSerial, or -1. */
    int otherRowWithId(uint32_t id, const QByteArray& exceptSerial) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    int rowOf(const TerminalRow* row) const;

    // Owned; plain pointers so that an insertion shifts the rows behind it with one memmove.
    std::vector<TerminalRow*> m_rows;
    QHash<QByteArray, const TerminalRow*> m_byDeviceSerial;
};

} // namespace qelvo
