// Not a test: renders every settings dialog, the main window and a "提示" box into PNG files, so
// that their layout can be looked at (run under xvfb-run, with QT_SCALE_FACTOR=2 for high DPI).
#include "app/CAboutDlg.h"
#include "app/CDeviceDlg.h"
#include "app/CJournalDlg.h"
#include "app/CQelvoDlg.h"
#include "basestation/CBsCfgDlg.h"
#include "device/TextRules.h"
#include "phonebook/CAddPhoneBook.h"
#include "phonebook/CImportPreviewDlg.h"
#include "phonebook/CPhoneBookDownload.h"
#include "phonebook/PhoneBook.h"
#include "terminal/CDesktopCfg.h"
#include "terminal/CHeadsetCfg.h"
#include "tests/support/FakeKvDevice.h"
#include "tests/support/PromptRecorder.h"
#include "tests/support/SnapshotFixture.h"
#include "ui/PromptBox.h"
#include "venue/Roster.h"
#include "venue/ui/CServicePlanDlg.h"
#include "venue/ui/CSnapshotCompareDlg.h"
#include "venue/ui/CSnapshotSaveDlg.h"
#include "venue/ui/CVenueMoveDlg.h"
#include "venue/ui/SnapshotDiffModel.h"

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTimer>
#include <QTranslator>

#include <cstdio>

using qelvo::test::FakeKvDevice;

