#include "phonebook/PhoneBook.h"

#include "phonebook/PhoneBookBlock.h"
#include "ui/PromptBox.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

namespace qelvo {

namespace {

BusyRetry g_retry;

// Brackets the phone-book calls of one action for the journal, for the life of the object.
class JournalAction {
public:
    JournalAction(ports::JournalPort& journal, int action) : m_journal(journal) {
        m_journal.beginAction(action);
    }
    ~JournalAction() { m_journal.endAction(); }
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

PhoneBook::PhoneBook(Needs ports, QObject* parent)
    : QObject(parent), m_book(ports.get<ports::BookPort>()), m_journal(ports.get<ports::JournalPort>()) {}

PhoneBookRead PhoneBook::read() {
    return readPhoneBook(m_book);
}

bool PhoneBook::tellReadFailure(const PhoneBookRead& read, QWidget* owner) {
    if (!read.failed())
        return false;
    if (m_book.bookState().usable == ports::Failure::Failed)
        return false;
    ui::prompt(owner, phoneBookReadFailureText(
                          QCoreApplication::translate("qelvo::phonebook", "列表可能不完整"), read.failure));
    return true;
}

bool PhoneBook::update(int journalAction, QWidget* owner, const std::function<void()>& changes) {
    const JournalAction journal(m_journal, journalAction);
    ports::Status status = m_book.beginUpdate();
    for (int attempt = 1; status.failure == ports::Failure::Busy && attempt < g_retry.tries; ++attempt) {
        pause(g_retry.pauseMs);
        status = m_book.beginUpdate();
    }
    if (status) {
        // The calls' own results are not looked at: the group's end says whether all of them held.
        changes();
        status = m_book.endUpdate();
    }
    if (!status) {
        ui::prompt(owner, phoneBookFailureText(status.failure, status.detail));
        return false;
    }
    emit changed();
    return true;
}

bool PhoneBook::store(int journalAction, const std::vector<PhoneBookEntry>& entries, QWidget* owner) {
    // Delete and insert in one group, so that a console stopped between the two cannot lose an entry.
    return update(journalAction, owner, [&] {
        for (const PhoneBookEntry& entry : entries) {
            m_book.removeEntry(entry.id);
            m_book.insertEntry(entry.id, entry.name);
        }
    });
}

bool PhoneBook::remove(int id, QWidget* owner) {
    return update(KV_JOURNAL_PHONEBOOK_DELETE, owner, [&] { m_book.removeEntry(id); });
}

bool PhoneBook::restore(int journalAction,
                        const std::vector<std::pair<int, std::optional<QByteArray>>>& entries,
                        QWidget* owner) {
    return update(journalAction, owner, [&] {
        for (const auto& [id, name] : entries) {
            m_book.removeEntry(id);
            if (name)
                m_book.insertEntry(id, *name);
        }
    });
}

bool PhoneBook::removeAll(QWidget* owner) {
    return update(KV_JOURNAL_PHONEBOOK_DELETE_ALL, owner, [&] { m_book.removeAllEntries(); });
}

PhoneBookImportSource PhoneBook::readImport(const QString& path) {
    PhoneBookImportSource source;
    if (m_book.bookState().usable != ports::Failure::None) {
        source.refusal = phoneBookImportRefusalText(
            QCoreApplication::translate("qelvo::phonebook", "通讯录数据库无法打开或已损坏"));
        return source;
    }
    QString error;
    if (!csv::readFile(path, PhoneBookCsvMaxBytes, &source.bytes, &error)) {
        source.refusal = phoneBookImportRefusalText(error);
        return source;
    }
    PhoneBookRead book = read();
    if (book.failed()) {
        source.refusal = phoneBookImportRefusalText(
            QCoreApplication::translate("qelvo::phonebook", "通讯录读取失败（%1）").arg(book.failure));
        return source;
    }
    source.current = std::move(book.entries);
    return source;
}

PhoneBookImportResult PhoneBook::import(const PhoneBookImportPlan& plan, QWidget* owner) {
    PhoneBookImportResult result;
    if (!plan.ok) {
        result.message = phoneBookImportRefusalText(plan.refusal());
        return result;
    }
    std::vector<PhoneBookEntry> entries;
    entries.reserve(plan.rows.size());
    for (const PhoneBookImportRow& row : plan.rows)
        entries.push_back(row.entry);
    // The whole file or nothing; a failed store was told by the update.
    if (!store(KV_JOURNAL_PHONEBOOK_IMPORT, entries, owner))
        return result;
    result.ok = true;
    result.imported = static_cast<int>(entries.size());
    result.message =
        QCoreApplication::translate("qelvo::phonebook", "已导入 %1 条通讯录。").arg(result.imported);
    if (plan.total > PhoneBookDownloadMaxEntries)
        result.message +=
            QCoreApplication::translate("qelvo::phonebook", "\n通讯录现有 %1 条；下载到手持机时最多 %2 条。")
                .arg(plan.total)
                .arg(PhoneBookDownloadMaxEntries);
    return result;
}

bool PhoneBook::exportTo(const QString& path, QString* error) {
    const PhoneBookRead book = read();
    if (book.failed()) {
        *error = phoneBookReadFailureText(QCoreApplication::translate("qelvo::phonebook", "文件未写入"),
                                          book.failure);
        return false;
    }
    QList<QStringList> rows;
    return phoneBookRows(book.entries, &rows, error) && csv::writeFile(path, rows, error);
}

} // namespace qelvo
