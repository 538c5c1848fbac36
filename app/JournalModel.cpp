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
    /** Whether ASCII folding alone finds the text as the toolkit's folding would. */
    bool simple() const { return m_simple; }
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

namespace {

constexpr int kPageRows = 200;
// The first page a filter reads is smaller, a few screens: a text that few entries hold may have it
// look through much of the journal, and the list asks for more as it is scrolled.
constexpr int kFirstRows = 64;
// Changes are read up to this many characters for the list; whole when shown.
constexpr int kChangesCut = 600;
constexpr std::size_t kWholeKept = 64;

qelvo::venue::JournalRef refOf(qelvo::ports::JournalEntry& e) {
    return {e.id,
            std::move(e.time),
            e.action,
            std::move(e.serial),
            e.deviceId,
            std::move(e.changes),
            std::move(e.outcome)};
}

} // namespace

JournalModel::JournalModel(QObject* parent) : QAbstractTableModel(parent) {
    for (int action = 0; action < int(std::size(m_actionTexts)); ++action)
        m_actionTexts[action] = actionText(action);
    m_unknownOperator = tr("未知");
}

JournalModel::~JournalModel() = default;

bool JournalModel::load(qelvo::ports::JournalPort& journal) {
    m_journal = &journal;
    const qelvo::ports::Result<qint64> total = journal.journalCount({});
    m_total = total.value;
    beginResetModel();
    m_matches.reset();
    readFromStart();
    endResetModel();
    return total.ok() && !m_failed;
}

qelvo::ports::JournalQuery JournalModel::query() const {
    qelvo::ports::JournalQuery q;
    if (m_local)
        return q;
    // One device's entries all hold its serial somewhere: the journal's query narrows to them,
    // ofDevice() to the device itself.
    q.text = m_filter.isEmpty() ? QString::fromUtf8(m_device) : m_filter;
    if (!m_filter.isEmpty()) {
        const Needle needle(m_filter);
        for (int action = 0; action < int(std::size(m_actionTexts)); ++action)
            if (needle.in(m_actionTexts[action]))
                q.actions.push_back(action);
    }
    q.changesCut = kChangesCut;
    return q;
}

// Reads up to rows more entries into into (or to the end); a filter matched here reads to the end.
void JournalModel::readMore(std::vector<Entry>& into, int rows) {
    if (m_atEnd || !m_journal)
        return;
    qelvo::ports::JournalQuery q = query();
    q.limit = m_local ? 2000 : rows;
    const Needle needle(m_filter);
    do {
        q.beforeId = m_lastId;
        qelvo::ports::Result<std::vector<qelvo::ports::JournalEntry>> page = m_journal->journalPage(q);
        if (!page.ok())
            m_failed = true;
        if (!page.ok() || int(page.value.size()) < q.limit)
            m_atEnd = true;
        for (qelvo::ports::JournalEntry& e : page.value) {
            m_lastId = e.id;
            m_newestId = std::max(m_newestId, e.id);
            Entry entry = entryOf(e, q.changesCut);
            if (keeps(entry, needle))
                into.push_back(std::move(entry));
        }
    } while (m_local && !m_atEnd);
}

JournalModel::Entry JournalModel::entryOf(qelvo::ports::JournalEntry& e, int changesCut) {
    const bool cut = changesCut > 0 && e.changes.size() >= changesCut;
    QString who = std::move(e.operatorName);
    return Entry{refOf(e), std::move(who), cut};
}

bool JournalModel::keeps(const Entry& entry, const Needle& needle) const {
    return (!m_local || matches(entry.ref, needle)) && ofDevice(entry);
}

// The device's own entries, and those whose changes name its serial whole (not as the start of a
// longer one); a cut text that the query matched may name it past the cut.
bool JournalModel::ofDevice(const Entry& entry) const {
    if (m_device.isEmpty() || entry.ref.serial == m_device)
        return true;
    const QString serial = QString::fromUtf8(m_device);
    const QString& changes = entry.ref.changes;
    for (qsizetype at = changes.indexOf(serial); at >= 0; at = changes.indexOf(serial, at + 1)) {
        const qsizetype end = at + serial.size();
        const bool startsWord = at == 0 || !changes[at - 1].isLetterOrNumber();
        const bool endsWord = end == changes.size() || !changes[end].isLetterOrNumber();
        if (startsWord && endsWord)
            return true;
    }
    return entry.cut && entry.ref.serial.isEmpty();
}

