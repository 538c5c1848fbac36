// Makes the database a year at a venue leaves behind, through the C API alone, as the console would
// have written it:
//   year_db DIR     DIR/phonebook.sqlite with DIR/config and DIR/data (the undo key) beside it
// A journal at its cap (104,000 entries written, the newest 100,000 kept, 92% with undo records: terminal and
// base-station writes to kvsim's devices with their records known before, phone-book edits; the rest device
// notes and bulk runs whose changes run to 45 KB), a roster of 3,064 devices, 50 shift plans and a full phone
// book. QELVO_YEAR_ENTRIES=N makes a smaller journal (for a quick look). Made once per build by
// bench/YearDatabase.h and copied from there.

#include "device/api/KvHalApi.h"
#include "device/api/KvService.h"
#include "device/api/KvServicePlans.h"
#include "tests/support/KvSimProcess.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int kDesktops = 40;
constexpr int kHandsets = 60;
constexpr int kRosterDevices = 3064;
constexpr int kPlans = 50;

// Of every 100 entries: terminal writes, base-station writes, phone-book edits (92 with undo
// records), then device notes and bulk runs.
struct Mix {
    int terminal = 80, bs = 4, book = 8, note = 7, batch = 1;
};

std::string serialOf(const char* prefix, int n) {
    char text[32];
    std::snprintf(text, sizeof text, "%s%05d", prefix, n);
    return text;
}

// A bulk run's changes: one line a device, as "批量设置" writes them.
std::string batchChanges(int devices, int round) {
    std::string text;
    for (int i = 0; i < devices; ++i) {
        text += serialOf("SIMHS", 1 + i) + ": 一级服务桌台: " + std::to_string(round % 50) + ", 12 -> " +
                std::to_string((round + 1) % 50) + ", 13\n";
    }
    return text;
}

