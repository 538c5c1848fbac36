#pragma once

// What undoing a journal entry needs, kept beside the entry when it is written: the whole records
// of a device write (its passwords sealed under a console-local key, so that a copy of the
// database alone does not give them away) and the exact name bytes of a phone-book change.

#include "device/api/records.h"
#include "device/service/JournalText.h"

#include <array>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace qelvo::svc {

/** The stored form of an entry's undo record. The values are stored: append only. */
enum class UndoForm : int { BaseStation = 1, Terminal = 2, PhoneBook = 3 };

/** One row of journal_undo: blobs as stored, passwords only inside sealed. */
struct UndoData {
    UndoForm form = UndoForm::Terminal;
    std::string before; ///< the record with its passwords zeroed; empty when the service held none
    std::string after;
    std::string sealed; ///< nonce and box of the passwords; empty when they could not be sealed
};

/** Why an entry's undo record cannot be used (KV_UNDO_... of KvService.h). */
enum class UndoProblem : int {
    None = 0,
    NotRecorded = 1,      // no record: an older journal, or an entry kind that keeps none
    BeforeUnknown = 2,    // the service did not know the device's settings before the write
    SealUnavailable = 3,  // the passwords were not sealed, or the key cannot open them
    Damaged = 4,          // the stored record does not read as one
    PasswordsNotKept = 5, // the records were kept, their passwords not (no key when it was written)
};

/**
 * Seals and opens the passwords of undo records with crypto_secretbox under a 32-byte key in a
 * file of its own (mode 0600, made on first need, refused like the venue key when others may read
 * it). The key is read once and kept in memory.
 */
class UndoSeal {
public:
    explicit UndoSeal(std::string keyFile) : keyFile_(std::move(keyFile)) {}
    ~UndoSeal();
    UndoSeal(const UndoSeal&) = delete;
    UndoSeal& operator=(const UndoSeal&) = delete;

    /** The box of plain; empty, with why, when the key cannot be had (then nothing is kept). */
    std::string seal(const std::string& plain, std::string* why = nullptr);
    /** plain out of a box made by seal; false, with why, when the key or the box does not serve. */
    bool open(const std::string& box, std::string& plain, std::string* why = nullptr);
    const std::string& keyFile() const { return keyFile_; }
    /**
     * Why the first seal failed (the key could not be made or read), handed out once, for the
     * console to tell the operator when it happens rather than at undo time.
     */
    std::optional<std::string> takeProblem();

private:
    bool key(bool create, std::string* why); // mutex_ held

    std::string keyFile_;
    std::mutex mutex_;
    std::optional<std::array<unsigned char, 32>> key_;
    std::optional<std::string> problem_;
    bool problemTaken_ = false;
};

/** A device write's undo record: both records, the passwords sealed. */
UndoData bsUndo(const BsCfg* before, const BsCfg& after, UndoSeal& seal);
UndoData terminalUndo(const TerminalCfg* before, const TerminalCfg& after, UndoSeal& seal);

/** A device write's records as stored, with their passwords opened. */
struct DeviceUndo {
    UndoProblem problem = UndoProblem::None;
    std::string detail; ///< the key's or the box's trouble, for SealUnavailable
    BsCfg bsBefore{}, bsAfter{};
    TerminalCfg terminalBefore{}, terminalAfter{};
};
DeviceUndo openDeviceUndo(const UndoData& data, UndoSeal& seal);
/** Wipes the opened passwords once they have been handed on. */
void forget(DeviceUndo& undo);

/** The book changes of an action, exact bytes and all, as a blob and back; nullopt when damaged. */
std::string encodeBookChanges(const std::vector<BookChange>& changes);
std::optional<std::vector<BookChange>> decodeBookChanges(const std::string& blob);

} // namespace qelvo::svc
