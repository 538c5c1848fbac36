#pragma once

#include <QDialog>

#include <memory>

namespace Ui {
class CSnapshotSaveDlg;
}
namespace qelvo::ports {
class SnapshotPort;
}

/**
 * "保存快照": asks a name (none is allowed) and keeps a snapshot of the venue as the database holds it,
 * under the operator's name; tells what was kept, or why nothing was.
 */
class CSnapshotSaveDlg final : public QDialog {
    Q_OBJECT
public:
    CSnapshotSaveDlg(qelvo::ports::SnapshotPort& snapshots, QString operatorName, QWidget* parent = nullptr);
    ~CSnapshotSaveDlg() override;

    /** "保存": the snapshot is taken and the window closes; a refused name or store leaves it open. */
    void save();
    /** The id of the snapshot kept, 0 before one is. */
    qint64 savedId() const { return m_savedId; }

private:
    std::unique_ptr<Ui::CSnapshotSaveDlg> m_ui;
    qelvo::ports::SnapshotPort& m_snapshots;
    QString m_operator;
    qint64 m_savedId = 0;
};
