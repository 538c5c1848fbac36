#include "venue/ui/CSnapshotCompareDlg.h"

#include "ui_CSnapshotCompareDlg.h"

#include "device/ports/BookPort.h"
#include "device/ports/PlanPort.h"
#include "device/ports/RosterPort.h"
#include "device/ports/SnapshotPort.h"
#include "ui/AccessibleNames.h"
#include "ui/PromptBox.h"
#include "venue/BookChanges.h"
#include "venue/ui/SnapshotDiffModel.h"

#include <QClipboard>
#include <QDateTime>
#include <QGuiApplication>
#include <QHeaderView>
#include <QSignalBlocker>

namespace {

// The sides' boxes hold a snapshot's id; the venue now is none.
constexpr qint64 kLive = -1;

QString choiceText(const qelvo::ports::SnapshotInfo& info) {
    return QStringLiteral("%1 (%2)").arg(
        qelvo::venue::snapshotLabel(info),
        QDateTime::fromSecsSinceEpoch(info.takenAt).toString(QStringLiteral("yyyy-MM-dd HH:mm")));
}

} // namespace

CSnapshotCompareDlg::CSnapshotCompareDlg(Needs ports, QWidget* parent)
    : QDialog(parent), m_ui(std::make_unique<Ui::CSnapshotCompareDlg>()), m_ports(ports),
      m_model(new qelvo::venue::SnapshotDiffModel(this)) {
    m_ui->setupUi(this);
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                   Qt::WindowMaximizeButtonHint);
    qelvo::ui::nameAfterCaption(m_ui->fromBox, m_ui->fromCaption);
    qelvo::ui::nameAfterCaption(m_ui->toBox, m_ui->toCaption);
    m_model->setChangedOnly(m_ui->changedOnlyCheck->isChecked());
    QTreeView* tree = m_ui->diffTree;
    tree->setModel(m_model);
    tree->setSelectionMode(QAbstractItemView::ExtendedSelection);
    tree->setSelectionBehavior(QAbstractItemView::SelectRows);
    tree->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tree->header()->setStretchLastSection(true);
    const int widths[qelvo::venue::SnapshotDiffModel::ColumnCount] = {330, 90, 200, 200};
    for (int column = 0; column < qelvo::venue::SnapshotDiffModel::ColumnCount; ++column)
        tree->setColumnWidth(column, widths[column]);

    connect(m_ui->fromBox, &QComboBox::currentIndexChanged, this, &CSnapshotCompareDlg::compareChosen);
    connect(m_ui->toBox, &QComboBox::currentIndexChanged, this, &CSnapshotCompareDlg::compareChosen);
    connect(m_ui->changedOnlyCheck, &QCheckBox::toggled, this, [this](bool on) {
        m_model->setChangedOnly(on);
        m_ui->diffTree->expandAll();
    });
    connect(m_model, &qelvo::venue::SnapshotDiffModel::checksChanged, this, &CSnapshotCompareDlg::showChecks);
    connect(m_ui->copyButton, &QPushButton::clicked, this,
            [this] { QGuiApplication::clipboard()->setText(diffText()); });
    connect(m_ui->restoreButton, &QPushButton::clicked, this, &CSnapshotCompareDlg::requestRestore);
    connect(m_ui->closeButton, &QPushButton::clicked, this, &QDialog::accept);
    showChecks();
}

CSnapshotCompareDlg::~CSnapshotCompareDlg() = default;

QTreeView* CSnapshotCompareDlg::tree() const {
    return m_ui->diffTree;
}

