#include "device/service/Library.h"

#include <cstdio>
#include <ctime>
#include <functional>

namespace qelvo::svc {

struct Library::JournalParts {
    JournalParts(PhoneBookDb& book, const std::string& charset, WaitableClock& clock,
                 const std::string& undoKey)
        : journal(book), decoder(charset), seal(undoKey),
          watch(clock,
                [this](std::int64_t entry, const char* outcome) { journal.setOutcome(entry, outcome); }),
          writes(journal, book, watch, clock, std::ref(decoder), localTime, &seal),
          book(book, journal, std::ref(decoder), localTime) {
        journal.setUndoStamp([this](std::int64_t id, UndoData& undo) { tagUndo(id, undo, seal); });
    }
    static std::string localTime() { return localTimeText(std::time(nullptr)); }

    Journal journal;
    DeviceTextDecoder decoder;
    UndoSeal seal;
    RestartWatch watch;
    WriteCorrelator writes;
    JournalledPhoneBook book;
};

Library& Library::instance() {
    static Library library;
    return library;
}

// The receive thread ends before the members its callbacks read go away.
Library::~Library() {
    if (service_)
        service_->stop();
    watch_ = nullptr;
}

const Settings& Library::settings() {
    if (!settings_)
        settings_ = loadSettings(processEnvironment());
    return *settings_;
}

VenueKeyChoice chooseVenueKey(const Settings& s) {
    VenueKeyChoice choice;
    // Without a place to look, a venue's key could not be found: that is no venue without a key.
    if (s.venueKeyFile.empty()) {
        choice.reason = "neither XDG_CONFIG_HOME nor HOME is set, so the venue key's place is not known";
        choice.error = wire::KeyFileError::NoPlace;
        return choice;
    }
    wire::KeyFileResult file = wire::readVenueKeyFile(s.venueKeyFile);
    // No file at the default place: a venue without a key yet, speaking version 1.
    if (file.key || (file.error == wire::KeyFileError::Missing && !s.venueKeyFileNamed())) {
        choice.key = file.key;
        return choice;
    }
    choice.reason = std::move(file.reason);
    choice.error = file.error;
    choice.detail = std::move(file.detail);
    choice.file = std::move(file.file);
    return choice;
}

int Library::initialize() {
    std::lock_guard lock(mutex_);
    if (service_)
        return running_ ? 0 : 1;
    const Settings& s = settings();
    for (const std::string& problem : s.problems)
        std::fprintf(stderr, "kvservice: %s: %s\n", s.configFile.c_str(), problem.c_str());
    startProblems_ = s.unusable;
    for (const SettingProblem& p : s.unusable)
        std::fprintf(stderr, "kvservice: charset %s cannot be used; using %s\n", p.value.c_str(),
                     s.charset.c_str());

    // What keeps the service from starting is kept for the console, which tells the operator.
    const auto fail = [&](const SettingProblem& problem, const char* what) {
        std::fprintf(stderr, "kvservice: %s %s\n", what, problem.detail.c_str());
        startProblems_.push_back(problem);
        if (!service_)
            service_ = std::make_unique<DeviceService>(ServiceOptions{});
        return 1;
    };
    // Its values (the venue key's place among them) are unknown: starting with defaults could run
    // the venue unkeyed.
    if (s.configRefused) {
        std::fprintf(stderr, "kvservice: settings file %s cannot be read: %s\n", s.configFile.c_str(),
                     files::describe(s.configRefused->file).c_str());
        startProblems_.push_back(*s.configRefused);
        service_ = std::make_unique<DeviceService>(ServiceOptions{});
        return 1;
    }
    ServiceOptions options;
    std::string error;
    const auto device = wire::parseEndpoint(s.deviceAddr, false, &error);
    if (!device)
        return fail(s.problem("device_addr", s.deviceAddr, SettingProblem::Reason::BadAddress, error),
                    "device address");
    options.device = *device;
    // A key that cannot be used must not quietly leave the devices unprotected: the service stays down.
    const VenueKeyChoice key = chooseVenueKey(s);
    if (!key.reason.empty()) {
        std::fprintf(stderr, "kvservice: venue key %s: %s\n", s.venueKeyFile.c_str(), key.reason.c_str());
        SettingProblem problem =
            s.problem("venue_key_file", s.venueKeyFile, SettingProblem::Reason::VenueKeyRefused, key.detail);
        problem.keyError = static_cast<int>(key.error);
        problem.file = key.file;
        startProblems_.push_back(std::move(problem));
        service_ = std::make_unique<DeviceService>(ServiceOptions{});
        return 1;
    }
    options.venueKey = key.key;
    if (!s.localAddr.empty()) {
        options.local = wire::parseEndpoint(s.localAddr, true, &error);
        if (!options.local)
            return fail(s.problem("local_addr", s.localAddr, SettingProblem::Reason::BadAddress, error),
                        "local address");
    }
    // The service's write holds and the journal's restart watch keep one time.
    options.now = [this] { return clock().now(); };
    service_ = std::make_unique<DeviceService>(std::move(options));
    // The receive thread only hands over: the watch writes the outcome on its own thread.
    service_->setBsReturnCallback([this](const std::string& serial) {
        if (RestartWatch* watch = watch_.load())
            watch->returned(serial);
    });
    service_->setBsCallback([this](const char* serial, const BsCfg& cfg) {
        if (KvBsReportCallback callback = bsCallback_.load())
            callback(serial, &cfg);
    });
    service_->setTerminalCallback([this](const TerminalCfg& cfg) {
        if (KvTerminalReportCallback callback = terminalCallback_.load())
            callback(&cfg);
    });
    if (!service_->start(&error)) {
        const std::string local = !s.localAddr.empty()   ? s.localAddr
                                  : device->isLoopback() ? std::string("127.0.0.1:0")
                                                         : std::string("0.0.0.0:0");
        SettingProblem problem = s.problem("local_addr", local, SettingProblem::Reason::BindFailed, error);
        problem.sysError = service_->startErrno();
        return fail(problem, "cannot start:");
    }
    running_ = service_.get();
    if (service_->receiveBufferBytes() < kReceiveBufferBytes)
        std::fprintf(stderr,
                     "kvservice: the system granted a receive buffer of %d KiB, not %d KiB: a large venue's "
                     "burst of reports may be cut short; raise net.core.rmem_max (see docs/settings.md)\n",
                     service_->receiveBufferBytes() / 1024, kReceiveBufferBytes / 1024);
    // Base stations announce to the consoles that spoke to them lately: say hello at once, so that
    // they show up without the operator having to ask for them (the service keeps saying it).
    service_->sendBsDiscovery();
    return 0;
}

DeviceService* Library::service() {
    return running_.load();
}

std::string Library::charset() {
    std::lock_guard lock(mutex_);
    return settings().charset;
}

std::vector<SettingProblem> Library::startProblems() {
    std::lock_guard lock(mutex_);
    return startProblems_;
}

PhoneBookDb& Library::phoneBook() {
    std::lock_guard lock(mutex_);
    return phoneBookLocked();
}

PhoneBookDb& Library::phoneBookLocked() {
    if (!phoneBook_) {
        const Settings& s = settings();
        phoneBook_ = std::make_unique<PhoneBookDb>(s.dbPath, charsetKind(s.charset));
        // The settings file may name another book: none is opened until it can be read.
        if (s.configRefused && !s.origins.count("db"))
            phoneBook_->refuseOpening("the settings file " + s.configFile +
                                      " cannot be read, so the phone book's place is not known");
    }
    return *phoneBook_;
}

Roster& Library::roster() {
    std::lock_guard lock(mutex_);
    if (!roster_)
        roster_ = std::make_unique<Roster>(phoneBookLocked());
    return *roster_;
}

PlanStore& Library::plans() {
    std::lock_guard lock(mutex_);
    if (!plans_)
        plans_ = std::make_unique<PlanStore>(phoneBookLocked());
    return *plans_;
}

SnapshotStore& Library::snapshots() {
    UndoSeal& seal = undoSeal();
    std::lock_guard lock(mutex_);
    if (!snapshots_)
        snapshots_ = std::make_unique<SnapshotStore>(phoneBookLocked(), seal);
    return *snapshots_;
}

int Library::supervisionInterval() {
    std::lock_guard lock(mutex_);
    return settings().supervisionInterval;
}

Journal& Library::journal() {
    return journalParts().journal;
}

Journal* Library::existingJournal() {
    JournalParts* parts = journalPartsPtr_.load();
    return parts ? &parts->journal : nullptr;
}

JournalledPhoneBook& Library::journalledBook() {
    return journalParts().book;
}

WriteCorrelator& Library::writes() {
    return journalParts().writes;
}

UndoSeal& Library::undoSeal() {
    return journalParts().seal;
}

UndoSeal* Library::existingUndoSeal() {
    JournalParts* parts = journalPartsPtr_.load();
    return parts ? &parts->seal : nullptr;
}

Library::JournalParts& Library::journalParts() {
    if (JournalParts* parts = journalPartsPtr_.load())
        return *parts;
    std::lock_guard lock(mutex_);
    if (!journalParts_) {
        journalParts_ = std::make_unique<JournalParts>(phoneBookLocked(), settings().charset, clock(),
                                                       settings().undoKeyFile);
        watch_ = &journalParts_->watch;
        journalPartsPtr_ = journalParts_.get();
    }
    return *journalParts_;
}

} // namespace qelvo::svc
