#include "venue/ui/CVenueMoveDlg.h"

#include "device/api/InstallationRanges.h"
#include "ui/FieldLimits.h"
#include "ui/PromptBox.h"
#include "venue/BulkFields.h"
#include "venue/ui/DialogWidgets.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QFile>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <map>

using namespace qelvo::venue;

namespace {

constexpr int ChannelMaxLength = qelvo::ui::limits::ChannelChars;
constexpr int PasswordMaxLength = qelvo::ui::limits::CommPasswordChars;

QTableWidget* table(const char* name, const QStringList& titles, QWidget* parent) {
    auto* view = new QTableWidget(0, static_cast<int>(titles.size()), parent);
    view->setObjectName(QLatin1String(name));
    view->setHorizontalHeaderLabels(titles);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->verticalHeader()->hide();
    view->horizontalHeader()->setStretchLastSection(true);
    view->setWordWrap(false);
    return view;
}

QString deviceName(const MoveDevice& d) {
    SelectedDevice s;
    s.kind = d.record.kind;
    s.serial = d.record.serial;
    s.terminal = d.record.terminal;
    return deviceText(s);
}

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

void setRow(QTableWidget* view, int row, const QStringList& cells) {
    for (int column = 0; column < cells.size(); ++column)
        view->setItem(row, column, new QTableWidgetItem(cells[column]));
}

} // namespace

CVenueMoveDlg::CVenueMoveDlg(EnginePorts ports, std::vector<MoveDevice> devices, QWidget* parent,
                             EngineOptions options, QString notePath)
    : QDialog(parent), m_roster(std::move(devices)), m_move(ports, options), m_notePath(std::move(notePath)) {
    setObjectName(QStringLiteral("CVenueMoveDlg"));
    setWindowTitle(QCoreApplication::translate("qelvo::venuemove", "更换信道/通讯密码"));
    resize(680, 480);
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

    m_pages = new QStackedWidget(this);
    m_pages->addWidget(buildFormPage());
    m_pages->addWidget(buildPlanPage());
    m_pages->addWidget(buildRunPage());
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_pages);

    m_timer = new QTimer(this);
    m_timer->setInterval(options.periodMs);
    connect(m_timer, &QTimer::timeout, this, &CVenueMoveDlg::tick);
    connect(&m_move, &VenueMove::stageChanged, this, &CVenueMoveDlg::onStageChanged);
    // Before any copy goes out to a device, and after its verdict: a console killed mid-run still
    // knows which devices may have changed.
    connect(&m_move, &VenueMove::standingsChanged, this, &CVenueMoveDlg::saveNote);
}

CVenueMoveDlg::~CVenueMoveDlg() = default;

