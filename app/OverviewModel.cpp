/*
 * Shows a roster as a Qt table and sorts and filters it. The roster's signals are turned into row
 * insertions, changes and removals; m_rows counts the rows the views have been told of, which can
 * be fewer than the devices the roster holds. The cells' texts are made on request from the roster
 * entry. The filter goes past those texts and reads the entries through device(), so it compares
 * numbers as numbers.
 */
#include "app/OverviewModel.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QGuiApplication>
#include <QHash>
#include <QIcon>
#include <QPainter>
#include <QPixmap>

namespace qelvo {

OverviewModel::OverviewModel(const venue::Roster& roster, QObject* parent)
    : QAbstractTableModel(parent), m_roster(roster) {
    // The new row count is set between begin and end, as Qt requires. Appending rows 3 to 5 makes
    // it 6.
    connect(&roster, &venue::Roster::rowsAppended, this, [this](int first, int last) {
        beginInsertRows({}, first, last);
        m_rows = last + 1;
        endInsertRows();
    });
    connect(&roster, &venue::Roster::rowsChanged, this,
            [this](int first, int last) { emit dataChanged(index(first, 0), index(last, ColumnCount - 1)); });
    // Removal takes two signals: Qt must hear of it while the row still exists, and again once it
    // is gone.
    connect(&roster, &venue::Roster::rowAboutToBeRemoved, this,
            [this](int row) { beginRemoveRows({}, row, row); });
    connect(&roster, &venue::Roster::rowRemoved, this, [this](int) {
        --m_rows;
        endRemoveRows();
    });
    // The roster may already hold published rows (the roster read at start).
    m_rows = roster.publishedRows();
}

// A table has no child rows, so a valid parent gets 0.
int OverviewModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : m_rows;
}

int OverviewModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : ColumnCount;
}

QString OverviewModel::kindText(const venue::RosterEntry& d) {
    return venue::kindText(d.venueKind);
}

// Both times are in seconds. An age of 59 gives "刚刚", 60 gives "1 分钟前", 3599 gives "59 分钟前", and
// from 3600 on the clock time is shown. A time ahead of now, as after the clock was set back, has
// a negative age and also reads "刚刚".
QString OverviewModel::lastHeardText(qint64 heard, qint64 now) {
    if (heard <= 0)
        return {};
    const qint64 age = now - heard;
    if (age < 60)
        return QCoreApplication::translate("qelvo::overview", "刚刚");
    if (age < 3600)
        return QCoreApplication::translate("qelvo::overview", "%1 分钟前").arg(age / 60);
    const QDateTime when = QDateTime::fromSecsSinceEpoch(heard);
    const QDateTime today = QDateTime::fromSecsSinceEpoch(now);
    // The local dates are compared, not the age: 22:30 seen at 00:30 is two hours old but is shown
    // with its date.
    return when.date() == today.date() ? when.toString(QStringLiteral("HH:mm"))
                                       : when.toString(QStringLiteral("yyyy-MM-dd HH:mm"));
}

// A base colour with a lightness below 128 counts as dark and gets the lighter shade of each pair.
QColor OverviewModel::stateColour(venue::DeviceState state, const QPalette& palette) {
    // Each holds a contrast of at least 4.5:1 against a white or a near-black base.
    const bool dark = palette.color(QPalette::Base).lightness() < 128;
    switch (state) {
    case venue::DeviceState::Offline:
        return dark ? QColor(0xff, 0x7b, 0x72) : QColor(0xc6, 0x28, 0x28);
    case venue::DeviceState::NoAnswer:
        return dark ? QColor(0xf2, 0xb1, 0x3c) : QColor(0x8a, 0x55, 0x00);
    case venue::DeviceState::Restarting:
        return dark ? QColor(0x6c, 0xb6, 0xff) : QColor(0x15, 0x5b, 0xb5);
    case venue::DeviceState::Online:
    case venue::DeviceState::Unconfirmed:
        break;
    }
    return {};
}

