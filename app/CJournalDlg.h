#pragma once

#include "device/ports/Ports.h"
#include "phonebook/PhoneBook.h"

#include <QDialog>
#include <QTimer>

#include <memory>

class JournalModel;
class QTableView;
namespace Ui {
class CJournalDlg;
}
namespace qelvo {
class JournalFeed;
}
namespace qelvo::ports {
class BookPort;
class DeviceLink;
class JournalPort;
class RosterPort;
} // namespace qelvo::ports

/**
 * "操作记录": the journal of writes, newest first, with a filter over serial, ID and text and an
 * export of the shown rows as CSV. Entries stored while it is open come in at the top.
 */
class CJournalDlg final : public QDialog {
    Q_OBJECT
public:
    /** The journal, and what undoing an entry of it writes to: the devices, the book, the roster. */
    using Needs = qelvo::ports::Ports<qelvo::ports::DeviceLink, qelvo::ports::BookPort,
                                      qelvo::ports::JournalPort, qelvo::ports::RosterPort>;

    explicit CJournalDlg(Needs ports, QWidget* parent = nullptr);
    ~CJournalDlg() override;

    const JournalModel& model() const { return *m_model; }
    QTableView* list() const;
    /** What tells the window of new entries; its poll() looks for other programs' at once. */
    qelvo::JournalFeed& feed() const { return *m_feed; }
    /** Shows only the entries that match text, as typed into the filter. */
    void showOnly(const QString& text);
    /** Writes the shown rows to path; false, with the operator told why, when that failed. */
    bool exportTo(const QString& path);
    /**
     * "撤销此修改" on the shown row: its preview and run, or the "提示" box saying why it cannot be
     * undone. The journal is read again afterwards.
     */
    void undoRow(int row);

private:
    void exportShown();
    void showCount();
    void tellCount();
    void undoSelected();
    void reload();
    void takeNewEntries();

    std::unique_ptr<Ui::CJournalDlg> m_ui;
    Needs m_ports;
    qelvo::ports::JournalPort& m_journal;
    qelvo::PhoneBook m_book;
    JournalModel* m_model;
    QTimer m_countTimer;
    qelvo::JournalFeed* m_feed;
};

namespace qelvo {
/** A list of journal entries as the journal window shows them, one line an entry. */
void setUpJournalList(QTableView& list, JournalModel* model);
/**
 * Puts a journal model's new entries into its list: a list scrolled to its top shows them, one
 * scrolled down keeps the rows it shows; the selection stays on its entries.
 */
void takeNewEntries(QTableView& list, JournalModel& model);
} // namespace qelvo
