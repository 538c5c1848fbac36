#include "app/JournalModel.h"

#include "device/ports/JournalPort.h"
#include "venue/JournalText.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <type_traits>
#include <vector>

namespace {

const char* const Titles[JournalModel::ColumnCount] = {
    QT_TRANSLATE_NOOP("JournalModel", "时间"), QT_TRANSLATE_NOOP("JournalModel", "操作"),
    QT_TRANSLATE_NOOP("JournalModel", "设备"), QT_TRANSLATE_NOOP("JournalModel", "改动"),
    QT_TRANSLATE_NOOP("JournalModel", "结果"), QT_TRANSLATE_NOOP("JournalModel", "操作员")};

} // namespace

// Finds a filter text case-insensitively. Where its letters are ASCII or have no case (as Chinese
// has none), a Boyer-Moore-Horspool search over the UTF-16 units folds ASCII alone: several times
// faster over the long changes of bulk runs than the toolkit's full folding of every character,
// which any other letter still takes.
class JournalModel::Needle {
public:
    explicit Needle(const QString& text) : m_text(text) {
        m_simple = std::all_of(text.begin(), text.end(), [](QChar c) {
            return c.unicode() < 0x80 || (c.toLower() == c && c.toUpper() == c && c.toCaseFolded() == c);
        });
        m_ascii = std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x80; });
        for (const QChar c : text)
            m_folded.push_back(fold(c.unicode()));
        const qsizetype n = static_cast<qsizetype>(m_folded.size());
        m_skip.fill(n);
        // Units that share a low byte share a slot: the smallest skip of them is safe for all.
        for (qsizetype i = 0; i + 1 < n; ++i)
            m_skip[m_folded[static_cast<std::size_t>(i)] & 0xFF] = n - 1 - i;
    }
    bool in(QStringView hay) const {
        return m_simple ? find(hay.utf16(), hay.size()) : hay.contains(m_text, Qt::CaseInsensitive);
    }
    /** The same in UTF-8 bytes, for an ASCII text (any other is given the text's own conversion). */
    bool inUtf8(const char* hay, qsizetype size) const {
        return m_ascii ? find(hay, size) : QString::fromUtf8(hay, size).contains(m_text, Qt::CaseInsensitive);
    }

private:
    static char16_t fold(char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c; }
    template <class Unit> bool find(const Unit* h, qsizetype size) const {
        const qsizetype n = static_cast<qsizetype>(m_folded.size());
        if (n == 0)
            return true;
        const char16_t last = m_folded.back();
        for (qsizetype at = 0; at + n <= size;) {
            const char16_t c =
                fold(static_cast<char16_t>(static_cast<std::make_unsigned_t<Unit>>(h[at + n - 1])));
            if (c == last) {
                qsizetype i = n - 2;
                while (i >= 0 &&
                       fold(static_cast<char16_t>(static_cast<std::make_unsigned_t<Unit>>(h[at + i]))) ==
                           m_folded[static_cast<std::size_t>(i)])
                    --i;
                if (i < 0)
                    return true;
            }
            at += m_skip[c & 0xFF];
        }
        return false;
    }

    QString m_text;
    bool m_simple = false;
    bool m_ascii = false;
    std::vector<char16_t> m_folded;
    std::array<qsizetype, 256> m_skip{};
};

QString JournalModel::actionText(int action) {
    return qelvo::venue::journalActionText(action);
}

JournalModel::JournalModel(QObject* parent) : QAbstractTableModel(parent) {
    for (int action = 0; action < int(std::size(m_actionTexts)); ++action)
        m_actionTexts[action] = actionText(action);
    m_unknownOperator = tr("未知");
}

bool JournalModel::load(qelvo::ports::JournalPort& journal) {
    // A failed read still hands over the entries read before it.
    qelvo::ports::Result<std::vector<qelvo::ports::JournalEntry>> read = journal.journalEntries();
    std::vector<Entry> entries;
    entries.reserve(read.value.size());
    for (qelvo::ports::JournalEntry& e : read.value)
        entries.push_back({{e.id, std::move(e.time), e.action, std::move(e.serial), e.deviceId,
                            std::move(e.changes), std::move(e.outcome)},
                           std::move(e.operatorName)});
    read.value = {};
    beginResetModel();
    m_entries = std::move(entries);
    refilter({});
    endResetModel();
    return read.ok();
}

