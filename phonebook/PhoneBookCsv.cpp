/*
 * Moves the phone book to and from CSV. An import reads the current book, checks the whole file
 * against it in checkPhoneBookFile and only then stores the entries in one update, so a bad line
 * is found before the first write. An export reads the book and writes a header and one row per
 * entry. Names are text in the file and device bytes in the book.
 */
#include "PhoneBookCsv.h"

#include "InstallationRanges.h"
#include "KvDevice.h"
#include "PhoneBookUpdate.h"
#include "TextRules.h"
#include "records.h"

#include <QCoreApplication>
#include <QHash>
#include <QSet>

namespace qelvo {

namespace {

constexpr int MaxEntries = 40;
// One byte of the room for a name is kept for the NUL that ends it, as the name is handed over as
// a C string.
constexpr int NameMaxBytes = PHONE_BOOK_NAME_SIZE - 1;

PhoneBookFileCheck refuse(int line, const QString& reason) {
    PhoneBookFileCheck check;
    check.line = line;
    check.reason = reason;
    return check;
}

bool hasControlCharacter(const QString& text) {
    // Refuses tabs, line breaks and NUL as well; a NUL inside a name would cut it short when it is
    // passed on as a C string.
    for (QChar c : text)
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            return true;
    return false;
}

QString refusalText(int line, const QString& reason) {
    const QString where =
        line > 0 ? QCoreApplication::translate("qelvo::PhoneBookCsv", "第 %1 行：").arg(line) : QString();
    return QCoreApplication::translate("qelvo::PhoneBookCsv", "通讯录导入失败：%1%2。\n通讯录没有任何改动。")
        .arg(where, reason);
}

} // namespace

PhoneBookFileCheck checkPhoneBookFile(const csv::ReadResult& file,
                                      const std::vector<PhoneBookEntry>& current) {
    if (!file.ok)
        return refuse(file.errorLine, file.error);

    // Holds the IDs of the book and of the file together, so its size is the number of entries
    // after the import. With 39 in the book, a file that replaces three and adds one gives 40 and
    // passes; a second new ID makes 41 and is refused at its line.
    QSet<int> ids;
    for (const PhoneBookEntry& entry : current)
        ids.insert(entry.id);
    QHash<int, int> lineOfId;
    PhoneBookFileCheck check;
    for (qsizetype i = 0; i < file.records.size(); ++i) {
        const csv::Record& record = file.records.at(i);
        const QStringList& f = record.fields;
        // Only the first record may be a header, and it is known by its first column alone, in
        // either case.
        if (i == 0 && f.value(0).trimmed().compare(PhoneBookCsvHeader.at(0), Qt::CaseInsensitive) == 0)
            continue;
        bool numeric = false;
        const QString idText = f.value(0).trimmed();
        // Surrounding spaces are dropped and leading zeros accepted, so 007 is ID 7. toInt would
        // also take +7, which the next test refuses.
        const int id = idText.toInt(&numeric, 10);
        if (!numeric || idText.startsWith(u'+') || id < ranges::DesktopIdMin || id > ranges::DesktopIdMax)
            return refuse(record.line,
                          QCoreApplication::translate("qelvo::PhoneBookCsv", "ID“%1”不是 %2 到 %3 之间的整数")
                              .arg(f.value(0))
                              .arg(ranges::DesktopIdMin)
                              .arg(ranges::DesktopIdMax));
        if (f.size() < 2)
            return refuse(record.line, QCoreApplication::translate("qelvo::PhoneBookCsv", "缺少用户名"));
        // Empty extra columns pass, so a row with trailing commas is accepted.
        for (qsizetype extra = 2; extra < f.size(); ++extra)
            if (!f.at(extra).trimmed().isEmpty())
                return refuse(record.line,
                              QCoreApplication::translate("qelvo::PhoneBookCsv", "只能有 ID 和用户名两列"));
        const QString& name = f.at(1);
        const QByteArray bytes = text::toDevice(name);
        if (hasControlCharacter(name))
            return refuse(record.line,
                          QCoreApplication::translate("qelvo::PhoneBookCsv", "用户名含有控制字符"));
        // A character the device set lacks does not survive the way there and back, so any
        // difference means the name would be stored altered.
        if (text::fromDevice(bytes) != name)
            return refuse(record.line, QCoreApplication::translate("qelvo::PhoneBookCsv",
                                                                   "用户名含有设备字符集（%1）无法表示的字符")
                                           .arg(QString::fromLatin1(text::deviceCharset())));
        // Counts device bytes, not characters: in a two-byte set ten Chinese characters take 20
        // bytes, one more than 19.
        if (bytes.size() > NameMaxBytes)
            return refuse(record.line,
                          QCoreApplication::translate("qelvo::PhoneBookCsv", "用户名“%1”超过 %2 字节")
                              .arg(name)
                              .arg(NameMaxBytes));
        // Compares the numbers, so 7 and 007 count as the same ID.
        if (const auto seen = lineOfId.constFind(id); seen != lineOfId.constEnd())
            return refuse(record.line,
                          QCoreApplication::translate("qelvo::PhoneBookCsv", "ID %1 与第 %2 行重复")
                              .arg(id)
                              .arg(seen.value()));
        lineOfId.insert(id, record.line);
        ids.insert(id);
        if (ids.size() > MaxEntries)
            return refuse(record.line,
                          QCoreApplication::translate("qelvo::PhoneBookCsv", "导入后通讯录将超过 %1 条")
                              .arg(MaxEntries));
        check.entries.push_back({id, bytes});
    }
    // Reached by an empty file and by one with nothing but a header.
    if (check.entries.empty())
        return refuse(0, QCoreApplication::translate("qelvo::PhoneBookCsv", "文件中没有通讯录条目"));
    check.ok = true;
    return check;
}

PhoneBookImportResult importPhoneBook(KvDevice& device, const QString& path, QWidget* owner) {
    PhoneBookImportResult result;
    if (device.dbPhoneBookStatus(nullptr, 0) != 0) {
        result.message = refusalText(
            0, QCoreApplication::translate("qelvo::PhoneBookCsv", "通讯录数据库无法打开或已损坏"));
        return result;
    }
    const PhoneBookRead current = readPhoneBook(device);
    // A partial list would make the merged count too small, so the 40-entry limit could not be
    // relied on.
    if (current.failed()) {
        result.message = refusalText(
            0,
            QCoreApplication::translate("qelvo::PhoneBookCsv", "通讯录读取失败（%1）").arg(current.failure));
        return result;
    }
    const PhoneBookFileCheck check =
        checkPhoneBookFile(csv::readFile(path, PhoneBookCsvMaxBytes), current.entries);
    if (!check.ok) {
        result.message = refusalText(check.line, check.reason);
        return result;
    }
    // The whole file or nothing, as one journalled action; a failed store was told by the update.
    const JournalAction journal(device, KV_JOURNAL_PHONEBOOK_IMPORT);
    if (!updatePhoneBook(device, owner, [&] {
            // Deleting before inserting turns each insert into a replacement of the entry with
            // that ID.
            for (const PhoneBookEntry& entry : check.entries) {
                device.dbDeletePhoneBook(entry.id);
                device.dbInsertPhoneBook(entry.id, entry.name.constData());
            }
        }))
        return result;
    result.ok = true;
    result.imported = static_cast<int>(check.entries.size());
    result.message =
        QCoreApplication::translate("qelvo::PhoneBookCsv", "已导入 %1 条通讯录。").arg(result.imported);
    return result;
}

bool exportPhoneBook(KvDevice& device, const QString& path, QString* error) {
    const PhoneBookRead book = readPhoneBook(device);
    // Stops before the file is touched, so a partial book never overwrites an earlier export.
    if (book.failed()) {
        if (error)
            *error = phoneBookReadFailureText(
                QCoreApplication::translate("qelvo::PhoneBookCsv", "文件未写入"), book.failure);
        return false;
    }
    QList<QStringList> rows{PhoneBookCsvHeader};
    for (const PhoneBookEntry& entry : book.entries)
        rows.append({QString::number(entry.id), text::fromDevice(entry.name)});
    return csv::writeFile(path, rows, error);
}

} // namespace qelvo
