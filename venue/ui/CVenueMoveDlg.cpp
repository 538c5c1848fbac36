#include "venue/ui/CVenueMoveDlg.h"

#include "device/api/InstallationRanges.h"
#include "ui/FieldLimits.h"
#include "ui/PromptBox.h"
#include "venue/BulkFields.h"
#include "venue/ui/DialogWidgets.h"

#include "ui_CVenueMoveDlg.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QTableView>
#include <QTimer>

#include <algorithm>
#include <map>

using namespace qelvo::venue;

namespace {

// The lists of whole rows the move's pages show; their rows are as high as the style makes them.
void setUpList(QTableView* view, QAbstractItemModel* model) {
    view->setModel(model);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->verticalHeader()->hide();
    view->horizontalHeader()->setStretchLastSection(true);
    view->setWordWrap(false);
}

QString deviceName(const MoveDevice& d) {
    SelectedDevice s;
    s.kind = d.record.kind;
    s.serial = d.record.serial;
    s.terminal = d.record.terminal;
    return deviceText(s);
}

// Reads the channel from the record that matches the kind, since a MoveDevice carries both a
// terminal and a base-station record.
int channelOf(const MoveDevice& d) {
    return d.record.kind == DeviceKind::BaseStation ? static_cast<int>(d.record.bs.Channel)
                                                    : d.record.terminal.Channel;
}

/** The channel most devices of the kind chosen are on; base stations decide when there are any. */
int venueChannel(const std::vector<MoveDevice>& devices) {
    const bool stations = std::any_of(devices.begin(), devices.end(), [](const MoveDevice& d) {
        return d.record.kind == DeviceKind::BaseStation;
    });
    std::map<int, int> counts;
    for (const MoveDevice& d : devices)
        if (!stations || d.record.kind == DeviceKind::BaseStation)
            ++counts[channelOf(d)];
    // Ties go to the lowest channel, because the map is ordered and max_element returns the first
    // maximum. With stations on 60, 60 and 70 and thirty terminals on 70, counts is {60: 2, 70: 1}
    // and the result is 60. An empty roster gives 0.
    const auto most = std::max_element(counts.begin(), counts.end(),
                                       [](const auto& a, const auto& b) { return a.second < b.second; });
    return most == counts.end() ? 0 : most->first;
}

// The password the devices' records agree on, when the settings dialogs would take it as one.
std::optional<uint32_t> recordedPassword(const std::vector<MoveDevice>& devices, bool moved) {
    const std::optional<uint32_t> p = passwordOnRecord(devices, moved);
    if (p && *p >= static_cast<uint32_t>(qelvo::ranges::CommPasswordMin) &&
        *p <= static_cast<uint32_t>(qelvo::ranges::CommPasswordMax))
        return p;
    return std::nullopt;
}

} // namespace

