/*
 * Turns device settings and phone-book changes into blobs that can be stored, and back. For a
 * device write, the passwords are cut out of both records, packed as fixed words and encrypted by
 * UndoSeal, while the rest is kept as a raw memory image. openDeviceUndo() reverses this and
 * reports the first obstacle it meets; its caller should pass the result to forget() when done.
 * UndoSeal loads its key on first use and guards it with a mutex. Phone-book changes use a
 * separate tagged byte format with no encryption.
 */
#include "device/service/UndoRecord.h"

#include "device/service/VenueKey.h"

#include <sodium.h>

#include <cstdio>
#include <cstring>

namespace qelvo::svc {

namespace {

// Copies the struct's memory as it lies, so the record's layout is the stored format: moving or
// resizing a field changes what older blobs mean.
template <typename Record> std::string bytesOf(const Record& record) {
    return std::string(reinterpret_cast<const char*>(&record), sizeof record);
}

template <typename Record> bool recordOf(const std::string& bytes, Record& record) {
    // The size is the one sign of a foreign or cut blob; openDeviceUndo() reports a mismatch as
    // Damaged.
    if (bytes.size() != sizeof record)
        return false;
    std::memcpy(&record, bytes.data(), sizeof record);
    return true;
}

// Lowest byte first, whatever the machine: 0x01020304 becomes 04 03 02 01.
void putWord(std::string& out, std::uint32_t value) {
    for (int i = 0; i < 4; ++i)
        out += static_cast<char>((value >> (8 * i)) & 0xff);
}

// The caller must make sure four bytes exist at that place. The cast through unsigned char
// matters: a plain char of 0xff could widen to 0xffffffff and overwrite the higher bytes.
std::uint32_t word(const std::string& in, std::size_t at) {
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i)
        value |= static_cast<std::uint32_t>(static_cast<unsigned char>(in[at + static_cast<std::size_t>(i)]))
                 << (8 * i);
    return value;
}

// The passwords leave the plain records; they travel only in the box.
UndoData sealedUndo(UndoForm form, const std::string& before, const std::string& after, std::string passwords,
                    UndoSeal& seal) {
    UndoData data;
    data.form = form;
    data.before = before;
    data.after = after;
    // When no key can be had this stays empty and the records are still kept; openDeviceUndo()
    // then answers PasswordsNotKept.
    data.sealed = seal.seal(passwords);
    sodium_memzero(passwords.data(), passwords.size());
    return data;
}

} // namespace

UndoSeal::~UndoSeal() {
    if (key_)
        sodium_memzero(key_->data(), key_->size());
}

// Loads the key once and keeps it; a failure is not remembered, so the next call tries again. Only
// seal() passes create, because a fresh key could not open an existing box.
bool UndoSeal::key(bool create, std::string* why) {
    if (key_)
        return true;
    if (sodium_init() < 0) {
        if (why)
            *why = "libsodium could not be initialised";
        return false;
    }
    if (keyFile_.empty()) {
        if (why)
            *why = "the key's place is not known (neither XDG_CONFIG_HOME nor HOME is set)";
        return false;
    }
    wire::KeyFileResult file = wire::readVenueKeyFile(keyFile_);
    // Only a missing file leads to a new one. A key that exists but is refused, for its mode or
    // size for instance, stays in place and is reported below.
    if (file.error == wire::KeyFileError::Missing && create) {
        std::string error;
        const bool made = wire::writeNewVenueKeyFile(keyFile_, &error);
        // Another console may have made it at the same moment: its key is then the one.
        file = wire::readVenueKeyFile(keyFile_);
        if (!made && !file.key) {
            if (why)
                *why = error;
            return false;
        }
    }
    if (!file.key) {
        if (why)
            *why = keyFile_ + ": " + file.reason;
        return false;
    }
    key_.emplace();
    std::memcpy(key_->data(), file.key->data(), key_->size());
    // The copy in key_ is now the one in use, so the reader's copy is wiped.
    sodium_memzero(file.key->data(), file.key->size());
    return true;
}

