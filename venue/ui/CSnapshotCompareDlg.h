#pragma once

#include "device/ports/Ports.h"
#include "venue/RestoreSelection.h"
#include "venue/SnapshotDiff.h"

#include <QDialog>

#include <map>
#include <memory>
#include <optional>

class QTreeView;
namespace Ui {
class CSnapshotCompareDlg;
}
namespace qelvo::venue {
class SnapshotDiffModel;
}

/**
 * "比较快照": a stored snapshot (A) against another one or against the venue as the console knows it
 * now ("现场", B), per device and field. Against the venue now the lines can be checked, and
 * "恢复所选..." asks for what they chose to be put back.
 */
class CSnapshotCompareDlg final : public QDialog {
    Q_OBJECT
public:
    using Needs = qelvo::ports::Ports<qelvo::ports::SnapshotPort, qelvo::ports::RosterPort,
                                      qelvo::ports::BookPort, qelvo::ports::PlanPort>;

    explicit CSnapshotCompareDlg(Needs ports, QWidget* parent = nullptr);
    ~CSnapshotCompareDlg() override;

    /**
     * Lists the snapshots and compares the newest with the venue now. False, after telling the
     * operator, when they cannot be read or none is kept.
     */
    bool load();
    /** Compares snapshot from with snapshot to, or with the venue now when to is empty. */
    void compare(qint64 from, std::optional<qint64> to = std::nullopt);

    QTreeView* tree() const;
    qelvo::venue::SnapshotDiffModel& model() const { return *m_model; }
    /** "复制为文本": the comparison as shown, as text. */
    QString diffText() const;

signals:
    /** "恢复所选...": what the checked lines put back from snapshot A into the venue. */
    void restoreRequested(const qelvo::venue::RestoreSelection& selection);

private:
    void compareChosen();
    void showChecks();
    void requestRestore();
    const qelvo::ports::Snapshot* snapshot(qint64 id);

    std::unique_ptr<Ui::CSnapshotCompareDlg> m_ui;
    Needs m_ports;
    qelvo::venue::SnapshotDiffModel* m_model;
    std::map<qint64, qelvo::ports::Snapshot> m_loaded; // read once while the window is open
    qint64 m_from = 0;
    bool m_againstLive = false;
};
