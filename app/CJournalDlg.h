#pragma once

#include <QDialog>

#include <memory>

class JournalModel;
namespace Ui {
class CJournalDlg;
}
namespace qelvo {
class KvDevice;
}

/**
 * "操作记录": the journal of writes, newest first, with a filter over serial, ID and text and an
 * export of the shown rows as CSV.
 */
class CJournalDlg final : public QDialog {
    Q_OBJECT
public:
    explicit CJournalDlg(qelvo::KvDevice& device, QWidget* parent = nullptr);
    ~CJournalDlg() override;

    const JournalModel& model() const { return *m_model; }
    /** Writes the shown rows to path; false, with the operator told why, when that failed. */
    bool exportTo(const QString& path);

private:
    void exportShown();
    void showCount();

    std::unique_ptr<Ui::CJournalDlg> m_ui;
    JournalModel* m_model;
};
