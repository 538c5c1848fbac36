#pragma once

#include <QAbstractTableModel>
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

    void setRows(QList<QStringList> rows);
    void clear() { setRows({}); }
    /** The text of a cell; empty outside the list. */
    QString text(int row, int column) const;

private:
    QStringList m_titles;
    QList<QStringList> m_rows;
};

} // namespace qelvo