QString JournalModel::deviceText(const qelvo::venue::JournalRef& ref) {
    QString device = QString::fromUtf8(ref.serial);
    if (ref.deviceId != 0)
        device += (device.isEmpty() ? QStringLiteral("ID ") : QStringLiteral(" / ID ")) +
                  QString::number(ref.deviceId);
    return device;
}

QString JournalModel::changesText(const qelvo::venue::JournalRef& ref) {
    return QString(ref.changes).replace(u'\n', QStringLiteral("; "));
}

QString JournalModel::cell(const Entry& entry, int column) const {
    const qelvo::venue::JournalRef& ref = entry.ref;
    switch (column) {
    case TimeColumn:
        return ref.time;
    case ActionColumn:
        return ref.action >= 0 && ref.action < int(std::size(m_actionTexts)) ? m_actionTexts[ref.action]
                                                                             : actionText(ref.action);
    case DeviceColumn:
        return deviceText(ref);
    case ChangesColumn:
        return changesText(ref);
    case OutcomeColumn:
        return ref.outcome;
    case OperatorColumn:
        // Entries of consoles that did not keep the operator yet.
        return entry.operatorName.isEmpty() ? m_unknownOperator : entry.operatorName;
    default:
        return {};
    }
}

bool JournalModel::matches(const Entry& entry, const QString& text, const Needle& needle) const {
    if (text.isEmpty())
        return true;
    const qelvo::venue::JournalRef& ref = entry.ref;
    if (ref.deviceId != 0 && text == QString::number(ref.deviceId))
        return true;
    for (const int column : {TimeColumn, ActionColumn, OutcomeColumn, OperatorColumn})
        if (needle.in(cell(entry, column)))
            return true;
    // The device's text as shown, made on the stack: a serial is at most HW_SERIAL_MAX_CHARS bytes.
    char device[64];
    const int serial = static_cast<int>(std::min<qsizetype>(ref.serial.size(), 32));
    std::memcpy(device, ref.serial.constData(), static_cast<std::size_t>(serial));
    int length = serial;
    if (ref.deviceId != 0)
        length += std::snprintf(device + serial, sizeof device - static_cast<std::size_t>(serial), "%sID %d",
                                serial > 0 ? " / " : "", ref.deviceId);
    if (needle.inUtf8(device, length))
        return true;
    // The changes as they are kept; as shown (their lines joined by "; ") only where the text could
    // reach over a line's end.
    if (text.contains(u';') || text.contains(u' '))
        return needle.in(changesText(ref));
    return needle.in(ref.changes);
}

void JournalModel::setFilter(const QString& text) {
    beginResetModel();
    const QString previous = m_filter;
    m_filter = text.trimmed();
    refilter(previous);
    endResetModel();
}

// A text that contains the one before matches only entries that one matched (an ID's digits are in
// the device's text too): typing on looks at those alone.
void JournalModel::refilter(const QString& previous) {
    std::vector<int> shown;
    const Needle needle(m_filter);
    if (!previous.isEmpty() && m_filter.contains(previous, Qt::CaseInsensitive)) {
        for (const int i : m_shown)
            if (matches(m_entries[static_cast<std::size_t>(i)], m_filter, needle))
                shown.push_back(i);
    } else {
        for (int i = 0; i < static_cast<int>(m_entries.size()); ++i)
            if (matches(m_entries[static_cast<std::size_t>(i)], m_filter, needle))
                shown.push_back(i);
    }
    m_shown = std::move(shown);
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
        QStringList row;
        for (int column = 0; column < ColumnCount; ++column)
            row << cell(entry, column);
        rows.append(row);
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
        return cell(entry, index.column());
    if (role == Qt::ToolTipRole && index.column() == ChangesColumn)
        return entry.ref.changes;
    return {};
}

QVariant JournalModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= ColumnCount)
        return {};
    return tr(Titles[section]);
}
