/*
 * Wires a DownloadSequence to a small dialog. The first show queues a run, and the sequence's
 * signals then drive the progress bar, the button and the verdict table. The queued start and the
 * button both go through startDownload, which does nothing unless the sequence is idle. Finishing
 * the dialog stops the run.
 */
#include "phonebook/CPhoneBookDownload.h"

#include "ui_CPhoneBookDownload.h"

#include "device/Translated.h"
#include "phonebook/TextListModel.h"
#include "ui/AccessibleNames.h"
#include "ui/DialogKeys.h"
#include "ui/PromptBox.h"
#include "ui/ReportList.h"
#include "venue/DownloadSequence.h"

#include <QMetaObject>

CPhoneBookDownload::CPhoneBookDownload(qelvo::DownloadSequence::Needs ports, QWidget* parent)
    : QDialog(parent), m_ui(std::make_unique<Ui::CPhoneBookDownload>()),
      m_sequence(new qelvo::DownloadSequence(ports, this)),
      m_results(new qelvo::TextListModel({tr("ID"), tr("状态")}, this)) {
    // Comes first: the widgets used below exist only once setupUi has created them.
    m_ui->setupUi(this);
    qelvo::ui::nameAfterCaption(m_ui->resultList, m_ui->resultLabel);
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    // Freezes the size the dialog has after setupUi, so it cannot move above that call.
    setFixedSize(size());

    m_ui->progressBar->setRange(0, 100);
    m_ui->progressBar->setValue(0);
    m_ui->resultList->setModel(m_results);
    qelvo::ui::setUpReportList(m_ui->resultList, m_results->columnCount());
    // Push buttons in a dialog are auto-default, so Enter could press this one; Enter is left to
    // keyPressEvent instead.
    m_ui->downloadButton->setAutoDefault(false);
    m_ui->downloadButton->setDefault(false);

    connect(m_ui->downloadButton, &QPushButton::clicked, this, &CPhoneBookDownload::startDownload);
    connect(m_sequence, &qelvo::DownloadSequence::progressChanged, m_ui->progressBar,
            &QProgressBar::setValue);
    connect(m_sequence, &qelvo::DownloadSequence::stateChanged, this,
            [this](qelvo::DownloadSequence::State state) {
                m_ui->downloadButton->setEnabled(state == qelvo::DownloadSequence::State::Idle);
            });
    connect(m_sequence, &qelvo::DownloadSequence::verdictsChanged, this, &CPhoneBookDownload::showVerdicts);
    // Closing ends the run where it stands; packets already sent stay sent.
    connect(this, &QDialog::finished, m_sequence, &qelvo::DownloadSequence::stop);
}

CPhoneBookDownload::~CPhoneBookDownload() = default;

void CPhoneBookDownload::keyPressEvent(QKeyEvent* event) {
    // Enter closes the dialog like its close box; the run ends where it stands.
    if (!qelvo::ui::handleEnterKey(*this, event, m_ui->downloadButton))
        QDialog::keyPressEvent(event);
}

void CPhoneBookDownload::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // A dialog can be shown again after being hidden; only the first show starts a run by itself.
    if (m_shownOnce)
        return;
    m_shownOnce = true;
    // Queued, so that a refusal's box comes up over the dialog rather than before it.
    QMetaObject::invokeMethod(this, &CPhoneBookDownload::startDownload, Qt::QueuedConnection);
}

void CPhoneBookDownload::startDownload() {
    // A call during a run is dropped quietly, without the box that a refusal gets.
    if (m_sequence->state() != qelvo::DownloadSequence::State::Idle)
        return;
    if (m_sequence->start() == qelvo::DownloadSequence::StartResult::Refused)
        qelvo::ui::prompt(this, m_sequence->refusalText());
}

void CPhoneBookDownload::showVerdicts() {
    // Rebuilds the whole table at each change, so a verdict that changes replaces its old row
    // instead of adding a second one.
    QList<QStringList> rows;
    for (const qelvo::HandsetVerdict& verdict : m_sequence->verdicts())
        rows.append({QString::number(static_cast<int>(verdict.id)),
                     qelvo::i18n::translated("qelvo::DownloadSequence",
                                             qelvo::DownloadSequence::verdictText(verdict))});
    m_results->setRows(std::move(rows));
}