CVenueMoveDlg::CVenueMoveDlg(EnginePorts ports, std::vector<MoveDevice> devices, QWidget* parent,
                             EngineOptions options, QString notePath)
    : QDialog(parent), m_ui(std::make_unique<Ui::CVenueMoveDlg>()), m_roster(std::move(devices)),
      m_move(ports, options), m_notePath(std::move(notePath)),
      m_planRows({QCoreApplication::translate("qelvo::venuemove", "顺序"),
                  QCoreApplication::translate("qelvo::venuemove", "设备"),
                  QCoreApplication::translate("qelvo::venuemove", "现在"),
                  QCoreApplication::translate("qelvo::venuemove", "改为"),
                  QCoreApplication::translate("qelvo::venuemove", "备注")}),
      m_runRows({QCoreApplication::translate("qelvo::venuemove", "设备"),
                 QCoreApplication::translate("qelvo::venuemove", "状态"),
                 QCoreApplication::translate("qelvo::venuemove", "处理办法")}) {
    m_current = venueChannel(m_roster);

    const MoveNoteRead read = readMoveNote(m_notePath);
    if (const std::optional<MoveNote>& note = read.note) {
        m_pending = true;
        m_move.plan(m_roster, MoveSetting{note->fromChannel, {}}, MoveSetting{note->toChannel, {}});
        m_move.takeNote(*note);
        // The devices confirmed on the new setting reported its password; those never sent, the old one.
        if (note->passwordChanges) {
            m_move.setToPassword(recordedPassword(m_move.devices(), true));
            m_oldPassword = recordedPassword(m_move.devices(), false);
        }
    } else if (!read.refusal.isEmpty()) {
        qelvo::ui::prompt(
            this, QCoreApplication::translate(
                      "qelvo::venuemove",
                      "上次更换的进度记录无法使用（%1）：%2。\n没有按它写入任何设备；如有更换没有完成，"
                      "请查看各设备的设置，再重新更换全场。")
                      .arg(m_notePath, read.refusal));
    }

    m_ui->setupUi(this);
    setUpFormPage();
    setUpPlanPage();
    setUpRunPage();

    m_timer = new QTimer(this);
    m_timer->setInterval(options.periodMs);
    connect(m_timer, &QTimer::timeout, this, &CVenueMoveDlg::tick);
    connect(&m_move, &VenueMove::stageChanged, this, &CVenueMoveDlg::onStageChanged);
    // Before any copy goes out to a device, and after its verdict: a console killed mid-run still
    // knows which devices may have changed.
    connect(&m_move, &VenueMove::standingsChanged, this, &CVenueMoveDlg::saveNote);
}

CVenueMoveDlg::~CVenueMoveDlg() = default;

void CVenueMoveDlg::setUpFormPage() {
    if (m_pending) {
        const MoveNote note = m_move.note();
        m_ui->pendingLabel->setText(
            QCoreApplication::translate(
                "qelvo::venuemove",
                "上次的更换没有完成：频道 %1 -> %2%3，已更换 %4 台，未确认或未更换 %5 台。"
                "请按“完成更换...”把其余设备也换过去，或按“回退...”换回原设置。")
                .arg(note.fromChannel)
                .arg(note.toChannel)
                .arg(note.passwordChanges
                         ? QCoreApplication::translate("qelvo::venuemove", "，并更换通讯密码")
                         : QString())
                .arg(m_move.movedCount())
                .arg(m_move.stranded().size()));
    } else {
        m_ui->pendingLabel->hide();
        m_ui->finishButton->hide();
        m_ui->pendingRollBackButton->hide();
    }
    connect(m_ui->finishButton, &QPushButton::clicked, this, &CVenueMoveDlg::finishMove);
    connect(m_ui->pendingRollBackButton, &QPushButton::clicked, this, &CVenueMoveDlg::rollBack);
    m_ui->currentLabel->setText(
        QCoreApplication::translate("qelvo::venuemove", "全场 %1 台设备，现在的频道：%2")
            .arg(m_roster.size())
            .arg(m_current));
    m_ui->channelEdit->setMaxLength(qelvo::ui::limits::ChannelChars);
    m_ui->passwordEdit->setMaxLength(qelvo::ui::limits::CommPasswordChars);
    connect(m_ui->passwordCheck, &QCheckBox::toggled, m_ui->passwordEdit, &QLineEdit::setEnabled);
    connect(m_ui->nextButton, &QPushButton::clicked, this, &CVenueMoveDlg::showPlan);
    connect(m_ui->cancelButton, &QPushButton::clicked, this, &QDialog::reject);
}

void CVenueMoveDlg::setUpPlanPage() {
    setUpList(m_ui->planView, &m_planRows);
    m_ui->planView->setColumnWidth(1, 220);
    m_ui->confirmEdit->setMaxLength(qelvo::ui::limits::ChannelChars);
    connect(m_ui->confirmEdit, &QLineEdit::textChanged, this, [this](const QString& text) {
        m_ui->startButton->setEnabled(text.trimmed() == m_confirmChannel);
    });
    connect(m_ui->backButton, &QPushButton::clicked, this,
            [this] { m_ui->pages->setCurrentIndex(FormPage); });
    connect(m_ui->startButton, &QPushButton::clicked, this, &CVenueMoveDlg::startMove);
}

