/*
 * Carries one set of setting changes to several devices through three pages: form, preview, run.
 * readChanges() turns the form's rows into a change list, and enterPreview() keeps one copy for
 * the run and gives another to the preview model; other windows skip the form through
 * previewChanges(). startRun() builds write targets from the kept changes, and the run page takes
 * over once the engine has accepted them. The changes sit either in m_changes (the same for all
 * devices) or in m_deviceChanges (one set per device); filling one clears the other, and
 * startRun() relies on that.
 */
#include "venue/ui/CBulkSettingsDlg.h"

#include "device/TextRules.h"
#include "device/Translated.h"
#include "ui/AccessibleNames.h"
#include "ui/FieldLimits.h"
#include "ui/Ipv4Edit.h"
#include "ui/PromptBox.h"
#include "venue/ServedTables.h"
#include "venue/ui/DialogWidgets.h"
#include "venue/ui/RunPage.h"

#include "ui_CBulkSettingsDlg.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QGridLayout>
#include <QLineEdit>
#include <QPushButton>

#include <cstring>

using namespace qelvo::venue;

namespace {

// These hold the untranslated source text, marked so that the translation tools find it.
// addFieldRow() must pass them through translate() when it fills a box.
const char* const KeepText = QT_TRANSLATE_NOOP("qelvo::bulk", "不修改");
const char* const SetText = QT_TRANSLATE_NOOP("qelvo::bulk", "修改为");

// Object names are built from the enum's number, so a field numbered 3 gets "mode_3", "current_3"
// and "value_3" whatever the display language. Renumbering the enum renames the widgets.
QString fieldKey(BulkField field) {
    return QString::number(static_cast<int>(field));
}

} // namespace

// m_verdicts is built from m_engine and m_selection, so both must stay declared before it in the
// class. The body builds the form rows first, because the tab order depends on the last of them,
// and then wires the preview and run pages.
CBulkSettingsDlg::CBulkSettingsDlg(EnginePorts ports, std::vector<SelectedDevice> selection, QWidget* parent,
                                   EngineOptions options)
    : QDialog(parent), m_ui(std::make_unique<Ui::CBulkSettingsDlg>()), m_selection(std::move(selection)),
      m_engine(ports, options), m_verdicts(m_engine, m_selection) {
    m_ui->setupUi(this);
    m_ui->selectionLabel->setText(
        QCoreApplication::translate("qelvo::bulk", "已选 %1 台设备").arg(m_selection.size()));
    // Counting starts at 1, so the field rows leave grid row 0 alone.
    int row = 1;
    for (BulkField field : sharedFields(m_selection))
        addFieldRow(row++, field);
    // The rows are made after the template's buttons; Tab still walks the rows first.
    if (!m_rows.empty()) {
        // The last stop of the form depends on the kind of its last row: the fourth octet of an
        // address, else the text line, else the choice box itself, as for RoamMode, which has no
        // editor.
        const FieldRow& last = m_rows.back();
        QWidget* lastField = last.address ? last.address->octetEdit(Ipv4Edit::Octets - 1)
                             : last.line  ? static_cast<QWidget*>(last.line)
                                          : last.mode;
        // Qt 6.4 cannot put a widget after the last one of the focus chain; a stand-in there makes room.
        QWidget end(m_ui->editPage);
        // It lives on the stack and so leaves the page, and the focus chain, at the end of this
        // block, after both buttons have been placed.
        end.setFocusPolicy(Qt::TabFocus);
        setTabOrder(lastField, m_ui->previewButton);
        setTabOrder(m_ui->previewButton, m_ui->cancelButton);
    }
    connect(m_ui->previewButton, &QPushButton::clicked, this, &CBulkSettingsDlg::showPreview);
    connect(m_ui->cancelButton, &QPushButton::clicked, this, &QDialog::reject);

    setUpRowList(m_ui->previewView);
    m_ui->previewView->setModel(&m_preview);
    m_ui->previewView->setColumnWidth(BulkPreviewModel::DeviceColumn, 220);
    m_ui->previewView->setColumnWidth(BulkPreviewModel::FieldColumn, 140);
    // The preview may have been filled without the form. Going back would then show rows that had
    // no part in it, so the window closes as rejected, which lets the caller tell this from a
    // finished run.
    connect(m_ui->backButton, &QPushButton::clicked, this, [this] {
        if (m_changesFromElsewhere)
            reject();
        else
            m_ui->pages->setCurrentIndex(EditPage);
    });
    connect(m_ui->startButton, &QPushButton::clicked, this, &CBulkSettingsDlg::startRun);

    m_engine.setAsk(askInPrompt(this));
    m_ui->runPage->attach(m_engine, m_verdicts);
    // Closing from the run page counts as accepted, while cancelling or closing the window counts
    // as rejected. CCopySettingsDlg::preview() uses the difference to decide whether to close
    // itself as well.
    connect(m_ui->runPage, &qelvo::venue::RunPage::closeRequested, this, &QDialog::accept);
}

// Defined here because the header only forward-declares the Ui class, and unique_ptr needs the
// complete type to delete it.
CBulkSettingsDlg::~CBulkSettingsDlg() = default;

