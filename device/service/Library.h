#pragma once

// The process-wide state behind the C functions of both libraries.

#include "device/api/KvService.h"
#include "device/service/Settings.h"
#include "device/service/WriteGate.h"
#include "device/service/ingest/DeviceService.h"
#include "device/service/stores/Journal.h"
#include "device/service/stores/JournalText.h"
#include "device/service/stores/JournalledPhoneBook.h"
#include "device/service/stores/PhoneBookDb.h"
#include "device/service/stores/PlanStore.h"
#include "device/service/stores/RestartWatch.h"
#include "device/service/stores/Roster.h"
#include "device/service/stores/SnapshotStore.h"
#include "device/service/stores/WriteCorrelator.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

namespace qelvo::svc {

/** The venue key the settings name, or why it cannot be used (then the service must not start). */
struct VenueKeyChoice {
    std::optional<wire::VenueKey> key; // unset and no problem: the venue has no key (version 1)
    std::string reason;                // why the file was refused, for stderr; empty when usable
    wire::KeyFileError error = wire::KeyFileError::None;
    std::string detail;      // what the console's text of the refusal needs (KeyFileResult::detail)
    files::FileFailure file; // Unreadable: why the file could not be read (KeyFileResult::file)
};
VenueKeyChoice chooseVenueKey(const Settings& settings);

class Library {
public:
    static Library& instance();

    /** Starts the service from the settings in force; later calls return the first call's result. */
    int initialize();
    /** The running service, or null before a successful initialize. */
    DeviceService* service();
    /** The phone book, opened on first use (it does not need the service). */
    PhoneBookDb& phoneBook();
    /** The journal of writes, in the phone book's database, and what feeds it. */
    Journal& journal();
    /** The phone book as the console changes it: every change journalled with it. */
    JournalledPhoneBook& journalledBook();
    /** The device writes' entries. */
    WriteCorrelator& writes();
    /** The key that seals the passwords kept for undoing device writes. */
    UndoSeal& undoSeal();
    /** The journal if it has been used yet: asking about it makes nothing. */
    Journal* existingJournal();
    /** The undo key's holder if the journal has been used yet. */
    UndoSeal* existingUndoSeal();
    /** The clock of the journal's time limits and the restart watch. */
    WaitableClock& clock() { return WaitableClock::steady(); }
    /** The roster of every device heard, in the phone book's database. */
    Roster& roster();
    /** The shift plans of the served tables, in the phone book's database. */
    PlanStore& plans();
    /** The venue's snapshots, in the phone book's database, their passwords under the undo key. */
    SnapshotStore& snapshots();
    /** Seconds between the console's checks of the known terminals (setting supervision_interval). */
    int supervisionInterval();
    /** The device character set in force (setting "charset", default GBK). */
    std::string charset();
    /** The PIN for writes (setting write_pin_file), read on first use; shared, as a new PIN replaces it. */
    std::shared_ptr<WriteGate> writeGate();
    /** Sets (or with an empty pin, removes) the PIN for writes; the gate then asks anew. */
    bool setWritePin(std::string_view pin, std::string* error);
    /**
     * Writes the key file of the device with this serial (its key and the console's public key)
     * from the venue key and signing key the settings name; the master never leaves otherwise.
     * An existing file at path is replaced only with replace set. 0 when written, 1 when the file
     * could not be, 2 when the venue key or the signing key cannot be used.
     */
    int exportDeviceKey(std::string_view serial, const std::string& path, bool replace, std::string* error);
    /**
     * Whether a write may leave now; a refusal is journalled as one of action (serial, deviceId
     * naming the device) with its reason, and nothing else happens.
     */
    bool writeMayLeave(int action, const char* serial, int deviceId);

    /** The settings the service could not use as given, as found by initialize(). */
    std::vector<SettingProblem> startProblems();

    void setBsCallback(KvBsReportCallback callback) { bsCallback_ = callback; }
    void setTerminalCallback(KvTerminalReportCallback callback) { terminalCallback_ = callback; }
    void setReportBatchCallback(KvReportBatchCallback callback) { batchCallback_ = callback; }

private:
    Library() = default;
    ~Library();
    const Settings& settings();     // callers hold mutex_
    PhoneBookDb& phoneBookLocked(); // callers hold mutex_

    std::mutex mutex_;
    std::optional<Settings> settings_;
    std::vector<SettingProblem> startProblems_;
    std::unique_ptr<DeviceService> service_;
    std::atomic<DeviceService*> running_{nullptr};
    std::unique_ptr<PhoneBookDb> phoneBook_;
    // The journal's parts, made together on first use; the receive thread reaches only the watch,
    // and only once it exists.
    struct JournalParts;
    JournalParts& journalParts();
    std::unique_ptr<JournalParts> journalParts_;
    std::atomic<JournalParts*> journalPartsPtr_{nullptr};
    std::atomic<RestartWatch*> watch_{nullptr};
    std::unique_ptr<UndoSeal> rosterSeal_; // the undo key's, for the roster's passwords
    std::unique_ptr<Roster> roster_;
    std::unique_ptr<PlanStore> plans_;
    std::shared_ptr<WriteGate> gate_;
    std::string gateHash_; // the hash gate_ was made with
    std::string pinStamp_; // the PIN file as it was when gate_ was made
    std::unique_ptr<SnapshotStore> snapshots_;
    std::atomic<KvBsReportCallback> bsCallback_{nullptr};
    std::atomic<KvTerminalReportCallback> terminalCallback_{nullptr};
    std::atomic<KvReportBatchCallback> batchCallback_{nullptr};
    KvReportBatchCallback batchInForce_ = nullptr; // the reports' thread only: the open burst's
    bool burstInForce_ = false;                    // the reports' thread only: its end is to come
};

} // namespace qelvo::svc
