#pragma once

#include "venue/RestoreSelection.h"
#include "venue/SnapshotRestore.h"
#include "venue/ui/BulkModels.h"

#include <QDialog>

#include <memory>
#include <vector>

class QTimer;

namespace Ui {
class CRestoreDlg;
}

/**
 * "恢复快照": what putting back the chosen part of a snapshot does, device by device and field by
 * field, with the book's entries and the plans, and "恢复" beside "取消"; then the run with a verdict
 * for each device, "重试失败", "停止" and "关闭". A restore that changes the venue's channel or
 * password asks first and runs as a venue move, terminals first.
 *
 *     // from a comparison's selection, the snapshot loaded by its id:
 *     if (CRestoreDlg* dlg = CRestoreDlg::open(ports, ports, selection, this))
 *         dlg->show();
 */
class CRestoreDlg final : public QDialog {
    Q_OBJECT
public:
    enum Page { PreviewPage, RunPage };

    /** The restore of selection from snapshot over the venue as stored now (roster, book, plans). */
    CRestoreDlg(qelvo::venue::RestorePorts ports, const qelvo::ports::Snapshot& snapshot,
                const qelvo::venue::RestoreSelection& selection, QWidget* parent = nullptr,
                qelvo::venue::EngineOptions options = {});
    /**
     * The window over the snapshot selection.snapshotId names, loaded through snapshots; null
     * when it or the venue cannot be read, which the "提示" box has told with its reason. The
     * window deletes itself when closed.
     */
    static CRestoreDlg* open(qelvo::venue::RestorePorts ports, qelvo::ports::SnapshotPort& snapshots,
                             const qelvo::venue::RestoreSelection& selection, QWidget* parent);
    ~CRestoreDlg() override;

    /** Starts the restore; false when it did not start (told in the "提示" box where there is a reason). */
    bool startRestore();
    /** One tick of the run; the run timer calls it, tests call it. */
    void tick();

    const qelvo::venue::RestorePlan& plan() const { return m_plan; }
    QString previewText() const;
    const qelvo::venue::RestoreRun& run() const { return m_run; }
    const qelvo::venue::BulkVerdictModel& verdicts() const { return m_verdicts; }
    QTimer* runTimer() const;
    QString summaryText() const;

    void done(int result) override;

private:
    std::unique_ptr<Ui::CRestoreDlg> m_ui;
    qelvo::venue::RestorePlan m_plan;
    std::vector<qelvo::venue::SelectedDevice> m_selection;
    qelvo::venue::RestoreRun m_run;
    qelvo::venue::BulkVerdictModel m_verdicts;
};
