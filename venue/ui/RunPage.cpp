/*
 * Drives one batch of writes from a timer and shows its progress, whichever of two run classes
 * does the writing. Both attach() overloads wrap their run in the same set of callables,
 * attachRun() wires the buttons and the verdict list to that set, and begin() starts the ticking.
 * Each timeout advances the run and redraws the page, until the run's finished signal stops the
 * timer. The run and the verdict model are not owned, so they must outlive the page's use of them.
 */
#include "venue/ui/RunPage.h"

#include "venue/SnapshotRestore.h"
#include "venue/WriteEngine.h"
#include "venue/ui/BulkModels.h"
#include "venue/ui/DialogWidgets.h"

#include "ui_RunPage.h"

#include <QTimer>

#include <algorithm>

namespace qelvo::venue {

RunPage::RunPage(QWidget* parent) : QWidget(parent), m_ui(std::make_unique<Ui::RunPage>()) {
    m_ui->setupUi(this);
    setUpRowList(m_ui->verdictView);
    m_timer = new QTimer(this);
    connect(m_timer, &QTimer::timeout, this, &RunPage::tick);
    connect(m_ui->closeButton, &QPushButton::clicked, this, &RunPage::closeRequested);
}

// Defined here because deleting m_ui needs the complete Ui::RunPage, which the header only
// declares.
RunPage::~RunPage() = default;

void RunPage::attach(WriteEngine& engine, BulkVerdictModel& verdicts) {
    attachRun({[&engine] { engine.tick(); }, [&engine] { engine.cancel(); },
               [&engine] { return engine.retryFailed(); }, [&engine] { return engine.isRunning(); },
               [&engine] { return engine.runDone(); }, [&engine] { return engine.runSize(); },
               [&engine] { return engine.countOf(Verdict::Failed); },
               [&engine] { return runSummaryText(engine); }},
              verdicts, engine.options().periodMs);
    connect(&engine, &WriteEngine::finished, this, [this] {
        m_timer->stop();
        showProgress();
    });
}

void RunPage::attach(RestoreRun& run, BulkVerdictModel& verdicts) {
    attachRun({[&run] { run.tick(); }, [&run] { run.cancel(); }, [&run] { return run.retryFailed(); },
               [&run] { return run.isRunning(); }, [&run] { return run.progressDone(); },
               [&run] { return run.progressSize(); }, [&run] { return run.countOf(Verdict::Failed); },
               [&run] { return runSummaryText(run); }},
              verdicts, run.options().periodMs);
    connect(&run, &RestoreRun::finished, this, [this] {
        m_timer->stop();
        showProgress();
    });
}

void RunPage::attachRun(Run run, BulkVerdictModel& verdicts, int periodMs) {
    m_run = std::move(run);
    m_verdicts = &verdicts;
    m_ui->verdictView->setModel(&verdicts);
    m_ui->verdictView->setColumnWidth(BulkVerdictModel::DeviceColumn, 260);
    m_ui->verdictView->setColumnWidth(BulkVerdictModel::VerdictColumn, 100);
    m_timer->setInterval(periodMs);
    // The timer stopped when the run finished, so an accepted retry goes through begin() to be
    // ticked again; a refused one leaves the page as it is.
    connect(m_ui->retryButton, &QPushButton::clicked, this, [this] {
        if (m_run.retryFailed())
            begin();
    });
    connect(m_ui->stopButton, &QPushButton::clicked, this, [this] { m_run.cancel(); });
}

void RunPage::begin() {
    showProgress();
    m_timer->start();
}

void RunPage::tick() {
    m_run.tick();
    // A tick that ends the run leaves the last redraw to the finished handler.
    if (m_run.isRunning())
        showProgress();
}

void RunPage::halt() {
    m_timer->stop();
    // Before attach() this callable is empty, and calling an empty std::function throws.
    if (m_run.cancel)
        m_run.cancel();
}

QString RunPage::summaryText() const {
    return m_run.summary();
}

void RunPage::showProgress() {
    const bool running = m_run.isRunning();
    // With a maximum of 0 QProgressBar shows a busy indicator, so an empty run gets the range 0 to
    // 1.
    m_ui->progressBar->setMaximum(std::max(1, m_run.size()));
    m_ui->progressBar->setValue(m_run.done());
    m_ui->summaryLabel->setText(summaryText());
    m_verdicts->refresh();
    m_ui->stopButton->setEnabled(running);
    m_ui->retryButton->setEnabled(!running && m_run.failed() > 0);
    m_ui->closeButton->setEnabled(!running);
}

} // namespace qelvo::venue