QWidget* CVenueMoveDlg::buildFormPage() {
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("formPage"));
    auto* layout = new QVBoxLayout(page);

    m_pendingLabel = new QLabel(page);
    m_pendingLabel->setObjectName(QStringLiteral("pendingLabel"));
    m_pendingLabel->setWordWrap(true);
    m_finishButton =
        dialogButton(QCoreApplication::translate("qelvo::venuemove", "完成更换..."), "finishButton", page);
    m_pendingRollBack = dialogButton(QCoreApplication::translate("qelvo::venuemove", "回退..."),
                                     "pendingRollBackButton", page);
    auto* pendingButtons = new QHBoxLayout;
    pendingButtons->addWidget(m_finishButton);
    pendingButtons->addWidget(m_pendingRollBack);
    pendingButtons->addStretch(1);
    layout->addWidget(m_pendingLabel);
    layout->addLayout(pendingButtons);
    if (m_pending) {
        const MoveNote note = m_move.note();
        m_pendingLabel->setText(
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
        m_pendingLabel->hide();
        m_finishButton->hide();
        m_pendingRollBack->hide();
    }
    connect(m_finishButton, &QPushButton::clicked, this, &CVenueMoveDlg::finishMove);
    connect(m_pendingRollBack, &QPushButton::clicked, this, &CVenueMoveDlg::rollBack);

    auto* current =
        new QLabel(QCoreApplication::translate("qelvo::venuemove", "全场 %1 台设备，现在的频道：%2")
                       .arg(m_roster.size())
                       .arg(m_current),
                   page);
    current->setObjectName(QStringLiteral("currentLabel"));
    layout->addWidget(current);
    auto* grid = new QGridLayout;
    grid->addWidget(new QLabel(QCoreApplication::translate("qelvo::venuemove", "新频道(55-111):"), page), 0,
                    0);
    m_channelEdit = new QLineEdit(page);
    m_channelEdit->setObjectName(QStringLiteral("channelEdit"));
    m_channelEdit->setMaxLength(ChannelMaxLength);
    m_channelEdit->setAccessibleName(QCoreApplication::translate("qelvo::venuemove", "新频道"));
    grid->addWidget(m_channelEdit, 0, 1);
    m_passwordCheck = new QCheckBox(
        QCoreApplication::translate("qelvo::venuemove", "同时更换通讯密码(1-999999999):"), page);
    m_passwordCheck->setObjectName(QStringLiteral("passwordCheck"));
    grid->addWidget(m_passwordCheck, 1, 0);
    m_passwordEdit = new QLineEdit(page);
    m_passwordEdit->setObjectName(QStringLiteral("passwordEdit"));
    m_passwordEdit->setMaxLength(PasswordMaxLength);
    m_passwordEdit->setEchoMode(QLineEdit::Password);
    m_passwordEdit->setAccessibleName(QCoreApplication::translate("qelvo::venuemove", "新通讯密码"));
    m_passwordEdit->setEnabled(false);
    grid->addWidget(m_passwordEdit, 1, 1);
    grid->setColumnStretch(2, 1);
    connect(m_passwordCheck, &QCheckBox::toggled, m_passwordEdit, &QLineEdit::setEnabled);
    layout->addLayout(grid);
    auto* order =
        new QLabel(QCoreApplication::translate(
                       "qelvo::venuemove", "先写入全部终端，再写入基站：终端在基站更换之前仍能收到新设置。"
                                           "没有收到更换的设备会列出，并说明如何处理。"),
                   page);
    order->setWordWrap(true);
    layout->addWidget(order);
    layout->addStretch(1);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    QPushButton* next =
        dialogButton(QCoreApplication::translate("qelvo::venuemove", "下一步..."), "nextButton", page);
    QPushButton* cancel =
        dialogButton(QCoreApplication::translate("qelvo::venuemove", "取消"), "cancelButton", page);
    buttons->addWidget(next);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);
    connect(next, &QPushButton::clicked, this, &CVenueMoveDlg::showPlan);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    return page;
}

QWidget* CVenueMoveDlg::buildPlanPage() {
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("planPage"));
    auto* layout = new QVBoxLayout(page);
    m_planLabel = new QLabel(page);
    m_planLabel->setObjectName(QStringLiteral("planLabel"));
    m_planLabel->setWordWrap(true);
    layout->addWidget(m_planLabel);
    m_planView = table("planView",
                       {QCoreApplication::translate("qelvo::venuemove", "顺序"),
                        QCoreApplication::translate("qelvo::venuemove", "设备"),
                        QCoreApplication::translate("qelvo::venuemove", "现在"),
                        QCoreApplication::translate("qelvo::venuemove", "改为"),
                        QCoreApplication::translate("qelvo::venuemove", "备注")},
                       page);
    m_planView->setColumnWidth(1, 220);
    layout->addWidget(m_planView, 1);
    auto* confirm = new QHBoxLayout;
    m_confirmLabel = new QLabel(page);
    m_confirmEdit = new QLineEdit(page);
    m_confirmEdit->setObjectName(QStringLiteral("confirmEdit"));
    m_confirmEdit->setMaxLength(ChannelMaxLength);
    m_confirmEdit->setAccessibleName(QCoreApplication::translate("qelvo::venuemove", "确认频道"));
    confirm->addWidget(m_confirmLabel);
    confirm->addWidget(m_confirmEdit);
    confirm->addStretch(1);
    layout->addLayout(confirm);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    QPushButton* back =
        dialogButton(QCoreApplication::translate("qelvo::venuemove", "返回"), "backButton", page);
    m_startButton =
        dialogButton(QCoreApplication::translate("qelvo::venuemove", "开始更换"), "startButton", page);
    m_startButton->setEnabled(false);
    buttons->addWidget(back);
    buttons->addWidget(m_startButton);
    layout->addLayout(buttons);
    connect(m_confirmEdit, &QLineEdit::textChanged, this,
            [this](const QString& text) { m_startButton->setEnabled(text.trimmed() == m_confirmChannel); });
    connect(back, &QPushButton::clicked, this, [this] { m_pages->setCurrentIndex(FormPage); });
    connect(m_startButton, &QPushButton::clicked, this, &CVenueMoveDlg::startMove);
    return page;
}

