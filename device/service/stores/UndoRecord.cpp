/*
 * Turns a journalled device write or phone-book change into a row that can later be undone, and
 * reads such rows back. On the way in, bsUndo or terminalUndo parts the passwords from the plain
 * records and seals them, then tagUndo stamps the finished row, whose serial and action must
 * already be filled in. On the way out the order is reversed: checkUndo verifies the stamp and
 * strips it, which leaves the bare box that openDeviceUndo expects. The UndoSeal passed through
 * these calls holds the key and the first key trouble behind one mutex. Book changes use a
 * separate byte coding, with no key involved.
 */
#include "device/service/stores/UndoRecord.h"

#include "device/service/wire/VenueKey.h"

#include <sodium.h>

#include <cstddef>
#include <cstdio>
#include <cstring>

namespace qelvo::svc {

namespace {

// The record's memory image, padding included, so the bytes depend on the struct's layout and the
// machine's byte order. recordOf is the inverse.
template <typename Record> std::string bytesOf(const Record& record) {
    return std::string(reinterpret_cast<const char*>(&record), sizeof record);
}

// The exact size match is the sole test of form: a row written with another struct layout is
// refused here, which openDeviceUndo reports as Damaged.
template <typename Record> bool recordOf(const std::string& bytes, Record& record) {
    if (bytes.size() != sizeof record)
        return false;
    std::memcpy(&record, bytes.data(), sizeof record);
    return true;
}

// Low byte first whatever the machine's order: 0x01020304 becomes 04 03 02 01. Tags and stored
// blobs depend on this order, so changing it would invalidate existing rows.
void putWord(std::string& out, std::uint32_t value) {
    for (int i = 0; i < 4; ++i)
        out += static_cast<char>((value >> (8 * i)) & 0xff);
}

// Reads what putWord wrote. The caller makes sure that four bytes remain at the offset.
std::uint32_t word(const std::string& in, std::size_t at) {
    std::uint32_t value = 0;
    // The step through unsigned char matters where char is signed: a byte 0x80 would otherwise
    // widen to 0xffffff80 and set the higher bytes too.
    for (int i = 0; i < 4; ++i)
        value |= static_cast<std::uint32_t>(static_cast<unsigned char>(in[at + static_cast<std::size_t>(i)]))
                 << (8 * i);
    return value;
}

void putBytes(std::string& out, const std::string& bytes) {
    putWord(out, static_cast<std::uint32_t>(bytes.size()));
    out += bytes;
}

// What a row's tag covers: the row whole and the entry it belongs to, each part with its length so
// that no bytes can move from one part to the next.
std::string tagged(std::int64_t entryId, const UndoData& data) {
    // The length 20 is the 19 visible characters plus the terminator.
    std::string message("qelvo undo record 1", 20); // with its NUL
    // The id goes in as two words, low half first: 0x100000005 gives 5 and then 1.
    putWord(message, static_cast<std::uint32_t>(static_cast<std::uint64_t>(entryId)));
    putWord(message, static_cast<std::uint32_t>(static_cast<std::uint64_t>(entryId) >> 32));
    putWord(message, static_cast<std::uint32_t>(data.action));
    putBytes(message, data.serial);
    putWord(message, static_cast<std::uint32_t>(data.form));
    putBytes(message, data.before);
    putBytes(message, data.after);
    // The box is covered without its stamp. tagUndo calls this before it inserts the stamp and
    // checkUndo after it has cut the stamp off, so both build the same message.
    putBytes(message, data.sealed);
    return message;
}

// A stored row begins its sealed blob with this mark and the stamp; rows of older consoles have
// the box alone (or nothing), which never begins so: their nonce is random and at most 56 bytes long.
const std::string kStampMark = "QUT1";
constexpr char kKdfContext[crypto_kdf_CONTEXTBYTES + 1] = "qlvundo1";
// Each purpose number selects a different subkey of the one stored key. Changing a number or the
// context changes the derived keys, and existing stamps and digests would no longer match.
constexpr std::uint64_t kTagKeyPurpose = 1;
constexpr std::uint64_t kKeyIdPurpose = 2;
constexpr std::uint64_t kDigestPurpose = 3;

// The passwords leave the plain records; they travel only in the box.
UndoData sealedUndo(UndoForm form, const std::string& before, const std::string& after, std::string passwords,
                    UndoSeal& seal) {
    // The serial and action stay at their defaults here; the caller sets them before tagUndo,
    // because the tag covers them.
    UndoData data;
    data.form = form;
    data.before = before;
    data.after = after;
    // Without a key this is empty and the row is still returned, so the write can be journalled
    // though not undone. The reason stays in seal for takeProblem.
    data.sealed = seal.seal(passwords);
    sodium_memzero(passwords.data(), passwords.size());
    return data;
}

} // namespace

UndoSeal::~UndoSeal() {
    if (key_)
        sodium_memzero(key_->data(), key_->size());
}

// Loads the key on first use. A failure is not remembered, so a later call reads the file again
// and succeeds once the cause is gone.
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
    // A key is created solely when the file is missing. One that exists but is refused is left
    // alone, since replacing it would make every record kept under it unreadable.
    if (file.error == wire::KeyFileError::Missing && create) {
        std::string error;
        const bool made = wire::writeNewVenueKeyFile(keyFile_, &error);
        // Another console may have made it at the same moment: its key is then the one.
        file = wire::readVenueKeyFile(keyFile_);
        // Failing to create the file counts only if the second read yields no key either; losing
        // the race to another console is thus a success.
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
    // The copy in the read result is wiped, leaving key_ as the one this object keeps and its
    // destructor clears.
    sodium_memzero(file.key->data(), file.key->size());
    return true;
}

bool UndoSeal::keyForWriting(std::string* why) {
    std::string trouble;
    if (key(true, &trouble))
        return true;
    // The first trouble alone is stored and printed, so a run of writes without a key does not
    // repeat the message. Each caller still gets its own current reason through why.
    if (!problem_) {
        problem_ = trouble;
        std::fprintf(
            stderr,
            "kvservice: the undo key cannot be used (%s); writes are journalled, but cannot be undone\n",
            trouble.c_str());
    }
    if (why)
        *why = std::move(trouble);
    return false;
}

void UndoSeal::derive(std::uint64_t purpose, unsigned char* out, std::size_t size) {
    crypto_kdf_derive_from_key(out, size, purpose, kKdfContext, key_->data());
}

std::string UndoSeal::seal(const std::string& plain, std::string* why) {
    std::lock_guard lock(mutex_);
    if (!keyForWriting(why))
        return {};
    // Layout is nonce, then authenticator, then ciphertext: 24 + 16 + the plain size. A base
    // station's four words give 56 bytes, a terminal's two give 48.
    std::string box(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + plain.size(), '\0');
    auto* out = reinterpret_cast<unsigned char*>(box.data());
    // A fresh random nonce for every box, as the key is the same for all of them and a nonce must
    // not repeat under one key.
    randombytes_buf(out, crypto_secretbox_NONCEBYTES);
    crypto_secretbox_easy(out + crypto_secretbox_NONCEBYTES,
                          reinterpret_cast<const unsigned char*>(plain.data()), plain.size(), out,
                          key_->data());
    return box;
}

namespace {

// The id (the first bytes of a key derived for it alone) and the tag of message, under key.
std::string stampOf(const std::string& message, const unsigned char* tagKey, const unsigned char* keyId) {
    // The id is stored in clear so that check can tell a row of another key from an altered one.
    // It comes from its own subkey and reveals neither the tag key nor the stored key.
    std::string stamp(reinterpret_cast<const char*>(keyId), UndoSeal::kKeyIdBytes);
    unsigned char tag[UndoSeal::kTagBytes];
    crypto_generichash(tag, sizeof tag, reinterpret_cast<const unsigned char*>(message.data()),
                       message.size(), tagKey, crypto_generichash_KEYBYTES);
    stamp.append(reinterpret_cast<const char*>(tag), sizeof tag);
    return stamp;
}

} // namespace

std::string UndoSeal::stamp(const std::string& message, std::string* why) {
    std::lock_guard lock(mutex_);
    if (!keyForWriting(why))
        return {};
    unsigned char tagKey[crypto_generichash_KEYBYTES];
    // The derivation has a minimum output of 16 bytes; stampOf uses the first eight.
    unsigned char keyId[crypto_kdf_BYTES_MIN];
    derive(kTagKeyPurpose, tagKey, sizeof tagKey);
    derive(kKeyIdPurpose, keyId, sizeof keyId);
    std::string stamp = stampOf(message, tagKey, keyId);
    sodium_memzero(tagKey, sizeof tagKey);
    return stamp;
}

std::string UndoSeal::digest(const std::string& message, bool create, std::string* why) {
    std::lock_guard lock(mutex_);
    // With create false a missing key is reported through why alone: no file is made, and nothing
    // is recorded for takeProblem.
    if (!(create ? keyForWriting(why) : key(false, why)))
        return {};
    unsigned char digestKey[crypto_generichash_KEYBYTES];
    derive(kDigestPurpose, digestKey, sizeof digestKey);
    std::string out(kDigestBytes, '\0');
    crypto_generichash(reinterpret_cast<unsigned char*>(out.data()), out.size(),
                       reinterpret_cast<const unsigned char*>(message.data()), message.size(), digestKey,
                       sizeof digestKey);
    sodium_memzero(digestKey, sizeof digestKey);
    return out;
}

UndoSeal::Check UndoSeal::check(const std::string& message, const std::string& stamp, std::string* why) {
    std::lock_guard lock(mutex_);
    // Making a key here would be pointless, as a new one could not have stamped an existing row.
    if (!key(false, why))
        return Check::NoKey;
    unsigned char tagKey[crypto_generichash_KEYBYTES];
    unsigned char keyId[crypto_kdf_BYTES_MIN];
    derive(kTagKeyPurpose, tagKey, sizeof tagKey);
    derive(kKeyIdPurpose, keyId, sizeof keyId);
    const std::string expected = stampOf(message, tagKey, keyId);
    sodium_memzero(tagKey, sizeof tagKey);
    // The id is compared before the tag. Under another key the tag would differ as well, and the
    // row would wrongly be reported as altered. A stamp of the wrong length also ends here, which
    // keeps the 32-byte comparison below within bounds.
    if (stamp.size() != expected.size() || sodium_memcmp(stamp.data(), expected.data(), kKeyIdBytes) != 0) {
        if (why)
            *why = "the record was kept under another undo key than the one in " + keyFile_;
        return Check::OtherKey;
    }
    return crypto_verify_32(reinterpret_cast<const unsigned char*>(stamp.data()) + kKeyIdBytes,
                            reinterpret_cast<const unsigned char*>(expected.data()) + kKeyIdBytes) == 0
               ? Check::Good
               : Check::Mismatch;
}

std::optional<std::string> UndoSeal::takeProblem() {
    std::lock_guard lock(mutex_);
    // The flag, rather than clearing problem_, marks it as handed out: an empty problem_ would
    // make keyForWriting print and record the trouble again.
    if (!problem_ || problemTaken_)
        return std::nullopt;
    problemTaken_ = true;
    return problem_;
}

bool UndoSeal::open(const std::string& box, std::string& plain, std::string* why) {
    std::lock_guard lock(mutex_);
    if (!key(false, why))
        return false;
    // 40 bytes is the box of an empty text. The check also keeps the size subtraction below from
    // wrapping round.
    if (box.size() < crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES) {
        if (why)
            *why = "the sealed passwords are cut short";
        return false;
    }
    const auto* in = reinterpret_cast<const unsigned char*>(box.data());
    plain.assign(box.size() - crypto_secretbox_NONCEBYTES - crypto_secretbox_MACBYTES, '\0');
    if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(plain.data()),
                                   in + crypto_secretbox_NONCEBYTES, box.size() - crypto_secretbox_NONCEBYTES,
                                   in, key_->data()) != 0) {
        // A failed opening leaves an empty string, so the caller never sees a partial result.
        plain.clear();
        if (why)
            *why = "the sealed passwords do not open with the key in " + keyFile_;
        return false;
    }
    return true;
}

