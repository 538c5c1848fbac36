#pragma once

#include "venue/VenueMove.h"
#include "venue/ui/MoveListModel.h"

#include <QDialog>

#include <memory>
#include <vector>

class QTimer;

namespace Ui {
class CVenueMoveDlg;
}

/**
 * "更换信道/通讯密码": moves the whole venue to a new channel or password. The operator gives the new
 * values, sees the order of the writes (terminals, then base stations) and confirms by typing the
 * new channel; the run lists the stranded devices with what to do, and "重试" finishes the move
 * while "回退..." rolls it back. A move left half done is noted, so the window offers to finish or
 * roll it back when it is opened again, also after the console was closed.
 */
class CVenueMoveDlg final : public QDialog {
    Q_OBJECT
public:
    enum Page { FormPage, PlanPage, RunPage };

    /** devices: every device of the roster with the record it last reported. */
    CVenueMoveDlg(qelvo::venue::EnginePorts ports, std::vector<qelvo::venue::MoveDevice> devices,
                  QWidget* parent = nullptr, qelvo::venue::EngineOptions options = {},
                  QString notePath = qelvo::venue::defaultMoveNotePath());
    ~CVenueMoveDlg() override;

    /** The channel most of the venue is on now: the base stations', or the terminals' without any. */
    int currentChannel() const { return m_current; }
    /** Whether a half-done move was found when the window opened. */
    bool hasPendingMove() const { return m_pending; }

    /** Reads the form; on a refused value tells the operator and returns false. */
    bool showPlan();
    /** Starts the planned run once the typed channel matches; false (after telling why) otherwise. */
    bool startMove();
    /** The same move again over the devices not yet on the new setting ("完成更换", "重试"). */
    bool finishMove();
    /** Turns the move round and shows its plan ("回退..."); false (after telling why) when it cannot. */
    bool rollBack();
    /** One tick of the run; the run timer calls it, tests call it. */
    void tick();

    qelvo::venue::VenueMove& move() { return m_move; }
    QTimer* runTimer() const { return m_timer; }
    /** "11 已更换 / 1 滞留". */
    QString summaryText() const;
    /** That only the roster's devices are moved, and how many it knows. */
    QString rosterText() const;

    void done(int result) override;

private:
    void setUpFormPage();
    void setUpPlanPage();
    void setUpRunPage();
    std::optional<qelvo::venue::MoveSetting> readTarget();
    void showPlanPage(const QString& confirmChannel);
    void onStageChanged();
    void showRun();
    void saveNote();

    std::unique_ptr<Ui::CVenueMoveDlg> m_ui;
    std::vector<qelvo::venue::MoveDevice> m_roster;
    qelvo::venue::VenueMove m_move;
    QString m_notePath;
    int m_current = 0;
    bool m_pending = false;
    bool m_noteFailed = false;
    std::optional<uint32_t> m_oldPassword; // known only from the devices' own records, never kept

    qelvo::venue::MoveListModel m_planRows; // the plan's order of writes
    qelvo::venue::MoveListModel m_runRows;  // the run's devices, the stranded first
    QTimer* m_timer = nullptr;
    QString m_confirmChannel;
};

namespace qelvo::venue {
/** Opens "更换信道/通讯密码" modally; the overview's context menu calls this. */
void openVenueMove(EnginePorts ports, std::vector<MoveDevice> devices, QWidget* parent);
} // namespace qelvo::venue