int JournalModel::refresh() {
    if (!m_journal)
        return 0;
    qelvo::ports::JournalQuery q = query();
    // The newest page is where the outcomes of open entries are set; a longer run of new entries
    // is read on in pages.
    q.limit = 50;
    const Needle needle(m_filter);
    std::vector<Entry> fresh;
    const qint64 newestRead = m_newestId;
    bool reachedRead = false;
    while (!reachedRead) {
        qelvo::ports::Result<std::vector<qelvo::ports::JournalEntry>> page = m_journal->journalPage(q);
        if (!page.ok())
            return -1;
        reachedRead = int(page.value.size()) < q.limit;
        for (qelvo::ports::JournalEntry& e : page.value) {
            q.beforeId = e.id;
            m_newestId = std::max(m_newestId, e.id);
            if (e.id > newestRead) {
                Entry entry = entryOf(e, q.changesCut);
                if (keeps(entry, needle))
                    fresh.push_back(std::move(entry));
                continue;
            }
            reachedRead = true;
            const auto row = std::lower_bound(m_entries.begin(), m_entries.end(), e.id,
                                              [](const Entry& a, qint64 id) { return a.ref.id > id; });
            if (row != m_entries.end() && row->ref.id == e.id && row->ref.outcome != e.outcome) {
                row->ref.outcome = std::move(e.outcome);
                const QModelIndex at = index(static_cast<int>(row - m_entries.begin()), OutcomeColumn);
                emit dataChanged(at, at);
            }
        }
        q.limit = kPageRows;
    }
    if (const qelvo::ports::Result<qint64> total = m_journal->journalCount({}); total.ok())
        m_total = total.value;
    m_matches.reset();
    if (fresh.empty())
        return 0;
    const int added = static_cast<int>(fresh.size());
    beginInsertRows({}, 0, added - 1);
    m_entries.insert(m_entries.begin(), std::make_move_iterator(fresh.begin()),
                     std::make_move_iterator(fresh.end()));
    endInsertRows();
    return added;
}

// The first page of what the filter lets through, in place of what was read before.
void JournalModel::readFromStart() {
    m_entries.clear();
    m_whole.clear();
    m_atEnd = false;
    m_failed = false;
    m_lastId = 0;
    m_newestId = 0;
    readMore(m_entries, kFirstRows);
}

bool JournalModel::canFetchMore(const QModelIndex& parent) const {
    return !parent.isValid() && !m_atEnd;
}

void JournalModel::fetchMore(const QModelIndex& parent) {
    if (parent.isValid() || m_atEnd)
        return;
    std::vector<Entry> fresh;
    readMore(fresh, kPageRows);
    if (fresh.empty())
        return;
    const int first = rowCount();
    beginInsertRows({}, first, first + static_cast<int>(fresh.size()) - 1);
    std::move(fresh.begin(), fresh.end(), std::back_inserter(m_entries));
    endInsertRows();
}

int JournalModel::matchCount() const {
    if (m_atEnd)
        return static_cast<int>(m_entries.size());
    if (!m_matches && m_journal) {
        const qelvo::ports::Result<qint64> counted = m_journal->journalCount(query());
        m_matches = counted.ok() ? counted.value : -1;
    }
    return m_matches ? static_cast<int>(*m_matches) : -1;
}

QString JournalModel::deviceText(const qelvo::venue::JournalRef& ref) {
    QString device = QString::fromUtf8(ref.serial);
    if (ref.deviceId != 0)
        device += (device.isEmpty() ? QStringLiteral("ID ") : QStringLiteral(" / ID ")) +
                  QString::number(ref.deviceId);
    return device;
}

QString JournalModel::changesText(const QString& changes) {
    return QString(changes).replace(u'\n', QStringLiteral("; "));
}

const QString& JournalModel::wholeChanges(const Entry& entry) const {
    if (!entry.cut || !m_journal)
        return entry.ref.changes;
    for (const auto& [id, changes] : m_whole)
        if (id == entry.ref.id)
            return changes;
    qelvo::ports::JournalQuery one;
    one.beforeId = entry.ref.id + 1;
    one.limit = 1;
    qelvo::ports::Result<std::vector<qelvo::ports::JournalEntry>> read = m_journal->journalPage(one);
    if (!read.ok() || read.value.empty() || read.value.front().id != entry.ref.id)
        return entry.ref.changes; // shown as far as it was read
    if (m_whole.size() >= kWholeKept)
        m_whole.erase(m_whole.begin());
    m_whole.emplace_back(entry.ref.id, std::move(read.value.front().changes));
    return m_whole.back().second;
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
        return changesText(wholeChanges(entry));
    case OutcomeColumn:
        return ref.outcome;
    case OperatorColumn:
        // Entries of consoles that did not keep the operator yet.
        return entry.operatorName.isEmpty() ? m_unknownOperator : entry.operatorName;
    default:
        return {};
    }
}

