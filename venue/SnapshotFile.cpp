/*
 * Turns a snapshot into a JSON file and reads such a file back. Both directions keep one layout: a
 * body with devices, phone book and plans, wrapped with a format name, a version and a SHA-256 of
 * the body. Passwords are cut out of the device records and, when a pass phrase is given, travel
 * in a box encrypted under a key derived from it; the box starts with a digest of the device list.
 * The reader checks wrapper, body and box in that order and puts the passwords back last. Writer
 * and reader share the helpers for sizes, password offsets and digest, so a change to one of these
 * changes which files can be read.
 */
#include "venue/SnapshotFile.h"

#include "device/api/records.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <sodium.h>

#include <cstring>

namespace qelvo::venue {

namespace {

QString tr(const char* text) {
    return QCoreApplication::translate("qelvo::venue", text);
}

// Wraps a reason in the common "damaged" wording. It is used once the file has been recognised as
// a snapshot; a foreign or a newer file gets its own text instead.
QString damaged(const QString& why) {
    return tr("快照文件已损坏：%1").arg(why);
}

// The pass phrase's key: argon2id at libsodium's interactive limits, which a console's import
// waits out in well under a second.
constexpr const char* kKdfName = "argon2id13";
// Bounds the reader puts on each list before walking it. Phone book IDs run from 1 to 999, so 999
// entries are one for each ID.
constexpr int kMaxDevices = 8192;
constexpr int kMaxBookEntries = 999;
constexpr int kMaxPlans = 1024;

QString b64(const QByteArray& bytes) {
    return QString::fromLatin1(bytes.toBase64());
}

// Decodes strictly: a value that is not a string, or holds a character outside Base64, gives
// nullopt instead of a partial result. An empty string decodes to an empty array and passes, so a
// caller that needs content has to test for it, as the device serial does.
std::optional<QByteArray> fromB64(const QJsonValue& value) {
    if (!value.isString())
        return std::nullopt;
    const auto decoded =
        QByteArray::fromBase64Encoding(value.toString().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    return *decoded;
}

// JSON numbers arrive as doubles, so a whole number is recognised by surviving the round trip
// through qint64: 3.5 becomes 3 and is refused. Both bounds are inclusive; with 0 to 0xFFFF, 65535
// passes and 65536 does not.
std::optional<qint64> integer(const QJsonValue& value, qint64 least, qint64 most) {
    if (!value.isDouble())
        return std::nullopt;
    const double d = value.toDouble();
    if (d != static_cast<double>(static_cast<qint64>(d)) || d < static_cast<double>(least) ||
        d > static_cast<double>(most))
        return std::nullopt;
    return static_cast<qint64>(d);
}

// Zero marks an unknown kind. The writer tests for it separately, because an empty record would
// otherwise match a size of 0.
int recordSize(int kind) {
    return kind == KV_ROSTER_BASE_STATION ? int(sizeof(BsCfg))
           : kind == KV_ROSTER_TERMINAL   ? int(sizeof(TerminalCfg))
                                          : 0;
}

// Where the 4-byte passwords lie in a record. The order given here is also their order inside the
// sealed box, so swapping the two base station entries would put the passwords of existing files
// into the wrong fields. Every kind but a base station is taken as a terminal; check the kind with
// recordSize first.
std::vector<std::size_t> passwordOffsets(int kind) {
    if (kind == KV_ROSTER_BASE_STATION)
        return {offsetof(BsCfg, CommPassword), offsetof(BsCfg, AreaPassword)};
    return {offsetof(TerminalCfg, CommPassword)};
}

// Hashes the compact form, so the result depends on the values and not on how the file is
// indented. The passwords in the records must already be zeroed when this is called, since the
// reader can only hash the records as they stand in the file.
QByteArray digestOf(const QJsonArray& devices) {
    return QCryptographicHash::hash(QJsonDocument(devices).toJson(QJsonDocument::Compact),
                                    QCryptographicHash::Sha256);
}

// Derives the box key with the limits it is handed: the writer passes libsodium's interactive
// ones, the reader those stored in the file. Returns false when the derivation fails, for instance
// for lack of memory. The UTF-8 copy of the phrase is wiped either way; the caller wipes the key.
bool deriveKey(const QString& passPhrase, const unsigned char* salt, unsigned long long ops, std::size_t mem,
               unsigned char* key) {
    QByteArray phrase = passPhrase.toUtf8();
    const bool ok = crypto_pwhash(key, crypto_secretbox_KEYBYTES, phrase.constData(),
                                  static_cast<unsigned long long>(phrase.size()), salt, ops, mem,
                                  crypto_pwhash_ALG_ARGON2ID13) == 0;
    sodium_memzero(phrase.data(), static_cast<std::size_t>(phrase.size()));
    return ok;
}

QJsonArray listJson(const std::array<unsigned short, TERMINAL_TABLE_LIST_SIZE>& list) {
    QJsonArray out;
    for (const unsigned short v : list)
        out.append(v);
    return out;
}

// Accepts exactly TERMINAL_TABLE_LIST_SIZE whole numbers of 16 bits. On false the list may be
// partly filled, so the caller must discard it.
bool listOf(const QJsonValue& value, std::array<unsigned short, TERMINAL_TABLE_LIST_SIZE>& list) {
    const QJsonArray in = value.toArray();
    if (!value.isArray() || in.size() != TERMINAL_TABLE_LIST_SIZE)
        return false;
    for (qsizetype i = 0; i < in.size(); ++i) {
        const auto v = integer(in[i], 0, 0xFFFF);
        if (!v)
            return false;
        list[static_cast<std::size_t>(i)] = static_cast<unsigned short>(*v);
    }
    return true;
}

} // namespace

// Collects the passwords while it builds the device list, then seals them if it may, and hashes
// the finished body last. A failure returns a refusal with empty bytes, so there is never half a
// file.
SnapshotFileOut snapshotFile(const ports::Snapshot& snapshot, const std::optional<QString>& passPhrase) {
    QJsonArray devices;
    QByteArray passwords;
    for (const ports::RosterDevice& d : snapshot.devices) {
        // One unusable record refuses the whole export. The size test also keeps the password
        // offsets below inside the record.
        if (recordSize(d.kind) == 0 || d.record.size() != recordSize(d.kind))
            return {{}, tr("设备 %1 的记录不完整，无法导出。").arg(QString::fromLatin1(d.serial.toHex()))};
        // A copy to blank: record.data() detaches it from the snapshot's bytes, so the caller's
        // snapshot keeps its passwords.
        QByteArray record = d.record;
        for (const std::size_t at : passwordOffsets(d.kind)) {
            // The bytes are saved before they are zeroed, in device order and then offset order.
            // The reader relies on this order alone, since the box holds no serials or lengths.
            passwords.append(record.constData() + at, 4);
            std::memset(record.data() + at, 0, 4);
        }
        devices.append(QJsonObject{{"kind", d.kind == KV_ROSTER_BASE_STATION ? "base_station" : "terminal"},
                                   {"serial", b64(d.serial)},
                                   {"id", d.deviceId},
                                   {"name", b64(d.name)},
                                   {"record", b64(record)}});
    }
    QJsonArray book;
    for (const ports::BookEntry& e : snapshot.book)
        book.append(QJsonObject{{"id", e.id}, {"name", b64(e.name)}});
    QJsonArray plans;
    for (const ports::SnapshotPlan& p : snapshot.plans) {
        QJsonArray handsets;
        for (const ports::PlanHandset& h : p.handsets)
            handsets.append(QJsonObject{{"serial", b64(h.serial)},
                                        {"id", h.deviceId},
                                        {"priority", listJson(h.priority)},
                                        {"secondary", listJson(h.secondary)}});
        plans.append(QJsonObject{{"name", p.name}, {"saved", p.savedAt}, {"handsets", handsets}});
    }
    // Stays JSON null when there is no pass phrase or the snapshot itself has no passwords. The
    // key is written all the same, and the reader tells null (no passwords) from a missing key
    // (damaged).
    QJsonValue secrets;
    if (passPhrase && snapshot.info.secrets) {
        if (sodium_init() < 0)
            return {{}, tr("libsodium 无法初始化，密码无法封存。")};
        // The box holds the digest of the devices it belongs to, so its passwords cannot be moved to others.
        QByteArray plain = digestOf(devices) + passwords;
        unsigned char salt[crypto_pwhash_SALTBYTES];
        unsigned char nonce[crypto_secretbox_NONCEBYTES];
        unsigned char key[crypto_secretbox_KEYBYTES];
        // Drawn anew for each file, so the same phrase gives another key each time and no key and
        // nonce pair is used twice. Neither is secret; both go into the file because opening the
        // box needs them.
        randombytes_buf(salt, sizeof salt);
        randombytes_buf(nonce, sizeof nonce);
        const unsigned long long ops = crypto_pwhash_OPSLIMIT_INTERACTIVE;
        const std::size_t mem = crypto_pwhash_MEMLIMIT_INTERACTIVE;
        if (!deriveKey(*passPhrase, salt, ops, mem, key)) {
            sodium_memzero(plain.data(), static_cast<std::size_t>(plain.size()));
            return {{}, tr("口令的密钥无法生成（内存不足？），文件未写入。")};
        }
        // The box is longer than its content by the authentication tag: 48 bytes of content make
        // 64.
        QByteArray box(plain.size() + int(crypto_secretbox_MACBYTES), '\0');
        crypto_secretbox_easy(reinterpret_cast<unsigned char*>(box.data()),
                              reinterpret_cast<const unsigned char*>(plain.constData()),
                              static_cast<unsigned long long>(plain.size()), nonce, key);
        sodium_memzero(key, sizeof key);
        sodium_memzero(plain.data(), static_cast<std::size_t>(plain.size()));
        // The limits are stored with the salt, because the same phrase under other limits gives
        // another key. Files already written stay readable if the limits used for writing change.
        secrets = QJsonObject{{"kdf", kKdfName},
                              {"opslimit", static_cast<qint64>(ops)},
                              {"memlimit", static_cast<qint64>(mem)},
                              {"salt", b64(QByteArray(reinterpret_cast<const char*>(salt), sizeof salt))},
                              {"nonce", b64(QByteArray(reinterpret_cast<const char*>(nonce), sizeof nonce))},
                              {"box", b64(box)}};
    }
    // The plain copy is wiped on this path whether or not it was sealed; without a phrase the
    // passwords are simply dropped.
    sodium_memzero(passwords.data(), static_cast<std::size_t>(passwords.size()));
    const QJsonObject body{{"name", snapshot.info.name},
                           {"taken", snapshot.info.takenAt},
                           {"operator", snapshot.info.operatorName},
                           {"devices", devices},
                           {"phonebook", book},
                           {"plans", plans},
                           {"secrets", secrets}};
    // Taken over the body with the sealed box already in it, so damage to the box shows up before
    // anyone is asked for a phrase.
    const QByteArray check = QCryptographicHash::hash(QJsonDocument(body).toJson(QJsonDocument::Compact),
                                                      QCryptographicHash::Sha256);
    const QJsonObject file{{"format", kSnapshotFileFormat},
                           {"version", kSnapshotFileVersion},
                           {"snapshot", body},
                           {"sha256", QString::fromLatin1(check.toHex())}};
    return {QJsonDocument(file).toJson(QJsonDocument::Indented), {}};
}

// Checks from the outside in and returns at the first failure, so the snapshot is handed out only
// when all of it was read. The passPhrase callback may be empty, which counts as no phrase given.
SnapshotFileIn readSnapshotFile(const QByteArray& bytes,
                                const std::function<std::optional<QString>()>& passPhrase) {
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return {std::nullopt,
                tr("不是快照文件：它不是 JSON（第 %1 字节：%2）。")
                    .arg(error.offset)
                    .arg(error.error != QJsonParseError::NoError ? error.errorString() : tr("不是一个对象"))};
    const QJsonObject file = document.object();
    // Format comes before version and version before checksum, so a foreign or newer file is named
    // as such and not reported as damaged.
    if (file["format"].toString() != QLatin1String(kSnapshotFileFormat))
        return {std::nullopt,
                tr("不是快照文件：它的 format 不是 “%1”，是别的程序的文件。").arg(kSnapshotFileFormat)};
    const auto version = integer(file["version"], 1, 1000000);
    if (!version)
        return {std::nullopt, damaged(tr("没有版本号"))};
    if (*version > kSnapshotFileVersion)
        return {std::nullopt, tr("快照文件的版本 %1 比本软件能读的版本 %2 新，请用新版本的软件导入。")
                                  .arg(*version)
                                  .arg(kSnapshotFileVersion)};
    // toObject() gives an empty object for anything else, which is why isObject() is still tested
    // below. The body is serialised again in compact form before hashing, so indentation does not
    // matter, but any changed value does.
    const QJsonObject body = file["snapshot"].toObject();
    const QByteArray check = QCryptographicHash::hash(QJsonDocument(body).toJson(QJsonDocument::Compact),
                                                      QCryptographicHash::Sha256);
    if (!file["snapshot"].isObject() || file["sha256"].toString() != QString::fromLatin1(check.toHex()))
        return {std::nullopt, damaged(tr("内容与其校验码（sha256）不符"))};

    ports::Snapshot s;
    // The upper bound is 2147483647 * 4 = 8589934588, beyond 32 bits; the LL keeps the
    // multiplication from overflowing an int.
    const auto taken = integer(body["taken"], 0, std::numeric_limits<qint32>::max() * 4LL);
    if (!body["name"].isString() || !body["operator"].isString() || !taken)
        return {std::nullopt, damaged(tr("名称、时间或操作员缺失"))};
    s.info.name = body["name"].toString();
    s.info.operatorName = body["operator"].toString();
    s.info.takenAt = *taken;
    const QJsonArray devices = body["devices"].toArray();
    if (!body["devices"].isArray() || devices.size() > kMaxDevices)
        return {std::nullopt, damaged(tr("设备列表缺失或过长"))};
    for (qsizetype i = 0; i < devices.size(); ++i) {
        const QJsonObject d = devices[i].toObject();
        const QString kind = d["kind"].toString();
        const int k = kind == QLatin1String("base_station") ? KV_ROSTER_BASE_STATION
                      : kind == QLatin1String("terminal")   ? KV_ROSTER_TERMINAL
                                                            : 0;
        const auto serial = fromB64(d["serial"]);
        const auto name = fromB64(d["name"]);
        const auto record = fromB64(d["record"]);
        const auto id = integer(d["id"], 0, 0xFFFFFFFFLL);
        // The record must have exactly the size of this build's struct, so a change to the size of
        // BsCfg or TerminalCfg makes files written before it unreadable. The size is also what
        // makes the later password copy stay inside the record.
        if (k == 0 || !serial || serial->isEmpty() || serial->size() > HW_SERIAL_MAX_CHARS || !name ||
            !record || !id || record->size() != recordSize(k))
            return {std::nullopt, damaged(tr("第 %1 台设备的记录不完整").arg(i + 1))};
        s.devices.push_back({k, *serial, static_cast<int>(*id), *name, *record, 0, 0});
    }
    const QJsonArray book = body["phonebook"].toArray();
    if (!body["phonebook"].isArray() || book.size() > kMaxBookEntries)
        return {std::nullopt, damaged(tr("通讯录缺失或过长"))};
    for (qsizetype i = 0; i < book.size(); ++i) {
        const QJsonObject e = book[i].toObject();
        const auto id = integer(e["id"], 1, 999);
        const auto name = fromB64(e["name"]);
        // The name must be shorter than the field, so at least one byte of it stays free.
        if (!id || !name || name->size() >= PHONE_BOOK_NAME_SIZE)
            return {std::nullopt, damaged(tr("通讯录第 %1 条不完整").arg(i + 1))};
        s.book.push_back({static_cast<int>(*id), *name});
    }
    const QJsonArray plans = body["plans"].toArray();
    if (!body["plans"].isArray() || plans.size() > kMaxPlans)
        return {std::nullopt, damaged(tr("服务安排缺失或过多"))};
    for (qsizetype i = 0; i < plans.size(); ++i) {
        const QJsonObject p = plans[i].toObject();
        const QJsonArray handsets = p["handsets"].toArray();
        const auto saved = integer(p["saved"], 0, std::numeric_limits<qint32>::max() * 4LL);
        if (!p["name"].isString() || !saved || !p["handsets"].isArray() ||
            handsets.size() > KV_PLAN_MAX_HANDSETS)
            return {std::nullopt, damaged(tr("第 %1 个服务安排不完整").arg(i + 1))};
        // The reference points into s.plans and is good only until the next emplace_back, that is,
        // for this pass of the loop.
        ports::SnapshotPlan& plan = s.plans.emplace_back();
        plan.name = p["name"].toString();
        plan.savedAt = *saved;
        for (const QJsonValue& value : handsets) {
            const QJsonObject h = value.toObject();
            ports::PlanHandset handset;
            const auto serial = fromB64(h["serial"]);
            const auto id = integer(h["id"], 0, 0xFFFFFFFFLL);
            if (!serial || !id || !listOf(h["priority"], handset.priority) ||
                !listOf(h["secondary"], handset.secondary))
                return {std::nullopt, damaged(tr("第 %1 个服务安排不完整").arg(i + 1))};
            handset.serial = *serial;
            handset.deviceId = static_cast<int>(*id);
            plan.handsets.push_back(handset);
        }
    }

    // From here the records hold zeros where passwords belong. The flag says so, and it turns true
    // only after all of them are back in place.
    s.info.secrets = false;
    if (!body["secrets"].isNull()) {
        const QJsonObject sealed = body["secrets"].toObject();
        const auto salt = fromB64(sealed["salt"]);
        const auto nonce = fromB64(sealed["nonce"]);
        const auto box = fromB64(sealed["box"]);
        // The limits come from the file, so they are held to libsodium's own range; this bounds
        // the time and memory one import can take.
        const auto ops =
            integer(sealed["opslimit"], crypto_pwhash_OPSLIMIT_MIN, crypto_pwhash_OPSLIMIT_SENSITIVE);
        const auto mem =
            integer(sealed["memlimit"], crypto_pwhash_MEMLIMIT_MIN, crypto_pwhash_MEMLIMIT_SENSITIVE);
        if (!body["secrets"].isObject() || sealed["kdf"].toString() != QLatin1String(kKdfName) || !salt ||
            salt->size() != crypto_pwhash_SALTBYTES || !nonce ||
            nonce->size() != crypto_secretbox_NONCEBYTES || !box ||
            box->size() < int(crypto_secretbox_MACBYTES) || !ops || !mem)
            return {std::nullopt, damaged(tr("封存的密码不完整"))};
        // Asked this late on purpose of order: everything that can be checked without the phrase
        // has passed, so a damaged file does not prompt the operator.
        const std::optional<QString> phrase = passPhrase ? passPhrase() : std::nullopt;
        if (!phrase)
            return {std::nullopt, tr("此文件的密码已用口令封存：导入它需要导出时的口令。")};
        if (sodium_init() < 0)
            return {std::nullopt, tr("libsodium 无法初始化，密码无法解封。")};
        unsigned char key[crypto_secretbox_KEYBYTES];
        if (!deriveKey(*phrase, reinterpret_cast<const unsigned char*>(salt->constData()),
                       static_cast<unsigned long long>(*ops), static_cast<std::size_t>(*mem), key))
            return {std::nullopt, tr("口令的密钥无法生成（内存不足？），文件未导入。")};
        // Cannot go negative, since a box shorter than the tag was refused above.
        QByteArray plain(box->size() - int(crypto_secretbox_MACBYTES), '\0');
        const bool opened =
            crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(plain.data()),
                                       reinterpret_cast<const unsigned char*>(box->constData()),
                                       static_cast<unsigned long long>(box->size()),
                                       reinterpret_cast<const unsigned char*>(nonce->constData()), key) == 0;
        sodium_memzero(key, sizeof key);
        // The tag check fails alike for a wrong phrase and for altered bytes, so the message has
        // to name both.
        if (!opened)
            return {std::nullopt, tr("口令不对，或封存的密码已损坏：密码无法解封。")};
        // Worked out from the devices just read: 32 for the digest, 8 for a base station, 4 for a
        // terminal. The exact match keeps the copy loop below within plain.
        qsizetype expected = 32;
        for (const ports::RosterDevice& d : s.devices)
            expected += 4 * static_cast<qsizetype>(passwordOffsets(d.kind).size());
        // A box from another file opened with the right phrase gets this far; the digest of this
        // file's device list is what tells it apart.
        if (plain.size() != expected || plain.left(32) != digestOf(devices)) {
            sodium_memzero(plain.data(), static_cast<std::size_t>(plain.size()));
            return {std::nullopt, damaged(tr("封存的密码不属于文件中的这些设备"))};
        }
        qsizetype at = 32;
        // Has to walk devices and offsets exactly as the writer did, because position is the only
        // link between a password and its device.
        for (ports::RosterDevice& d : s.devices)
            for (const std::size_t offset : passwordOffsets(d.kind)) {
                std::memcpy(d.record.data() + offset, plain.constData() + at, 4);
                at += 4;
            }
        sodium_memzero(plain.data(), static_cast<std::size_t>(plain.size()));
        s.info.secrets = true;
    }
    return {std::move(s), {}};
}

} // namespace qelvo::venue
