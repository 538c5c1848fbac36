#include "app/JournalModel.h"

#include "device/ports/JournalPort.h"

namespace {

const char* const Titles[JournalModel::ColumnCount] = {
    QT_TRANSLATE_NOOP("JournalModel", "时间"), QT_TRANSLATE_NOOP("JournalModel", "操作"),
    QT_TRANSLATE_NOOP("JournalModel", "设备"), QT_TRANSLATE_NOOP("JournalModel", "改动"),
    QT_TRANSLATE_NOOP("JournalModel", "结果"), QT_TRANSLATE_NOOP("JournalModel", "操作员")};

} // namespace

QString JournalModel::actionText(int action) {
    switch (action) {
    case KV_JOURNAL_BS_WRITE:
        return tr("基站设置");
    case KV_JOURNAL_TERMINAL_WRITE:
        return tr("终端设置");
    case KV_JOURNAL_PHONEBOOK_ADD:
        return tr("通讯录添加");
    case KV_JOURNAL_PHONEBOOK_EDIT:
        return tr("通讯录修改");
    case KV_JOURNAL_PHONEBOOK_DELETE:
        return tr("通讯录删除");
    case KV_JOURNAL_PHONEBOOK_DELETE_ALL:
        return tr("通讯录全部删除");
    case KV_JOURNAL_PHONEBOOK_AUTO_ADD:
        return tr("通讯录自动添加");
    case KV_JOURNAL_PHONEBOOK_IMPORT:
        return tr("通讯录导入");
    case KV_JOURNAL_DOWNLOAD:
        return tr("通讯录下载");
    case KV_JOURNAL_DEVICE_STATE:
        return tr("设备状态");
    case KV_JOURNAL_BATCH:
        return tr("批量设置");
    case KV_JOURNAL_PHONEBOOK_UNDO:
        return tr("通讯录撤销");
    case KV_JOURNAL_VENUE_MOVE:
        return tr("更换信道/通讯密码");
    default:
        return tr("操作 %1").arg(action);
    }
}

bool JournalModel::load(qelvo::ports::JournalPort& journal) {
    // A failed read still hands over the entries read before it.
    qelvo::ports::Result<std::vector<qelvo::ports::JournalEntry>> read = journal.journalEntries();
    std::vector<Entry> entries;
    entries.reserve(read.value.size());
    for (qelvo::ports::JournalEntry& e : read.value) {
        Entry entry;
        entry.serial = QString::fromUtf8(e.serial);
        entry.id = e.deviceId != 0 ? QString::number(e.deviceId) : QString();
        QString device = entry.serial;
        if (!entry.id.isEmpty())
            device += (device.isEmpty() ? QStringLiteral("ID ") : QStringLiteral(" / ID ")) + entry.id;
        entry.changesLines = std::move(e.changes);
        entry.cells[TimeColumn] = std::move(e.time);
        entry.cells[ActionColumn] = actionText(e.action);
        entry.cells[DeviceColumn] = device;
        entry.cells[ChangesColumn] = QString(entry.changesLines).replace(u'\n', QStringLiteral("; "));
        entry.cells[OutcomeColumn] = std::move(e.outcome);
        // Entries of consoles that did not keep the operator yet.
        entry.cells[OperatorColumn] = e.operatorName.isEmpty() ? tr("未知") : std::move(e.operatorName);
        entry.ref = {e.id,
                     entry.cells[TimeColumn],
                     e.action,
                     std::move(e.serial),
                     e.deviceId,
                     entry.changesLines,
                     entry.cells[OutcomeColumn]};
        entries.push_back(std::move(entry));
    }
    beginResetModel();
    m_entries = std::move(entries);
    refilter();
    endResetModel();
    return read.ok();
}

bool JournalModel::matches(const Entry& entry, const QString& text) const {
    if (text.isEmpty())
        return true;
    if (entry.serial.contains(text, Qt::CaseInsensitive) || entry.id == text)
        return true;
    for (const QString& cell : entry.cells)
        if (cell.contains(text, Qt::CaseInsensitive))
            return true;
    return false;
}

void JournalModel::setFilter(const QString& text) {
    beginResetModel();
    m_filter = text.trimmed();
    refilter();
    endResetModel();
}

void JournalModel::refilter() {
    m_shown.clear();
    for (int i = 0; i < static_cast<int>(m_entries.size()); ++i)
        if (matches(m_entries[static_cast<std::size_t>(i)], m_filter))
            m_shown.push_back(i);
}

std::vector<qelvo::venue::JournalRef> JournalModel::allEntries() const {
    std::vector<qelvo::venue::JournalRef> all;
    all.reserve(m_entries.size());
    for (const Entry& entry : m_entries)
        all.push_back(entry.ref);
    return all;
}

QList<QStringList> JournalModel::shownRows() const {
    QStringList titles;
    for (int column = 0; column < ColumnCount; ++column)
        titles << headerData(column, Qt::Horizontal, Qt::DisplayRole).toString();
    QList<QStringList> rows{titles};
    for (int index : m_shown) {
        const Entry& entry = m_entries[static_cast<std::size_t>(index)];
        rows.append(QStringList(std::begin(entry.cells), std::end(entry.cells)));
    }
    return rows;
}

int JournalModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(m_shown.size());
}

int JournalModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant JournalModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount() || index.column() >= ColumnCount)
        return {};
    const Entry& entry = m_entries[static_cast<std::size_t>(m_shown[static_cast<std::size_t>(index.row())])];
    if (role == Qt::DisplayRole)
        return entry.cells[index.column()];
    if (role == Qt::ToolTipRole && index.column() == ChangesColumn)
        return entry.changesLines;
    return {};
}

QVariant JournalModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= ColumnCount)
        return {};
    return tr(Titles[section]);
}