std::string UndoSeal::seal(const std::string& plain, std::string* why) {
    std::lock_guard lock(mutex_);
    std::string trouble;
    if (!key(true, &trouble)) {
        // Only the first failure is printed and stored, so a lasting key problem does not fill
        // stderr on each write.
        if (!problem_) {
            problem_ = trouble;
            std::fprintf(stderr,
                         "kvservice: the undo key cannot be used (%s); passwords are not kept for undo\n",
                         trouble.c_str());
        }
        if (why)
            *why = std::move(trouble);
        return {};
    }
    // The box is a 24-byte nonce, a 16-byte authentication tag and the ciphertext. Four password
    // words (16 bytes) give 56 bytes. Even an empty plain gives 40, so an empty result can only
    // mean failure.
    std::string box(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + plain.size(), '\0');
    auto* out = reinterpret_cast<unsigned char*>(box.data());
    // The key is reused for each box, so each needs a fresh nonce; it is stored in front because
    // opening needs it again.
    randombytes_buf(out, crypto_secretbox_NONCEBYTES);
    crypto_secretbox_easy(out + crypto_secretbox_NONCEBYTES,
                          reinterpret_cast<const unsigned char*>(plain.data()), plain.size(), out,
                          key_->data());
    return box;
}

std::optional<std::string> UndoSeal::takeProblem() {
    std::lock_guard lock(mutex_);
    if (!problem_ || problemTaken_)
        return std::nullopt;
    // A separate flag is used because problem_ must stay set to keep seal() from printing again.
    problemTaken_ = true;
    return problem_;
}

bool UndoSeal::open(const std::string& box, std::string& plain, std::string* why) {
    std::lock_guard lock(mutex_);
    if (!key(false, why))
        return false;
    // Checked before the subtraction below, which would wrap around to a huge size for a shorter
    // box.
    if (box.size() < crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES) {
        if (why)
            *why = "the sealed passwords are cut short";
        return false;
    }
    const auto* in = reinterpret_cast<const unsigned char*>(box.data());
    plain.assign(box.size() - crypto_secretbox_NONCEBYTES - crypto_secretbox_MACBYTES, '\0');
    // The tag is verified too, so an altered box fails just as a wrong key does.
    if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(plain.data()),
                                   in + crypto_secretbox_NONCEBYTES, box.size() - crypto_secretbox_NONCEBYTES,
                                   in, key_->data()) != 0) {
        plain.clear();
        if (why)
            *why = "the sealed passwords do not open with the key in " + keyFile_;
        return false;
    }
    return true;
}

// Packs old Comm, old Area, new Comm and new Area, the offsets 0, 4, 8 and 12 that
// openDeviceUndo() reads. Without a before record zeros fill the first two words, so the length
// stays 16, and the empty before blob marks the old settings as unknown.
UndoData bsUndo(const BsCfg* before, const BsCfg& after, UndoSeal& seal) {
    BsCfg old = before ? *before : BsCfg{};
    BsCfg now = after;
    std::string passwords;
    putWord(passwords, old.CommPassword);
    putWord(passwords, old.AreaPassword);
    putWord(passwords, now.CommPassword);
    putWord(passwords, now.AreaPassword);
    // Must come before bytesOf(), or the passwords would also be stored in the plain blobs.
    old.CommPassword = old.AreaPassword = now.CommPassword = now.AreaPassword = 0;
    return sealedUndo(UndoForm::BaseStation, before ? bytesOf(old) : std::string(), bytesOf(now),
                      std::move(passwords), seal);
}

// Same scheme with one password per record: the old one at offset 0, the new one at 4, 8 bytes in
// all.
UndoData terminalUndo(const TerminalCfg* before, const TerminalCfg& after, UndoSeal& seal) {
    TerminalCfg old = before ? *before : TerminalCfg{};
    TerminalCfg now = after;
    std::string passwords;
    putWord(passwords, old.CommPassword);
    putWord(passwords, now.CommPassword);
    old.CommPassword = now.CommPassword = 0;
    return sealedUndo(UndoForm::Terminal, before ? bytesOf(old) : std::string(), bytesOf(now),
                      std::move(passwords), seal);
}

