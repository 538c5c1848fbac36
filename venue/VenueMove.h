#pragma once

#include "venue/WriteEngine.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <vector>

namespace qelvo::venue {

/** The setting a venue moves from or to; no password means each device keeps its own. */
struct MoveSetting {
    int channel = 0;
    std::optional<uint32_t> password;
};

/** Where a device stands in a move. */
enum class Standing {
    Old,   ///< on the setting the move leaves
    Sent,  ///< sent the new setting and silent since: most likely moved, not confirmed
    Moved, ///< confirmed on the new setting
};

/** A device of the venue in a move: the device as known (online: heard lately, as the overview knows it). */
struct MoveDevice {
    WriteTarget record;
    Standing standing = Standing::Old;
    Reason reason = Reason::None; ///< why the last write of it did not confirm
};

enum class MoveStage { Ready, Terminals, BaseStations, Confirm, Done };

/**
 * What is kept of a move between runs of the console: the two channels, whether the password
 * changes, and which devices were sent or confirmed. No password is kept: the old and the new one
 * are read back from the records the devices reported (the roster), or typed again.
 */
struct MoveNote {
    int fromChannel = 0;
    int toChannel = 0;
    bool passwordChanges = false;
    std::set<QByteArray> sent;
    std::set<QByteArray> moved;
};

/** A note as read: the note, or why the file in its place cannot be one. */
struct MoveNoteRead {
    std::optional<MoveNote> note;
    QString refusal; ///< for the "提示" box; empty when there is no file or the note was read
};
/**
 * The note in path, read as a key file is: a regular file of this user's that no one else may
 * access, read no further than a note can be long. Its channels must be in the installation's
 * range, and its devices' serials serials; a note that fails is refused with the reason.
 */
MoveNoteRead readMoveNote(const QString& path);
/** Writes the note (mode 0600, replacing the old one whole); false with the reason. */
bool writeMoveNote(const QString& path, const MoveNote& note, QString* error);
/** Where the console keeps its note: beside its data in the user's data directory. */
QString defaultMoveNotePath();

/** The record a device holds once it is on setting. */
WriteTarget withSetting(const WriteTarget& device, const MoveSetting& setting);
/** Whether the device's record shows setting. */
bool holdsSetting(const WriteTarget& device, const MoveSetting& setting);
/**
 * The password the devices' last reports agree on: of those confirmed on the new setting (moved),
 * or of the others, whose last report came before the change reached them. nullopt when there is
 * no such device or their reports differ.
 */
std::optional<uint32_t> passwordOnRecord(const std::vector<MoveDevice>& devices, bool moved);

/**
 * Moves the venue to another channel or password: terminals first, while the base stations still
 * reach them on the old setting; the base stations last, so that no device is left on the old
 * setting while the rest have moved; then each terminal sent the change is confirmed on the new
 * setting (written again and heard with it). A terminal whose copy took falls silent until the
 * base stations follow it, so the first stage takes silence as "sent" and leaves the verdict to
 * the last. Every write goes through the write engine; the owner's timer calls tick().
 *
 * Devices that end off the new setting are stranded; reverse() turns the move round, so that the
 * same run rolls a half-moved venue back.
 */
class VenueMove final : public QObject {
    Q_OBJECT
public:
    /** Engine settings of the first stage: a short wait, since a terminal that took the change is silent. */
    static constexpr int SendStageConfirmTicks = 10;

    explicit VenueMove(EnginePorts ports, EngineOptions options = {}, QObject* parent = nullptr);
    ~VenueMove() override;

    /** The venue's devices and the move; a device whose record already shows `to` counts as moved. */
    void plan(std::vector<MoveDevice> devices, MoveSetting from, MoveSetting to);
    /**
     * Sets the password the move writes, keeping where each device stands. A move that changes the
     * password keeps doing so while its new one is not known (nullopt): it is not written then.
     */
    void setToPassword(std::optional<uint32_t> password) {
        m_to.password = password;
        m_passwordChanges = m_passwordChanges || password.has_value();
    }
    /** A first line for the journal entries of its stages, naming what the move is part of. */
    void setTitle(const QString& title) { m_title = title; }
    /** Whether the move changes the password, whether or not its new one is known. */
    bool passwordChanges() const { return m_passwordChanges; }
    /** Takes the standing of each device from a note of an earlier run. */
    void takeNote(const MoveNote& note);
    /** The note that tells this move's state to a later run. */
    MoveNote note() const;
    /** Turns the move round: the moved devices go back to `from`, those never sent stay. */
    void reverse(MoveSetting from);

    const MoveSetting& from() const { return m_from; }
    const MoveSetting& to() const { return m_to; }
    const std::vector<MoveDevice>& devices() const { return m_devices; }
    /** The devices a run writes, in the order it writes them: terminals, then base stations. */
    std::vector<int> writeOrder() const;

    void start();
    void tick();
    /** Stops the run; what was sent stays sent and is noted as such. */
    void cancel();
    /**
     * The run's progress over the whole move: devices whose part of it is over (a terminal once it
     * is confirmed or is known not to have taken the change, a base station once it has its
     * verdict), of all the run writes.
     */
    int progressDone() const { return m_settled; }
    int progressSize() const { return m_runSize; }
    bool isRunning() const { return m_stage != MoveStage::Ready && m_stage != MoveStage::Done; }
    MoveStage stage() const { return m_stage; }
    /** The engine of the stage under way (or the last), for its progress. */
    const WriteEngine* engine() const { return m_engine.get(); }

    /** Devices not confirmed on `to` once a run has ended, in the venue's order. */
    std::vector<int> stranded() const;
    int movedCount() const;
    /** What the operator is to do about a stranded device. */
    QString advice(int index) const;
    /** "第 1 步：写入终端" ... "已完成". */
    QString stageText() const;

signals:
    void progressed();
    void stageChanged(MoveStage stage);
    /**
     * Where devices stand has changed: copies go out to them as soon as this returns, or a verdict
     * came in. The owner keeps its note here, so that a console killed mid-run still knows them.
     */
    void standingsChanged();
    void finished();

private:
    void enter(MoveStage stage);
    void onStageFinished();
    void onAboutToSend(const std::vector<int>& indices);
    void takeVerdict(int engineIndex);
    std::vector<int> members(MoveStage stage) const;
    QString description() const;

    EnginePorts m_ports;
    EngineOptions m_options;
    MoveSetting m_from, m_to;
    QString m_title;
    bool m_passwordChanges = false;
    std::vector<MoveDevice> m_devices;
    MoveStage m_stage = MoveStage::Ready;
    std::unique_ptr<WriteEngine> m_engine;
    std::vector<int> m_members; // engine index -> device index
    int m_runSize = 0;          // devices the run writes
    int m_settled = 0;          // of them, those whose part of the move is over
    bool m_verdictsTaken = false;
};

/** "第 1 步：写入终端" ... for a stage. */
QString moveStageText(MoveStage stage);
/** "未更换", "已发送", "已更换". */
QString standingText(Standing standing);

} // namespace qelvo::venue