namespace {

// The order, CommPassword before AreaPassword, fixes the order of the words in takePasswords and
// putPasswords. Offsets whose four bytes do not fit in the record are left out, so a shortened one
// yields fewer words.
std::vector<std::size_t> passwordOffsets(bool baseStation, std::size_t recordSize) {
    std::vector<std::size_t> at;
    for (const std::size_t offset :
         baseStation ? std::vector<std::size_t>{offsetof(BsCfg, CommPassword), offsetof(BsCfg, AreaPassword)}
                     : std::vector<std::size_t>{offsetof(TerminalCfg, CommPassword)})
        if (offset + 4 <= recordSize)
            at.push_back(offset);
    return at;
}

} // namespace

std::size_t passwordBytes(bool baseStation, std::size_t recordSize) {
    return 4 * passwordOffsets(baseStation, recordSize).size();
}

std::string takePasswords(bool baseStation, std::string& record) {
    std::string words;
    for (const std::size_t at : passwordOffsets(baseStation, record.size())) {
        // Raw bytes in the record's own order, unlike the putWord form used in the sealed box; the
        // two are not interchangeable.
        words.append(record, at, 4);
        std::memset(record.data() + at, 0, 4);
    }
    return words;
}

bool putPasswords(bool baseStation, std::string& record, const std::string& words) {
    const auto offsets = passwordOffsets(baseStation, record.size());
    // Checked before anything is written, so a refusal leaves the record untouched. The record
    // must have the length it had when the words were taken, or the offsets may differ.
    if (words.size() != 4 * offsets.size())
        return false;
    std::size_t from = 0;
    for (const std::size_t at : offsets) {
        std::memcpy(record.data() + at, words.data() + from, 4);
        from += 4;
    }
    return true;
}

