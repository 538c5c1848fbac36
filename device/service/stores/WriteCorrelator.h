#pragma once

// Ties the device writes the console sends to journal entries: the four copies of a terminal
// write are one entry, the sixteen block packets of a download are one, and a base-station write
// is handed to the restart watch for its outcome. Each write's entry is stored before the write
// leaves, so that a console killed at any moment leaves no rewritten device without its entry; a
// write the journal cannot take goes all the same, and the journal tells its problem.

#include "device/api/records.h"
#include "device/service/stores/Journal.h"
#include "device/service/stores/JournalText.h"
#include "device/service/stores/UndoRecord.h"
#include "device/service/stores/WaitableClock.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace qelvo::svc {

class PhoneBookDb;
class RestartWatch;

/** Identical writes of one terminal this close together are the copies of one apply sequence. */
inline constexpr std::chrono::seconds kTerminalWriteJoin{10};
/** Block-0 packets this close to the previous packet belong to the same download. */
inline constexpr std::chrono::seconds kDownloadJoin{5};

class WriteCorrelator {
public:
    /** With seal, each device write keeps its records beside its entry, so that it can be undone. */
    WriteCorrelator(Journal& journal, PhoneBookDb& book, RestartWatch& watch, WaitableClock& clock,
                    ToUtf8 toUtf8, std::function<std::string()> localTime, UndoSeal* seal = nullptr);

    /** Sends a write to the device: true when it was handed to the network. */
    using Send = std::function<bool()>;

    /**
     * Journals a base-station write, then sends it; before is the record the service held, null
     * when it held none. What send answers.
     */
    bool bsWrite(const std::string& serial, const BsCfg* before, const BsCfg& after, const Send& send);

    /** The record of a terminal about to be forgotten stands in for "before" later. */
    void rememberTerminal(const TerminalCfg& cfg);
    /** Journals a copy of a terminal write (the first copy makes the entry), then sends it. */
    bool terminalWrite(const TerminalCfg* before, const TerminalCfg& after, const Send& send);

    /** Journals a block of a download (block 0 begins one), then sends it. */
    bool phoneBookBlock(int index, const Send& send);

    /** The outcome of the open entry of action (for a terminal write: of that serial). 0 when found. */
    int setOutcome(int action, const std::string& serial, const char* outcome);

private:
    struct OpenTerminal {
        std::int64_t entry;
        TerminalCfg written;
        Clock::time_point last;
    };
    std::int64_t add(int action, std::string serial, int deviceId, std::string changes,
                     std::string outcome = {}, const UndoData* undo = nullptr);

    Journal& journal_;
    PhoneBookDb& book_;
    RestartWatch& watch_;
    WaitableClock& clock_;
    ToUtf8 toUtf8_;
    std::function<std::string()> localTime_;
    UndoSeal* seal_;

    std::mutex mutex_;
    std::map<std::string, TerminalCfg> remembered_;
    std::map<std::string, OpenTerminal> openTerminals_;
    std::optional<std::int64_t> openDownload_;
    Clock::time_point lastBlock_{};
};

} // namespace qelvo::svc
