#pragma once

#include <QAbstractTableModel>
#include <QList>
#include <QStringList>

class QTableView;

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

/**
 * Makes view a report list over model: whole rows selected, several at once, grid lines, no row
 * header, a header that can be neither resized, moved nor clicked, and every column an equal share
 * of the view's inner width, rounded down.
 */
void setUpReportList(QTableView* view, TextListModel* model);

/** The lowest selected row of view, or -1 when none is selected. */
int firstSelectedRow(const QTableView* view);

} // namespace qelvo
