/*
 * Shows what restoring part of a snapshot would do to the stored venue, then carries it out. The
 * constructor compares the snapshot with the venue as read at that moment and keeps the resulting
 * plan; the preview text, the button state and the run all come from that one plan. startRestore()
 * asks about a venue-wide move, starts m_run and switches to the run page, which does the ticking
 * and shows the verdicts. open() is the entry that reports read errors, so it checks both sources
 * before it builds the window.
 */
#include "venue/ui/CRestoreDlg.h"

#include "ui/PromptBox.h"
#include "venue/ui/DialogWidgets.h"
#include "venue/ui/RunPage.h"

#include "ui_CRestoreDlg.h"

#include <QPlainTextEdit>
#include <QPushButton>

using namespace qelvo::venue;

namespace {

// The venue as stored now; a roster, book or plans that cannot be read leave it empty.
VenueSide storedVenue(RestorePorts ports, QString* error) {
    qelvo::ports::Result<VenueSide> live =
        liveSide(LivePorts(ports.get<qelvo::ports::RosterPort>(), ports.get<qelvo::ports::BookPort>(),
                           ports.get<qelvo::ports::PlanPort>()));
    // error may be null and is written on failure alone. open() depends on this: it passes an
    // empty string and takes a still-empty one as success.
    if (!live.ok() && error)
        *error = live.status.detail;
    return std::move(live.value);
}

// Works on a copy, so the restore plan keeps the passwords in its own devices.
SelectedDevice named(const WriteTarget& t) {
    SelectedDevice d = t;
    // The verdict list names devices; it has no use for their passwords.
    d.terminal.CommPassword = d.bs.CommPassword = d.bs.AreaPassword = 0;
    return d;
}

} // namespace

// The venue is read with no error target, so a failure here goes untold; open() has made the same
// read before and reported it. m_selection is still empty when m_verdicts is built, and the body
// fills it from the plan, in the plan's order, before the run page is attached.
CRestoreDlg::CRestoreDlg(RestorePorts ports, const qelvo::ports::Snapshot& snapshot,
                         const RestoreSelection& selection, QWidget* parent, EngineOptions options)
    : QDialog(parent), m_ui(std::make_unique<Ui::CRestoreDlg>()),
      m_plan(planRestore(snapshot, storedVenue(ports, nullptr), selection)), m_run(ports, options),
      m_verdicts([this] { return m_run.count(); }, [this](int i) { return m_run.result(i); }, m_selection) {
    m_ui->setupUi(this);
    for (const RestoreDevice& d : m_plan.devices)
        m_selection.push_back(named(d.now));
    m_ui->previewLabel->setText(
        tr("将按快照 %1 恢复 %2 台设备、%3 条通讯录和 %4 个服务安排；确认后开始恢复。")
            .arg(m_plan.name)
            .arg(m_plan.devices.size())
            .arg(m_plan.book.size())
            .arg(m_plan.plans.size()));
    m_ui->previewText->setPlainText(restorePreview(m_plan));
    // startRestore() tests the same two conditions again, since it can be called without the
    // button.
    m_ui->restoreButton->setEnabled(!m_plan.empty() && m_plan.refusal.isEmpty());
    connect(m_ui->restoreButton, &QPushButton::clicked, this, &CRestoreDlg::startRestore);
    connect(m_ui->cancelButton, &QPushButton::clicked, this, &QDialog::reject);

    m_run.setAsk(askInPrompt(this));
    m_ui->runPage->attach(m_run, m_verdicts);
    connect(m_ui->runPage, &qelvo::venue::RunPage::closeRequested, this, &QDialog::accept);
    // A failure with the plans is told when the run finishes, whereas one with the book is told by
    // startRestore() when the run does not start.
    connect(&m_run, &RestoreRun::finished, this, [this] {
        if (!m_run.planFailure().isEmpty())
            qelvo::ui::prompt(this, m_run.planFailure());
    });
}

CRestoreDlg* CRestoreDlg::open(RestorePorts ports, qelvo::ports::SnapshotPort& snapshots,
                               const RestoreSelection& selection, QWidget* parent) {
    const qelvo::ports::Result<qelvo::ports::Snapshot> loaded = snapshots.loadSnapshot(selection.snapshotId);
    QString error = loaded.status.detail;
    // The comma expression reads the venue just for its effect on error, then tests it. When the
    // snapshot did not load, the right side is skipped and error keeps the loading reason for the
    // prompt below.
    if (loaded.ok() && (storedVenue(ports, &error), error.isEmpty())) {
        auto* dlg = new CRestoreDlg(ports, loaded.value, selection, parent);
        // The window frees itself when closed, so the caller must neither delete it nor use the
        // pointer after that.
        dlg->setAttribute(Qt::WA_DeleteOnClose);
        return dlg;
    }
    qelvo::ui::prompt(parent, tr("快照无法恢复：%1").arg(error));
    return nullptr;
}

CRestoreDlg::~CRestoreDlg() = default;

QString CRestoreDlg::previewText() const {
    return m_ui->previewText->toPlainText();
}

// Returns false without a word when a run is under way or there is nothing that may be restored.
// The question about a move comes before m_run.start(), so answering no leaves everything
// untouched.
bool CRestoreDlg::startRestore() {
    if (m_run.isRunning() || m_plan.empty() || !m_plan.refusal.isEmpty())
        return false;
    if (m_plan.isMove() &&
        qelvo::ui::prompt(
            this,
            tr("此恢复将全场更换信道/通讯密码（先终端，后基站），写入期间终端会暂时联系不到基站。"
               "确定要继续吗？"),
            qelvo::ui::PromptButtons::YesNo) != qelvo::ui::PromptAnswer::Yes)
        return false;
    if (!m_run.start(m_plan)) {
        // A refused PIN or a question answered "否" leave the preview for another try.
        if (!m_run.bookFailure().isEmpty())
            qelvo::ui::prompt(this, m_run.bookFailure());
        else if (!m_run.refusalText().isEmpty())
            qelvo::ui::prompt(this, m_run.refusalText());
        return false;
    }
    // The page changes after a successful start, so a refusal leaves the operator on the preview.
    m_ui->pages->setCurrentIndex(RunPage);
    m_ui->runPage->begin();
    return true;
}

void CRestoreDlg::tick() {
    m_ui->runPage->tick();
}

QString CRestoreDlg::summaryText() const {
    return m_ui->runPage->summaryText();
}

QTimer* CRestoreDlg::runTimer() const {
    return m_ui->runPage->timer();
}

// Runs for every way of closing the dialog, including before any restore was started, and stops
// the run before the window goes.
void CRestoreDlg::done(int result) {
    // Closed mid-run: the run stops; what was sent stays sent, and the verdicts are journalled.
    m_ui->runPage->halt();
    QDialog::done(result);
}
