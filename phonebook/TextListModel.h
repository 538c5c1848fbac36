#pragma once

#include <QAbstractTableModel>
#include <QByteArray>
#include <QList>
#include <QStringList>

namespace qelvo {

/** A list of text rows under fixed column titles, every cell centred; what the two phone-book lists show. */
class TextListModel final : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit TextListModel(QStringList titles, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    /**
     * Replaces the rows. rowBytes, if given, holds beside each row the bytes its text was made from
     * (a name as the database stores it), for a caller that must hand them on unchanged: text
     * cannot carry bytes the device character set does not decode. rowIds, if given, holds each
     * row's ID as a number, so that nobody reads it back out of a cell.
     */
    void setRows(QList<QStringList> rows, QList<QByteArray> rowBytes = {}, QList<int> rowIds = {});
    void clear() { setRows({}); }
    /** The text of a cell; empty outside the list. */
    QString text(int row, int column) const;
    /** The bytes kept beside a row; empty outside the list or when none were given. */
    QByteArray rowBytes(int row) const;
    /** The ID kept beside a row; 0 outside the list or when none were given. */
    int rowId(int row) const;

private:
    QStringList m_titles;
    QList<QStringList> m_rows;
    QList<QByteArray> m_rowBytes;
    QList<int> m_rowIds;
};

} // namespace qelvo
