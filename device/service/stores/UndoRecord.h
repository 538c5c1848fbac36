#pragma once

// What undoing a journal entry needs, kept beside the entry when it is written: the whole records
// of a device write (its passwords sealed under a console-local key, so that a copy of the
// database alone does not give them away) and the exact name bytes of a phone-book change. Every
// record carries a tag under the same key over all of it and its entry, so that a record changed
// in the database is found out rather than written to a device.

#include "device/api/records.h"
#include "device/service/stores/JournalText.h"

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
    /**
     * Nonce and box of the passwords (none for a phone-book change); as stored, the tag of the row
     * in front of them (tagUndo). Empty when the undo key could not be had.
     */
    std::string sealed;
    // The entry the row belongs to, as the journal holds it: the tag covers them, the row does not
    // store them.
    std::string serial{};
    int action = 0;
};

/** Why an entry's undo record cannot be used (KV_UNDO_... of KvService.h). */
enum class UndoProblem : int {
    None = 0,
    NotRecorded = 1,      // no record: an older journal, or an entry kind that keeps none
    BeforeUnknown = 2,    // the service did not know the device's settings before the write
    SealUnavailable = 3,  // the key cannot open or check the record (missing, or another console's)
    Damaged = 4,          // the stored record does not read as one
    PasswordsNotKept = 5, // given by older libraries only: such a record has no tag (Unauthenticated)
    Unauthenticated = 6,  // no tag: kept by an older console, or while the undo key could not be had
    Altered = 7,          // the tag does not match: the record or its entry was changed outside the console
};

/**
 * Seals and opens the passwords of undo records with crypto_secretbox, and tags and checks whole
 * records with a keyed BLAKE2b (crypto_generichash), under a 32-byte key in a file of its own
 * (mode 0600, made on first need, refused like the venue key when others may read it); the tag's
 * key is derived from it (crypto_kdf), never the box's own. The key is read once and kept in memory.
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
    /**
     * The stamp of message: the key's id (kKeyIdBytes) and the tag (kTagBytes); empty, with why,
     * when the key cannot be had (it is made on first need, and its trouble kept as seal's is).
     */
    std::string stamp(const std::string& message, std::string* why = nullptr);
    /**
     * A keyed digest of message (kDigestBytes), the same for the same message under this key and
     * telling nothing of it without the key: what names a stored snapshot part. Empty, with why, when
     * the key cannot be had; create says whether it may be made.
     */
    std::string digest(const std::string& message, bool create, std::string* why = nullptr);
    static constexpr std::size_t kDigestBytes = 16;
    enum class Check { Good, Mismatch, OtherKey, NoKey };
    /** Whether stamp is message's under this key; never makes a key. */
    Check check(const std::string& message, const std::string& stamp, std::string* why = nullptr);
    const std::string& keyFile() const { return keyFile_; }

    static constexpr std::size_t kKeyIdBytes = 8;
    static constexpr std::size_t kTagBytes = 32;
    /**
     * Why the first seal failed (the key could not be made or read), handed out once, for the
     * console to tell the operator when it happens rather than at undo time.
     */
    std::optional<std::string> takeProblem();

private:
    bool key(bool create, std::string* why); // mutex_ held
    bool keyForWriting(std::string* why);    // mutex_ held: key(true), its first trouble kept
    void derive(std::uint64_t purpose, unsigned char* out, std::size_t size); // mutex_ held, key_ set

    std::string keyFile_;
    std::mutex mutex_;
    std::optional<std::array<unsigned char, 32>> key_;
    std::optional<std::string> problem_;
    bool problemTaken_ = false;
};

/**
 * The passwords of a stored record (a BsCfg's two, a TerminalCfg's one, 32-bit words each) taken
 * out, the record left with zeros in their place; a record too short for a word has none there.
 */
std::string takePasswords(bool baseStation, std::string& record);
/** Puts back what takePasswords took; false when words is not of its size. */
bool putPasswords(bool baseStation, std::string& record, const std::string& words);
std::size_t passwordBytes(bool baseStation, std::size_t recordSize);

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

/**
 * Puts the stamp of the whole row (form, both records, the box) and of its entry (id, action,
 * serial) in front of data.sealed. False, the row left untagged, when the key cannot be had.
 */
bool tagUndo(std::int64_t entryId, UndoData& data, UndoSeal& seal);
/**
 * Checks the stamp tagUndo put on the row of entryId and takes it off data.sealed: None when it is
 * the row the console stored; Unauthenticated without a stamp, Altered when it does not match,
 * SealUnavailable (with why in detail) when the key is missing or another one stamped it.
 */
UndoProblem checkUndo(std::int64_t entryId, UndoData& data, UndoSeal& seal, std::string* detail);
/** Wipes the opened passwords once they have been handed on. */
void forget(DeviceUndo& undo);

/** The book changes of an action, exact bytes and all, as a blob and back; nullopt when damaged. */
std::string encodeBookChanges(const std::vector<BookChange>& changes);
std::optional<std::vector<BookChange>> decodeBookChanges(const std::string& blob);

} // namespace qelvo::svc