UndoData bsUndo(const BsCfg* before, const BsCfg& after, UndoSeal& seal) {
    // With no earlier record the box still gets four words, so its size stays fixed. The empty
    // before is what marks the case, and openDeviceUndo stops there with BeforeUnknown.
    BsCfg old = before ? *before : BsCfg{};
    BsCfg now = after;
    std::string passwords;
    // The order old then new, Comm then Area, puts the words at offsets 0, 4, 8 and 12, where
    // openDeviceUndo reads them.
    putWord(passwords, old.CommPassword);
    putWord(passwords, old.AreaPassword);
    putWord(passwords, now.CommPassword);
    putWord(passwords, now.AreaPassword);
    // Must come after the words are collected and before bytesOf, otherwise the passwords would be
    // lost or stored in plain.
    old.CommPassword = old.AreaPassword = now.CommPassword = now.AreaPassword = 0;
    return sealedUndo(UndoForm::BaseStation, before ? bytesOf(old) : std::string(), bytesOf(now),
                      std::move(passwords), seal);
}

UndoData terminalUndo(const TerminalCfg* before, const TerminalCfg& after, UndoSeal& seal) {
    TerminalCfg old = before ? *before : TerminalCfg{};
    TerminalCfg now = after;
    std::string passwords;
    putWord(passwords, old.CommPassword);
    // Two words here: the old password at offset 0, the new one at 4.
    putWord(passwords, now.CommPassword);
    old.CommPassword = now.CommPassword = 0;
    return sealedUndo(UndoForm::Terminal, before ? bytesOf(old) : std::string(), bytesOf(now),
                      std::move(passwords), seal);
}

