// The snapshot file: what is written comes back as it was, passwords only with the pass phrase
// and never in the file in the clear, and a damaged or foreign file is refused with its reason.

#include "venue/SnapshotFile.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstring>
#include <string>

using namespace qelvo;
using namespace qelvo::venue;

namespace {

// Nine digits hardly turn up in a file by chance, so a hit in holdsWord points to the password
// itself.
constexpr std::uint32_t BsPassword = 918273645;
constexpr std::uint32_t TerminalPassword = 827364519;

// The terminal must stay the second device: the tests read devices[1] and expect refusals that
// name 第 2 台设备. Some serials and names are not valid UTF-8, so they survive only if the file
// carries them as bytes, not as text.
ports::Snapshot snapshot() {
    ports::Snapshot s;
    s.info = {7, QStringLiteral("周五"), 1700000000, QStringLiteral("kasse"), true, 0, 0, 0};
    BsCfg bs{};
    bs.Channel = 60;
    bs.CommPassword = BsPassword;
    bs.AreaPassword = 9;
    TerminalCfg t{};
    std::strcpy(t.Serial, "HS-1");
    t.Id = 1001;
    t.CommPassword = TerminalPassword;
    // Copies two bytes without a terminator; the zeroed record supplies it.
    std::memcpy(t.UserName, "\xD5\xC5", 2);
    s.devices = {{KV_ROSTER_BASE_STATION,
                  "BS-\xFF",
                  0,
                  {},
                  QByteArray(reinterpret_cast<const char*>(&bs), sizeof bs),
                  0,
                  0},
                 {KV_ROSTER_TERMINAL, "HS-1", 1001, "\xD5\xC5",
                  QByteArray(reinterpret_cast<const char*>(&t), sizeof t), 0, 0}};
    s.book = {{5, "\xC0\xEE"}};
    ports::PlanHandset h{"HS-1", 1001, {}, {}};
    h.priority[0] = 12;
    // The second plan has no handsets, to show that an empty plan is not lost on the way.
    s.plans = {{QStringLiteral("午市"), 1700000100, {h}}, {QStringLiteral("空"), 1700000200, {}}};
    return s;
}

// Looks for the value in three forms: its four bytes in the machine's order, as they lie in the
// record, the base64 of those four bytes, and its decimal digits.
bool holdsWord(const QByteArray& bytes, std::uint32_t value) {
    const QByteArray word(reinterpret_cast<const char*>(&value), sizeof value);
    return bytes.contains(word) || bytes.contains(word.toBase64()) ||
           bytes.contains(QByteArray::number(value));
}

// Returns an optional because the callback of readSnapshotFile may also answer std::nullopt,
// meaning that no pass phrase was given.
std::optional<QString> phrase(const char* text) {
    return QString::fromUtf8(text);
}

TEST(SnapshotFile, ComesBackAsWrittenWithPasswordsOnlyUnderThePassPhrase) {
    const ports::Snapshot s = snapshot();
    const SnapshotFileOut sealed = snapshotFile(s, phrase("Kaffee am Freitag"));
    ASSERT_TRUE(sealed.refusal.isEmpty()) << sealed.refusal.toStdString();
    EXPECT_FALSE(holdsWord(sealed.bytes, BsPassword));
    EXPECT_FALSE(holdsWord(sealed.bytes, TerminalPassword));

    // Set by the callback, to show that the reader asks for the phrase when the file holds
    // passwords.
    bool asked = false;
    const SnapshotFileIn in = readSnapshotFile(sealed.bytes, [&] {
        asked = true;
        return phrase("Kaffee am Freitag");
    });
    ASSERT_TRUE(in.snapshot) << in.refusal.toStdString();
    EXPECT_TRUE(asked);
    const ports::Snapshot& back = *in.snapshot;
    EXPECT_TRUE(back.info.secrets);
    EXPECT_EQ(back.info.name, s.info.name);
    EXPECT_EQ(back.info.operatorName, s.info.operatorName);
    EXPECT_EQ(back.info.takenAt, s.info.takenAt);
    ASSERT_EQ(back.devices.size(), 2u);
    // The record is compared byte for byte, so the passwords must be back in their places and no
    // other byte may have moved.
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(back.devices[i].kind, s.devices[i].kind);
        EXPECT_EQ(back.devices[i].serial, s.devices[i].serial);
        EXPECT_EQ(back.devices[i].deviceId, s.devices[i].deviceId);
        EXPECT_EQ(back.devices[i].name, s.devices[i].name);
        EXPECT_EQ(back.devices[i].record, s.devices[i].record) << "passwords and all";
    }
    EXPECT_EQ(back.book, s.book);
    ASSERT_EQ(back.plans.size(), 2u);
    EXPECT_EQ(back.plans[0].handsets[0].priority, s.plans[0].handsets[0].priority);
    EXPECT_TRUE(back.plans[1].handsets.empty());

    // A wrong phrase refuses the file as a whole; the reader does not hand out a snapshot with the
    // passwords missing.
    const SnapshotFileIn wrong = readSnapshotFile(sealed.bytes, [] { return phrase("Tee"); });
    EXPECT_FALSE(wrong.snapshot);
    EXPECT_TRUE(wrong.refusal.contains(QStringLiteral("口令不对"))) << wrong.refusal.toStdString();
    const SnapshotFileIn none = readSnapshotFile(sealed.bytes, [] { return std::nullopt; });
    EXPECT_FALSE(none.snapshot);
    EXPECT_TRUE(none.refusal.contains(QStringLiteral("口令"))) << none.refusal.toStdString();