void CVenueMoveDlg::setUpRunPage() {
    setUpList(m_ui->runView, &m_runRows);
    m_ui->runView->setColumnWidth(MoveListModel::RunDeviceColumn, 200);
    m_ui->runView->setColumnWidth(MoveListModel::RunStateColumn, 110);
    connect(m_ui->retryButton, &QPushButton::clicked, this, &CVenueMoveDlg::finishMove);
    connect(m_ui->rollBackButton, &QPushButton::clicked, this, &CVenueMoveDlg::rollBack);
    connect(m_ui->stopButton, &QPushButton::clicked, &m_move, &VenueMove::cancel);
    connect(m_ui->closeButton, &QPushButton::clicked, this, &QDialog::accept);
}

std::optional<MoveSetting> CVenueMoveDlg::readTarget() {
    const Parsed channel = parseChannel(m_ui->channelEdit->text());
    if (!channel.value) {
        qelvo::ui::prompt(this, channel.error);
        m_ui->channelEdit->setFocus();
        return std::nullopt;
    }
    MoveSetting to{static_cast<int>(channel.value->number), {}};
    if (m_ui->passwordCheck->isChecked()) {
        const Parsed password = parsePassword(m_ui->passwordEdit->text());
        if (!password.value) {
            qelvo::ui::prompt(this, password.error);
            m_ui->passwordEdit->setFocus();
            return std::nullopt;
        }
        to.password = password.value->number;
    }
    return to;
}

bool CVenueMoveDlg::showPlan() {
    const std::optional<MoveSetting> to = readTarget();
    if (!to)
        return false;
    if (to->channel == m_current && !to->password) {
        qelvo::ui::prompt(
            this, QCoreApplication::translate(
                      "qelvo::venuemove", "新频道与现在的频道相同，也没有更换通讯密码：没有要更换的设置。"));
        m_ui->channelEdit->setFocus();
        return false;
    }
    m_pending = false;
    m_move.plan(m_roster, MoveSetting{m_current, {}}, *to);
    // Kept in memory for a roll-back of this run; the devices' own records are where it comes from.
    if (to->password)
        m_oldPassword = recordedPassword(m_move.devices(), false);
    if (m_move.writeOrder().empty()) {
        qelvo::ui::prompt(this, QCoreApplication::translate("qelvo::venuemove",
                                                            "全场设备都已是这一设置：没有要更换的设备。"));
        return false;
    }
    showPlanPage(QString::number(to->channel));
    return true;
}

void CVenueMoveDlg::showPlanPage(const QString& confirmChannel) {
    const std::vector<int> order = m_move.writeOrder();
    const auto& devices = m_move.devices();
    const int offline = static_cast<int>(std::count_if(
        order.begin(), order.end(), [&](int i) { return !devices[static_cast<size_t>(i)].record.online; }));
    QString text =
        QCoreApplication::translate("qelvo::venuemove", "将按以下顺序写入 %1 台设备：先终端，后基站。")
            .arg(order.size());
    if (offline)
        text += QCoreApplication::translate("qelvo::venuemove",
                                            "其中 %1 台现在离线，将错过更换；请先让它们上线。")
                    .arg(offline);
    text += u'\n' + rosterText();
    m_ui->planLabel->setText(text);
    const QString change =
        m_move.to().password
            ? QCoreApplication::translate("qelvo::venuemove", "频道 %1，新通讯密码").arg(m_move.to().channel)
            : QCoreApplication::translate("qelvo::venuemove", "频道 %1").arg(m_move.to().channel);
    std::vector<MoveListModel::Row> rows;
    for (size_t row = 0; row < order.size(); ++row) {
        const MoveDevice& d = devices[static_cast<size_t>(order[row])];
        rows.push_back({{QString::number(row + 1), deviceName(d),
                         QCoreApplication::translate("qelvo::venuemove", "频道 %1").arg(channelOf(d)), change,
                         d.record.online ? standingText(d.standing)
                                         : QCoreApplication::translate("qelvo::venuemove", "离线")}});
    }
    m_planRows.setRows(std::move(rows));
    m_confirmChannel = confirmChannel;
    m_ui->confirmLabel->setText(
        QCoreApplication::translate("qelvo::venuemove", "请输入频道 %1 以确认：").arg(confirmChannel));
    m_ui->confirmEdit->clear();
    m_ui->startButton->setEnabled(false);
    m_ui->pages->setCurrentIndex(PlanPage);
}

