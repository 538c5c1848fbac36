// The main window over phone-book files that are unreadable, read-only, damaged or a folder, each
// opened by the service's own database code: the operator is told when the console starts, the
// file is never changed, and the device pages keep listing what reports.
//
// File modes mean nothing to root, so when started as root the whole test runs as "nobody".

#include "app/CQelvoDlg.h"
#include "basestation/BsListModel.h"
#include "basestation/CBsListDlg.h"
#include "device/service/stores/Journal.h"
#include "device/service/stores/PhoneBookDb.h"
#include "phonebook/CPhoneBookDlg.h"
#include "phonebook/TextListModel.h"
#include "terminal/CTerminalListDlg.h"
#include "terminal/TerminalListModel.h"
#include "tests/support/DbBookDevice.h"
#include "tests/support/PromptRecorder.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTest>

#include <sqlite3.h>

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <memory>

using DbDevice = qelvo::test::DbBookDevice;

namespace {

// Used as the group number too when main() gives up root.
constexpr uid_t kNobody = 65534;
// main() fills this before the tests start and init() reads it ahead of each data row; empty means
// the tests run.
QString g_skipReason; // set when root could not become an ordinary user

// A path that cannot be opened gives the same empty result as an empty file, so callers must read
// while the file's permissions allow it.
QByteArray bytesOf(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// Each row makes its file in a temporary folder of its own, so a row can run alone or in any
// order.
class UnusableBookTest : public QObject {
    Q_OBJECT

private slots:
    // QtTest calls this before each data row, and a skip here keeps the row's body from running.
    void init() {
        if (!g_skipReason.isEmpty())
            QSKIP(qPrintable(g_skipReason));
    }

    void theOperatorIsToldNothingIsOverwrittenAndTheDevicePagesWork_data() {
        // The body branches on this value, not on the row's name: the row "not a database" has the
        // kind "garbage".
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("told");   // the start-up box starts with this
        QTest::addColumn<QString>("reason"); // and gives this reason
        QTest::addColumn<int>("listed");     // entries the page lists
        const QString broken = QStringLiteral("通讯录数据库无法打开或已损坏");
        const QString readOnly = QStringLiteral("通讯录数据库是只读的");
        QTest::newRow("unreadable") << "unreadable" << broken << "Permission denied" << 0;
        QTest::newRow("read-only file") << "read-only file" << readOnly << "Permission denied" << 2;
        QTest::newRow("read-only folder") << "read-only folder" << readOnly << "the folder" << 2;
        QTest::newRow("not a database") << "garbage" << broken << "file is not a database" << 0;
        QTest::newRow("damaged pages") << "damaged" << broken << "not a usable phone-book database" << 0;
        QTest::newRow("a folder") << "folder" << broken << "is a folder" << 0;
    }
    // The order matters: build the file, damage it, remember its bytes, take permissions away, and
    // only then open it through the window. At the end the database is closed and the permissions
    // come back before the bytes are compared.
    void theOperatorIsToldNothingIsOverwrittenAndTheDevicePagesWork() {
        QFETCH(QString, kind);
        QFETCH(QString, told);
        QFETCH(QString, reason);
        QFETCH(int, listed);

        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        // The database gets a subfolder so that one row can make its folder read-only and leave
        // the temporary folder itself alone.
        const QString folder = dir.filePath("qelvo");
        QVERIFY(QDir().mkpath(folder));
        const QString path = folder + "/phonebook.sqlite";
        if (kind == "folder") {
            // Making a folder below the path turns the database path itself into a folder that is
            // not empty.
            QVERIFY(QDir().mkpath(path + "/inside"));
        } else if (kind == "garbage") {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(QByteArray(4096, '\x5a'));
        } else {
            // The remaining four kinds start from a sound database. This object closes it at the
            // end of the branch, before the file is damaged or its bytes are read.
            qelvo::svc::PhoneBookDb db(path.toStdString(), qelvo::svc::CharsetKind::Gbk);
            QCOMPARE(db.insert(1, "a"), 0);
            QCOMPARE(db.insert(2, "b"), 0);
            for (int id = 100; id < 400; ++id) // pages beyond the first, to damage
                QCOMPARE(db.insert(id, "filler filler"), 0);
            // The filler is gone again, so the book ends with IDs 1 and 2 only, the two entries
            // that the read-only rows expect to see listed.
            QCOMPARE(db.removeAll(), 0);
            QCOMPARE(db.insert(1, "a"), 0);
            QCOMPARE(db.insert(2, "b"), 0);
        }
        if (kind == "damaged") {
            // The file's own page size, then garbage over the start of its second page.
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadWrite));
            const QByteArray header = file.read(100);
            // SQLite keeps the page size big-endian at bytes 16 and 17: 0x10 0x00 gives 16 * 256 +
            // 0 = 4096. The casts keep a byte of 0x80 or more from turning negative.
            const int pageSize = (static_cast<uchar>(header[16]) << 8) | static_cast<uchar>(header[17]);
            QVERIFY(file.size() >= 2 * pageSize);
            // Page 1 ends where page 2 starts, at offset pageSize. The header in page 1 stays
            // intact, so the file still looks like SQLite, unlike the garbage row.
            file.seek(pageSize);
            file.write(QByteArray(64, '\xff'));
        }
        // Taken after the damage but before the permissions change; an unreadable file would give
        // empty bytes here.
        const QByteArray before = bytesOf(path);
        const bool fileModes = kind == "unreadable" || kind == "read-only file";
        if (kind == "unreadable")
            QVERIFY(QFile::setPermissions(path, {}));
        if (kind == "read-only file")
            QVERIFY(QFile::setPermissions(path, QFile::ReadOwner));
        // The file keeps its own write permission, but nothing can be created beside it, and
        // SQLite needs that for its journal or write-ahead log.
        if (kind == "read-only folder")
            QVERIFY(QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner));

