#include "venue/ui/RunPage.h"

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

RunPage::~RunPage() = default;

void RunPage::attach(WriteEngine& engine, BulkVerdictModel& verdicts) {
    m_engine = &engine;
    m_verdicts = &verdicts;
    m_ui->verdictView->setModel(&verdicts);
    m_ui->verdictView->setColumnWidth(BulkVerdictModel::DeviceColumn, 260);
    m_ui->verdictView->setColumnWidth(BulkVerdictModel::VerdictColumn, 100);
    m_timer->setInterval(engine.options().periodMs);
    connect(&engine, &WriteEngine::finished, this, [this] {
        m_timer->stop();
        showProgress();
    });
    connect(m_ui->retryButton, &QPushButton::clicked, this, [this] {
        if (m_engine->retryFailed())
            begin();
    });
    connect(m_ui->stopButton, &QPushButton::clicked, &engine, &WriteEngine::cancel);
}

void RunPage::begin() {
    showProgress();
    m_timer->start();
}

void RunPage::tick() {
    m_engine->tick();
    if (m_engine->isRunning())
        showProgress();
}

void RunPage::halt() {
    m_timer->stop();
    if (m_engine)
        m_engine->cancel();
}

QString RunPage::summaryText() const {
    return runSummaryText(*m_engine);
}

void RunPage::showProgress() {
    const bool running = m_engine->isRunning();
    m_ui->progressBar->setMaximum(std::max(1, m_engine->runSize()));
    m_ui->progressBar->setValue(m_engine->runDone());
    m_ui->summaryLabel->setText(summaryText());
    m_verdicts->refresh();
    m_ui->stopButton->setEnabled(running);
    m_ui->retryButton->setEnabled(!running && m_engine->countOf(Verdict::Failed) > 0);
    m_ui->closeButton->setEnabled(!running);
}

} // namespace qelvo::venue