bool CVenueMoveDlg::startMove() {
    if (m_move.isRunning())
        return false;
    if (m_ui->confirmEdit->text().trimmed() != m_confirmChannel) {
        qelvo::ui::prompt(this, QCoreApplication::translate("qelvo::venuemove", "请输入频道 %1 以确认更换。")
                                    .arg(m_confirmChannel));
        m_ui->confirmEdit->setFocus();
        return false;
    }
    m_ui->pages->setCurrentIndex(RunPage);
    m_move.start();
    showRun();
    if (m_move.isRunning())
        m_timer->start();
    return true;
}

bool CVenueMoveDlg::finishMove() {
    if (m_move.isRunning())
        return false;
    if (m_move.note().passwordChanges && !m_move.to().password) {
        // Nothing on the new setting has reported its password: the operator gives it again.
        const Parsed password = parsePassword(m_ui->passwordEdit->text());
        if (!m_ui->passwordCheck->isChecked() || !password.value) {
            qelvo::ui::prompt(this, QCoreApplication::translate(
                                        "qelvo::venuemove",
                                        "新的通讯密码无法从设备的记录中得知：请勾选“同时更换通讯密码”，"
                                        "输入新密码，再按“完成更换...”。"));
            m_ui->pages->setCurrentIndex(FormPage);
            m_ui->passwordCheck->setFocus();
            return false;
        }
        m_move.setToPassword(password.value->number);
    }
    if (m_move.writeOrder().empty()) {
        m_ui->pages->setCurrentIndex(RunPage);
        showRun();
        return true;
    }
    showPlanPage(QString::number(m_move.to().channel));
    return true;
}

bool CVenueMoveDlg::rollBack() {
    if (m_move.isRunning())
        return false;
    MoveSetting back{m_move.from().channel, {}};
    if (m_move.to().password || m_move.note().passwordChanges) {
        std::optional<uint32_t> old = recordedPassword(m_move.devices(), false);
        if (!old)
            old = m_oldPassword;
        if (!old && m_ui->passwordCheck->isChecked())
            if (const Parsed typed = parsePassword(m_ui->passwordEdit->text()); typed.value)
                old = typed.value->number;
        if (!old) {
            qelvo::ui::prompt(this, QCoreApplication::translate(
                                        "qelvo::venuemove",
                                        "原通讯密码无法从设备的记录中得知：请勾选“同时更换通讯密码”，"
                                        "输入原密码，再按“回退...”。"));
            m_ui->pages->setCurrentIndex(FormPage);
            m_ui->passwordCheck->setFocus();
            return false;
        }
        back.password = old;
    }
    m_oldPassword.reset();
    m_move.reverse(back);
    if (m_move.writeOrder().empty()) {
        qelvo::ui::prompt(this,
                          QCoreApplication::translate("qelvo::venuemove", "没有设备收到过更换：无需回退。"));
        return false;
    }
    showPlanPage(QString::number(back.channel));
    return true;
}

// Advances the move and redraws even if this tick ended it, so that the final standings and the
// enabled buttons appear.
void CVenueMoveDlg::tick() {
    m_move.tick();
    if (!m_move.isRunning())
        m_timer->stop();
    showRun();
}

