#pragma once

#include "venue/JournalUndo.h"

#include <QAbstractTableModel>
#include <QList>
#include <QString>
#include <QStringList>

#include <vector>

namespace qelvo::ports {
class JournalPort;
}

/** The journal's entries, newest first, and the ones a filter text lets through. */
class JournalModel final : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column {
        TimeColumn,
        ActionColumn,
        DeviceColumn,
        ChangesColumn,
        OutcomeColumn,
        OperatorColumn,
        ColumnCount
    };

    /** The name of a journal action (a KvJournalAction value) as the window shows it. */
    static QString actionText(int action);

    explicit JournalModel(QObject* parent = nullptr);

    /** Reads every entry from the service's journal; false when it could not be read. */
    bool load(qelvo::ports::JournalPort& journal);
    /**
     * Shows only the entries whose serial, ID or any text contains text (case ignored); empty
     * shows all.
     */
    void setFilter(const QString& text);
    int totalCount() const { return static_cast<int>(m_entries.size()); }

    /** The entry shown at row, as undo reads it. */
    const qelvo::venue::JournalRef& entryAt(int row) const {
        return m_entries[static_cast<std::size_t>(m_shown[static_cast<std::size_t>(row)])].ref;
    }
    /** Every entry read, newest first, whatever the filter shows. */
    std::vector<qelvo::venue::JournalRef> allEntries() const;

    /** The column titles and the shown rows, as exported. */
    QList<QStringList> shownRows() const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    // Each text once, as read: the cells are made from it when a row is shown or exported.
    struct Entry {
        qelvo::venue::JournalRef ref;
        QString operatorName; ///< empty: written before the operator was kept
    };
    static QString deviceText(const qelvo::venue::JournalRef& ref);
    static QString changesText(const qelvo::venue::JournalRef& ref);
    QString cell(const Entry& entry, int column) const;
    class Needle;
    bool matches(const Entry& entry, const QString& text, const Needle& needle) const;
    void refilter(const QString& previous);

    std::vector<Entry> m_entries; // newest first
    std::vector<int> m_shown;     // indices into m_entries
    QString m_actionTexts[16];    // actionText of the actions up to 15, made once
    QString m_unknownOperator;    // "未知", made once
    QString m_filter;
};