namespace {

// The events have to run between show() and grab(), so that the pending layout and first paint are
// done before the picture is taken. A picture that cannot be written is only reported on stderr:
// the run goes on with the next window, and main still returns 0. The widget stays shown until its
// owner destroys it.
void save(QWidget& widget, const QString& dir, const QString& name) {
    widget.show();
    QApplication::processEvents();
    const QString path = QDir(dir).filePath(name + QStringLiteral(".png"));
    if (!widget.grab().save(path))
        std::fprintf(stderr, "dialog-shots: cannot write %s\n", qPrintable(path));
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    // Registers the compiled-in resources explicitly, as Qt requires when they are linked from a
    // static library. It has to come before the translation is loaded from the :/i18n path below.
    Q_INIT_RESOURCE(qelvo);
    const QString dir = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(".");
    // Creates missing parent folders too, and an existing folder is fine. The result is not looked
    // at; a failure shows up as the messages of save().
    QDir().mkpath(dir);
    // LANGUAGE=en gives the English windows.
    QTranslator english;
    // A prefix match, so "en_US" counts as English as well as "en". The translator has to be
    // installed before the first dialog is built, because captions are looked up while a window is
    // being constructed.
    if (qgetenv("LANGUAGE").startsWith("en") && english.load(QStringLiteral(":/i18n/qelvo_en.qm")))
        QCoreApplication::installTranslator(&english);

    // The same fake device serves most of the dialogs, so the order of the blocks matters: what
    // one changes, the later ones show. The venue move below, for example, sets the channel of
    // BS-0001 to 77 before the main window is pictured.
    FakeKvDevice device;
    device.onlineBs["BS-0001"] = qelvo::test::makeBs(60, 123456789);
    device.onlineTerminals["DU-0042"] =
        qelvo::test::makeTerminal("DU-0042", 42, qelvo::text::toDevice(QStringLiteral("前台收银员")));
    TerminalCfg handset =
        qelvo::test::makeTerminal("HS-1200", 1200, qelvo::text::toDevice(QStringLiteral("张三")));
    handset.PriorityTables[0] = 12;
    handset.PriorityTables[1] = 4095;
    device.onlineTerminals["HS-1200"] = handset;

    CBsCfgDlg bs(device, "BS-0001");
    save(bs, dir, QStringLiteral("bs-cfg"));
    CDesktopCfg desktop(device);
    desktop.setSerial("DU-0042");
    save(desktop, dir, QStringLiteral("desktop-cfg"));
    CHeadsetCfg headset(device);
    headset.setSerial("HS-1200");
    headset.load();
    save(headset, dir, QStringLiteral("headset-cfg"));
    qelvo::PhoneBook book(device);
    CAddPhoneBook editor(book, 12, "\xD5\xC5\xC8\xFD");
    save(editor, dir, QStringLiteral("phonebook-editor"));
    // A UTF-8 file with one Latin-1 byte, guessed to be GBK: the garbage the preview is there to show.
    CImportPreviewDlg preview(QStringLiteral("/home/operator/通讯录.csv"),
                              "5,\xE5\xBC\xA0\xE4\xB8\x89\r\n6,Ren\xE9"
                              "e\r\n",
                              {{5, qelvo::text::toDevice(QStringLiteral("张三"))}},
                              qelvo::csv::Encoding::Gbk);
    // The last line of the file text above is split after \xE9 because a hex escape takes in every
    // hex digit that follows, and the next letter, e, is one.
    save(preview, dir, QStringLiteral("import-preview"));
    CAboutDlg about;
    save(about, dir, QStringLiteral("about"));
    {
        // With no handset online the download only tells so; the box is not what is looked at here.
        qelvo::test::PromptRecorder quiet;
        // The recorder is limited to this block. The end of main grabs real message boxes, so no
        // recorder may still be alive by then.
        CPhoneBookDownload download(device);
        save(download, dir, QStringLiteral("phonebook-download"));
    }
    {
        // The venue move: a half-done move found when it opens, then a run that strands one handset.
        qelvo::test::PromptRecorder quiet;
        QTemporaryDir notes;
        const QString note = notes.filePath(QStringLiteral("move.json"));
        // The note has to be on disk before the dialog is built, since the dialog looks for it on
        // opening. Its 60 is the channel BS-0001 started with, and its 77 is the channel set on
        // the base station further down.
        qelvo::venue::writeMoveNote(note, {60, 77, false, {}, {"HS-1200"}}, nullptr);
        std::vector<qelvo::venue::MoveDevice> venue;
        // Copies the settings as they are at the moment of the call, so a device must be in the
        // fake's map, with its final values, before it is added. Looking up an unknown serial with
        // [] would insert an empty record.
        const auto add = [&](qelvo::venue::DeviceKind kind, const QByteArray& serial) {
            qelvo::venue::MoveDevice d;
            d.record.kind = kind;
            d.record.serial = serial;
            d.record.online = true;
            if (kind == qelvo::venue::DeviceKind::BaseStation)
                d.record.bs = device.onlineBs[serial];
            else
                d.record.terminal = device.onlineTerminals[serial];
            venue.push_back(d);
        };
        add(qelvo::venue::DeviceKind::Desktop, "DU-0042");
        add(qelvo::venue::DeviceKind::Handset, "HS-1200");
        // HS-1201 is online just long enough for add() to copy its record. Once erased, it is
        // still listed as online in the venue but the fake device no longer knows it, which makes
        // it the stranded handset of the run.
        device.onlineTerminals["HS-1201"] =
            qelvo::test::makeTerminal("HS-1201", 1201, qelvo::text::toDevice(QStringLiteral("李四")));
        add(qelvo::venue::DeviceKind::Handset, "HS-1201");
        device.onlineTerminals.erase("HS-1201");
        // Changed before add(), so that the copied record already carries 77.
        device.onlineBs["BS-0001"].Channel = 77;
        add(qelvo::venue::DeviceKind::BaseStation, "BS-0001");
        qelvo::venue::EngineOptions options;
        options.terminalConfirmTicks = 3;
        CVenueMoveDlg move(device, venue, nullptr, options, note);
        save(move, dir, QStringLiteral("venue-move-form"));
        // The field is found by its object name and used without a null check, so renaming it in
        // the dialog breaks this program at run time. The steps follow the dialog: the channel
        // first, then the plan, then the same number again as confirmation, then the run.
        move.findChild<QLineEdit*>(QStringLiteral("channelEdit"))->setText(QStringLiteral("88"));
        move.showPlan();
        save(move, dir, QStringLiteral("venue-move-plan"));
        move.findChild<QLineEdit*>(QStringLiteral("confirmEdit"))->setText(QStringLiteral("88"));
        move.startMove();
        // Ticks are given by hand instead of waiting for real time. The limit of 1000 ends the
        // loop even if the run never finishes, and the picture then shows the state reached.
        for (int i = 0; i < 1000 && move.move().isRunning(); ++i)
            move.tick();
        save(move, dir, QStringLiteral("venue-move-run"));
    }
    {
        // A venue of six tables and three handsets; table 6 is served by nobody.
        std::vector<qelvo::venue::SelectedDevice> handsets;
        const char* names[] = {"张三", "李四", "王五"};
        // Handset i gets tables 2i+1 and 2i+2: 1 and 2, then 3 and 4, then 5 and 6. Only the first
        // also gets a secondary table.
        for (int i = 0; i < 3; ++i) {
            qelvo::venue::SelectedDevice h;
            h.kind = qelvo::venue::DeviceKind::Handset;
            h.serial = "HS-120" + QByteArray::number(i);
            h.terminal = qelvo::test::makeTerminal(h.serial, 1200 + static_cast<uint32_t>(i),
                                                   qelvo::text::toDevice(QString::fromUtf8(names[i])));
            h.terminal.PriorityTables[0] = static_cast<uint16_t>(2 * i + 1);
            h.terminal.PriorityTables[1] = static_cast<uint16_t>(2 * i + 2);
            h.terminal.SecondaryTables[0] = static_cast<uint16_t>(i == 0 ? 4095 : 0);
            handsets.push_back(h);
        }
        // Replaces the 6 of the third handset by 0, an empty entry. Table 6 stays in the list
        // given to the dialog, so it is left without a handset.
        handsets[2].terminal.PriorityTables[1] = 0;
        qelvo::test::PromptRecorder quiet;
        CServicePlanDlg plan(device, handsets, {1, 2, 3, 4, 5, 6});
        // Edits as the grid makes them: a cell rewritten in place.
        auto& cells = const_cast<qelvo::venue::PlanHandsetModel&>(plan.handsetModel());
        // The first handset loses its only secondary table; the second gets 7, which is not among
        // the six tables of the plan.
        cells.setData(cells.index(0, qelvo::venue::PlanHandsetModel::SecondaryColumn), QString());
        cells.setData(cells.index(1, qelvo::venue::PlanHandsetModel::SecondaryColumn), QStringLiteral("7"));
        plan.setPlanName(QStringLiteral("晚市"));
        save(plan, dir, QStringLiteral("service-plan"));
    }
    {
        // A fake device of its own, so that the fixture does not disturb the one the journal and
        // the main window show later.
        FakeKvDevice venue;
        qelvo::test::fillSnapshotFixture(venue);
        CSnapshotSaveDlg saveSnapshot(venue, QStringLiteral("kasse"));
        save(saveSnapshot, dir, QStringLiteral("snapshot-save"));
        CSnapshotCompareDlg compare(venue);
        compare.load();
        // The base station's fields and the first book entry chosen to be put back.
        qelvo::venue::SnapshotDiffModel& lines = compare.model();
        lines.setData(lines.index(0, 0), Qt::Checked, Qt::CheckStateRole);
        // The group is found by its shown title, not by a fixed row, and its first child gets the
        // tick.
        for (int row = 0; row < lines.rowCount(); ++row)
            if (lines.index(row, 0).data().toString() == QStringLiteral("通讯录"))
                lines.setData(lines.index(0, 0, lines.index(row, 0)), Qt::Checked, Qt::CheckStateRole);
        save(compare, dir, QStringLiteral("snapshot-compare"));
    }
    {
        // The journal of an evening, and the page of the handset it names most.
        device.journal = {
            {6, "2026-12-21 19:42:10", KV_JOURNAL_TERMINAL_WRITE, "HS-1200", 1200, "频道: 60 -> 70", "已确认",
             "wang@192.168.0.8"},
            {5, "2026-12-21 19:30:02", KV_JOURNAL_BATCH, "", 0,
             "优先服务桌台列表 -> 12,13\nHS-1200 张三 (ID 1200): 成功\nHS-1201 李四 (ID 1201): 已发送",
             "1 成功 / 0 失败 / 1 已发送", "wang@192.168.0.8"},
            {4, "2026-12-21 18:05:44", KV_JOURNAL_DEVICE_STATE, "DU-0042", 42, "离线", "",
             "wang@192.168.0.8"},
            {3, "2026-12-21 17:31:00", KV_JOURNAL_DOWNLOAD, "", 0, "通讯录: 2 条", "2 成功 / 0 失败",
             "wang@192.168.0.8"},
            {2, "2026-12-21 17:20:13", KV_JOURNAL_TERMINAL_WRITE, "HS-1200", 1200,
             "用户名: - -> 张三\n通讯密码: 已修改", "已确认", "wang@192.168.0.8"},
            {1, "2026-12-21 17:02:55", KV_JOURNAL_PHONEBOOK_EDIT, "", 5, "ID 5: - -> 张三", "已保存", ""},
        };
        // The roster is fed by hand: one report for the base station, one for each online
        // terminal, then publish() once all are in. The device page is built from it afterwards.
        qelvo::venue::Roster roster(device);
        roster.bsReported("BS-0001", device.onlineBs["BS-0001"]);
        for (const auto& [serial, cfg] : device.onlineTerminals)
            roster.terminalReported(cfg);
        roster.publish();
        CJournalDlg journal(device);
        save(journal, dir, QStringLiteral("journal"));
        CDeviceDlg page(device, roster, KV_ROSTER_TERMINAL, "HS-1200");
        save(page, dir, QStringLiteral("device-page"));
    }
    CQelvoDlg window(device);
    // Takes the larger of hint and present size in each direction, so the window can grow but not
    // shrink.
    window.resize(window.sizeHint().expandedTo(window.size()));
    save(window, dir, QStringLiteral("main-window"));

    // The second text holds angle brackets that look like markup, so its picture shows how the box
    // treats them.
    const QString texts[] = {QStringLiteral("设置成功。"),
                             QStringLiteral("<b>C:/data/<venue>.db</b> 无法打开")};
    int index = 0;
    for (const QString& text : texts) {
        // prompt() blocks until its box is closed, so the timer is armed first and fires inside
        // the box's own event loop. It grabs the box, then accepts it to let prompt() return. The
        // lambda reads index by reference when it fires, before the increment below, which gives
        // prompt-0.png and prompt-1.png.
        QTimer::singleShot(200, [&] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                box->grab().save(QDir(dir).filePath(QStringLiteral("prompt-%1.png").arg(index)));
                box->accept();
            }
        });
        qelvo::ui::prompt(&window, text);
        ++index;
    }
    return 0;
}