QWidget* CVenueMoveDlg::buildRunPage() {
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("runPage"));
    auto* layout = new QVBoxLayout(page);
    m_stageLabel = new QLabel(page);
    m_stageLabel->setObjectName(QStringLiteral("stageLabel"));
    layout->addWidget(m_stageLabel);
    m_progress = new QProgressBar(page);
    m_progress->setObjectName(QStringLiteral("progressBar"));
    m_progress->setFormat(QStringLiteral("%v/%m"));
    layout->addWidget(m_progress);
    m_summary = new QLabel(page);
    m_summary->setObjectName(QStringLiteral("summaryLabel"));
    layout->addWidget(m_summary);
    m_runView = table("runView",
                      {QCoreApplication::translate("qelvo::venuemove", "设备"),
                       QCoreApplication::translate("qelvo::venuemove", "状态"),
                       QCoreApplication::translate("qelvo::venuemove", "处理办法")},
                      page);
    m_runView->setColumnWidth(0, 200);
    m_runView->setColumnWidth(1, 110);
    layout->addWidget(m_runView, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_retryButton =
        dialogButton(QCoreApplication::translate("qelvo::venuemove", "重试"), "retryButton", page);
    m_rollBackButton =
        dialogButton(QCoreApplication::translate("qelvo::venuemove", "回退..."), "rollBackButton", page);
    m_stopButton = dialogButton(QCoreApplication::translate("qelvo::venuemove", "停止"), "stopButton", page);
    m_closeButton =
        dialogButton(QCoreApplication::translate("qelvo::venuemove", "关闭"), "closeButton", page);
    for (QPushButton* b : {m_retryButton, m_rollBackButton, m_stopButton, m_closeButton})
        buttons->addWidget(b);
    layout->addLayout(buttons);
    connect(m_retryButton, &QPushButton::clicked, this, &CVenueMoveDlg::finishMove);
    connect(m_rollBackButton, &QPushButton::clicked, this, &CVenueMoveDlg::rollBack);
    connect(m_stopButton, &QPushButton::clicked, &m_move, &VenueMove::cancel);
    connect(m_closeButton, &QPushButton::clicked, this, &QDialog::accept);
    return page;
}