bool CSnapshotCompareDlg::load() {
    const auto listed = m_ports.get<qelvo::ports::SnapshotPort>().listSnapshots();
    if (!listed.ok()) {
        qelvo::ui::prompt(this, tr("快照无法读取：%1").arg(qelvo::storeReasonText(listed.status)));
        return false;
    }
    if (listed.value.empty()) {
        qelvo::ui::prompt(this, tr("还没有保存过快照：请先“保存快照...”。"));
        return false;
    }
    const QSignalBlocker fromQuiet(m_ui->fromBox), toQuiet(m_ui->toBox);
    m_ui->fromBox->clear();
    m_ui->toBox->clear();
    m_ui->toBox->addItem(tr("现场"), kLive);
    // Newest first: the last one taken is the one most often compared.
    for (auto it = listed.value.rbegin(); it != listed.value.rend(); ++it) {
        m_ui->fromBox->addItem(choiceText(*it), it->id);
        m_ui->toBox->addItem(choiceText(*it), it->id);
    }
    m_ui->fromBox->setCurrentIndex(0);
    m_ui->toBox->setCurrentIndex(0);
    compareChosen();
    return true;
}

void CSnapshotCompareDlg::compare(qint64 from, std::optional<qint64> to) {
    const int fromRow = m_ui->fromBox->findData(from);
    const int toRow = m_ui->toBox->findData(to.value_or(kLive));
    if (fromRow < 0 || toRow < 0)
        return;
    {
        const QSignalBlocker fromQuiet(m_ui->fromBox), toQuiet(m_ui->toBox);
        m_ui->fromBox->setCurrentIndex(fromRow);
        m_ui->toBox->setCurrentIndex(toRow);
    }
    compareChosen();
}

const qelvo::ports::Snapshot* CSnapshotCompareDlg::snapshot(qint64 id) {
    if (const auto kept = m_loaded.find(id); kept != m_loaded.end())
        return &kept->second;
    auto loaded = m_ports.get<qelvo::ports::SnapshotPort>().loadSnapshot(id);
    if (!loaded.ok()) {
        qelvo::ui::prompt(this,
                          tr("快照 #%1 无法读取：%2").arg(id).arg(qelvo::storeReasonText(loaded.status)));
        return nullptr;
    }
    return &m_loaded.emplace(id, std::move(loaded.value)).first->second;
}

void CSnapshotCompareDlg::compareChosen() {
    const qint64 from = m_ui->fromBox->currentData().toLongLong();
    const qint64 to = m_ui->toBox->currentData().toLongLong();
    m_from = from;
    m_againstLive = to == kLive;
    const qelvo::ports::Snapshot* a = snapshot(from);
    std::optional<qelvo::venue::VenueSide> b;
    if (a && m_againstLive) {
        auto live = qelvo::venue::liveSide(qelvo::venue::LivePorts(m_ports));
        if (live.ok())
            b = std::move(live.value);
        else
            qelvo::ui::prompt(
                this,
                tr("现场的设备名册、通讯录或服务安排无法读取：%1").arg(qelvo::storeReasonText(live.status)));
    } else if (a) {
        if (const qelvo::ports::Snapshot* other = snapshot(to))
            b = qelvo::venue::sideOf(*other);
    }
    m_ui->restoreButton->setVisible(m_againstLive);
    if (!a || !b) {
        m_model->setDiff({}, {}, {}, false);
        m_ui->summaryLabel->setText(tr("无法比较。"));
        return;
    }
    const qelvo::venue::VenueSide side = qelvo::venue::sideOf(*a);
    m_model->setDiff(qelvo::venue::diffVenues(side, *b), side, *b, m_againstLive);
    m_ui->diffTree->expandAll();
    // The last line of the text is its count of what differs.
    const QStringList lines = qelvo::venue::diffText(m_model->shownDiff()).trimmed().split(u'\n');
    m_ui->summaryLabel->setText(lines.isEmpty() ? QString() : lines.last());
}

QString CSnapshotCompareDlg::diffText() const {
    return qelvo::venue::diffText(m_model->shownDiff());
}

void CSnapshotCompareDlg::showChecks() {
    m_ui->restoreButton->setEnabled(m_againstLive && m_model->checkedCount() > 0);
}

void CSnapshotCompareDlg::requestRestore() {
    if (!m_againstLive || m_model->checkedCount() == 0)
        return;
    emit restoreRequested(m_model->selection(m_from));
}