        qelvo::test::PromptRecorder prompts;
        // Held by pointer so that the test can close the database before it checks the file.
        auto device = std::make_unique<DbDevice>(path.toStdString());
        CQelvoDlg window(*device);
        window.reportPhoneBookProblem();
        // Exactly one box: building the window must not raise another besides the report.
        QCOMPARE(prompts.texts.size(), 1);
        QVERIFY2(prompts.texts[0].startsWith(told), qPrintable(prompts.texts[0]));
        QVERIFY2(prompts.texts[0].contains(path), qPrintable(prompts.texts[0]));
        QVERIFY2(prompts.texts[0].contains(QStringLiteral("原因：")) && prompts.texts[0].contains(reason),
                 qPrintable(prompts.texts[0]));
        QCOMPARE(window.phoneBookPage()->listModel().rowCount(), listed);

        // Every change is refused and said; the page still shows what the file holds.
        window.phoneBookPage()->deleteAll();
        // One more box and no others: the refusal, which has to mention saving.
        QCOMPARE(prompts.texts.size(), 2);
        QVERIFY2(prompts.texts[1].contains(QStringLiteral("保存")), qPrintable(prompts.texts.join('|')));
        QCOMPARE(window.phoneBookPage()->listModel().rowCount(), listed);

        // The device pages list what reports, whatever the phone book's state.
        BsCfg bs = qelvo::test::makeBs(60, 1234, "127.0.0.2");
        device->bsCallback("SIMBS01", &bs);
        TerminalCfg handset = qelvo::test::makeTerminal("SIMHS01", 1001, "H");
        device->terminalCallback(&handset);
        // Lets updates queued by the two callbacks reach the pages before their rows are counted.
        QCoreApplication::processEvents();
        QCOMPARE(window.baseStationPage()->model().rowCount(), 1);
        QCOMPARE(window.terminalPage()->model().rowCount(), 1);