std::optional<MoveSetting> CVenueMoveDlg::readTarget() {
    const Parsed channel = parseChannel(m_channelEdit->text());
    if (!channel.value) {
        qelvo::ui::prompt(this, channel.error);
        m_channelEdit->setFocus();
        return std::nullopt;
    }
    MoveSetting to{static_cast<int>(channel.value->number), {}};
    if (m_passwordCheck->isChecked()) {
        const Parsed password = parsePassword(m_passwordEdit->text());
        if (!password.value) {
            qelvo::ui::prompt(this, password.error);
            m_passwordEdit->setFocus();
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
        m_channelEdit->setFocus();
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
    m_planLabel->setText(text);
    const QString change =
        m_move.to().password
            ? QCoreApplication::translate("qelvo::venuemove", "频道 %1，新通讯密码").arg(m_move.to().channel)
            : QCoreApplication::translate("qelvo::venuemove", "频道 %1").arg(m_move.to().channel);
    m_planView->setRowCount(static_cast<int>(order.size()));
    for (int row = 0; row < static_cast<int>(order.size()); ++row) {
        const MoveDevice& d = devices[static_cast<size_t>(order[static_cast<size_t>(row)])];
        setRow(m_planView, row,
               {QString::number(row + 1), deviceName(d),
                QCoreApplication::translate("qelvo::venuemove", "频道 %1").arg(channelOf(d)), change,
                d.record.online ? standingText(d.standing)
                                : QCoreApplication::translate("qelvo::venuemove", "离线")});
    }
    m_confirmChannel = confirmChannel;
    m_confirmLabel->setText(
        QCoreApplication::translate("qelvo::venuemove", "请输入频道 %1 以确认：").arg(confirmChannel));
    m_confirmEdit->clear();
    m_startButton->setEnabled(false);
    m_pages->setCurrentIndex(PlanPage);
}

bool CVenueMoveDlg::startMove() {
    if (m_move.isRunning())
        return false;
    if (m_confirmEdit->text().trimmed() != m_confirmChannel) {
        qelvo::ui::prompt(this, QCoreApplication::translate("qelvo::venuemove", "请输入频道 %1 以确认更换。")
                                    .arg(m_confirmChannel));
        m_confirmEdit->setFocus();
        return false;
    }
    m_pages->setCurrentIndex(RunPage);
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
        const Parsed password = parsePassword(m_passwordEdit->text());
        if (!m_passwordCheck->isChecked() || !password.value) {
            qelvo::ui::prompt(this, QCoreApplication::translate(
                                        "qelvo::venuemove",
                                        "新的通讯密码无法从设备的记录中得知：请勾选“同时更换通讯密码”，"
                                        "输入新密码，再按“完成更换...”。"));
            m_pages->setCurrentIndex(FormPage);
            m_passwordCheck->setFocus();
            return false;
        }
        m_move.setToPassword(password.value->number);
    }
    if (m_move.writeOrder().empty()) {
        m_pages->setCurrentIndex(RunPage);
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
        if (!old && m_passwordCheck->isChecked())
            if (const Parsed typed = parsePassword(m_passwordEdit->text()); typed.value)
                old = typed.value->number;
        if (!old) {
            qelvo::ui::prompt(this, QCoreApplication::translate(
                                        "qelvo::venuemove",
                                        "原通讯密码无法从设备的记录中得知：请勾选“同时更换通讯密码”，"
                                        "输入原密码，再按“回退...”。"));
            m_pages->setCurrentIndex(FormPage);
            m_passwordCheck->setFocus();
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

void CVenueMoveDlg::tick() {
    m_move.tick();
    if (!m_move.isRunning())
        m_timer->stop();
    showRun();
}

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
    m_stageLabel->setText(m_move.stageText());
    m_progress->setMaximum(std::max(1, m_move.progressSize()));
    m_progress->setValue(m_move.progressDone());
    m_summary->setText(running ? QString() : summaryText() + u'\n' + rosterText());
    // The stranded first, with what to do; the rest in the venue's order.
    std::vector<int> rows = m_move.stranded();
    for (size_t i = 0; i < m_move.devices().size(); ++i)
        if (m_move.devices()[i].standing == Standing::Moved)
            rows.push_back(static_cast<int>(i));
    m_runView->setRowCount(static_cast<int>(rows.size()));
    for (int row = 0; row < static_cast<int>(rows.size()); ++row) {
        const MoveDevice& d = m_move.devices()[static_cast<size_t>(rows[static_cast<size_t>(row)])];
        const QString state = running || d.standing == Standing::Moved
                                  ? standingText(d.standing)
                                  : QCoreApplication::translate("qelvo::venuemove", "滞留");
        setRow(m_runView, row,
               {deviceName(d), state, running ? QString() : m_move.advice(rows[static_cast<size_t>(row)])});
        if (!running && d.standing != Standing::Moved) {
            m_runView->item(row, 1)->setForeground(QColor(255, 0, 0));
            m_runView->item(row, 2)->setToolTip(m_runView->item(row, 2)->text()); // longer than the cell
        }
    }
    const bool stranded = !m_move.stranded().empty();
    m_retryButton->setEnabled(!running && stranded);
    m_rollBackButton->setEnabled(!running && stranded);
    m_stopButton->setEnabled(running);
    m_closeButton->setEnabled(!running);
}

void CVenueMoveDlg::saveNote() {
    if (m_move.stage() == MoveStage::Ready)
        return;
    if (!m_move.isRunning() && m_move.stranded().empty()) {
        QFile::remove(m_notePath);
        return;
    }
    QString why;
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
