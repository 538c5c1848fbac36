#include "device/service/Library.h"

#include <sodium.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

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
        journal.setOperator(operatorName());
    }
    // The OS user this process runs as, and where they sit when the session came over ssh.
    static std::string operatorName() {
        std::string user;
        if (const passwd* pw = ::getpwuid(::geteuid()); pw && pw->pw_name)
            user = pw->pw_name;
        else
            user = std::to_string(::geteuid());
        if (const char* ssh = std::getenv("SSH_CONNECTION"); ssh && *ssh) {
            const std::string from(ssh);
            user += "@" + from.substr(0, from.find(' '));
        }
        return user;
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
    if (key.key && s.wireVersion == wire::kDeviceKeyedVersion) {
        // Keys per device: requests to every device go signed, so the signing key must be there.
        wire::SigningSeed seed;
        wire::KeyFileResult why;
        if (!wire::readSigningKeyFile(s.signingKeyFile, seed, why)) {
            std::fprintf(stderr, "kvservice: signing key %s: %s\n", s.signingKeyFile.c_str(),
                         why.reason.c_str());
            SettingProblem problem = s.problem("signing_key_file", s.signingKeyFile,
                                               SettingProblem::Reason::VenueKeyRefused, why.detail);
            problem.keyError = static_cast<int>(why.error);
            problem.file = why.file;
            startProblems_.push_back(std::move(problem));
            service_ = std::make_unique<DeviceService>(ServiceOptions{});
            return 1;
        }
        options.keyedVersion = wire::kDeviceKeyedVersion;
        options.signingKey = seed;
        sodium_memzero(seed.data(), seed.size());
    }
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
    // A burst's calls, up to its end, go to the callback its first begin went to.
    service_->setReportBatchCallback([this](BatchPhase phase) {
        if (phase == BatchPhase::Begin && !burstInForce_)
            batchInForce_ = batchCallback_.load();
        burstInForce_ = phase == BatchPhase::EndMore;
        if (batchInForce_)
            batchInForce_(phase == BatchPhase::Begin ? KV_REPORT_BATCH_BEGIN
                          : phase == BatchPhase::End ? KV_REPORT_BATCH_END
                                                     : KV_REPORT_BATCH_END_MORE);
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
    if (!roster_) {
        // A seal of its own on the same key file: the journal's parts need not be made to read
        // the roster, and the key file's making is safe from two at once.
        rosterSeal_ = std::make_unique<UndoSeal>(settings().undoKeyFile);
        roster_ = std::make_unique<Roster>(phoneBookLocked(), *rosterSeal_);
    }
    return *roster_;
}

PlanStore& Library::plans() {
    std::lock_guard lock(mutex_);
    if (!plans_)
        plans_ = std::make_unique<PlanStore>(phoneBookLocked());
    return *plans_;
}

namespace {

// What tells that the PIN file changed: another console or `qelvo --set-write-pin` set a new PIN,
// or someone opened it to others.
std::string pinFileStamp(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0)
        return "none " + std::to_string(errno);
    return std::to_string(st.st_ino) + " " + std::to_string(st.st_mode) + " " + std::to_string(st.st_uid) +
           " " + std::to_string(st.st_size) + " " + std::to_string(st.st_mtim.tv_sec) + "." +
           std::to_string(st.st_mtim.tv_nsec);
}

} // namespace

std::shared_ptr<WriteGate> Library::writeGate() {
    std::lock_guard lock(mutex_);
    // Looked at again when the file changed, and each time while it could not be used, so that a
    // new PIN, a file opened to others or a fixed one count without a restart.
    const std::string& path = settings().writePinFile;
    const std::string stamp = pinFileStamp(path);
    if (!gate_ || stamp != pinStamp_ || !gate_->state().problem.empty()) {
        PinFile pin = readPinFile(path);
        pinStamp_ = stamp;
        if (gate_ && pin.problem == gate_->state().problem && pin.hash == gateHash_)
            return gate_;
        if (!pin.problem.empty())
            std::fprintf(stderr, "kvservice: write PIN %s: %s; writes are refused\n", path.c_str(),
                         pin.problem.c_str());
        gateHash_ = pin.hash;
        gate_ = std::make_shared<WriteGate>(std::move(pin.hash), std::move(pin.problem));
        gate_->keepTriesIn(path + ".tries");
    }
    return gate_;
}

int Library::exportDeviceKey(std::string_view serial, const std::string& path, bool replace,
                             std::string* error) {
    const auto fail = [error](std::string why, int code = 1) {
        if (error)
            *error = std::move(why);
        return code;
    };
    Settings s;
    {
        std::lock_guard lock(mutex_);
        s = settings();
    }
    const VenueKeyChoice venue = chooseVenueKey(s);
    if (!venue.reason.empty())
        return fail("venue key " + s.venueKeyFile + ": " + venue.reason, 2);
    if (!venue.key)
        return fail("the venue has no key yet (" + s.venueKeyFile + "), so no device key can be derived", 2);
    wire::SigningSeed seed;
    wire::KeyFileResult why;
    if (!wire::readSigningKeyFile(s.signingKeyFile, seed, why))
        return fail("signing key " + s.signingKeyFile + ": " + why.reason, 2);
    const wire::ConsolePublicKey console = wire::publicKeyOf(seed);
    sodium_memzero(seed.data(), seed.size());
    struct stat at {};
    if (replace && ::lstat(path.c_str(), &at) == 0) {
        // Only a file is replaced: a link or a folder at the path is the operator's, not a key.
        if (!S_ISREG(at.st_mode))
            return fail(path + " is not a regular file; it is not replaced");
        if (::unlink(path.c_str()) != 0)
            return fail("cannot replace " + path + ": " + std::strerror(errno));
    }
    return wire::writeDeviceKeyFile(path, *venue.key, console, serial, error) ? 0 : 1;
}

bool Library::setWritePin(std::string_view pin, std::string* error) {
    std::lock_guard lock(mutex_);
    const std::string& path = settings().writePinFile;
    if (path.empty()) {
        if (error)
            *error = "neither XDG_CONFIG_HOME nor HOME is set, so the PIN's place is not known";
        return false;
    }
    if (!writePinFile(path, pin, error))
        return false;
    PinFile fresh = readPinFile(path);
    pinStamp_ = pinFileStamp(path);
    gateHash_ = fresh.hash;
    gate_ = std::make_shared<WriteGate>(std::move(fresh.hash), std::move(fresh.problem));
    // A new PIN starts with five tries.
    ::unlink((path + ".tries").c_str());
    gate_->keepTriesIn(path + ".tries");
    return true;
}

bool Library::writeMayLeave(int action, const char* serial, int deviceId) {
    const std::shared_ptr<WriteGate> gate = writeGate();
    if (gate->pass())
        return true;
    const WriteGate::State s = gate->state();
    JournalEntry entry;
    entry.time = localTimeText(std::time(nullptr));
    entry.action = action;
    entry.serial = serial ? std::string(serial, strnlen(serial, HW_SERIAL_MAX_CHARS)) : std::string();
    entry.deviceId = deviceId;
    entry.changes = !s.problem.empty()        ? "写入口令文件不能使用：" + s.problem
                    : s.lockedFor.count() > 0 ? "写入口令连续输错，写入已锁定"
                                              : "未输入写入口令";
    // Its outcome is known at once, so no later verdict of a write of this device lands on it.
    entry.outcome = "写入被拒绝";
    journal().add(entry);
    return false;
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