// Saves before any redraw, so the progress is on disk from the moment a stage changes. Stages
// other than Done are drawn by tick() or startMove(), which call showRun() themselves.
void CVenueMoveDlg::onStageChanged() {
    saveNote();
    if (m_move.stage() == MoveStage::Done) {
        m_timer->stop();
        showRun();
    }
}

QString CVenueMoveDlg::summaryText() const {
    return QCoreApplication::translate("qelvo::venuemove", "%1 已更换 / %2 滞留")
        .arg(m_move.movedCount())
        .arg(m_move.stranded().size());
}

QString CVenueMoveDlg::rosterText() const {
    return QCoreApplication::translate(
               "qelvo::venuemove",
               "只计名册中的 %1 台设备：本软件从未收到过其报告的设备不在名册中，不会更换；"
               "它们上线后将联系不到基站，须在设备上手动设为新设置。")
        .arg(m_move.devices().size());
}

void CVenueMoveDlg::showRun() {
    const bool running = m_move.isRunning();
    m_ui->stageLabel->setText(m_move.stageText());
    m_ui->progressBar->setMaximum(std::max(1, m_move.progressSize()));
    m_ui->progressBar->setValue(m_move.progressDone());
    m_ui->summaryLabel->setText(running ? QString() : summaryText() + u'\n' + rosterText());
    // The stranded first, with what to do; the rest in the venue's order.
    std::vector<int> rows = m_move.stranded();
    for (size_t i = 0; i < m_move.devices().size(); ++i)
        if (m_move.devices()[i].standing == Standing::Moved)
            rows.push_back(static_cast<int>(i));
    std::vector<MoveListModel::Row> list;
    for (int index : rows) {
        const MoveDevice& d = m_move.devices()[static_cast<size_t>(index)];
        const bool strandedNow = !running && d.standing != Standing::Moved;
        const QString state =
            strandedNow ? QCoreApplication::translate("qelvo::venuemove", "滞留") : standingText(d.standing);
        list.push_back({{deviceName(d), state, running ? QString() : m_move.advice(index)}, strandedNow});
    }
    m_runRows.setRows(std::move(list));
    const bool stranded = !m_move.stranded().empty();
    m_ui->retryButton->setEnabled(!running && stranded);
    m_ui->rollBackButton->setEnabled(!running && stranded);
    m_ui->stopButton->setEnabled(running);
    m_ui->closeButton->setEnabled(!running);
}

// Keeps the note file in step with the move: untouched at Ready, deleted when the move rests with
// nobody stranded, and rewritten otherwise, also during the run. Deleting it matters because the
// constructor takes a readable note for an unfinished move.
void CVenueMoveDlg::saveNote() {
    if (m_move.stage() == MoveStage::Ready)
        return;
    if (!m_move.isRunning() && m_move.stranded().empty()) {
        QFile::remove(m_notePath);
        return;
    }
    QString why;
    // A successful write clears m_noteFailed, so a new failure after it is told again, while
    // failures in a row are told once.
    if (writeMoveNote(m_notePath, m_move.note(), &why)) {
        m_noteFailed = false;
    } else if (!m_noteFailed) {
        m_noteFailed = true; // told once, not at every stage
        qelvo::ui::prompt(this,
                          QCoreApplication::translate(
                              "qelvo::venuemove",
                              "无法保存更换的进度（%1）：%2\n关闭窗口后将无法从这里完成或回退这次更换。")
                              .arg(m_notePath, why));
    }
}

// Accepting and rejecting both lead here. The note is not written in this function but in
// saveNote(), reached through stageChanged, so cancel() has to come before the dialog ends.
void CVenueMoveDlg::done(int result) {
    // A window closed mid-run stops it; what was sent is noted, to be finished or rolled back later.
    m_timer->stop();
    m_move.cancel();
    QDialog::done(result);
}

namespace qelvo::venue {

void openVenueMove(EnginePorts ports, std::vector<MoveDevice> devices, QWidget* parent) {
    CVenueMoveDlg dialog(ports, std::move(devices), parent);
    dialog.exec();
}

} // namespace qelvo::venue
