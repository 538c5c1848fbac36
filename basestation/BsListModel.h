#pragma once

#include <QAbstractTableModel>
#include <QString>

#include <vector>

/**
 * The rows of the base-station list, held as the texts the cells show. The serial column is the
 * row's key; rows are only appended, removed or cleared, never changed in place.
 */
class BsListModel final : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { ChannelColumn, CommPasswordColumn, IpAddressColumn, SerialColumn, ColumnCount };

    struct Row {
        QString channel;
        QString commPassword;
        QString ipAddress;
        QString serial;
    };

    explicit BsListModel(QObject* parent = nullptr) : QAbstractTableModel(parent) {}

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    /** The text of one cell; empty outside the table. */
    QString cell(int row, Column column) const;
    /** The first row whose serial equals serial exactly (case-sensitive), or -1. */
    int findSerial(const QString& serial) const;

    void append(Row row);
    void removeAt(int row);
    void clear();

private:
    std::vector<Row> m_rows;
};
