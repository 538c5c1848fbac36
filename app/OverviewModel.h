#pragma once

#include "venue/Roster.h"

#include <QAbstractTableModel>
#include <QColor>
#include <QPalette>
#include <QSortFilterProxyModel>

namespace qelvo {

/** The devices of a roster as table rows, in roster order; sorting and filtering is OverviewFilter's.
 */
class OverviewModel final : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column {
        KindColumn,
        IdColumn,
        NameColumn,
        SerialColumn,
        ChannelColumn,
        StateColumn,
        LastHeardColumn,
        ProblemColumn,
        ColumnCount
    };

    explicit OverviewModel(const venue::Roster& roster, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    const venue::RosterEntry& device(int row) const {
        return m_roster.devices()[static_cast<std::size_t>(row)];
    }
    /** "刚刚", "3 分钟前", or the time; empty for never. */
    static QString lastHeardText(qint64 heard, qint64 now);
    static QString kindText(const venue::RosterEntry& d);
    /**
     * The state's colour for text on the palette's base, light or dark: red offline, amber not
     * answering, blue restarting; invalid (the palette's own text) for online and unconfirmed.
     * Beside the state's text, never instead of it.
     */
    static QColor stateColour(venue::DeviceState state, const QPalette& palette);
    /** The badge of a device whose settings were changed at the device, light or dark. */
    static QColor driftColour(const QPalette& palette);

    /** Redraws the last-heard column, whose texts age with the clock. */
    void refreshAges();

private:
    const venue::Roster& m_roster;
    int m_rows = 0;
};

/** What the overview shows: the filter box over ID, name and serial, and the quick filters. */
class OverviewFilter final : public QSortFilterProxyModel {
    Q_OBJECT
public:
    enum KindFilter { AllKinds = -1 }; // otherwise a venue::DeviceKind

    explicit OverviewFilter(QObject* parent = nullptr);
    void setSourceModel(QAbstractItemModel* model) override;

    void setText(const QString& text);
    void setOfflineOnly(bool on);
    void setProblemsOnly(bool on);
    void setKind(int kind);

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;
    bool lessThan(const QModelIndex& left, const QModelIndex& right) const override;

private:
    void changeFilter();

    const OverviewModel* m_model = nullptr;
    QString m_text;
    bool m_offlineOnly = false;
    bool m_problemsOnly = false;
    int m_kind = AllKinds;
};

} // namespace qelvo
