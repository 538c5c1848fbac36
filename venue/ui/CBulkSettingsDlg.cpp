#include "venue/ui/CBulkSettingsDlg.h"

#include "device/TextRules.h"
#include "device/Translated.h"
#include "ui/AccessibleNames.h"
#include "ui/FieldLimits.h"
#include "ui/Ipv4Edit.h"
#include "ui/PromptBox.h"
#include "venue/ServedTables.h"
#include "venue/ui/DialogWidgets.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

#include <cstring>

using namespace qelvo::venue;

namespace {

const char* const KeepText = QT_TRANSLATE_NOOP("qelvo::bulk", "不修改");
const char* const SetText = QT_TRANSLATE_NOOP("qelvo::bulk", "修改为");
constexpr int ChannelMaxLength = qelvo::ui::limits::ChannelChars;
constexpr int PasswordMaxLength = qelvo::ui::limits::CommPasswordChars;

QString fieldKey(BulkField field) {
    return QString::number(static_cast<int>(field));
}

} // namespace

CBulkSettingsDlg::CBulkSettingsDlg(EnginePorts ports, std::vector<SelectedDevice> selection, QWidget* parent,
                                   EngineOptions options)
    : QDialog(parent), m_selection(std::move(selection)), m_engine(ports, options),
      m_verdicts(m_engine, m_selection) {
    setObjectName(QStringLiteral("CBulkSettingsDlg"));
    setWindowTitle(QCoreApplication::translate("qelvo::bulk", "批量设置"));
    resize(640, 480);

    m_pages = new QStackedWidget(this);
    m_pages->addWidget(buildEditPage());
    m_pages->addWidget(buildPreviewPage());
    m_pages->addWidget(buildRunPage());
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_pages);

    m_engine.setAsk(askInPrompt(this));
    m_timer = new QTimer(this);
    m_timer->setInterval(m_engine.options().periodMs);
    connect(m_timer, &QTimer::timeout, this, &CBulkSettingsDlg::tick);
    connect(&m_engine, &WriteEngine::finished, this, &CBulkSettingsDlg::onFinished);
}

CBulkSettingsDlg::~CBulkSettingsDlg() = default;

QWidget* CBulkSettingsDlg::buildEditPage() {
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("editPage"));
    auto* layout = new QVBoxLayout(page);
    auto* count = new QLabel(
        QCoreApplication::translate("qelvo::bulk", "已选 %1 台设备").arg(m_selection.size()), page);
    count->setObjectName(QStringLiteral("selectionLabel"));
    layout->addWidget(count);

    auto* grid = new QGridLayout;
    grid->addWidget(new QLabel(QCoreApplication::translate("qelvo::bulk", "字段"), page), 0, 0);
    grid->addWidget(new QLabel(QCoreApplication::translate("qelvo::bulk", "当前值"), page), 0, 1);
    grid->addWidget(new QLabel(QCoreApplication::translate("qelvo::bulk", "新值"), page), 0, 2, 1, 2);
    int row = 1;
    for (BulkField field : sharedFields(m_selection))
        addFieldRow(grid, row++, field);
    grid->setColumnStretch(3, 1);
    layout->addLayout(grid);
    layout->addStretch(1);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    QPushButton* previewButton =
        dialogButton(QCoreApplication::translate("qelvo::bulk", "预览..."), "previewButton", page);
    QPushButton* cancelButton =
        dialogButton(QCoreApplication::translate("qelvo::bulk", "取消"), "cancelButton", page);
    buttons->addWidget(previewButton);
    buttons->addWidget(cancelButton);
    layout->addLayout(buttons);
    connect(previewButton, &QPushButton::clicked, this, &CBulkSettingsDlg::showPreview);
    connect(cancelButton, &QPushButton::clicked, this, &QDialog::reject);
    return page;
}

