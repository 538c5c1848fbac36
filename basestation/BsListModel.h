#pragma once

#include <QAbstractTableModel>
#include <QByteArray>
#include <QString>

#include <vector>

/**
 * The rows of the base-station list, held as the texts the cells show and the serial's bytes. The
 * serial is the row's key, matched on its bytes: the serial column shows bytes that are not text in
 * the device character set as hex escapes, and that text is never read back. Rows are only
 * appended, removed or cleared, never changed in place.
 */
class BsListModel final : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { ChannelColumn, CommPasswordColumn, IpAddressColumn, SerialColumn, ColumnCount };

    struct Row {
        QString channel;
        QString commPassword;
        QString ipAddress;
        QString serial;          // as the cell shows it
        QByteArray deviceSerial; // as the base station reported it
    };

    explicit BsListModel(QObject* parent = nullptr) : QAbstractTableModel(parent) {}

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    /** The text of one cell; empty outside the table. */
    QString cell(int row, Column column) const;
    /** The first row whose serial has exactly these bytes, or -1. */
    int findSerial(const QByteArray& deviceSerial) const;
    /** The serial's bytes of one row; empty outside the table. */
    QByteArray deviceSerial(int row) const;

    void append(Row row);
    void removeAt(int row);
    void clear();

private:
    std::vector<Row> m_rows;
};
