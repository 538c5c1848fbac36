#include "venue/ui/CSnapshotSaveDlg.h"

#include "ui_CSnapshotSaveDlg.h"

#include "device/api/KvServiceSnapshots.h"
#include "device/ports/SnapshotPort.h"
#include "ui/AccessibleNames.h"
#include "ui/PromptBox.h"
#include "venue/BookChanges.h"
#include "venue/SnapshotDiff.h"

#include <algorithm>

CSnapshotSaveDlg::CSnapshotSaveDlg(qelvo::ports::SnapshotPort& snapshots, QString operatorName,
                                   QWidget* parent)
    : QDialog(parent), m_ui(std::make_unique<Ui::CSnapshotSaveDlg>()), m_snapshots(snapshots),
      m_operator(std::move(operatorName)) {
    m_ui->setupUi(this);
    qelvo::ui::nameAfterCaption(m_ui->nameEdit, m_ui->nameCaption);
    connect(m_ui->saveButton, &QPushButton::clicked, this, &CSnapshotSaveDlg::save);
    connect(m_ui->cancelButton, &QPushButton::clicked, this, &QDialog::reject);
}

CSnapshotSaveDlg::~CSnapshotSaveDlg() = default;

void CSnapshotSaveDlg::save() {
    const QString name = m_ui->nameEdit->text().trimmed();
    const auto refuse = [this](const QString& why) {
        qelvo::ui::prompt(this, why);
        m_ui->nameEdit->setFocus();
        m_ui->nameEdit->selectAll();
    };
    if (name.toUtf8().size() > KV_SNAPSHOT_NAME_MAX_BYTES ||
        std::any_of(name.begin(), name.end(), [](QChar c) { return c.category() == QChar::Other_Control; })) {
        refuse(tr("快照名称最多 %1 个字节（约 %2 个汉字），且不能含控制字符。")
                   .arg(KV_SNAPSHOT_NAME_MAX_BYTES)
                   .arg(KV_SNAPSHOT_NAME_MAX_BYTES / 3));
        return;
    }
    // The store refuses a name kept already without saying so apart from other failures: asked first,
    // the operator learns what to change.
    const auto kept = m_snapshots.listSnapshots();
    if (!name.isEmpty() && kept.ok() &&
        std::any_of(kept.value.begin(), kept.value.end(),
                    [&](const qelvo::ports::SnapshotInfo& s) { return s.name == name; })) {
        refuse(tr("已有名为“%1”的快照，请换一个名称。").arg(name));
        return;
    }
    const qelvo::ports::Result<qint64> taken = m_snapshots.takeSnapshot(name, m_operator);
    if (!taken.ok()) {
        qelvo::ui::prompt(this, tr("快照未能保存：%1").arg(qelvo::storeReasonText(taken.status)));
        return;
    }
    m_savedId = taken.value;
    const auto listed = m_snapshots.listSnapshots();
    const auto info = std::find_if(listed.value.begin(), listed.value.end(),
                                   [&](const qelvo::ports::SnapshotInfo& s) { return s.id == taken.value; });
    if (info == listed.value.end())
        qelvo::ui::prompt(this, tr("快照 #%1 已保存。").arg(taken.value));
    else
        qelvo::ui::prompt(this, tr("快照 %1 已保存：%2 台设备，通讯录 %3 条，服务安排 %4 个。")
                                    .arg(qelvo::venue::snapshotLabel(*info))
                                    .arg(info->devices)
                                    .arg(info->bookEntries)
                                    .arg(info->plans));
    accept();
}