        device.reset(); // closes the database
        // Without write permission on the folder the temporary directory could not be removed, and
        // without read permission on the file the comparison below would see no bytes.
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        if (fileModes)
            QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
        // A folder has no bytes to compare.
        if (kind != "folder")
            QVERIFY2(bytesOf(path) == before, "the file was changed");
        // Changes can sit in the write-ahead log while the main file stays the same, so a log left
        // behind has to be empty.
        QVERIFY(!QFile::exists(path + "-wal") || QFile(path + "-wal").size() == 0);
    }

    // Damage in the journal's pages only: the book stays in sight and the file is offered to be
    // rebuilt; declined, nothing is changed, accepted, the book takes changes again.
    void aFileDamagedOutsideTheBookIsListedAndOfferedToBeRebuilt_data() {
        QTest::addColumn<bool>("rebuild");
        QTest::newRow("declined") << false;
        QTest::newRow("accepted") << true;
    }
    void aFileDamagedOutsideTheBookIsListedAndOfferedToBeRebuilt() {
        QFETCH(bool, rebuild);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath("phonebook.sqlite");
        {
            qelvo::svc::PhoneBookDb db(path.toStdString(), qelvo::svc::CharsetKind::Gbk);
            // Works on the same database object, and being declared after it, is destroyed first.
            qelvo::svc::Journal journal(db);
            QCOMPARE(db.insert(1, "a"), 0);
            QCOMPARE(db.insert(2, "b"), 0);
            for (int i = 0; i < 200; ++i)
                journal.add({0, "t", KV_JOURNAL_DOWNLOAD, "", 0, std::string(300, 'x'), ""});
        }
        {
            // The journal's root page: the table after the book in a fresh file, past the first pages.
            sqlite3* raw = nullptr;
            // The service's objects are closed by now. This plain connection only looks up a page
            // number.
            QCOMPARE(sqlite3_open(path.toUtf8().constData(), &raw), SQLITE_OK);
            sqlite3_stmt* stmt = nullptr;
            sqlite3_prepare_v2(raw, "SELECT rootpage FROM sqlite_master WHERE name = 'journal'", -1, &stmt,
                               nullptr);
            QCOMPARE(sqlite3_step(stmt), SQLITE_ROW);
            const qint64 root = sqlite3_column_int64(stmt, 0);
            // A statement left open would make sqlite3_close() fail and keep the file open while
            // it is overwritten below.
            sqlite3_finalize(stmt);
            sqlite3_close(raw);
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadWrite));
            const QByteArray header = file.read(100);
            const int pageSize = (static_cast<uchar>(header[16]) << 8) | static_cast<uchar>(header[17]);
            // SQLite counts pages from 1: root page 5 with 4096-byte pages starts at 4 * 4096 =
            // 16384.
            file.seek((root - 1) * pageSize);
            // These 16 bytes cover the page's b-tree header, so the journal table cannot be read
            // while the book's own pages stay as they were.
            file.write(QByteArray(16, '\xee'));
        }
        const QByteArray before = bytesOf(path);

        qelvo::test::PromptRecorder prompts;
        // Set before the report, which asks the question.
        prompts.answers = {rebuild ? qelvo::ui::PromptAnswer::Yes : qelvo::ui::PromptAnswer::No};
        auto device = std::make_unique<DbDevice>(path.toStdString());
        CQelvoDlg window(*device);
        // The book is listed before the operator has been asked anything.
        QCOMPARE(window.phoneBookPage()->listModel().rowCount(), 2);
        window.reportPhoneBookProblem();
        QVERIFY(!prompts.texts.isEmpty());
        QVERIFY2(prompts.texts[0].startsWith(QStringLiteral("通讯录数据库文件已损坏")),
                 qPrintable(prompts.texts[0]));
        QVERIFY2(prompts.texts[0].contains(QStringLiteral("是否修复")), qPrintable(prompts.texts[0]));
        if (!rebuild) {
            // Declining brings no second box.
            QCOMPARE(prompts.texts.size(), 1);
            window.phoneBookPage()->deleteAll();
            QCOMPARE(prompts.texts.size(), 2);
            QVERIFY2(prompts.texts[1].startsWith(QStringLiteral("通讯录数据库文件已损坏，修改未保存")),
                     qPrintable(prompts.texts[1]));
            QCOMPARE(window.phoneBookPage()->listModel().rowCount(), 2);
            // The file is compared only once the database is closed, so that writes made on
            // closing would show too.
            device.reset();
            QVERIFY2(bytesOf(path) == before, "the file was changed");
            return;
        }
        // The question, then the result.
        QCOMPARE(prompts.texts.size(), 2);
        QVERIFY2(prompts.texts[1].startsWith(QStringLiteral("通讯录数据库文件已修复")),
                 qPrintable(prompts.texts[1]));
        // The end of the kept file's name is not fixed, hence the pattern. One match means one
        // copy was kept, and the box must give its name.
        const QStringList kept = QDir(dir.path()).entryList({"phonebook.sqlite.damaged-*"}, QDir::Files);
        QCOMPARE(kept.size(), 1);
        QVERIFY(prompts.texts[1].contains(kept[0]));
        QVERIFY2(bytesOf(dir.filePath(kept[0])) == before, "the damaged file is kept as it was");
        // The same window still shows both entries after the rebuild, without being opened again.
        QCOMPARE(window.phoneBookPage()->listModel().rowCount(), 2);
        QCOMPARE(device->db.status(), 0);
        // The same database object takes a new entry, so the rebuilt file is open for writing
        // without a restart.
        QCOMPARE(device->db.insert(3, "c"), 0);
    }
};

int main(int argc, char** argv) {
    if (geteuid() == 0) {
        if (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0)
            g_skipReason = QStringLiteral("running as root and cannot become the user nobody");
    }
    // The ordinary user's own scratch places.
    char tmpl[] = "/tmp/qelvo-unusable-XXXXXX";
    if (const char* home = mkdtemp(tmpl)) {
        qputenv("HOME", home);
        qputenv("XDG_RUNTIME_DIR", home);
        // Its settings too: the one of the user who started it may be out of nobody's reach, and
        // the service reads them (the PIN file among them) before a write.
        qputenv("XDG_CONFIG_HOME", QByteArray(home) + "/config");
    }
    QApplication app(argc, argv);
    UnusableBookTest test;
    const int rc = QTest::qExec(&test, argc, argv);
    QDir(QString::fromLocal8Bit(tmpl)).removeRecursively();
    return rc;
}

#include "UnusableBookTest.moc"
