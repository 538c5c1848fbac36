#pragma once

#include "venue/BulkFields.h"
#include "venue/JournalUndo.h"
#include "venue/UndoRules.h"
#include "venue/WriteEngine.h"
#include "venue/ui/BulkModels.h"

#include <QAbstractTableModel>
#include <QDialog>

#include <vector>

#include <memory>

class QTableView;
class QTimer;

namespace Ui {
class CUndoDlg;
}

namespace qelvo {
class PhoneBook;
} // namespace qelvo

namespace qelvo::venue {

/**
 * Every field an undo puts back, "now -> before", marking what has changed since the entry; the
 * devices a batch leaves out are in the plan's notes, below the list.
 */
class UndoPreviewModel final : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { DeviceColumn, FieldColumn, ChangeColumn, NoteColumn, ColumnCount };

    explicit UndoPreviewModel(const UndoPlan& plan, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    /** Rows whose current value is not the one the entry left: undo overwrites a later change. */
    int changedSinceCount() const;
    /** Devices whose settings now are not the ones the entry left. */
    int devicesChangedSince() const { return m_devicesChanged; }

private:
    struct Row {
        QString device;
        const UndoFieldRow* field;
        bool currentKnown;
        bool deviceChanged; // the device holds other settings than the entry left, in some field
    };
    std::vector<Row> m_rows;
    int m_devicesChanged = 0;
};

} // namespace qelvo::venue

/**
 * "撤销此修改": the preview of what undoing one journal entry puts back, each column as wide as its
 * texts, and "撤销这些修改" beside "取消"; then for device writes the run through the write engine
 * with its verdicts (failures first), "重试失败" and "停止"; for phone-book changes one action of the
 * book, journalled as an undo.
 */
class CUndoDlg final : public QDialog {
    Q_OBJECT
public:
    enum Page { PreviewPage, RunPage };

    CUndoDlg(qelvo::venue::EnginePorts ports, qelvo::PhoneBook& book, qelvo::venue::UndoPlan plan,
             QWidget* parent = nullptr, qelvo::venue::EngineOptions options = {});
    ~CUndoDlg() override;

    /** Starts the undo: the engine's run, or the book's one action (true when it was stored). */
    bool startUndo();
    /** One tick of the run; the run timer calls it, tests call it. */
    void tick();

    const qelvo::venue::UndoPlan& plan() const { return m_plan; }
    const qelvo::venue::UndoPreviewModel& preview() const { return m_preview; }
    const qelvo::venue::BulkVerdictModel& verdicts() const { return m_verdicts; }
    qelvo::venue::WriteEngine& engine() { return m_engine; }
    QTimer* runTimer() const;
    QString summaryText() const;

    void done(int result) override;

private:
    static constexpr int DefaultWidth = 680;
    static constexpr int DefaultHeight = 440;

    void fitColumns(QTableView* view);

    std::unique_ptr<Ui::CUndoDlg> m_ui;
    qelvo::PhoneBook& m_book;
    qelvo::venue::UndoPlan m_plan;
    std::vector<qelvo::venue::SelectedDevice> m_selection;
    qelvo::venue::WriteEngine m_engine;
    qelvo::venue::UndoPreviewModel m_preview;
    qelvo::venue::BulkVerdictModel m_verdicts;
};