// Builds one grid row of name, common value, choice box and, for all fields but RoamMode, an
// editor. The order of the items in the choice box is a contract with readChanges(), which works
// from the index alone: 0 keeps the field, anything higher changes it.
void CBulkSettingsDlg::addFieldRow(int row, BulkField field) {
    QGridLayout* grid = m_ui->fieldGrid;
    QWidget* page = m_ui->editPage;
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
    // The two values are choices in the box itself, so no editor is made; index 1 is read back as
    // 0 (off) and index 2 as 1 (on).
    if (field == BulkField::RoamMode) {
        r.mode->addItems({QCoreApplication::translate("qelvo::bulk", "关闭"),
                          QCoreApplication::translate("qelvo::bulk", "打开")});
    } else if (field == BulkField::PriorityTables || field == BulkField::SecondaryTables) {
        // Index 1 stands for the listed tables and index 2 for all tables; readChanges() tests for
        // 2, so swapping these items would reverse the meaning.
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
            r.line->setMaxLength(qelvo::ui::limits::ChannelChars);
        // PasswordEchoOnEdit shows the characters while they are typed and masks them once the
        // editing ends.
        if (field == BulkField::CommPassword) {
            r.line->setMaxLength(qelvo::ui::limits::CommPasswordChars);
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
        // The box moved to index 0 when its first item was added, before the connection below
        // existed, so the editor has to be disabled by hand to match "不修改".
        editor->setEnabled(false);
        grid->addWidget(editor, row, 3);
        connect(r.mode, &QComboBox::currentIndexChanged, editor,
                [editor](int index) { editor->setEnabled(index > 0); });
    }
    // Rows are kept in display order: readChanges() reports the first refused value from the top,
    // and the constructor takes the last entry as the end of the tab order.
    m_rows.push_back(r);
}

// Walks the rows from the top and stops at the first value its parser refuses. On false, changes
// may already hold the rows before that one, so a caller must not use it.
bool CBulkSettingsDlg::readChanges(std::vector<BulkChange>& changes) {
    changes.clear();
    for (const FieldRow& r : m_rows) {
        const int mode = r.mode->currentIndex();
        // 0 is "不修改" and -1 is a box with no current item; neither yields a change.
        if (mode <= 0)
            continue;
        // Each case leaves either a value or an error text in parsed, so the refusal below is
        // handled once for all fields.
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
            // The parser gets both the typed text and whether the all-tables item (index 2) is
            // chosen, plus the field, since both lists share this case.
            parsed = parseServedTables(r.line->text(), mode == 2, r.field);
            break;
        default:
            // Reached by the address fields, the ones for which addFieldRow() made r.address. A
            // new field of another kind needs its own case above, because r.address would be null
            // here.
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
    // A form left wholly at "不修改" is refused here, so the form cannot lead to an empty preview.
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
    // Nothing in this class sets the flag back, so a window opened this way keeps closing on "返回"
    // for the rest of its life.
    m_changesFromElsewhere = true;
    enterPreview(std::move(changes));
}

void CBulkSettingsDlg::previewChanges(DeviceChanges changes, const QString& description) {
    m_changesFromElsewhere = true;
    // Clearing the shared list leaves m_deviceChanges as the single source for the run. The
    // changes are copied into the member first and moved into the model last, because both need
    // them.
    m_changes.clear();
    m_deviceChanges = changes;
    m_description = description;
    m_preview.setPreview(&m_selection, std::move(changes));
    showPreviewCount();
}

void CBulkSettingsDlg::enterPreview(std::vector<BulkChange> changes) {
    m_changes = changes;
    // A set left from an earlier per-device preview would win in startRun(), which prefers
    // m_deviceChanges whenever it is not empty.
    m_deviceChanges.clear();
    m_description = describeChanges(m_changes);
    m_preview.setPreview(&m_selection, std::move(changes));
    showPreviewCount();
}

// Must run after setPreview(), since the number of changes shown is the model's row count.
void CBulkSettingsDlg::showPreviewCount() {
    m_ui->previewLabel->setText(
        QCoreApplication::translate("qelvo::bulk", "%1 台设备，%2 项改动；确认后开始写入。")
            .arg(m_selection.size())
            .arg(m_preview.rowCount()));
    m_ui->pages->setCurrentIndex(PreviewPage);
}

void CBulkSettingsDlg::startRun() {
    // A second click during a run, or a call before anything was previewed, does nothing and shows
    // no message.
    if (m_engine.isRunning() || (m_changes.empty() && m_deviceChanges.empty()))
        return;
    // A run that would take terminals out of the base stations' reach is asked about by the engine;
    // "否" leaves the preview as it is.
    if (!m_engine.start(m_deviceChanges.empty() ? targetsFor(m_selection, m_changes)
                                                : targetsFor(m_selection, m_deviceChanges),
                        m_runHeading.isEmpty() ? m_description : m_runHeading + u'\n' + m_description))
        return;
    // Reached once the engine has accepted the run; a refused start returns above with the preview
    // page still showing.
    m_ui->pages->setCurrentIndex(RunPage);
    m_ui->runPage->begin();
}

void CBulkSettingsDlg::tick() {
    m_ui->runPage->tick();
}

QString CBulkSettingsDlg::summaryText() const {
    return m_ui->runPage->summaryText();
}

QTimer* CBulkSettingsDlg::runTimer() const {
    return m_ui->runPage->timer();
}

// QDialog sends accept(), reject() and the closing of a visible window through here, so halt() is
// also called when no run was started. It comes before QDialog::done() so that the run has been
// stopped by the time exec() returns to a caller that reads the results.
void CBulkSettingsDlg::done(int result) {
    // A window closed mid-run stops it; what was sent stays sent, and the verdicts are journalled.
    m_ui->runPage->halt();
    QDialog::done(result);
}

namespace qelvo::venue {

// Blocks until the window closes. The dialog is a local object, so the engine and its results go
// with it, and the exec() result is not used.
void openBulkSettings(EnginePorts ports, std::vector<SelectedDevice> selection, QWidget* parent) {
    CBulkSettingsDlg dialog(ports, std::move(selection), parent);
    dialog.exec();
}

} // namespace qelvo::venue
