/*
 * Converts between the Qt types of the ports and the C calls of Raw, in both directions. Going
 * down, serials, texts and lists become pointers that live until the call returns; coming back,
 * visitors copy the library's rows into a vector, and codes become a Status with the store's error
 * text. Device writes, downloads and book edits first pass guarded(), which stops and journals
 * them while writes are shut, and then told(), which lets the journal's listeners know. The only
 * state is the reference to Raw, so the error text must be fetched before another call to the same
 * store.
 */
#pragma once

#include "device/ports/BookPort.h"
#include "device/ports/DeviceLink.h"
#include "device/ports/JournalPort.h"
#include "device/ports/PlanPort.h"
#include "device/ports/RosterPort.h"
#include "device/ports/SnapshotPort.h"
#include "device/ports/WriteGuard.h"

#include "device/ReportRelay.h"
#include "device/api/KvService.h"
#include "device/api/KvServicePlans.h"
#include "device/api/KvServiceSnapshots.h"

#include <algorithm>
#include <cstring>

namespace qelvo::ports {

namespace detail {

// The library's text fields are at most this long (its own errors are cut to fit).
inline constexpr int kTextSize = 512;
// The phone book's path, and its errors, which name the path, may be longer.
inline constexpr int kBookTextSize = 1024;

// Serves the phone book, roster, plan and snapshot stores alike. Only the KV_PLAN_NOT_FOUND value
// becomes Absent, so a snapshot's not-found code has to share it or it would read as Failed, like
// any other unlisted code.
inline Failure failureOf(int code) {
    switch (code) {
    case 0:
        return Failure::None;
    case DB_PHONE_BOOK_BUSY:
        return Failure::Busy;
    case DB_PHONE_BOOK_READ_ONLY:
        return Failure::ReadOnly;
    case DB_PHONE_BOOK_DAMAGED:
        return Failure::Damaged;
    case KV_PLAN_NOT_FOUND: // KV_SNAPSHOT_NOT_FOUND too
        return Failure::Absent;
    default:
        return Failure::Failed;
    }
}

// For calls that have no error text to ask for: any code but 0 becomes a bare Failed, with no
// finer reason.
inline Status sentStatus(int code) {
    return code == 0 ? Status{} : Status::fail(Failure::Failed);
}

// The serial as the C calls take it: NUL-terminated, cut to what a record holds.
struct CSerial {
    // The array is zeroed before this body runs, although it is declared below, so the bytes after
    // the copied ones end the string. That needs HW_SERIAL_MAX_CHARS to be smaller than
    // HW_SERIAL_SIZE. A temporary CSerial lives to the end of the full expression, which covers
    // the C call it is passed to.
    explicit CSerial(const QByteArray& serial) {
        const auto n = std::min<std::size_t>(static_cast<std::size_t>(serial.size()), HW_SERIAL_MAX_CHARS);
        std::memcpy(bytes, serial.constData(), n);
    }
    char bytes[HW_SERIAL_SIZE] = {};
};

// Copies the text, so the result outlives the library's buffer; null becomes an empty array.
inline QByteArray fromC(const char* text) {
    return text ? QByteArray(text) : QByteArray();
}

} // namespace detail

/**
 * Every port over one C-shaped binding of the two device libraries: Raw has the library's calls
 * as member functions of the same names (findOnlineBsCfg, dbInsertPhoneBook, rosterRead ...).
 * The console's Raw calls the libraries (LibraryBinding, in LibraryPorts); the tests' fakes implement
 * the ports themselves and leave these conversions to the tests of the ports.
 */
template <class Raw>
class PortsOver : public DeviceLink,
                  public BookPort,
                  public JournalPort,
                  public RosterPort,
                  public PlanPort,
                  public SnapshotPort {
public:
    // Keeps only the reference, so raw must outlive this object. LibraryPorts meets this by
    // passing its own base.
    explicit PortsOver(Raw& raw) : m_raw(raw) {}
    // A copy of a LibraryPorts would still refer to the binding inside the object it was copied
    // from, and dangle once that was gone.
    PortsOver(const PortsOver&) = delete;
    PortsOver& operator=(const PortsOver&) = delete;

    // DeviceLink.
    void relayBaseStationReports() override {
        // The batch callback goes in before the report callback, so that the first report already
        // finds it. Asking for both kinds of report only installs the same batch callback twice.
        relayBatches();
        m_raw.setBsReportCallback(&relay::bsReportCallback);
    }
    void relayTerminalReports() override {
        relayBatches();
        m_raw.setTerminalReportCallback(&relay::terminalReportCallback);
    }
    Status discoverBaseStations() override { return detail::sentStatus(m_raw.bsDiscovery()); }
    void forgetBaseStations() override { m_raw.deleteAllOnlineBs(); }
    std::optional<BsCfg> baseStation(const QByteArray& serial) override {
        BsCfg cfg{};
        // 0 means not found here, unlike the status codes elsewhere in this class.
        if (m_raw.findOnlineBsCfg(detail::CSerial(serial).bytes, &cfg) == 0)
            return std::nullopt;
        return cfg;
    }
    // The qualifier picks the function of the namespace; the bare name would call this member
    // again.
    Status openWrites() override { return ports::openWrites(); }
    Status writeBaseStation(const QByteArray& serial, const BsCfg& cfg) override {
        // shut is ok when writes are open, so !shut is the refusal, and its detail goes to the
        // caller unchanged. The same pattern opens the other guarded calls.
        if (Status shut = guarded(KV_JOURNAL_BS_WRITE, serial, 0); !shut)
            return shut;
        // The C call takes a pointer to non-const, so it gets a copy and the caller's record stays
        // as it was.
        BsCfg copy = cfg;
        return told(detail::sentStatus(m_raw.bsSetConfig(detail::CSerial(serial).bytes, &copy)));
    }
    Status discoverTerminals(std::uint16_t seq) override {
        return detail::sentStatus(m_raw.allTerminalConfigDiscovery(seq));
    }
    // Only sends the question. The answer arrives later through the terminal report callback or is
    // found with terminal().
    Status askTerminal(std::uint16_t seq, const QByteArray& serial) override {
        return detail::sentStatus(m_raw.terminalConfigDiscovery(seq, detail::CSerial(serial).bytes));
    }
    void forgetTerminals() override { m_raw.deleteAllOnlineTerminal(); }
    void forgetTerminal(const QByteArray& serial) override {
        m_raw.deleteOnlineTerminal(detail::CSerial(serial).bytes);
    }
    std::optional<TerminalCfg> terminal(const QByteArray& serial) override {
        TerminalCfg cfg{};
        if (m_raw.findOnlineTerminalCfg(detail::CSerial(serial).bytes, &cfg) == 0)
            return std::nullopt;
        return cfg;
    }
    Status writeTerminal(const TerminalCfg& cfg) override {
        // A serial may fill its whole array with no NUL after it; qstrnlen stops at HW_SERIAL_SIZE
        // and keeps the read inside the record.
        if (Status shut = guarded(KV_JOURNAL_TERMINAL_WRITE,
                                  QByteArray(cfg.Serial, qstrnlen(cfg.Serial, HW_SERIAL_SIZE)),
                                  static_cast<int>(cfg.Id));
            !shut)
            return shut;
        TerminalCfg copy = cfg;
        return told(detail::sentStatus(m_raw.terminalSetConfig(&copy)));
    }
    std::vector<TerminalCfg> onlineDesktops(int most) override {
        std::vector<TerminalCfg> cfgs(static_cast<std::size_t>(std::max(most, 0)));
        // The library's count is clamped before it is used as a size: with most at 5, a result of
        // 7 keeps 5 records, 3 keeps 3, and -1 leaves the list empty.
        cfgs.resize(static_cast<std::size_t>(std::clamp(m_raw.findAllDesktop(cfgs.data(), most), 0, most)));
        return cfgs;
    }
    std::vector<TerminalCfg> onlineHeadsets() override {
        // A negative count is treated as none. The count is also the room given to findAllHeadset
        // below: if 3 were online and only 2 are returned, the list shrinks to 2, and a fourth
        // that has just appeared has to wait for the next call.
        const int count = std::max(m_raw.headsetOnlineCount(), 0);
        if (count == 0)
            return {};
        std::vector<TerminalCfg> cfgs(static_cast<std::size_t>(count));
        cfgs.resize(static_cast<std::size_t>(std::clamp(m_raw.findAllHeadset(cfgs.data(), count), 0, count)));
        return cfgs;
    }
    Status downloadBlock(const QByteArray& block, int index) override {
        // A block has no serial, so a refusal is journalled with an empty one and with the block
        // index in the place of the device id.
        if (Status shut = guarded(KV_JOURNAL_DOWNLOAD, {}, index); !shut)
            return shut;
        return told(detail::sentStatus(
            m_raw.downloadPhoneBook(block.constData(), index, static_cast<int>(block.size()))));
    }
    int blockCrc(const QByteArray& data) override {
        return m_raw.crc16(reinterpret_cast<const unsigned char*>(data.constData()),
                           static_cast<int>(data.size()));
    }
    void dropBaseStationRow(const QByteArray& serial) override {
        m_raw.bsGone(detail::CSerial(serial).bytes);
    }
    void dropTerminalRow(const QByteArray& serial) override {
        m_raw.terminalGone(detail::CSerial(serial).bytes);
    }
    KvSrvLinkStatus linkCounts() override {
        KvSrvLinkStatus status{};
        // The result is not looked at: whatever the call does not fill in stays zero, and a zero
        // Running is what RefreshWatch and sendFailureReason read as the service being down.
        m_raw.linkStatus(&status);
        return status;
    }
    std::optional<KvSrvHealth> serviceState() override {
        // Unlike linkCounts(), this tells a failed call from a reading: any result but 0 gives
        // nullopt instead of a zeroed record.
        KvSrvHealth health{};
        if (m_raw.serviceHealth(&health) != 0)
            return std::nullopt;
        return health;
    }

    // BookPort.
    Result<std::vector<BookEntry>> bookEntries() override {
        Result<std::vector<BookEntry>> result;
        int id = 0;
        // Larger than any stored name; the last byte stays NUL whatever the library wrote.
        char name[100] = {};
        // The walk ends at the first result that is not 0. Entries read up to then stay in the
        // value even when the check below sets a failure, so a caller may see part of the book
        // together with an error.
        for (int more = m_raw.dbGetPhoneBookFirst(0, &id, name); more == 0;
             more = m_raw.dbGetPhoneBookNext(&id, name)) {
            name[sizeof name - 1] = '\0';
            result.value.push_back({id, QByteArray(name)});
            // Both outputs are cleared for the next turn, so a field the library leaves unwritten
            // shows as 0 or empty and not as the previous entry's.
            id = 0;
            std::memset(name, 0, sizeof name);
        }
        // The end of the book and a failed read look alike; the reason, asked at once, tells them apart.
        if (const QString error = bookError(); !error.isEmpty())
            result.status = Status::fail(Failure::Failed, error);
        return result;
    }
    Status insertEntry(int id, const QByteArray& name) override {
        if (Status shut = guarded(KV_JOURNAL_PHONEBOOK_EDIT, {}, id); !shut)
            return shut;
        // bookStatus is evaluated before told, so the error text is fetched before any listener
        // runs and can make book calls of its own.
        return told(bookStatus(m_raw.dbInsertPhoneBook(id, name.constData())));
    }
    Status removeEntry(int id) override {
        if (Status shut = guarded(KV_JOURNAL_PHONEBOOK_DELETE, {}, id); !shut)
            return shut;
        return told(bookStatus(m_raw.dbDeletePhoneBook(id)));
    }
    Status removeAllEntries() override {
        if (Status shut = guarded(KV_JOURNAL_PHONEBOOK_DELETE_ALL, {}, 0); !shut)
            return shut;
        return told(bookStatus(m_raw.dbDeleteAllPhoneBook()));
    }
    Status beginUpdate() override {
        // A group of changes (an import, an auto-add) asks once, before its first change.
        if (Status shut = guarded(KV_JOURNAL_PHONEBOOK_EDIT, {}, 0); !shut)
            return shut;
        // Does not go through told(): the listeners hear of the group from the edits inside it and
        // from endUpdate().
        return bookStatus(m_raw.dbBeginPhoneBookUpdate());
    }
    // Not guarded, so a group that has been begun can be closed even if writes were shut in the
    // meantime.
    Status endUpdate() override { return told(bookStatus(m_raw.dbEndPhoneBookUpdate())); }
    BookState bookState() override {
        char path[detail::kBookTextSize] = {};
        // Asked in its own statement, because the braces below are evaluated from left to right
        // and path must be filled before it is read. The path is returned whatever the code says.
        const int code = m_raw.dbPhoneBookStatus(path, sizeof path);
        return {detail::failureOf(code), QString::fromUtf8(path)};
    }
    QString bookError() override {
        char text[detail::kBookTextSize] = {};
        // Empty means that there is no error to tell; bookEntries() relies on this to accept the
        // end of its walk as the real end.
        if (m_raw.dbGetPhoneBookError(text, sizeof text) != 0)
            return {};
        text[sizeof text - 1] = '\0';
        return QString::fromUtf8(text);
    }
    Result<QString> rebuildBook() override {
        char kept[detail::kBookTextSize] = {};
        // The path goes back even when the rebuild fails, next to the status, so the caller can
        // still name the file.
        const int code = m_raw.dbRebuildPhoneBook(kept, sizeof kept);
        return {QString::fromUtf8(kept), bookStatus(code)};
    }

    // JournalPort.
    void beginAction(int action) override { m_raw.journalBeginAction(action); }
    Status endAction() override { return told(detail::sentStatus(m_raw.journalEndAction())); }
    Status setOutcome(int action, const QByteArray& serial, const QString& outcome) override {
        // The temporary from toUtf8() lives until the whole expression ends, so its constData()
        // stays valid through the call. Storing that pointer first and calling on the next line
        // would leave it dangling.
        return told(detail::sentStatus(
            m_raw.journalSetOutcome(action, detail::CSerial(serial).bytes, outcome.toUtf8().constData())));
    }
    Status note(int action, const QByteArray& serial, int deviceId, const QString& text) override {
        return told(detail::sentStatus(
            m_raw.journalNote(action, detail::CSerial(serial).bytes, deviceId, text.toUtf8().constData())));
    }
    Status addBatch(const QString& changes, const QString& outcome) override {
        return told(detail::sentStatus(
            m_raw.journalAddBatch(changes.toUtf8().constData(), outcome.toUtf8().constData())));
    }
    Status addMove(const QString& changes, const QString& outcome) override {
        return told(detail::sentStatus(
            m_raw.journalAddMove(changes.toUtf8().constData(), outcome.toUtf8().constData())));
    }
    Result<std::vector<JournalEntry>> journalEntries() override {
        Result<std::vector<JournalEntry>> result;
        result.status = detail::sentStatus(m_raw.journalRead(journalVisit, &result.value));
        return result;
    }
    Result<std::vector<JournalEntry>> journalPage(const JournalQuery& query) override {
        Result<std::vector<JournalEntry>> result;
        // Needs a name of its own: c keeps a bare pointer to these bytes and is used in a later
        // statement. query.actions is likewise only pointed to, not copied.
        const QByteArray text = query.text.toUtf8();
        const KvJournalQuery c{query.beforeId,
                               query.limit,
                               text.constData(),
                               query.actions.data(),
                               static_cast<int>(query.actions.size()),
                               query.changesCut};
        result.status = detail::sentStatus(m_raw.journalReadPage(&c, journalVisit, &result.value));
        return result;
    }
    Result<qint64> journalCount(const JournalQuery& query) override {
        const QByteArray text = query.text.toUtf8();
        // Counts over the text and the actions alone; the query's page position, limit and cut do
        // not go down, so the total is the same for whichever page is shown.
        const KvJournalQuery c{
            0, 0, text.constData(), query.actions.data(), static_cast<int>(query.actions.size()), 0};
        long long count = 0;
        const Status status = detail::sentStatus(m_raw.journalCount(&c, &count));
        // A count written before a failure is dropped, so a failed call gives 0 with its status.
        return {status.ok() ? count : 0, status};
    }
    Result<UndoRecord> undoRecord(qint64 entryId) override {
        Result<UndoRecord> result;
        // Tells an entry that was visited from a call that returned 0 without visiting, which
        // would otherwise pass an empty record off as a good one.
        bool visited = false;
        struct Context {
            UndoRecord* record;
            bool* visited;
        } context{&result.value, &visited};
        // Captures nothing, so it converts to the C function pointer the library takes; the record
        // and the flag travel through the context pointer.
        const auto visit = [](const KvJournalUndo* u, void* c) {
            const Context& out = *static_cast<Context*>(c);
            *out.visited = true;
            *out.record = toUndoRecord(*u);
            return 0;
        };
        if (m_raw.journalGetUndo(entryId, visit, &context) != 0 || !visited)
            result.status = Status::fail(Failure::Failed);
        return result;
    }
    std::optional<JournalProblem> takeProblem() override {
        int kind = 0;
        char detailText[detail::kTextSize] = {};
        // Any result but 0 means that there is no problem to hand over, and the kind is then not
        // used.
        if (m_raw.journalGetProblem(&kind, detailText, sizeof detailText) != 0)
            return std::nullopt;
        detailText[sizeof detailText - 1] = '\0';
        return JournalProblem{kind, QString::fromUtf8(detailText)};
    }

    // RosterPort.
    Status writeRoster(const std::vector<RosterDevice>& devices) override {
        // The rows only point into devices, whose strings must stay unchanged until the call
        // returns. An empty list goes down as a count of 0, and data() may then be null.
        std::vector<KvRosterDevice> rows;
        rows.reserve(devices.size());
        for (const RosterDevice& d : devices)
            rows.push_back({d.kind, d.serial.constData(), d.deviceId, d.name.constData(),
                            d.record.constData(), static_cast<int>(d.record.size()), d.firstHeard,
                            d.lastHeard});
        return rosterStatus(m_raw.rosterWrite(rows.data(), static_cast<int>(rows.size())));
    }
    Status removeFromRoster(int kind, const QByteArray& serial) override {
        return rosterStatus(m_raw.rosterDelete(kind, detail::CSerial(serial).bytes));
    }
    Result<std::vector<RosterDevice>> readRoster() override {
        Result<std::vector<RosterDevice>> result;
        const auto visit = [](const KvRosterDevice* d, void* context) {
            using detail::fromC;
            // The record is binary and may hold NUL bytes, so it is copied by its size and not
            // through fromC. A null record or a negative size gives an empty one.
            const int size = d->Record ? std::max(d->RecordSize, 0) : 0;
            static_cast<std::vector<RosterDevice>*>(context)->push_back(
                {d->Kind, fromC(d->Serial), d->DeviceId, fromC(d->Name),
                 QByteArray(static_cast<const char*>(d->Record), size), d->FirstHeard, d->LastHeard});
            return 0;
        };
        result.status = rosterStatus(m_raw.rosterRead(visit, &result.value));
        return result;
    }

    // PlanPort.
    Status savePlan(const QString& name, const std::vector<PlanHandset>& handsets) override {
        std::vector<KvPlanHandset> rows;
        rows.reserve(handsets.size());
        for (const PlanHandset& h : handsets) {
            KvPlanHandset row{h.serial.constData(), h.deviceId, {}, {}};
            // Copies TERMINAL_TABLE_LIST_SIZE numbers into the fixed array of the C row. The two
            // lengths have to agree, here and in the copies back, since std::copy checks neither
            // end.
            std::copy(h.priority.begin(), h.priority.end(), row.PriorityTables);
            std::copy(h.secondary.begin(), h.secondary.end(), row.SecondaryTables);
            rows.push_back(row);
        }
        return planStatus(
            m_raw.planSave(name.toUtf8().constData(), rows.data(), static_cast<int>(rows.size())));
    }
    Result<std::vector<PlanName>> listPlans() override {
        Result<std::vector<PlanName>> result;
        const auto visit = [](const char* name, long long savedAt, int handsets, void* context) {
            static_cast<std::vector<PlanName>*>(context)->push_back(
                {QString::fromUtf8(detail::fromC(name)), savedAt, handsets});
            return 0;
        };
        result.status = planStatus(m_raw.planList(visit, &result.value));
        return result;
    }
    Result<std::vector<PlanHandset>> loadPlan(const QString& name) override {
        Result<std::vector<PlanHandset>> result;
        // Copies each handset out during the visit, so nothing in the result points into the
        // library's memory afterwards.
        const auto visit = [](const KvPlanHandset* h, void* context) {
            PlanHandset handset{detail::fromC(h->Serial), h->DeviceId, {}, {}};
            std::copy(std::begin(h->PriorityTables), std::end(h->PriorityTables), handset.priority.begin());
            std::copy(std::begin(h->SecondaryTables), std::end(h->SecondaryTables),
                      handset.secondary.begin());
            static_cast<std::vector<PlanHandset>*>(context)->push_back(std::move(handset));
            return 0;
        };
        result.status = planStatus(m_raw.planLoad(name.toUtf8().constData(), visit, &result.value));
        return result;
    }
    Status deletePlan(const QString& name) override {
        return planStatus(m_raw.planDelete(name.toUtf8().constData()));
    }

    // SnapshotPort.
    Result<qint64> takeSnapshot(const QString& name, const QString& operatorName) override {
        long long id = 0;
        // Runs before the return statement because a braced list is evaluated from left to right:
        // with the call inside it, id would be read while still 0.
        const int code =
            m_raw.snapshotTake(name.toUtf8().constData(), operatorName.toUtf8().constData(), &id);
        return {id, snapshotStatus(code)};
    }
    Result<qint64> storeSnapshot(const Snapshot& snapshot) override {
        // Builds the C form in layers that all stay alive until snapshotStore returns. Serials,
        // names and records are pointed to inside snapshot; only what has a different shape, the
        // plan names and handset rows, is converted into local storage.
        std::vector<KvSnapshotDevice> devices;
        for (const RosterDevice& d : snapshot.devices)
            devices.push_back({d.kind, d.serial.constData(), d.deviceId, d.name.constData(),
                               d.record.constData(), static_cast<int>(d.record.size())});
        std::vector<KvSnapshotBookEntry> book;
        for (const BookEntry& e : snapshot.book)
            book.push_back({e.id, e.name.constData()});
        std::vector<QByteArray> planNames;
        // One list of rows for each plan, at the same index as its name in planNames.
        std::vector<std::vector<KvPlanHandset>> handsets;
        for (const SnapshotPlan& p : snapshot.plans) {
            planNames.push_back(p.name.toUtf8());
            std::vector<KvPlanHandset>& rows = handsets.emplace_back();
            for (const PlanHandset& h : p.handsets) {
                KvPlanHandset row{h.serial.constData(), h.deviceId, {}, {}};
                std::copy(h.priority.begin(), h.priority.end(), row.PriorityTables);
                std::copy(h.secondary.begin(), h.secondary.end(), row.SecondaryTables);
                rows.push_back(row);
            }
        }
        std::vector<KvSnapshotPlan> plans;
        // A second pass, made when handsets has stopped growing, pairs each plan with its name and
        // rows by index. A plan with 2 handsets gets the address of its own rows and a count of 2.
        for (std::size_t i = 0; i < snapshot.plans.size(); ++i)
            plans.push_back({planNames[i].constData(), snapshot.plans[i].savedAt, handsets[i].data(),
                             static_cast<int>(handsets[i].size())});
        const QByteArray name = snapshot.info.name.toUtf8();
        const QByteArray operatorName = snapshot.info.operatorName.toUtf8();
        // The id and the last three fields go down as 0: the new id comes back through the output
        // argument, and the lengths are given by the count beside each array.
        const KvSnapshotContent content{{0, name.constData(), snapshot.info.takenAt, operatorName.constData(),
                                         snapshot.info.secrets ? 1 : 0, 0, 0, 0},
                                        devices.data(),
                                        static_cast<int>(devices.size()),
                                        book.data(),
                                        static_cast<int>(book.size()),
                                        plans.data(),
                                        static_cast<int>(plans.size())};
        long long id = 0;
        const int code = m_raw.snapshotStore(&content, &id);
        return {id, snapshotStatus(code)};
    }
    Result<std::vector<SnapshotInfo>> listSnapshots() override {
        Result<std::vector<SnapshotInfo>> result;
        const auto visit = [](const KvSnapshotInfo* info, void* context) {
            static_cast<std::vector<SnapshotInfo>*>(context)->push_back(toSnapshotInfo(*info));
            return 0;
        };
        result.status = snapshotStatus(m_raw.snapshotList(visit, &result.value));
        return result;
    }
    Result<Snapshot> loadSnapshot(qint64 id) override {
        Result<Snapshot> result;
        // Rebuilds the snapshot from the nested C arrays, copying every string and record. If the
        // library never calls it, the value stays default-made and the status alone tells why.
        const auto visit = [](const KvSnapshotContent* c, void* context) {
            using detail::fromC;
            Snapshot& s = *static_cast<Snapshot*>(context);
            s.info = toSnapshotInfo(c->Info);
            for (int i = 0; i < c->DeviceCount; ++i) {
                const KvSnapshotDevice& d = c->Devices[i];
                // A snapshot's device has no times of hearing, so both are set to 0 in the roster
                // form.
                s.devices.push_back(
                    {d.Kind, fromC(d.Serial), d.DeviceId, fromC(d.Name),
                     QByteArray(static_cast<const char*>(d.Record), std::max(d.RecordSize, 0)), 0, 0});
            }
            for (int i = 0; i < c->BookCount; ++i)
                s.book.push_back({c->Book[i].Id, fromC(c->Book[i].Name)});
            for (int i = 0; i < c->PlanCount; ++i) {
                const KvSnapshotPlan& p = c->Plans[i];
                // The reference stays valid while the handsets are added, as s.plans does not grow
                // again until the next turn.
                SnapshotPlan& plan = s.plans.emplace_back();
                plan.name = QString::fromUtf8(fromC(p.Name));
                plan.savedAt = p.SavedAt;
                for (int k = 0; k < p.HandsetCount; ++k) {
                    const KvPlanHandset& h = p.Handsets[k];
                    PlanHandset handset{fromC(h.Serial), h.DeviceId, {}, {}};
                    std::copy(std::begin(h.PriorityTables), std::end(h.PriorityTables),
                              handset.priority.begin());
                    std::copy(std::begin(h.SecondaryTables), std::end(h.SecondaryTables),
                              handset.secondary.begin());
                    plan.handsets.push_back(std::move(handset));
                }
            }
            return 0;
        };
        result.status = snapshotStatus(m_raw.snapshotLoad(id, visit, &result.value));
        return result;
    }
    Status deleteSnapshot(qint64 id) override { return snapshotStatus(m_raw.snapshotDelete(id)); }

private:
    // The library journals the writes, book edits and downloads it is handed: the listeners hear of
    // each once it returns, whatever its status (a refused write is journalled too).
    Status told(Status status) {
        // note() ends here as well, so a write refused by guarded() reaches the listeners although
        // the library never got it.
        stored();
        return status;
    }

    // Writes stay shut: the refusal is journalled as the write's own entry would have been, and
    // nothing reaches the library.
    Status guarded(int action, const QByteArray& serial, int deviceId) {
        // The detail is put in by the two-argument form of arg, which replaces both places in one
        // pass, so a %1 inside the detail stays text. The result of note() is not used: the caller
        // gets the refusal even if journalling it failed.
        Status open = ports::openWrites();
        if (!open)
            note(action, serial, deviceId,
                 QStringLiteral("%1：%2").arg(QStringLiteral("写入被拒绝"), open.detail));
        return open;
    }

    static SnapshotInfo toSnapshotInfo(const KvSnapshotInfo& i) {
        using detail::fromC;
        return {i.Id,           QString::fromUtf8(fromC(i.Name)),
                i.TakenAt,      QString::fromUtf8(fromC(i.Operator)),
                i.Secrets != 0, i.Devices,
                i.BookEntries,  i.Plans};
    }
    static UndoRecord toUndoRecord(const KvJournalUndo& u) {
        UndoRecord r;
        r.entryId = u.EntryId;
        r.form = u.Form;
        r.problem = u.Problem;
        r.detail = QString::fromUtf8(detail::fromC(u.Detail));
        r.bsBefore = u.BsBefore;
        r.bsAfter = u.BsAfter;
        r.terminalBefore = u.TerminalBefore;
        r.terminalAfter = u.TerminalAfter;
        for (int i = 0; i < u.BookChangeCount; ++i) {
            const KvJournalBookChange& c = u.BookChanges[i];
            // Whether a side is known and whether it has a name are kept apart. Known with a null
            // name leaves the optional empty, while an empty but non-null name sets it to an empty
            // text. BeforeKnown 1 with no BeforeName and AfterName "Bar" gives a known, empty
            // before and an after of "Bar".
            BookChange change{c.Id, c.BeforeKnown != 0, std::nullopt, c.AfterKnown != 0, std::nullopt};
            if (c.BeforeName)
                change.before = QByteArray(c.BeforeName);
            if (c.AfterName)
                change.after = QByteArray(c.AfterName);
            r.book.push_back(std::move(change));
        }
        return r;
    }
    // A status whose detail the store's error call gives, asked only when the call failed.
    Status bookStatus(int code) {
        // Only the chosen branch is evaluated, so a success costs no second call and cannot pick
        // up an old error text.
        return code == 0 ? Status{} : Status::fail(detail::failureOf(code), bookError());
    }
    Status rosterStatus(int code) {
        return code == 0 ? Status{} : Status::fail(detail::failureOf(code), errorOf(&Raw::rosterError));
    }
    Status planStatus(int code) {
        return code == 0 ? Status{} : Status::fail(detail::failureOf(code), errorOf(&Raw::planError));
    }
    // Static, so it can be passed as a C function pointer; journalEntries() and journalPage()
    // share it, and both must pass a vector of JournalEntry as the context.
    static int journalVisit(const KvJournalEntry* e, void* context) {
        using detail::fromC;
        static_cast<std::vector<JournalEntry>*>(context)->push_back(
            {e->Id, QString::fromUtf8(fromC(e->Time)), e->Action, fromC(e->Serial), e->DeviceId,
             QString::fromUtf8(fromC(e->Changes)), QString::fromUtf8(fromC(e->Outcome)),
             QString::fromUtf8(fromC(e->Operator))});
        return 0;
    }
    Status snapshotStatus(int code) {
        return code == 0 ? Status{} : Status::fail(detail::failureOf(code), errorOf(&Raw::snapshotError));
    }
    // Takes a pointer to one of Raw's error members, so the roster, plan and snapshot stores share
    // this code. The call's result is ignored: a buffer left untouched is all zero and gives an
    // empty detail. The last byte is set to NUL in case the text filled the buffer.
    template <typename ErrorCall> QString errorOf(ErrorCall call) {
        char text[detail::kTextSize] = {};
        (m_raw.*call)(text, sizeof text);
        text[sizeof text - 1] = '\0';
        return QString::fromUtf8(text);
    }

    Raw& m_raw;

    // A binding whose library ends its batches lets the relay hand each batch over at once.
    void relayBatches() {
        // Decided at compile time: for a Raw without this member the call below is dropped, and
        // reports are then relayed without batch ends.
        if constexpr (requires(Raw & raw) { raw.setReportBatchCallback(&relay::reportBatchCallback); })
            m_raw.setReportBatchCallback(&relay::reportBatchCallback);
    }
};

} // namespace qelvo::ports