DeviceUndo openDeviceUndo(const UndoData& data, UndoSeal& seal) {
    DeviceUndo undo;
    const bool bs = data.form == UndoForm::BaseStation;
    // A phone-book row has a valid form but no device records, so it is answered like a row that
    // keeps none.
    if (!bs && data.form != UndoForm::Terminal) {
        undo.problem = UndoProblem::NotRecorded;
        return undo;
    }
    // Tested before the sizes, since an empty before would otherwise fail recordOf and be reported
    // as Damaged.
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
    // A stamped device record always has its box: the stamp and the box need the same key.
    if (data.sealed.empty()) {
        undo.problem = UndoProblem::Damaged;
        return undo;
    }
    std::string passwords;
    if (!seal.open(data.sealed, passwords, &undo.detail)) {
        undo.problem = UndoProblem::SealUnavailable;
        return undo;
    }
    // Four words for a base station, two for a terminal. A box that opens with another size does
    // not belong to this form, and its contents are wiped before returning.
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

bool tagUndo(std::int64_t entryId, UndoData& data, UndoSeal& seal) {
    // The row must be complete by now, because later changes to a record, the box, the serial or
    // the action would make checkUndo answer Altered.
    const std::string stamp = seal.stamp(tagged(entryId, data));
    if (stamp.empty())
        return false;
    // The stored blob becomes mark, key id, tag and box: 4 + 8 + 32 bytes in front, so a base
    // station's 56 grow to 100.
    data.sealed.insert(0, kStampMark + stamp);
    return true;
}

UndoProblem checkUndo(std::int64_t entryId, UndoData& data, UndoSeal& seal, std::string* detail) {
    constexpr std::size_t stampBytes = UndoSeal::kKeyIdBytes + UndoSeal::kTagBytes;
    // A row without a stamp returns with sealed unchanged. The size test comes first, so the cuts
    // below have all 44 bytes to take.
    if (data.sealed.size() < kStampMark.size() + stampBytes ||
        data.sealed.compare(0, kStampMark.size(), kStampMark) != 0)
        return UndoProblem::Unauthenticated;
    const std::string stamp = data.sealed.substr(kStampMark.size(), stampBytes);
    // The stamp is removed even if the check then fails, so a second call on the same data would
    // find none and answer Unauthenticated. The serial and action must hold the journal entry's
    // values before the call.
    data.sealed.erase(0, kStampMark.size() + stampBytes);
    switch (seal.check(tagged(entryId, data), stamp, detail)) {
    case UndoSeal::Check::Good:
        return UndoProblem::None;
    case UndoSeal::Check::Mismatch:
        return UndoProblem::Altered;
    case UndoSeal::Check::OtherKey:
    case UndoSeal::Check::NoKey:
        break;
    }
    // Reached for a missing key and for another one; detail then holds which of the two it was.
    return UndoProblem::SealUnavailable;
}

void forget(DeviceUndo& undo) {
    // The whole records are cleared, not just the password fields, so copy out what is needed
    // first.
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
    // The length has to fit in one byte, so a name is kept up to 255 bytes.
    const std::size_t n = std::min<std::size_t>(side.name->size(), 255);
    out += '\2';
    out += static_cast<char>(n);
    out.append(*side.name, 0, n);
}

bool takeSide(const std::string& in, std::size_t& at, BookChange::Side& side) {
    if (at >= in.size())
        return false;
    // Moves at past what it reads, so that the next side or id starts there. When it fails, at may
    // already have moved, and the caller gives up on the blob.
    const char tag = in[at++];
    side = {};
    if (tag == '\0') {
        side.known = false;
        return true;
    }
    // No entry: the side keeps its default values, with no name set.
    if (tag == '\1')
        return true;
    if (tag != '\2' || at >= in.size())
        return false;
    const std::size_t n = static_cast<unsigned char>(in[at++]);
    // Compares with what is left instead of adding n to the offset, so a length running past the
    // end is refused.
    if (in.size() - at < n)
        return false;
    side.name = in.substr(at, n);
    at += n;
    return true;
}

} // namespace

// There is no count in front; the parts follow each other. Id 7 going from no entry to "Ann" takes
// ten bytes: 7 0 0 0, then 1, then 2 3 A n n.
std::string encodeBookChanges(const std::vector<BookChange>& changes) {
    std::string out;
    for (const BookChange& change : changes) {
        putWord(out, static_cast<std::uint32_t>(change.id));
        putSide(out, change.before);
        putSide(out, change.after);
    }
    return out;
}

// An empty blob decodes to an empty list, not to nullopt. One damaged change rejects the whole
// blob, since the start of the next one is known only from the lengths before it.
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