bool hearTerminals(std::vector<TerminalCfg>& terminals, std::vector<std::pair<std::string, BsCfg>>& stations,
                   qelvo::test::KvSimProcess& sim) {
    std::vector<std::string> bsSerials;
    std::vector<std::string> terminalSerials;
    for (const QJsonObject& d : sim.list()) {
        const std::string serial = d.value("serial").toString().toStdString();
        (d.value("kind").toString() == "base_station" ? bsSerials : terminalSerials).push_back(serial);
    }
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 20000) {
        KvHalBsDiscovery();
        KvHalAllTerminalConfigDiscovery(static_cast<uint16_t>(clock.elapsed() & 0x7fff));
        QThread::msleep(200);
        terminals.clear();
        stations.clear();
        for (const std::string& s : terminalSerials) {
            TerminalCfg cfg{};
            if (KvHalFindOnlineTerminalCfg(s.c_str(), &cfg) != 0)
                terminals.push_back(cfg);
        }
        for (const std::string& s : bsSerials) {
            BsCfg cfg{};
            if (KvHalFindOnlineBsCfg(s.c_str(), &cfg) != 0)
                stations.emplace_back(s, cfg);
        }
        if (clock.elapsed() > 15000)
            std::fprintf(stderr, "heard %zu of %zu terminals, %zu of %zu base stations\n", terminals.size(),
                         terminalSerials.size(), stations.size(), bsSerials.size());
        if (terminals.size() == terminalSerials.size() && stations.size() == bsSerials.size())
            return true;
    }
    return false;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: year_db DIR\n");
        return 2;
    }
    // Absolute: the service takes no relative XDG folders (and would fall back to HOME).
    const QString dir = QFileInfo(QString::fromLocal8Bit(argv[1])).absoluteFilePath();
    QDir().mkpath(dir);
    QFile::remove(dir + "/phonebook.sqlite");
    qelvo::test::KvSimProcess sim({"--desktops", QString::number(kDesktops), "--handsets",
                                   QString::number(kHandsets), "--base-stations", "4"});
    if (!sim.start()) {
        std::fprintf(stderr, "year_db: kvsim did not start: %s\n", qPrintable(sim.errorText()));
        return 1;
    }
    qputenv("KVSERVICE_DEVICE_ADDR", sim.deviceAddr());
    qputenv("KVSERVICE_LOCAL_ADDR", "127.0.0.1:0");
    qputenv("KVSERVICE_DB", QFile::encodeName(dir + "/phonebook.sqlite"));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(dir + "/config"));
    qputenv("XDG_DATA_HOME", QFile::encodeName(dir + "/data"));
    qunsetenv("KVSERVICE_VENUE_KEY_FILE");
    if (KvSrvInitialize() != 0) {
        std::fprintf(stderr, "year_db: the service did not start\n");
        return 1;
    }
    std::vector<TerminalCfg> terminals;
    std::vector<std::pair<std::string, BsCfg>> stations;
    if (!hearTerminals(terminals, stations, sim)) {
        std::fprintf(stderr, "year_db: not every device of kvsim was heard\n");
        return 1;
    }

    // The phone book full, as a venue keeps it.
    KvSrvJournalBeginAction(KV_JOURNAL_PHONEBOOK_IMPORT);
    DbBeginPhoneBookUpdate();
    for (int id = 1; id <= 40; ++id)
        DbInsertPhoneBook(id, ("Staff " + std::to_string(id)).c_str());
    DbEndPhoneBookUpdate();
    KvSrvJournalEndAction();

    // Roster: every device the venue ever had.
    std::vector<std::string> serials;
    std::vector<std::string> names;
    std::vector<TerminalCfg> records(kRosterDevices);
    std::vector<BsCfg> bsRecords(kRosterDevices);
    std::vector<KvRosterDevice> roster;
    serials.reserve(kRosterDevices);
    names.reserve(kRosterDevices);
    for (int i = 0; i < kRosterDevices; ++i) {
        const bool bs = i < 64;
        serials.push_back(serialOf(bs ? "SIMBS" : i < 64 + 999 ? "SIMDT" : "SIMHS", i));
        names.push_back(bs ? std::string() : "桌" + std::to_string(i));
        TerminalCfg& r = records[static_cast<std::size_t>(i)];
        std::memcpy(r.Serial, serials.back().c_str(), serials.back().size());
        r.Id = static_cast<uint32_t>(bs ? 0 : i < 64 + 999 ? i - 63 : 1000 + i - 64 - 999);
        r.Channel = 60;
        BsCfg& b = bsRecords[static_cast<std::size_t>(i)];
        b.Channel = 60;
        b.CommPassword = 123456;
        roster.push_back({bs ? KV_ROSTER_BASE_STATION : KV_ROSTER_TERMINAL, serials.back().c_str(),
                          static_cast<int>(r.Id), names.back().c_str(),
                          bs ? static_cast<const void*>(&b) : &r,
                          bs ? static_cast<int>(sizeof(BsCfg)) : static_cast<int>(sizeof(TerminalCfg)),
                          1700000000LL + i, 1730000000LL + i});
    }
    if (KvSrvRosterWrite(roster.data(), static_cast<int>(roster.size())) != 0)
        std::fprintf(stderr, "year_db: the roster was not stored\n");

    for (int p = 0; p < kPlans; ++p) {
        std::vector<KvPlanHandset> plan;
        for (int h = 0; h < 200; ++h) {
            KvPlanHandset handset{};
            handset.Serial = serials[static_cast<std::size_t>(64 + 999 + h)].c_str();
            handset.DeviceId = 1000 + h;
            for (int t = 0; t < 4; ++t)
                handset.PriorityTables[t] = static_cast<unsigned short>(1 + (p + h + t) % 200);
            plan.push_back(handset);
        }
        KvSrvPlanSave(("班次 " + std::to_string(p + 1)).c_str(), plan.data(), static_cast<int>(plan.size()));
    }

    const int entries = qEnvironmentVariableIsSet("QELVO_YEAR_ENTRIES")
                            ? qEnvironmentVariableIntValue("QELVO_YEAR_ENTRIES")
                            : 104000; // past the cap: the trim at work
    const Mix mix;
    QElapsedTimer clock;
    clock.start();
    for (int n = 0; n < entries; ++n) {
        int slot = n % 100;
        if (slot < mix.terminal) {
            TerminalCfg cfg = terminals[static_cast<std::size_t>(n % terminals.size())];
            std::snprintf(cfg.UserName, sizeof cfg.UserName, "T%d", n % 100000);
            cfg.PriorityTables[0] = static_cast<uint16_t>(1 + n % 200);
            KvHalTerminalSetConfig(&cfg);
        } else if ((slot -= mix.terminal) < mix.bs) {
            auto& [serial, cfg] = stations[static_cast<std::size_t>(n % stations.size())];
            BsCfg write = cfg;
            write.AreaPassword = static_cast<uint32_t>(n % 11);
            KvHalBsSetConfig(serial.c_str(), &write);
        } else if ((slot -= mix.bs) < mix.book) {
            KvSrvJournalBeginAction(KV_JOURNAL_PHONEBOOK_EDIT);
            DbBeginPhoneBookUpdate();
            DbInsertPhoneBook(1 + n % 40, ("Staff " + std::to_string(n % 1000)).c_str());
            DbEndPhoneBookUpdate();
            KvSrvJournalEndAction();
        } else if ((slot -= mix.book) < mix.note) {
            const TerminalCfg& t = terminals[static_cast<std::size_t>(n % terminals.size())];
            KvSrvJournalNote(KV_JOURNAL_DEVICE_STATE, t.Serial, static_cast<int>(t.Id),
                             n % 2 ? "离线" : "重新上线");
        } else {
            // Bulk runs of 20 to 1,200 devices: up to about 45 KB of changes.
            KvSrvJournalAddBatch(batchChanges(20 + (n / 100) % 60 * 20, n).c_str(), "成功 20，失败 0");
        }
        if (n % 10000 == 9999)
            std::fprintf(stderr, "year_db: %d entries, %.0f s\n", n + 1, clock.elapsed() / 1000.0);
        if (n % 256 == 0)
            QCoreApplication::processEvents();
    }
    // Let the last writes' outcomes come in.
    QThread::msleep(500);
    sim.stop();
    std::printf("%d\n", entries);
    return 0;
}