void CBulkSettingsDlg::addFieldRow(QGridLayout* grid, int row, BulkField field) {
    QWidget* page = grid->parentWidget();
    FieldRow r{field};
    auto* name = new QLabel(fieldName(field) + u':', page);
    auto* current = new QLabel(commonValueText(field, m_selection), page);
    current->setObjectName(QStringLiteral("current_") + fieldKey(field));
    r.mode = new QComboBox(page);
    r.mode->setObjectName(QStringLiteral("mode_") + fieldKey(field));
    // A screen reader names a box by the caption it is the buddy of; its own name is the choice shown.
    qelvo::ui::nameAfterCaption(r.mode, name);
    r.mode->addItem(QCoreApplication::translate("qelvo::bulk", KeepText));
    QWidget* editor = nullptr;
    if (field == BulkField::RoamMode) {
        r.mode->addItems({QCoreApplication::translate("qelvo::bulk", "关闭"),
                          QCoreApplication::translate("qelvo::bulk", "打开")});
    } else if (field == BulkField::PriorityTables || field == BulkField::SecondaryTables) {
        r.mode->addItems({qelvo::i18n::translated("qelvo::ServedTables", qelvo::ServeListedText),
                          qelvo::i18n::translated("qelvo::ServedTables", qelvo::ServeAllText)});
        r.line = new QLineEdit(page);
        r.line->setPlaceholderText(QCoreApplication::translate("qelvo::bulk", "桌台号，以逗号分隔"));
        editor = r.line;
    } else if (isAddress(field)) {
        r.mode->addItem(QCoreApplication::translate("qelvo::bulk", SetText));
        r.address = new Ipv4Edit(page);
        editor = r.address;
    } else {
        r.mode->addItem(QCoreApplication::translate("qelvo::bulk", SetText));
        r.line = new QLineEdit(page);
        if (field == BulkField::Channel)
            r.line->setMaxLength(ChannelMaxLength);
        if (field == BulkField::CommPassword) {
            r.line->setMaxLength(PasswordMaxLength);
            r.line->setEchoMode(QLineEdit::PasswordEchoOnEdit);
        }
        if (field == BulkField::RoamList)
            r.line->setPlaceholderText(QCoreApplication::translate("qelvo::bulk", "最多 6 个值，以逗号分隔"));
        editor = r.line;
    }
    grid->addWidget(name, row, 0);
    grid->addWidget(current, row, 1);
    grid->addWidget(r.mode, row, 2);
    if (editor) {
        editor->setObjectName(QStringLiteral("value_") + fieldKey(field));
        editor->setAccessibleName(fieldName(field) + QCoreApplication::translate("qelvo::bulk", " 新值"));
        // Each octet takes the focus on its own, so each is named: "网关地址 新值 1" to "... 4".
        if (r.address)
            for (int i = 0; i < Ipv4Edit::Octets; ++i)
                r.address->octetEdit(i)->setAccessibleName(
                    qelvo::ui::numberedName(editor->accessibleName(), i + 1));
        editor->setEnabled(false);
        grid->addWidget(editor, row, 3);
        connect(r.mode, &QComboBox::currentIndexChanged, editor,
                [editor](int index) { editor->setEnabled(index > 0); });
    }
    m_rows.push_back(r);
}

QWidget* CBulkSettingsDlg::buildPreviewPage() {
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("previewPage"));
    auto* layout = new QVBoxLayout(page);
    m_previewCount = new QLabel(page);
    m_previewCount->setObjectName(QStringLiteral("previewLabel"));
    layout->addWidget(m_previewCount);
    m_previewView = rowListView("previewView", page);
    m_previewView->setModel(&m_preview);
    m_previewView->setColumnWidth(BulkPreviewModel::DeviceColumn, 220);
    m_previewView->setColumnWidth(BulkPreviewModel::FieldColumn, 140);
    layout->addWidget(m_previewView, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    QPushButton* back = dialogButton(QCoreApplication::translate("qelvo::bulk", "返回"), "backButton", page);
    QPushButton* start =
        dialogButton(QCoreApplication::translate("qelvo::bulk", "开始写入"), "startButton", page);
    buttons->addWidget(back);
    buttons->addWidget(start);
    layout->addLayout(buttons);
    connect(back, &QPushButton::clicked, this, [this] {
        if (m_changesFromElsewhere)
            reject();
        else
            m_pages->setCurrentIndex(EditPage);
    });
    connect(start, &QPushButton::clicked, this, &CBulkSettingsDlg::startRun);
    return page;
}

QWidget* CBulkSettingsDlg::buildRunPage() {
    const RunPageParts parts =
        qelvo::venue::buildRunPage(&m_verdicts, QCoreApplication::translate("qelvo::bulk", "重试失败"),
                                   QCoreApplication::translate("qelvo::bulk", "停止"),
                                   QCoreApplication::translate("qelvo::bulk", "关闭"));
    m_progress = parts.progress;
    m_summary = parts.summary;
    m_verdictView = parts.verdictView;
    m_retryButton = parts.retryButton;
    m_stopButton = parts.stopButton;
    m_closeButton = parts.closeButton;
    connect(m_retryButton, &QPushButton::clicked, this, [this] {
        if (m_engine.retryFailed()) {
            showProgress();
            m_timer->start();
        }
    });
    connect(m_stopButton, &QPushButton::clicked, &m_engine, &WriteEngine::cancel);
    connect(m_closeButton, &QPushButton::clicked, this, &QDialog::accept);
    return parts.page;
}

