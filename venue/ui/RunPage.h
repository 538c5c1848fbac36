#pragma once

#include <QWidget>

#include <functional>
#include <memory>

class QTimer;

namespace Ui {
class RunPage;
}

namespace qelvo::venue {

class BulkVerdictModel;
class RestoreRun;
class WriteEngine;

/**
 * The page of a write run: its progress ("done/all"), the summary line, the verdict of every device
 * (failures first), and "重试失败", "停止" and "关闭". It owns the run's timer and the wiring to the
 * engine, so that each window only starts the run and closes when the page asks.
 *
 * Controls by object name: progressBar, summaryLabel, verdictView, retryButton, stopButton, closeButton.
 */
class RunPage final : public QWidget {
    Q_OBJECT
public:
    explicit RunPage(QWidget* parent = nullptr);
    ~RunPage() override;

    /** The engine this page runs and the verdicts it shows; call once, before the first run. */
    void attach(WriteEngine& engine, BulkVerdictModel& verdicts);
    /** The same over a restore, whose writes may be a venue move of several stages. */
    void attach(RestoreRun& run, BulkVerdictModel& verdicts);
    /** Shows the run the engine has just started and ticks it every engine period. */
    void begin();
    /** One tick of the run and the progress it made; the timer calls it, tests call it. */
    void tick();
    /** Stops the timer and the run; what was sent stays sent, and the verdicts are journalled. */
    void halt();

    /** "198 成功 / 2 失败" over every device of the engine. */
    QString summaryText() const;
    QTimer* timer() const { return m_timer; }

signals:
    /** "关闭" was pressed after the run. */
    void closeRequested();

private:
    /** What the page asks of the run it shows. */
    struct Run {
        std::function<void()> tick, cancel;
        std::function<bool()> retryFailed, isRunning;
        std::function<int()> done, size, failed;
        std::function<QString()> summary;
    };

    void attachRun(Run run, BulkVerdictModel& verdicts, int periodMs);
    void showProgress();

    std::unique_ptr<Ui::RunPage> m_ui;
    Run m_run;
    BulkVerdictModel* m_verdicts = nullptr;
    QTimer* m_timer = nullptr;
};

} // namespace qelvo::venue