    // Without --with-secrets the passwords are left out, and the import knows it holds none.
    const SnapshotFileOut plain = snapshotFile(s, std::nullopt);
    EXPECT_FALSE(holdsWord(plain.bytes, BsPassword));
    EXPECT_FALSE(holdsWord(plain.bytes, TerminalPassword));
    // The callback fails the test if it is called at all; its return value only satisfies the
    // signature.
    const SnapshotFileIn open = readSnapshotFile(plain.bytes, [&] {
        ADD_FAILURE() << "no pass phrase is asked for a file without passwords";
        return std::nullopt;
    });
    ASSERT_TRUE(open.snapshot) << open.refusal.toStdString();
    EXPECT_FALSE(open.snapshot->info.secrets);
    // The record is copied into a real TerminalCfg, since a byte array promises no alignment for a
    // cast. The password must be zero while the ID is still 1001: just the secret is blanked.
    TerminalCfg t{};
    std::memcpy(&t, open.snapshot->devices[1].record.constData(), sizeof t);
    EXPECT_EQ(t.CommPassword, 0u);
    EXPECT_EQ(t.Id, 1001u);
}

// The file as an object, changed by edit, with its sha256 made right again when reseal is set.
QByteArray edited(const QByteArray& file, const std::function<void(QJsonObject&)>& edit, bool reseal) {
    // QJsonObject is a value, so edit works on a copy of the body that has to be put back into top
    // before the file is written.
    QJsonObject top = QJsonDocument::fromJson(file).object();
    QJsonObject body = top["snapshot"].toObject();
    edit(body);
    top["snapshot"] = body;
    // The checksum covers the body as compact JSON, so the indented output below does not disturb
    // it. Resealing lets an edit get past the checksum and reach the checks behind it; without it
    // the checksum itself must refuse.
    if (reseal)
        top["sha256"] =
            QString::fromLatin1(QCryptographicHash::hash(QJsonDocument(body).toJson(QJsonDocument::Compact),
                                                         QCryptographicHash::Sha256)
                                    .toHex());
    return QJsonDocument(top).toJson();
}

TEST(SnapshotFile, ADamagedOrForeignFileIsRefusedWithItsReason) {
    // Sealed with the same phrase "p" that the loop below gives, so no refusal can come from a
    // wrong phrase.
    const QByteArray good = snapshotFile(snapshot(), phrase("p")).bytes;
    // format and version stand beside the snapshot body, outside the checksum, so these two files
    // need no resealing.
    QJsonObject foreignTop = QJsonDocument::fromJson(good).object();
    foreignTop["format"] = "something-else";
    QJsonObject newerTop = QJsonDocument::fromJson(good).object();
    newerTop["version"] = 2;
    // Builds an edit that sets one key of the second device. Array and object are copies, so each
    // is stored back into its parent; key and value are captured by value because the edit
    // outlives this call.
    const auto device = [](const char* key, QJsonValue value) {
        return [=](QJsonObject& body) {
            QJsonArray devices = body["devices"].toArray();
            QJsonObject d = devices[1].toObject();
            d[key] = value;
            devices[1] = d;
            body["devices"] = devices;
        };
    };
    // Each row breaks one thing. "AAAA" is valid base64 but decodes to three bytes, far too short
    // for a record, while "***" holds no base64 character. Messages count from 1, so devices[1] is
    // reported as 第 2 台.
    const struct {
        const char* what;
        QByteArray bytes;
        const char* says;
    } cases[] = {
        {"not JSON", "serial,id\nHS-1,1001\n", "不是快照文件"},
        {"cut short", good.left(good.size() / 2), "不是快照文件"},
        {"another program's JSON", QJsonDocument(foreignTop).toJson(), "别的程序"},
        {"a newer version", QJsonDocument(newerTop).toJson(), "比本软件能读的版本"},
        {"a changed value",
         edited(
             good, [](QJsonObject& b) { b["name"] = "X"; }, false),
         "校验码"},
        {"a record cut short", edited(good, device("record", "AAAA"), true), "第 2 台设备"},
        {"a kind no console writes", edited(good, device("kind", "router"), true), "第 2 台设备"},
        {"a serial that is not base64", edited(good, device("serial", "***"), true), "第 2 台设备"},
        {"passwords moved to other devices", edited(good, device("id", 1002), true), "不属于"},
        {"a book ID out of range",
         edited(
             good,
             [](QJsonObject& b) {
                 // Replaces the whole book with this one entry, so the refusal must name the
                 // first.
                 b["phonebook"] = QJsonArray{QJsonObject{{"id", 1000}, {"name", ""}}};
             },
             true),
         "通讯录第 1 条"},
    };
    for (const auto& c : cases) {
        const SnapshotFileIn in = readSnapshotFile(c.bytes, [] { return phrase("p"); });
        EXPECT_FALSE(in.snapshot) << c.what;
        // Looking for the reason, not just for a refusal, shows that the intended check stopped
        // the file and not an earlier one.
        EXPECT_TRUE(in.refusal.contains(QString::fromUtf8(c.says)))
            << c.what << ": " << in.refusal.toStdString();
    }
}

} // namespace
