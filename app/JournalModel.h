#pragma once

#include "venue/JournalUndo.h"

#include <QAbstractTableModel>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>
#include <vector>

#include "device/ports/JournalPort.h"

/**
 * The journal's entries, newest first, that a filter text lets through: read a page at a time as
 * the view scrolls to them, the filter run by the journal's own query.
 */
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
    ~JournalModel() override;

    /** Reads the first page of entries from the service's journal; false when it could not be read. */
    bool load(qelvo::ports::JournalPort& journal);
    /**
     * Puts the entries stored since the newest one read above the rows, and takes the outcomes
     * set since on the newest page's rows, with the filter as it is: rows stay where they were
     * read, so that a view keeps its selection. Returns how many rows came in, or -1 when the
     * journal could not be read.
     */
    int refresh();
    /**
     * Shows the entries of one device only, before load(): those of its serial and those whose
     * changes name it (a bulk run's, a replaced unit's).
     */
    void setDevice(const QByteArray& serial) { m_device = serial; }
    /**
     * Shows only the entries whose serial, ID or any text contains text (case ignored); empty
     * shows all.
     */
    void setFilter(const QString& text);
    /** The entries in the journal, whatever the filter. */
    int totalCount() const { return static_cast<int>(m_total); }
    /** The entries the filter lets through, read so far or not; -1 when they cannot be counted. */
    int matchCount() const;
    /** Every entry the filter lets through has been read (rowCount() is all of them). */
    bool atEnd() const { return m_atEnd; }

    /** The entry shown at row, as undo reads it (its changes whole). */
    qelvo::venue::JournalRef entryAt(int row) const;
    /** Every entry in the journal, newest first, whatever the filter shows, read now. */
    std::vector<qelvo::venue::JournalRef> allEntries() const;

    /** The column titles and every row the filter lets through, read now, as exported. */
    QList<QStringList> shownRows() const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    bool canFetchMore(const QModelIndex& parent) const override;
    void fetchMore(const QModelIndex& parent) override;

private:
    // Each text once, as read: the cells are made from it when a row is shown or exported. Long
    // changes (the bulk runs') are read cut, and whole when shown.
    struct Entry {
        qelvo::venue::JournalRef ref;
        QString operatorName; ///< empty: written before the operator was kept
        bool cut = false;
    };
    class Needle;
    static QString deviceText(const qelvo::venue::JournalRef& ref);
    static QString changesText(const QString& changes);
    QString cell(const Entry& entry, int column) const;
    bool matches(const qelvo::venue::JournalRef& ref, const Needle& needle) const;
    bool ofDevice(const Entry& entry) const;
    bool keeps(const Entry& entry, const Needle& needle) const;
    static Entry entryOf(qelvo::ports::JournalEntry& e, int changesCut);
    qelvo::ports::JournalQuery query() const;
    void readMore(std::vector<Entry>& into, int rows);
    void readFromStart();
    const QString& wholeChanges(const Entry& entry) const;

    qelvo::ports::JournalPort* m_journal = nullptr;
    std::vector<Entry> m_entries; // read so far, newest first
    bool m_atEnd = true;
    qint64 m_lastId = 0;   // the oldest entry read, matched or not
    qint64 m_newestId = 0; // the newest entry read, matched or not
    bool m_failed = false;
    qint64 m_total = 0;
    mutable std::optional<qint64> m_matches; // counted once per filter, when asked
    // A filter with letters beyond ASCII that have case is matched here, over whole pages, with
    // the toolkit's folding; any other is the journal's query.
    bool m_local = false;
    QString m_actionTexts[16]; // actionText of the actions up to 15, made once
    QString m_unknownOperator; // "未知", made once
    QString m_filter;
    QByteArray m_device;                                     // empty: every device's entries
    mutable std::vector<std::pair<qint64, QString>> m_whole; // the latest long changes read whole
};
