#pragma once

#include "device/ports/Ports.h"
#include "phonebook/PhoneBook.h"

#include <QDialog>

#include <memory>

class JournalModel;
namespace Ui {
class CJournalDlg;
}
namespace qelvo {
class KvDevice;
namespace ports {
class JournalPort;
}
} // namespace qelvo

/**
 * "操作记录": the journal of writes, newest first, with a filter over serial, ID and text and an
 * export of the shown rows as CSV.
 */
class CJournalDlg final : public QDialog {
    Q_OBJECT
public:
    /**
     * The journal is read through its port; the facade is only handed on, to the phone book and to
     * undo, until they take ports of their own.
     */
    using Needs = qelvo::ports::Ports<qelvo::KvDevice, qelvo::ports::JournalPort>;

    explicit CJournalDlg(Needs ports, QWidget* parent = nullptr);
    ~CJournalDlg() override;

    const JournalModel& model() const { return *m_model; }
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
    void undoSelected();
    void reload();

    std::unique_ptr<Ui::CJournalDlg> m_ui;
    qelvo::KvDevice& m_device;
    qelvo::ports::JournalPort& m_journal;
    qelvo::PhoneBook m_book;
    JournalModel* m_model;
};
