/*
 * Plans a phone-book import from CSV bytes and builds the rows of an export, without storing
 * anything itself. openingPlan tries the encodings through planPhoneBookImport, which decodes the
 * file, checks each record against the current book and either fills a complete plan or refuses at
 * the first bad line. The refusal and summary texts are made from that plan. Names are compared as
 * text but kept as device bytes, so both directions guard against a conversion that loses
 * characters.
 */
#include "venue/PhoneBookCsv.h"

#include "device/TextRules.h"
#include "device/api/InstallationRanges.h"
#include "device/api/records.h"
#include "venue/PhoneBookBlock.h"

#include <QCoreApplication>
#include <QHash>
#include <QSet>

namespace qelvo {

namespace {

// A limit in encoded bytes, not characters: a character that takes two bytes in the device
// character set uses up two of them.
constexpr int NameMaxBytes = PHONE_BOOK_NAME_SIZE - 1;

// Works on a copy of the plan and drops its rows, so a refused plan cannot be stored in part. The
// encoding is kept, but the counts stay as they stood at the refusal and mean something only when
// ok is true.
PhoneBookImportPlan refuse(PhoneBookImportPlan plan, int line, const QString& reason) {
    plan.ok = false;
    plan.rows.clear();
    plan.line = line;
    plan.reason = reason;
    return plan;
}

} // namespace

QString PhoneBookImportPlan::refusal() const {
    const QString where =
        line > 0 ? QCoreApplication::translate("qelvo::phonebook", "第 %1 行：").arg(line) : QString();
    return where + reason;
}

QString PhoneBookImportPlan::summary() const {
    QString text =
        QCoreApplication::translate(
            "qelvo::phonebook", "将新增 %1 条，替换 %2 条，%3 条不变；通讯录中文件没有的 %4 条保留，不删除。")
            .arg(added)
            .arg(replaced)
            .arg(unchanged)
            .arg(kept);
    // Exceeding the download limit only adds a warning and does not refuse the import: a total of
    // 40 adds nothing, 41 adds the second line.
    if (total > PhoneBookDownloadMaxEntries)
        text += QCoreApplication::translate("qelvo::phonebook",
                                            "\n导入后通讯录共 %1 条；下载到手持机时最多 %2 条。")
                    .arg(total)
                    .arg(PhoneBookDownloadMaxEntries);
    return text;
}

PhoneBookImportPlan planPhoneBookImport(const QByteArray& bytes, csv::Encoding encoding,
                                        const std::vector<PhoneBookEntry>& current) {
    PhoneBookImportPlan plan;
    plan.encoding = encoding;
    const csv::ReadResult file = csv::decode(bytes, encoding);
    if (!file.ok)
        return refuse(plan, file.errorLine, file.error);

    // Keyed by ID, so each record finds the old name directly and the size gives the number of
    // distinct IDs for the totals below.
    QHash<int, QByteArray> stored;
    for (const PhoneBookEntry& entry : current)
        stored.insert(entry.id, entry.name);
    QHash<int, int> lineOfId;
    for (qsizetype i = 0; i < file.records.size(); ++i) {
        const csv::Record& record = file.records.at(i);
        const QStringList& f = record.fields;
        // Only the first record can be a header, and only its first cell is compared, ignoring
        // case and outer spaces. A file without a header loses no entry, since its first cell is
        // then an ID.
        if (i == 0 && f.value(0).trimmed().compare(PhoneBookCsvHeader.at(0), Qt::CaseInsensitive) == 0)
            continue;
        bool numeric = false;
        const QString idText = f.value(0).trimmed();
        const int id = idText.toInt(&numeric, 10);
        // toInt accepts a leading plus sign, so that form is refused separately. Leading zeros
        // pass: "007" becomes 7 and counts as a duplicate of "7" in the check further down.
        if (!numeric || idText.startsWith(u'+') || id < ranges::DesktopIdMin || id > ranges::DesktopIdMax)
            return refuse(plan, record.line,
                          QCoreApplication::translate("qelvo::phonebook", "ID“%1”不是 %2 到 %3 之间的整数")
                              .arg(f.value(0))
                              .arg(ranges::DesktopIdMin)
                              .arg(ranges::DesktopIdMax));
        if (f.size() < 2)
            return refuse(plan, record.line, QCoreApplication::translate("qelvo::phonebook", "缺少用户名"));
        // Extra columns are accepted as long as they are blank, so a line ending in spare commas
        // still imports.
        for (qsizetype extra = 2; extra < f.size(); ++extra)
            if (!f.at(extra).trimmed().isEmpty())
                return refuse(plan, record.line,
                              QCoreApplication::translate("qelvo::phonebook", "只能有 ID 和用户名两列"));
        if (const auto seen = lineOfId.constFind(id); seen != lineOfId.constEnd())
            return refuse(plan, record.line,
                          QCoreApplication::translate("qelvo::phonebook", "ID %1 与第 %2 行重复")
                              .arg(id)
                              .arg(seen.value()));
        // Keeps the line where the ID was first seen, so that a later duplicate can name it in its
        // message.
        lineOfId.insert(id, record.line);

        // The name is not trimmed, unlike the ID: its outer spaces are part of what is compared
        // and stored.
        const QString& name = f.at(1);
        const auto old = stored.constFind(id);
        // Starts as Added with an empty name; the branches below fill in the name and change the
        // kind when the ID is already in the book.
        PhoneBookImportRow row{{id, {}}, PhoneBookImportRow::Kind::Added, {}};
        // Compares decoded text, so stored bytes survive even when encoding the same name again
        // would give different ones. Such a name also skips the length and character checks below.
        if (old != stored.constEnd() && text::fromDevice(old.value()) == name) {
            row = {{id, old.value()}, PhoneBookImportRow::Kind::Unchanged, {}};
        } else {
            const QByteArray bytes = text::toDevice(name);
            // Decoding the encoded name must give the same text back; a character that the device
            // character set lacks would come back different or missing.
            if (text::fromDevice(bytes) != name)
                return refuse(plan, record.line,
                              QCoreApplication::translate("qelvo::phonebook",
                                                          "用户名含有设备字符集（%1）无法表示的字符")
                                  .arg(QString::fromLatin1(text::deviceCharset())));
            if (bytes.size() > NameMaxBytes)
                return refuse(plan, record.line,
                              QCoreApplication::translate("qelvo::phonebook", "用户名“%1”超过 %2 字节")
                                  .arg(name)
                                  .arg(NameMaxBytes));
            row.entry.name = bytes;
            if (old != stored.constEnd()) {
                row.kind = old.value() == bytes ? PhoneBookImportRow::Kind::Unchanged
                                                : PhoneBookImportRow::Kind::Replaced;
                row.oldName = old.value();
            }
        }
        ++(row.kind == PhoneBookImportRow::Kind::Added      ? plan.added
           : row.kind == PhoneBookImportRow::Kind::Replaced ? plan.replaced
                                                            : plan.unchanged);
        plan.rows.push_back(std::move(row));
    }
    if (plan.rows.empty())
        return refuse(plan, 0, QCoreApplication::translate("qelvo::phonebook", "文件中没有通讯录条目"));
    // Relies on the duplicate check: each replaced or unchanged row stands for a different stored
    // ID. With 10 stored entries and a file of 3 added, 2 replaced and 1 unchanged, kept is 7 and
    // total is 13.
    plan.kept = static_cast<int>(stored.size()) - plan.replaced - plan.unchanged;
    plan.total = static_cast<int>(stored.size()) + plan.added;
    plan.ok = true;
    return plan;
}

std::vector<csv::Encoding> importEncodings(const QByteArray& bytes) {
    if (csv::hasUtf8Mark(bytes))
        return {csv::Encoding::Utf8};
    return {csv::Encoding::Utf8, csv::Encoding::Gbk};
}

// Each attempt plans the whole file afresh, so nothing from a failed reading carries over. The
// first plan is held back because its reason is the one to show if the other encoding fails too.
PhoneBookImportPlan openingPlan(const QByteArray& bytes, const std::vector<PhoneBookEntry>& current) {
    const csv::Encoding guess = csv::guessEncoding(bytes);
    const PhoneBookImportPlan guessed = planPhoneBookImport(bytes, guess, current);
    if (guessed.ok)
        return guessed;
    for (const csv::Encoding encoding : importEncodings(bytes))
        if (encoding != guess)
            if (PhoneBookImportPlan other = planPhoneBookImport(bytes, encoding, current); other.ok)
                return other;
    return guessed;
}

QString phoneBookImportRefusalText(const QString& refusal) {
    return QCoreApplication::translate("qelvo::phonebook", "通讯录导入失败：%1。\n通讯录没有任何改动。")
        .arg(refusal);
}

// Replaces whatever *rows held. Unwritable names are collected over the whole book so that one
// message lists them together; by then *rows is filled as well, so the caller must go by the
// result and not write the rows on false. error may be null.
bool phoneBookRows(const std::vector<PhoneBookEntry>& entries, QList<QStringList>* rows, QString* error) {
    *rows = {PhoneBookCsvHeader};
    QStringList unwritable;
    for (const PhoneBookEntry& entry : entries) {
        if (!text::isDeviceText(entry.name))
            unwritable << QStringLiteral("ID %1").arg(entry.id);
        rows->append({QString::number(entry.id), text::fromDevice(entry.name)});
    }
    // The file would hold a replacement character where those bytes were, and an import would
    // store that instead of the name.
    if (!unwritable.isEmpty()) {
        if (error)
            *error =
                QCoreApplication::translate(
                    "qelvo::phonebook",
                    "这些条目的用户名含有设备字符集（%1）无法表示的字节，无法原样写入文件：%2。\n"
                    "请先修改这些用户名。文件未写入。")
                    .arg(QString::fromLatin1(text::deviceCharset()), unwritable.join(QStringLiteral("、")));
        return false;
    }
    return true;
}

QString importKindText(PhoneBookImportRow::Kind kind) {
    switch (kind) {
    case PhoneBookImportRow::Kind::Added:
        return QCoreApplication::translate("qelvo::import", "新增");
    case PhoneBookImportRow::Kind::Replaced:
        return QCoreApplication::translate("qelvo::import", "替换");
    case PhoneBookImportRow::Kind::Unchanged:
        return QCoreApplication::translate("qelvo::import", "不变");
    }
    return {};
}

} // namespace qelvo
