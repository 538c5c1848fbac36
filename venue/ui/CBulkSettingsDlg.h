#pragma once

#include "venue/BulkFields.h"
#include "venue/WriteEngine.h"
#include "venue/ui/BulkModels.h"

#include <QDialog>

#include <vector>

#include <memory>

class Ipv4Edit;
class QComboBox;
class QLineEdit;
class QTimer;

namespace Ui {
class CBulkSettingsDlg;
}

/**
 * "批量设置": the fields the selected devices share, each starting as "不修改" beside the value the
 * selection has in common (or "不同"); then a preview of every device, field, old -> new; then the
 * run through the write engine, with its progress, per-device verdicts (failures first), a summary,
 * "重试失败" and "停止". Closing the window during a run stops it.
 */
class CBulkSettingsDlg final : public QDialog {
    Q_OBJECT
public:
    enum Page { EditPage, PreviewPage, RunPage };

    CBulkSettingsDlg(qelvo::venue::EnginePorts ports, std::vector<qelvo::venue::SelectedDevice> selection,
                     QWidget* parent = nullptr, qelvo::venue::EngineOptions options = {});
    ~CBulkSettingsDlg() override;

    /** Reads the form; on a refused value tells the operator, focuses the field and returns false. */
    bool showPreview();
    /**
     * Goes straight to the preview of changes chosen elsewhere ("复制设置到..."); "返回" then closes
     * the window, since its form did not choose them.
     */
    void previewChanges(std::vector<qelvo::venue::BulkChange> changes);
    /**
     * The same with each device's own changes (a plan's lists, one set per handset, in selection
     * order); description heads the batch entry.
     */
    void previewChanges(qelvo::venue::DeviceChanges changes, const QString& description);
    /** A line heading the run's batch entry in the journal, above what it changes. */
    void setRunHeading(const QString& heading) { m_runHeading = heading; }
    /** Sends the previewed changes. */
    void startRun();
    /** One tick of the run and the progress it made; the run timer calls it, tests call it. */
    void tick();

    /** "198 成功 / 2 失败" over every selected device (and "/ n 已取消" when some were stopped). */
    QString summaryText() const;

    qelvo::venue::WriteEngine& engine() { return m_engine; }
    const qelvo::venue::BulkPreviewModel& preview() const { return m_preview; }
    const qelvo::venue::BulkVerdictModel& verdicts() const { return m_verdicts; }
    QTimer* runTimer() const;

    void done(int result) override;

private:
    struct FieldRow {
        qelvo::venue::BulkField field;
        QComboBox* mode = nullptr; // item 0 "不修改"
        QLineEdit* line = nullptr;
        Ipv4Edit* address = nullptr;
    };

    void addFieldRow(int row, qelvo::venue::BulkField field);
    bool readChanges(std::vector<qelvo::venue::BulkChange>& changes);
    void enterPreview(std::vector<qelvo::venue::BulkChange> changes);
    void showPreviewCount();

    std::unique_ptr<Ui::CBulkSettingsDlg> m_ui;
    std::vector<qelvo::venue::SelectedDevice> m_selection;
    std::vector<qelvo::venue::BulkChange> m_changes;
    qelvo::venue::DeviceChanges m_deviceChanges; // instead of m_changes, when each device has its own
    QString m_description;
    qelvo::venue::WriteEngine m_engine;
    qelvo::venue::BulkPreviewModel m_preview;
    qelvo::venue::BulkVerdictModel m_verdicts;
    std::vector<FieldRow> m_rows;
    bool m_changesFromElsewhere = false;
    QString m_runHeading;
};

namespace qelvo::venue {
/** Opens "批量设置" modally over the selection; the overview's context menu calls this. */
void openBulkSettings(EnginePorts ports, std::vector<SelectedDevice> selection, QWidget* parent);
} // namespace qelvo::venue
