// "操作记录" on the database a year at a venue leaves (bench/YearDatabase.h: 100,000 entries, bulk
// runs' changes up to 45 KB), through the real libraries, shown on the offscreen platform:
//   - open: from the dialog's construction to its list painted, against a plain SELECT of the same
//     rows through SQLite (every column, stepped to the end);
//   - keystroke: setText on the filter box for each prefix of "SIMDT00017-zz" (the last ones match
//     nothing: every entry is looked at) and a clear, each timed with the layout and paint that
//     follow; the slowest;
//   - memory: the peak resident set with the window open over the same process before it, and
//     after a search that looks at every entry (measured first, in a process of its own: --memory).
//   build-release/bench/journal_window_bench   (QELVO_BENCH_REPS=N)

#include "app/CJournalDlg.h"
#include "app/JournalModel.h"
#include "bench/Harness.h"
#include "bench/YearDatabase.h"
#include "device/ports/LibraryPorts.h"

#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QTableView>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <cstdio>

using namespace qelvo;

namespace {

void settle(QWidget& w) {
    for (int i = 0; i < 3; ++i)
        QApplication::processEvents();
    w.repaint();
}

double plainSelect(const QByteArray& path) {
    sqlite3* db = nullptr;
    sqlite3_open_v2(path.constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    const auto start = bench::Clock::now();
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(
        db, "SELECT id, time, action, serial, device_id, changes, outcome FROM journal ORDER BY id DESC", -1,
        &stmt, nullptr);
    long long bytes = 0;
    while (sqlite3_step(stmt) == SQLITE_ROW)
        for (int c = 0; c < 7; ++c)
            bytes += sqlite3_column_bytes(stmt, c);
    sqlite3_finalize(stmt);
    const double ms = bench::millisecondsSince(start);
    sqlite3_close(db);
    return bytes > 0 ? ms : 0;
}

} // namespace

int main(int argc, char** argv) {
    const bool memoryOnly = argc > 1 && QByteArray(argv[1]) == "--memory";
    QApplication app(argc, argv);
    QString dir;
    QTemporaryDir scratch;
    if (memoryOnly) {
        dir = qEnvironmentVariable("QELVO_BENCH_YEAR_COPY");
    } else {
        const QString fixture = bench::yearFixture();
        if (!bench::copyYear(fixture, scratch.path()))
            return 1;
        dir = scratch.path();
    }
    qputenv("KVSERVICE_DB", QFile::encodeName(dir + QStringLiteral("/phonebook.sqlite")));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(dir + QStringLiteral("/config")));
    qputenv("XDG_DATA_HOME", QFile::encodeName(dir + QStringLiteral("/data")));
    qputenv("KVSERVICE_DEVICE_ADDR", "127.0.0.1:9");
    ports::LibraryPorts ports;
    ports.bookState(); // the file opened (and, once, converted) before anything is timed

    if (memoryOnly) {
        QWidget before;
        before.show();
        settle(before);
        const long without = bench::peakRssKb();
        CJournalDlg dialog(ports);
        dialog.show();
        settle(dialog);
        const long open = bench::peakRssKb() - without;
        // And after a search through every entry, which keeps what it learns of the long texts.
        auto* filter = dialog.findChild<QLineEdit*>(QStringLiteral("filterEdit"));
        for (const char* text : {"SIMDT00017-zz", ""}) {
            filter->setText(QString::fromUtf8(text));
            settle(dialog);
        }
        std::printf("%ld %ld\n", open, bench::peakRssKb() - without);
        return 0;
    }

    QProcess memory;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QELVO_BENCH_YEAR_COPY"), dir);
    memory.setProcessEnvironment(env);
    memory.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    memory.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--memory")});
    memory.waitForFinished(120000);
    const QList<QByteArray> peaks = memory.readAllStandardOutput().trimmed().split(' ');
    const long extraKb = peaks.value(0).toLong();
    const long searchedKb = peaks.value(1).toLong();

    const int reps = bench::repetitions();
    const QByteArray db = QFile::encodeName(dir + QStringLiteral("/phonebook.sqlite"));
    std::vector<double> selects, opens, keystrokes;
    int rows = 0;
    for (int i = 0; i < reps; ++i) {
        selects.push_back(plainSelect(db));
        const auto start = bench::Clock::now();
        CJournalDlg dialog(ports);
        dialog.resize(900, 600);
        dialog.show();
        settle(dialog);
        opens.push_back(bench::millisecondsSince(start));
        rows = dialog.model().totalCount();
        auto* filter = dialog.findChild<QLineEdit*>(QStringLiteral("filterEdit"));
        double slowest = 0;
        const QString text = QStringLiteral("SIMDT00017-zz");
        QString each;
        for (int n = 1; n <= text.size() + 1; ++n) {
            const auto typed = bench::Clock::now();
            filter->setText(n <= text.size() ? text.left(n) : QString());
            settle(dialog);
            const double ms = bench::millisecondsSince(typed);
            each += QStringLiteral(" %1").arg(ms, 0, 'f', 1);
            slowest = std::max(slowest, ms);
        }
        if (i == reps - 1)
            std::printf("keystrokes of the last repetition, ms (the last is the clear):%s\n",
                        qPrintable(each));
        keystrokes.push_back(slowest);
    }
    std::printf("journal window at the cap: %d entries, %d repetitions\n", rows, reps);
    bench::printHeader("milliseconds");
    bench::printRow("plain SELECT of every row", bench::summarise(selects), "ms");
    bench::printRow("window open, list painted", bench::summarise(opens), "ms");
    bench::printRatio("open / plain SELECT, paired", bench::pairedRatio(opens, selects));
    bench::printRow("slowest filter keystroke", bench::summarise(keystrokes), "ms");
    std::printf("%-44s %10.1f MB\n", "peak memory, window open over before", extraKb / 1024.0);
    std::printf("%-44s %10.1f MB\n", "the same after a search of every entry", searchedKb / 1024.0);
    return 0;
}