bool CBulkSettingsDlg::readChanges(std::vector<BulkChange>& changes) {
    changes.clear();
    for (const FieldRow& r : m_rows) {
        const int mode = r.mode->currentIndex();
        if (mode <= 0)
            continue;
        Parsed parsed;
        switch (r.field) {
        case BulkField::Channel:
            parsed = parseChannel(r.line->text());
            break;
        case BulkField::CommPassword:
            parsed = parsePassword(r.line->text());
            break;
        case BulkField::RoamMode:
            parsed.value = BulkValue{};
            parsed.value->number = static_cast<uint32_t>(mode - 1); // 关闭 0, 打开 1
            break;
        case BulkField::RoamList:
            parsed = parseRoamList(r.line->text());
            break;
        case BulkField::PriorityTables:
        case BulkField::SecondaryTables:
            parsed = parseServedTables(r.line->text(), mode == 2, r.field);
            break;
        default:
            parsed.value = BulkValue{};
            parsed.value->number = qelvo::text::ipv4ToNetwork(r.address->address());
            break;
        }
        if (!parsed.value) {
            qelvo::ui::prompt(this, parsed.error);
            (r.line ? static_cast<QWidget*>(r.line) : r.mode)->setFocus();
            return false;
        }
        changes.push_back({r.field, *parsed.value});
    }
    if (changes.empty()) {
        qelvo::ui::prompt(
            this, QCoreApplication::translate("qelvo::bulk", "没有要修改的字段：请至少为一个字段选择新值。"));
        return false;
    }
    return true;
}

bool CBulkSettingsDlg::showPreview() {
    std::vector<BulkChange> changes;
    if (!readChanges(changes))
        return false;
    enterPreview(std::move(changes));
    return true;
}

void CBulkSettingsDlg::previewChanges(std::vector<BulkChange> changes) {
    m_changesFromElsewhere = true;
    enterPreview(std::move(changes));
}

void CBulkSettingsDlg::previewChanges(DeviceChanges changes, const QString& description) {
    m_changesFromElsewhere = true;
    m_changes.clear();
    m_deviceChanges = changes;
    m_description = description;
    m_preview.setPreview(&m_selection, std::move(changes));
    showPreviewCount();
}

void CBulkSettingsDlg::enterPreview(std::vector<BulkChange> changes) {
    m_changes = changes;
    m_deviceChanges.clear();
    m_description = describeChanges(m_changes);
    m_preview.setPreview(&m_selection, std::move(changes));
    showPreviewCount();
}

void CBulkSettingsDlg::showPreviewCount() {
    m_previewCount->setText(
        QCoreApplication::translate("qelvo::bulk", "%1 台设备，%2 项改动；确认后开始写入。")
            .arg(m_selection.size())
            .arg(m_preview.rowCount()));
    m_pages->setCurrentIndex(PreviewPage);
}

void CBulkSettingsDlg::startRun() {
    if (m_engine.isRunning() || (m_changes.empty() && m_deviceChanges.empty()))
        return;
    // A run that would take terminals out of the base stations' reach is asked about by the engine;
    // "否" leaves the preview as it is.
    if (!m_engine.start(m_deviceChanges.empty() ? targetsFor(m_selection, m_changes)
                                                : targetsFor(m_selection, m_deviceChanges),
                        m_runHeading.isEmpty() ? m_description : m_runHeading + u'\n' + m_description))
        return;
    m_pages->setCurrentIndex(RunPage);
    showProgress();
    m_timer->start();
}

void CBulkSettingsDlg::tick() {
    m_engine.tick();
    if (m_engine.isRunning())
        showProgress();
}

void CBulkSettingsDlg::onFinished() {
    m_timer->stop();
    showProgress();
}

void CBulkSettingsDlg::showProgress() {
    const bool running = m_engine.isRunning();
    m_progress->setMaximum(std::max(1, m_engine.runSize()));
    m_progress->setValue(m_engine.runDone());
    m_summary->setText(summaryText());
    m_verdicts.refresh();
    m_stopButton->setEnabled(running);
    m_retryButton->setEnabled(
        !running && std::any_of(m_selection.begin(), m_selection.end(), [this, i = 0](const auto&) mutable {
            return m_engine.result(i++).verdict == Verdict::Failed;
        }));
    m_closeButton->setEnabled(!running);
}

QString CBulkSettingsDlg::summaryText() const {
    return runSummaryText(m_engine);
}

void CBulkSettingsDlg::done(int result) {
    // A window closed mid-run stops it; what was sent stays sent, and the verdicts are journalled.
    m_timer->stop();
    m_engine.cancel();
    QDialog::done(result);
}

namespace qelvo::venue {

void openBulkSettings(EnginePorts ports, std::vector<SelectedDevice> selection, QWidget* parent) {
    CBulkSettingsDlg dialog(ports, std::move(selection), parent);
    dialog.exec();
}

} // namespace qelvo::venue
