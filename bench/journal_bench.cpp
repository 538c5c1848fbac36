// The journal's writes on the database a year at a venue leaves (bench/YearDatabase.h, its journal
// at the cap) against the same writes into an empty journal: time per entry, trim included, and
// what reaches the disk per entry (the bytes this process hands to write(2), /proc/self/io wchar:
// the log's frames and the checkpoints that copy them into the file).
// A terminal write is one entry with its undo record (the records before and after, the passwords
// sealed, the tag) and, later, its outcome; each repetition writes 500 on a fresh copy. The last
// variant names the operator as the library does (a run of ids in journal_operator_run).
//   build-release/bench/journal_bench   (QELVO_BENCH_REPS=N)

#include "bench/Harness.h"
#include "bench/YearDatabase.h"
#include "device/api/KvService.h"
#include "device/service/stores/Journal.h"
#include "device/service/stores/PhoneBookDb.h"
#include "device/service/stores/UndoRecord.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

using namespace qelvo;

namespace {

constexpr int kWrites = 500;

long long writtenBytes() {
    std::ifstream io("/proc/self/io");
    std::string key;
    long long value = 0;
    while (io >> key >> value)
        if (key == "wchar:")
            return value;
    return -1;
}

struct Figures {
    double msPerEntry = 0;
    double bytesPerEntry = 0;
};

// kWrites terminal writes as the library journals them, each with its undo record, then its outcome.
Figures terminalWrites(const std::string& db, const std::string& keyFile, bool withUndo, bool withOutcome,
                       bool withOperator) {
    svc::PhoneBookDb book(db, svc::CharsetKind::Gbk);
    svc::Journal journal(book);
    if (withOperator) // as the library names who runs it
        journal.setOperator("wang@192.168.0.8");
    svc::UndoSeal seal(keyFile);
    journal.setUndoStamp([&](std::int64_t id, svc::UndoData& undo) { svc::tagUndo(id, undo, seal); });
    book.status();
    TerminalCfg before{};
    std::strcpy(before.Serial, "SIMHS00017");
    before.Id = 1017;
    before.CommPassword = 123456;
    before.Channel = 60;
    std::strcpy(before.UserName, "Staff 17");
    // Opened once before the clock starts, so that the key's first read is not in the figure.
    journal.add({0, "2026-12-21 12:00:00", KV_JOURNAL_DEVICE_STATE, "SIMHS00017", 1017, "在线", ""});
    const long long startBytes = writtenBytes();
    const auto start = bench::Clock::now();
    for (int i = 0; i < kWrites; ++i) {
        TerminalCfg after = before;
        std::snprintf(after.UserName, sizeof after.UserName, "T%d", i);
        const svc::UndoData undo = svc::terminalUndo(&before, after, seal);
        const std::int64_t id =
            journal.add({0, "2026-12-21 12:00:00", KV_JOURNAL_TERMINAL_WRITE, "SIMHS00017", 1017,
                         "用户名: Staff 17 -> T" + std::to_string(i), ""},
                        withUndo ? &undo : nullptr);
        if (withOutcome)
            journal.setOutcome(id, "成功");
        before = after;
    }
    Figures f;
    f.msPerEntry = bench::millisecondsSince(start) / kWrites;
    f.bytesPerEntry = double(writtenBytes() - startBytes) / kWrites;
    return f;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QString fixture = bench::yearFixture();
    if (fixture.isEmpty())
        return 1;
    const int reps = bench::repetitions();
    QTemporaryDir scratch;
    int run = 0;
    // A fresh copy of the year's database, or a new empty one, for each repetition.
    const auto place = [&](bool year) {
        const QString dir = scratch.path() + QStringLiteral("/%1").arg(++run);
        if (year)
            bench::copyYear(fixture, dir);
        else // the same undo key, no database
            bench::detail::copyTree(fixture + QStringLiteral("/config"), dir + QStringLiteral("/config"));
        return std::pair(QFile::encodeName(dir + QStringLiteral("/phonebook.sqlite")).toStdString(),
                         QFile::encodeName(dir + QStringLiteral("/config/qelvo/undo.key")).toStdString());
    };
    struct Variant {
        const char* name;
        bool undo, outcome, named;
    } variants[] = {{"terminal write (entry, undo record, outcome)", true, true, false},
                    {"entry and undo record, no outcome", true, false, false},
                    {"entry alone", false, false, false},
                    {"terminal write with its operator, as the library writes it", true, true, true}};
    for (const Variant& v : variants) {
        std::vector<double> emptyMs, yearMs, emptyBytes, yearBytes;
        for (int i = 0; i < reps; ++i) {
            const auto [e, ek] = place(false);
            const Figures fe = terminalWrites(e, ek, v.undo, v.outcome, v.named);
            const auto [y, yk] = place(true);
            const Figures fy = terminalWrites(y, yk, v.undo, v.outcome, v.named);
            emptyMs.push_back(fe.msPerEntry);
            yearMs.push_back(fy.msPerEntry);
            emptyBytes.push_back(fe.bytesPerEntry / 1024);
            yearBytes.push_back(fy.bytesPerEntry / 1024);
            QDir(scratch.path() + QStringLiteral("/%1").arg(run - 1)).removeRecursively();
            QDir(scratch.path() + QStringLiteral("/%1").arg(run)).removeRecursively();
        }
        bench::printHeader(v.name);
        bench::printRow("empty journal, ms an entry", bench::summarise(emptyMs), "ms");
        bench::printRow("journal at the cap, ms an entry", bench::summarise(yearMs), "ms");
        bench::printRatio("at the cap / empty, paired", bench::pairedRatio(yearMs, emptyMs));
        bench::printRow("empty journal, written an entry", bench::summarise(emptyBytes), "KB");
        bench::printRow("journal at the cap, written an entry", bench::summarise(yearBytes), "KB");
    }
    return 0;
}