QColor OverviewModel::driftColour(const QPalette& palette) {
    const bool dark = palette.color(QPalette::Base).lightness() < 128;
    return dark ? QColor(0xd2, 0xa8, 0xff) : QColor(0x7b, 0x1f, 0xa2);
}

namespace {

// The state's badge: a small dot in its colour, made once per colour.
QIcon badge(const QColor& colour) {
    static QHash<QRgb, QIcon> made;
    if (const auto it = made.constFind(colour.rgb()); it != made.constEnd())
        return *it;
    QPixmap dot(12, 12);
    dot.fill(Qt::transparent);
    QPainter painter(&dot);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    painter.drawEllipse(QRectF(1.5, 1.5, 9, 9));
    // Painting must end before the pixmap is copied into the icon.
    painter.end();
    return *made.insert(colour.rgb(), QIcon(dot));
}

} // namespace

// Roles are settled in order: alignment for any column, then the state column's colour and badge,
// then text. Display and tool tip share their text except in the state column of a changed device.
QVariant OverviewModel::data(const QModelIndex& index, int role) const {
    // The roster can hold rows past m_rows that were not announced yet; they are treated as
    // absent.
    if (!index.isValid() || index.row() >= m_rows)
        return {};
    const venue::RosterEntry& d = device(index.row());
    if (role == Qt::TextAlignmentRole)
        return index.column() == ProblemColumn || index.column() == NameColumn
                   ? QVariant(Qt::AlignLeft | Qt::AlignVCenter)
                   : QVariant(Qt::AlignCenter);
    if (index.column() == StateColumn && (role == Qt::ForegroundRole || role == Qt::DecorationRole)) {
        const QColor colour = stateColour(d.state, QGuiApplication::palette());
        // An empty variant for the foreground leaves the view its own text colour.
        if (!colour.isValid()) {
            // A device that answers but was changed at the device has a badge of its own.
            if (d.drift && role == Qt::DecorationRole)
                return badge(driftColour(QGuiApplication::palette()));
            return {};
        }
        return role == Qt::ForegroundRole ? QVariant(colour) : QVariant(badge(colour));
    }
    if (role != Qt::DisplayRole && role != Qt::ToolTipRole)
        return {};
    switch (index.column()) {
    case KindColumn:
        return kindText(d);
    case IdColumn:
        return d.idText;
    case NameColumn:
        return d.name;
    case SerialColumn:
        return d.serialText;
    // A channel of 0 or less is shown as blank, not as a number.
    case ChannelColumn:
        return d.channel > 0 ? QString::number(d.channel) : QString();
    case StateColumn:
        // The state column stays narrow: the change's mark is its badge and its tip, its fields the
        // problem column's.
        if (d.drift && role == Qt::ToolTipRole)
            return QCoreApplication::translate("qelvo::overview", "%1，设备端被改动：%2")
                .arg(venue::stateText(d.state), venue::changesText(d.drift->changes));
        return venue::stateText(d.state);
    case LastHeardColumn:
        // The age is worked out on each request and stored nowhere, which is why refreshAges() has
        // to make the views ask again.
        return lastHeardText(d.known.lastHeard, m_roster.wallNow());
    case ProblemColumn:
        return d.problem;
    }
    return {};
}

QVariant OverviewModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    // The order must match the Column enum, as the section is the index. The macro just marks the
    // titles for translation; the lookup happens below at each call.
    static const char* const titles[ColumnCount] = {
        QT_TRANSLATE_NOOP("qelvo::overview", "类型"),     QT_TRANSLATE_NOOP("qelvo::overview", "ID"),
        QT_TRANSLATE_NOOP("qelvo::overview", "名称"),     QT_TRANSLATE_NOOP("qelvo::overview", "序列号"),
        QT_TRANSLATE_NOOP("qelvo::overview", "信道"),     QT_TRANSLATE_NOOP("qelvo::overview", "状态"),
        QT_TRANSLATE_NOOP("qelvo::overview", "最后通信"), QT_TRANSLATE_NOOP("qelvo::overview", "问题")};
    return section >= 0 && section < ColumnCount
               ? QCoreApplication::translate("qelvo::overview", titles[section])
               : QVariant();
}

