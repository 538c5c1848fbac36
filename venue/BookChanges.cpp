/*
 * Stores changes to the phone book as journalled groups, and reads, words and exports what an
 * import or export needs. Writing goes through updateBook: it begins the journal action, opens the
 * group, trying again while the book is busy, runs the caller's changes and returns the status of
 * the group's end. For an import, readImportSource gathers the file's bytes and the current
 * entries, importEntries turns a plan's rows into the list that storeEntries takes, and
 * importedText words the plan's counts.
 */
#include "venue/BookChanges.h"

#include "device/api/KvService.h"
#include "venue/PhoneBookBlock.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

namespace qelvo {

namespace {

// Read afresh on each turn of the loop in updateBook, so a value set while an action is pausing
// applies to that action too.
BusyRetry g_retry;

// Brackets the phone-book calls of one action for the journal, for the life of the object.
class JournalAction {
public:
    JournalAction(ports::JournalPort& journal, int action) : m_journal(journal) {
        m_journal.beginAction(action);
    }
    // Runs on the early return of updateBook as well, so a group that never opened still gets its
    // endAction.
    ~JournalAction() { m_journal.endAction(); }
    // A copy would call endAction a second time for the same action.
    JournalAction(const JournalAction&) = delete;
    JournalAction& operator=(const JournalAction&) = delete;

private:
    ports::JournalPort& m_journal;
};

// Lets the window paint and its timers run, but holds back the operator's input, so that no other
// action can start while this one waits.
void pause(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    // Input made meanwhile is not lost: Qt keeps it and delivers it once events are processed
    // without this flag, so a click during the wait takes effect afterwards.
    loop.exec(QEventLoop::ExcludeUserInputEvents);
}

} // namespace

BusyRetry setBusyRetry(BusyRetry retry) {
    const BusyRetry previous = g_retry;
    g_retry = retry;
    return previous;
}

QString phoneBookFailureText(ports::Failure failure, const QString& reason) {
    QString text;
    if (failure == ports::Failure::ReadOnly)
        text = QCoreApplication::translate("qelvo::phonebook", "通讯录是只读的，修改未保存。");
    else if (failure == ports::Failure::Busy)
        text = QCoreApplication::translate("qelvo::phonebook",
                                           "通讯录正被其他程序使用，修改未保存，请稍后再试。");
    else if (failure == ports::Failure::Damaged)
        text = QCoreApplication::translate(
            "qelvo::phonebook",
            "通讯录数据库文件已损坏，修改未保存。请先修复数据库文件（本软件启动时会提示修复）。");
    else
        text = QCoreApplication::translate("qelvo::phonebook", "通讯录的修改未能保存。");
    if (!reason.isEmpty())
        text += QCoreApplication::translate("qelvo::phonebook", "\n原因：") + reason;
    return text;
}

QString storeReasonText(const ports::Status& status) {
    QString text;
    switch (status.failure) {
    case ports::Failure::ReadOnly:
        text = QCoreApplication::translate("qelvo::phonebook", "数据库文件是只读的");
        break;
    case ports::Failure::Busy:
        text = QCoreApplication::translate("qelvo::phonebook", "数据库正被其他程序使用");
        break;
    case ports::Failure::Damaged:
        text = QCoreApplication::translate("qelvo::phonebook", "数据库文件已损坏");
        break;
    default:
        text = QCoreApplication::translate("qelvo::phonebook", "数据库读写失败");
        break;
    }
    if (!status.detail.isEmpty())
        text += QCoreApplication::translate("qelvo::phonebook", "（%1）").arg(status.detail);
    return text;
}

ports::Status updateBook(BookPorts ports, int journalAction, const std::function<void()>& changes) {
    ports::BookPort& book = ports.get<ports::BookPort>();
    // Declared before the first attempt, so the action spans all retries; as a local it ends only
    // after endUpdate has returned.
    const JournalAction journal(ports.get<ports::JournalPort>(), journalAction);
    ports::Status status = book.beginUpdate();
    // Only Busy is tried again; any other failure leaves the loop at once. With 10 tries of 100 ms
    // there are at most nine pauses, about 900 ms on top of the calls' own waiting.
    for (int attempt = 1; status.failure == ports::Failure::Busy && attempt < g_retry.tries; ++attempt) {
        pause(g_retry.pauseMs);
        status = book.beginUpdate();
    }
    // The group did not open, so changes is not run and there is no group to end.
    if (!status)
        return status;
    // The calls' own results are not looked at: the group's end says whether all of them held.
    changes();
    return book.endUpdate();
}

ports::Status storeEntries(BookPorts ports, int journalAction, const std::vector<PhoneBookEntry>& entries) {
    ports::BookPort& book = ports.get<ports::BookPort>();
    // Delete and insert in one group, so that a console stopped between the two cannot lose an entry.
    return updateBook(ports, journalAction, [&] {
        // Order matters when an ID comes twice: the later entry removes the earlier one, and its
        // name is what stays.
        for (const PhoneBookEntry& entry : entries) {
            book.removeEntry(entry.id);
            book.insertEntry(entry.id, entry.name);
        }
    });
}

PhoneBookImportSource readImportSource(ports::BookPort& book, const QString& path) {
    PhoneBookImportSource source;
    // usable holds a Failure, so None is the value that means the book can be used.
    if (book.bookState().usable != ports::Failure::None) {
        source.refusal = phoneBookImportRefusalText(
            QCoreApplication::translate("qelvo::phonebook", "通讯录数据库无法打开或已损坏"));
        return source;
    }
    QString error;
    if (!csv::readFile(path, PhoneBookCsvMaxBytes, &source.bytes, &error)) {
        source.refusal = phoneBookImportRefusalText(error);
        return source;
    }
    PhoneBookRead read = readPhoneBook(book);
    if (read.failed()) {
        // The file's bytes are already in source here, so a caller has to look at refusal before
        // using the rest.
        source.refusal = phoneBookImportRefusalText(
            QCoreApplication::translate("qelvo::phonebook", "通讯录读取失败（%1）").arg(read.failure));
        return source;
    }
    source.current = std::move(read.entries);
    return source;
}

std::vector<PhoneBookEntry> importEntries(const PhoneBookImportPlan& plan) {
    std::vector<PhoneBookEntry> entries;
    entries.reserve(plan.rows.size());
    for (const PhoneBookImportRow& row : plan.rows)
        entries.push_back(row.entry);
    return entries;
}

// The counts come from the plan, not from the book, so the text holds only once the plan's entries
// have been stored.
QString importedText(const PhoneBookImportPlan& plan) {
    // What the book now holds differently, not how long the file was: re-importing an export changes nothing.
    QString text = plan.added + plan.replaced == 0
                       ? QCoreApplication::translate("qelvo::phonebook",
                                                     "通讯录没有改动：文件中的 %1 条与通讯录中的相同。")
                             .arg(plan.unchanged)
                       : QCoreApplication::translate("qelvo::phonebook",
                                                     "已导入通讯录：新增 %1 条，替换 %2 条，%3 条不变。")
                             .arg(plan.added)
                             .arg(plan.replaced)
                             .arg(plan.unchanged);
    if (plan.total > PhoneBookDownloadMaxEntries)
        text +=
            QCoreApplication::translate("qelvo::phonebook", "\n通讯录现有 %1 条；下载到手持机时最多 %2 条。")
                .arg(plan.total)
                .arg(PhoneBookDownloadMaxEntries);
    return text;
}

bool exportBook(ports::BookPort& book, const QString& path, QString* error) {
    const PhoneBookRead read = readPhoneBook(book);
    if (read.failed()) {
        *error = phoneBookReadFailureText(QCoreApplication::translate("qelvo::phonebook", "文件未写入"),
                                          read.failure);
        return false;
    }
    QList<QStringList> rows;
    // The file is written only if every row could be made, so a failure in phoneBookRows leaves an
    // existing file at path untouched.
    return phoneBookRows(read.entries, &rows, error) && csv::writeFile(path, rows, error);
}

} // namespace qelvo