// The records are filled in before the sealed part is tried, so with PasswordsNotKept or
// SealUnavailable they are usable, their passwords reading zero.
DeviceUndo openDeviceUndo(const UndoData& data, UndoSeal& seal) {
    DeviceUndo undo;
    const bool bs = data.form == UndoForm::BaseStation;
    if (!bs && data.form != UndoForm::Terminal) {
        undo.problem = UndoProblem::NotRecorded;
        return undo;
    }
    if (data.before.empty()) {
        undo.problem = UndoProblem::BeforeUnknown;
        return undo;
    }
    const bool records =
        bs ? recordOf(data.before, undo.bsBefore) && recordOf(data.after, undo.bsAfter)
           : recordOf(data.before, undo.terminalBefore) && recordOf(data.after, undo.terminalAfter);
    if (!records) {
        undo.problem = UndoProblem::Damaged;
        return undo;
    }
    // The records serve without their passwords; the console keeps the devices' own.
    if (data.sealed.empty()) {
        undo.problem = UndoProblem::PasswordsNotKept;
        return undo;
    }
    std::string passwords;
    if (!seal.open(data.sealed, passwords, &undo.detail)) {
        undo.problem = UndoProblem::SealUnavailable;
        return undo;
    }
    // word() does not check bounds, so the length must match the form before any offset is read.
    if (passwords.size() != (bs ? 16u : 8u)) {
        sodium_memzero(passwords.data(), passwords.size());
        undo.problem = UndoProblem::Damaged;
        return undo;
    }
    if (bs) {
        undo.bsBefore.CommPassword = word(passwords, 0);
        undo.bsBefore.AreaPassword = word(passwords, 4);
        undo.bsAfter.CommPassword = word(passwords, 8);
        undo.bsAfter.AreaPassword = word(passwords, 12);
    } else {
        undo.terminalBefore.CommPassword = word(passwords, 0);
        undo.terminalAfter.CommPassword = word(passwords, 4);
    }
    sodium_memzero(passwords.data(), passwords.size());
    return undo;
}

// Clears the whole records, not just the password fields; problem and detail stay readable.
void forget(DeviceUndo& undo) {
    sodium_memzero(&undo.bsBefore, sizeof undo.bsBefore);
    sodium_memzero(&undo.bsAfter, sizeof undo.bsAfter);
    sodium_memzero(&undo.terminalBefore, sizeof undo.terminalBefore);
    sodium_memzero(&undo.terminalAfter, sizeof undo.terminalAfter);
}

namespace {

// A side: 0 unknown, 1 no entry, 2 a name of one length byte and its bytes.
void putSide(std::string& out, const BookChange::Side& side) {
    if (!side.known) {
        out += '\0';
        return;
    }
    if (!side.name) {
        out += '\1';
        return;
    }
    // The length has to fit in one byte, so a longer name is cut to 255 bytes. "Bob" becomes 02 03
    // 42 6f 62, and an empty name 02 00, which stays distinct from no entry (01).
    const std::size_t n = std::min<std::size_t>(side.name->size(), 255);
    out += '\2';
    out += static_cast<char>(n);
    out.append(*side.name, 0, n);
}

// Moves at past what it reads, even when it then fails, so the caller must give up on false.
bool takeSide(const std::string& in, std::size_t& at, BookChange::Side& side) {
    if (at >= in.size())
        return false;
    const char tag = in[at++];
    // Tag 1 sets nothing further, so it relies on the defaults of Side.
    side = {};
    if (tag == '\0') {
        side.known = false;
        return true;
    }
    if (tag == '\1')
        return true;
    if (tag != '\2' || at >= in.size())
        return false;
    const std::size_t n = static_cast<unsigned char>(in[at++]);
    // Compares with what is left, so a length running past the end is refused; substr would
    // quietly shorten it.
    if (in.size() - at < n)
        return false;
    side.name = in.substr(at, n);
    at += n;
    return true;
}

} // namespace

// Entries follow each other with no count or separator. Id 7 going from no entry to "Al" gives 07
// 00 00 00 01 02 02 41 6c.
std::string encodeBookChanges(const std::vector<BookChange>& changes) {
    std::string out;
    for (const BookChange& change : changes) {
        putWord(out, static_cast<std::uint32_t>(change.id));
        putSide(out, change.before);
        putSide(out, change.after);
    }
    return out;
}

// One bad entry rejects the whole blob. An empty blob is valid and gives an empty list, not
// nullopt.
std::optional<std::vector<BookChange>> decodeBookChanges(const std::string& blob) {
    std::vector<BookChange> changes;
    std::size_t at = 0;
    while (at < blob.size()) {
        if (blob.size() - at < 4)
            return std::nullopt;
        BookChange change;
        change.id = static_cast<int>(word(blob, at));
        at += 4;
        if (!takeSide(blob, at, change.before) || !takeSide(blob, at, change.after))
            return std::nullopt;
        changes.push_back(std::move(change));
    }
    return changes;
}

} // namespace qelvo::svc