// With no rows there is no valid index to announce, hence the guard. Naming the display role
// spares the views the other roles.
void OverviewModel::refreshAges() {
    if (m_rows > 0)
        emit dataChanged(index(0, LastHeardColumn), index(m_rows - 1, LastHeardColumn), {Qt::DisplayRole});
}

// Rows are sorted and filtered again when the source reports changed data, so a device that goes
// offline moves or appears by itself.
OverviewFilter::OverviewFilter(QObject* parent) : QSortFilterProxyModel(parent) {
    setDynamicSortFilter(true);
}

// m_model is set before the base call, so that any filtering the base starts already sees the new
// model. A model of another type leaves it null; then each row is accepted and Qt's own comparison
// sorts.
void OverviewFilter::setSourceModel(QAbstractItemModel* model) {
    m_model = qobject_cast<const OverviewModel*>(model);
    QSortFilterProxyModel::setSourceModel(model);
}

// Filters the rows again and leaves the columns alone.
void OverviewFilter::changeFilter() {
    invalidateRowsFilter();
}

// The trimmed texts are compared, so typing a space at the end does not filter again.
void OverviewFilter::setText(const QString& text) {
    const QString trimmed = text.trimmed();
    if (trimmed == m_text)
        return;
    m_text = trimmed;
    changeFilter();
}

void OverviewFilter::setOfflineOnly(bool on) {
    m_offlineOnly = on;
    changeFilter();
}

void OverviewFilter::setProblemsOnly(bool on) {
    m_problemsOnly = on;
    changeFilter();
}

// AllKinds (-1) turns this filter off; another value is compared with the entry's kind as an int.
void OverviewFilter::setKind(int kind) {
    m_kind = kind;
    changeFilter();
}

// The filters add up: a row must pass each one that is on. The text needs to be found in just one
// of ID, name and serial.
bool OverviewFilter::filterAcceptsRow(int sourceRow, const QModelIndex&) const {
    if (!m_model)
        return true;
    const venue::RosterEntry& d = m_model->device(sourceRow);
    // Just Online is hidden: devices that are restarting, unconfirmed or not answering stay listed
    // beside the offline ones.
    if (m_offlineOnly && d.state == venue::DeviceState::Online)
        return false;
    if (m_problemsOnly && d.problem.isEmpty())
        return false;
    if (m_kind != AllKinds && static_cast<int>(d.venueKind) != m_kind)
        return false;
    if (m_text.isEmpty())
        return true;
    return d.idText.contains(m_text) || d.name.contains(m_text, Qt::CaseInsensitive) ||
           d.serialText.contains(m_text, Qt::CaseInsensitive);
}

// Compares the stored values, not the shown texts: ID 9 comes before 10, where text would put "10"
// first. A last-heard time of 0, shown as blank, sorts before real times.
bool OverviewFilter::lessThan(const QModelIndex& left, const QModelIndex& right) const {
    if (!m_model)
        return QSortFilterProxyModel::lessThan(left, right);
    const venue::RosterEntry& a = m_model->device(left.row());
    const venue::RosterEntry& b = m_model->device(right.row());
    switch (left.column()) {
    case OverviewModel::KindColumn:
        return a.venueKind < b.venueKind;
    case OverviewModel::IdColumn:
        return a.id < b.id;
    case OverviewModel::NameColumn:
        return a.name.localeAwareCompare(b.name) < 0;
    case OverviewModel::SerialColumn:
        return a.serial < b.serial;
    case OverviewModel::ChannelColumn:
        return a.channel < b.channel;
    case OverviewModel::StateColumn:
        // States sort by their order in the enum, not by their translated names.
        return a.state < b.state;
    case OverviewModel::LastHeardColumn:
        return a.known.lastHeard < b.known.lastHeard;
    case OverviewModel::ProblemColumn:
        return a.problem < b.problem;
    }
    return false;
}

} // namespace qelvo