// The filter as the journal's query runs it: for a text whose letters the query cannot fold, and
// over the entries a text typed on narrows.
bool JournalModel::matches(const qelvo::venue::JournalRef& ref, const Needle& needle) const {
    if (m_filter.isEmpty())
        return true;
    const QString action =
        ref.action >= 0 && ref.action < int(std::size(m_actionTexts)) ? m_actionTexts[ref.action] : QString();
    return needle.in(ref.time) || needle.in(action) || needle.in(deviceText(ref)) || needle.in(ref.outcome) ||
           needle.in(changesText(ref.changes));
}

void JournalModel::setFilter(const QString& text) {
    const QString filter = text.trimmed();
    if (filter == m_filter && m_journal)
        return;
    // A text that contains the one before matches only entries that one matched: once every one
    // of those is read, typing on looks at them alone.
    const bool narrow =
        m_atEnd && !m_failed && !m_filter.isEmpty() && filter.contains(m_filter, Qt::CaseInsensitive);
    beginResetModel();
    m_filter = filter;
    m_local = !Needle(m_filter).simple();
    m_matches.reset();
    if (narrow) {
        const Needle needle(m_filter);
        std::vector<Entry> kept;
        for (Entry& entry : m_entries) {
            qelvo::venue::JournalRef whole = entry.ref;
            whole.changes = wholeChanges(entry);
            if (matches(whole, needle))
                kept.push_back(std::move(entry));
        }
        m_entries = std::move(kept);
    } else {
        readFromStart();
    }
    endResetModel();
}

qelvo::venue::JournalRef JournalModel::entryAt(int row) const {
    const Entry& entry = m_entries[static_cast<std::size_t>(row)];
    qelvo::venue::JournalRef ref = entry.ref;
    ref.changes = wholeChanges(entry);
    return ref;
}

std::vector<qelvo::venue::JournalRef> JournalModel::allEntries() const {
    std::vector<qelvo::venue::JournalRef> all;
    if (!m_journal)
        return all;
    qelvo::ports::Result<std::vector<qelvo::ports::JournalEntry>> read = m_journal->journalEntries();
    all.reserve(read.value.size());
    for (qelvo::ports::JournalEntry& e : read.value)
        all.push_back(refOf(e));
    return all;
}

QList<QStringList> JournalModel::shownRows() const {
    QStringList titles;
    for (int column = 0; column < ColumnCount; ++column)
        titles << headerData(column, Qt::Horizontal, Qt::DisplayRole).toString();
    QList<QStringList> rows{titles};
    const auto add = [&](const Entry& entry) {
        QStringList row;
        for (int column = 0; column < ColumnCount; ++column)
            row << cell(entry, column);
        rows.append(row);
    };
    if (m_atEnd && std::none_of(m_entries.begin(), m_entries.end(), [](const Entry& e) { return e.cut; })) {
        for (const Entry& entry : m_entries)
            add(entry);
        return rows;
    }
    // Every entry the filter lets through, a page at a time, whole.
    qelvo::ports::JournalQuery q = query();
    q.changesCut = 0;
    q.limit = 1000;
    const Needle needle(m_filter);
    for (bool more = m_journal != nullptr; more;) {
        qelvo::ports::Result<std::vector<qelvo::ports::JournalEntry>> page = m_journal->journalPage(q);
        more = page.ok() && int(page.value.size()) == q.limit;
        for (qelvo::ports::JournalEntry& e : page.value) {
            q.beforeId = e.id;
            const Entry entry = entryOf(e, 0);
            if (keeps(entry, needle))
                add(entry);
        }
    }
    return rows;
}

int JournalModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(m_entries.size());
}

int JournalModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant JournalModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount() || index.column() >= ColumnCount)
        return {};
    const Entry& entry = m_entries[static_cast<std::size_t>(index.row())];
    // A cell shows no more than the first few hundred characters of a bulk run's changes: they are
    // read whole for the tooltip, the export and undo, not for every paint.
    if (role == Qt::DisplayRole && index.column() == ChangesColumn && entry.cut)
        return changesText(entry.ref.changes) + QChar(0x2026);
    if (role == Qt::DisplayRole)
        return cell(entry, index.column());
    if (role == Qt::ToolTipRole && index.column() == ChangesColumn)
        return wholeChanges(entry);
    return {};
}

QVariant JournalModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= ColumnCount)
        return {};
    return tr(Titles[section]);
}
