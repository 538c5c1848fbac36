// Every window in English: each caption, button, check box and group title fits the room its fixed
// geometry gives it, and no Chinese is left in the console's own texts (names from the devices are
// theirs and stay as they are).
#include "app/CAboutDlg.h"
#include "app/CDeviceDlg.h"
#include "app/CJournalDlg.h"
#include "app/COverviewDlg.h"
#include "app/CQelvoDlg.h"
#include "basestation/CBsCfgDlg.h"
#include "device/Csv.h"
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
#include "venue/PhoneBookCsv.h"
#include "venue/Roster.h"
#include "venue/ui/CBulkSettingsDlg.h"
#include "venue/ui/CCopySettingsDlg.h"
#include "venue/ui/CServicePlanDlg.h"
#include "venue/ui/CSnapshotCompareDlg.h"
#include "venue/ui/CSnapshotSaveDlg.h"
#include "venue/ui/CUndoDlg.h"
#include "venue/ui/CVenueMoveDlg.h"
#include "venue/ui/OldDeviceSettings.h"

#include <QAbstractItemView>
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFontDatabase>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStyleOptionButton>
#include <QStyleOptionGroupBox>
#include <QStyleOptionHeader>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTranslator>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>

using qelvo::test::FakeKvDevice;
using qelvo::venue::DeviceKind;
using qelvo::venue::SelectedDevice;

namespace {

// The longest a handset's user name and a desktop unit's table name can be (11 bytes of the
// device's character set), and the shortest.
const QString LongUserName = QStringLiteral("收银台主管A");
// Three ASCII letters and four Chinese characters of two bytes each: 3 + 8 = 11 bytes. The user
// name above reaches the same length with 5 x 2 + 1.
const QString LongTableName = QStringLiteral("VIP包厢一号");

/** A terminal record: with long values, its name the longest and every list full of the largest numbers. */
TerminalCfg terminal(const QByteArray& serial, uint32_t id, bool longValues, const QString& longName) {
    // The short record has the name "A", channel 60 and a last argument of 1. The long one has the
    // given name, channel 111 and the largest 32-bit number, which is ten digits wide. With short
    // values the lists stay as makeTerminal() left them.
    TerminalCfg cfg =
        qelvo::test::makeTerminal(serial, id, longValues ? qelvo::text::toDevice(longName) : QByteArray("A"),
                                  longValues ? 111 : 60, longValues ? 4294967295u : 1);
    if (longValues) {
        cfg.RoamMode = 1;
        std::fill(std::begin(cfg.RoamList), std::end(cfg.RoamList), uint8_t{200});
        // Entry 0 gets 980 and 960, entry 1 gets 981 and 961, and so on. Up to 20 entries, all
        // numbers keep three digits and the two lists share none of them.
        for (std::size_t i = 0; i < TERMINAL_TABLE_LIST_SIZE; ++i) {
            cfg.PriorityTables[i] = static_cast<uint16_t>(980 + i);
            cfg.SecondaryTables[i] = static_cast<uint16_t>(960 + i);
        }
    }
    return cfg;
}

// Fills only the half that belongs to the kind: bs for a base station, terminal for anything else,
// while the other half keeps its default. The id is not used for a base station, which is why
// callers pass 0 there. A desktop unit gets the long table name and a handset the long user name.
SelectedDevice selected(DeviceKind kind, const QByteArray& serial, uint32_t id, bool longValues = false) {
    SelectedDevice d;
    d.kind = kind;
    d.serial = serial;
    if (kind == DeviceKind::BaseStation)
        d.bs = qelvo::test::makeBs(longValues ? 111 : 60, 123456789,
                                   longValues ? "192.168.100.200" : "10.0.0.1");
    else
        d.terminal =
            terminal(serial, id, longValues, kind == DeviceKind::Desktop ? LongTableName : LongUserName);
    return d;
}

// One character in the range is enough. The range takes in the common ideographs and CJK
// punctuation such as the full stop U+3002, but not the full-width forms, so a full-width comma
// U+FF0C on its own does not count. The test works on UTF-16 units, and surrogates lie outside the
// range too.
bool hasChinese(const QString& text) {
    for (QChar c : text)
        if (c.unicode() >= 0x2E80 && c.unicode() <= 0x9FFF)
            return true;
    return false;
}

// What a mnemonic-bearing text shows: "&&" is one ampersand, a lone "&" underlines the next letter.
QString shownText(const QString& text) {
    // "Save && &Exit" becomes "Save & Exit": each ampersand with a character after it is skipped
    // and that character is taken as it stands, even if it is an ampersand itself. One at the very
    // end has nothing to mark and is kept.
    QString shown;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.at(i) == u'&' && i + 1 < text.size())
            ++i;
        shown += text.at(i);
    }
    return shown;
}

// Lines are measured one by one because horizontalAdvance() does not break at newlines. Empty text
// gives one empty line and so the width 0.
int widestLine(const QFontMetrics& metrics, const QString& text) {
    int widest = 0;
    for (const QString& line : text.split(u'\n'))
        widest = std::max(widest, metrics.horizontalAdvance(line));
    return widest;
}

/** The texts of window that do not fit, as "objectName: text (needs n, has m)". */
QStringList cutTexts(QWidget& window) {
    // Measures the geometry as it is now, so the window has to be shown and laid out before the
    // call. Widgets are skipped unless they would be visible with the window itself shown, which
    // leaves out the pages of a tab widget that are not in front. Each kind of widget works out
    // its own room and need and hands both to check().
    QStringList cut;
    // An exact fit passes. Both numbers are pixels, and they are heights instead of widths for
    // word-wrapped labels.
    const auto check = [&](const QWidget* widget, const QString& text, int needed, int room) {
        if (needed > room)
            cut << QStringLiteral("%1 \"%2\": needs %3 px, has %4")
                       .arg(widget->objectName(), text)
                       .arg(needed)
                       .arg(room);
    };
    // Rich text is left out because its source contains tags that are never painted, so measuring
    // it would give a wrong width.
    for (QLabel* label : window.findChildren<QLabel*>()) {
        if (!label->isVisibleTo(&window) || label->text().isEmpty() || label->textFormat() == Qt::RichText)
            continue;
        // A QLabel treats an ampersand as a mnemonic only when it has a buddy. Without one the
        // ampersand is painted, so it has to be measured too.
        const QString text = label->buddy() ? shownText(label->text()) : label->text();
        const QRect room = label->contentsRect();
        if (label->wordWrap()) {
            // Wrapped text keeps to the width of the label and grows downwards, so its height is
            // what can overflow. boundingRect() may return a rectangle taller than the one it was
            // given.
            const QRect needed = label->fontMetrics().boundingRect(room, Qt::TextWordWrap, text);
            check(label, text, needed.height(), room.height());
        } else {
            check(label, text, widestLine(label->fontMetrics(), text), room.width());
        }
    }
    for (QPushButton* button : window.findChildren<QPushButton*>()) {
        if (!button->isVisibleTo(&window) || button->text().isEmpty())
            continue;
        // The style decides how much of the button its border and padding take, so the room is
        // asked from it and not read from the widget's width.
        QStyleOptionButton option;
        option.initFrom(button);
        option.text = button->text();
        const QRect room = button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button);
        check(button, button->text(), button->fontMetrics().horizontalAdvance(shownText(button->text())),
              room.width());
    }
    // Shared by check boxes and radio buttons, which differ only in the style element asked for.
    // That contents rectangle leaves out the indicator and its spacing.
    const auto checkIndicatorText = [&](QAbstractButton* button, QStyle::SubElement contents) {
        QStyleOptionButton option;
        option.initFrom(button);
        option.text = button->text();
        const QRect room = button->style()->subElementRect(contents, &option, button);
        check(button, button->text(), button->fontMetrics().horizontalAdvance(shownText(button->text())),
              room.width());
    };
    for (QCheckBox* box : window.findChildren<QCheckBox*>())
        if (box->isVisibleTo(&window) && !box->text().isEmpty())
            checkIndicatorText(box, QStyle::SE_CheckBoxContents);
    for (QRadioButton* radio : window.findChildren<QRadioButton*>())
        if (radio->isVisibleTo(&window) && !radio->text().isEmpty())
            checkIndicatorText(radio, QStyle::SE_RadioButtonContents);
    for (QGroupBox* group : window.findChildren<QGroupBox*>()) {
        if (!group->isVisibleTo(&window) || group->title().isEmpty())
            continue;
        QStyleOptionGroupBox option;
        option.initFrom(group);
        option.text = group->title();
        // The style needs both parts named to place them. The label's rectangle comes from the
        // title's own width, so it can reach beyond the frame, and that is what is looked for.
        option.subControls = QStyle::SC_GroupBoxLabel | QStyle::SC_GroupBoxFrame;
        const QRect label =
            group->style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxLabel, group);
        const QRect frame =
            group->style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxFrame, group);
        // QRect::right() is the last pixel inside, so right() + 1 is the first one after the
        // title. A title from 8 to 107 gives 108 and fits a frame whose right() is 108, but not
        // one ending at 107: at least one pixel of the frame has to remain beside it.
        check(group, group->title(), label.right() + 1, frame.right());
    }
    // A list's column titles, and the cells of its first rows, fit their columns.
    for (QAbstractItemView* view : window.findChildren<QAbstractItemView*>()) {
        // Only table views are measured. The search also finds header views and the popup lists of
        // combo boxes, since they are item views as well; the cast gives null for those and they
        // are skipped below.
        auto* table = qobject_cast<QTableView*>(view);
        const QAbstractItemModel* model = view->model();
        if (!table || !model || !table->isVisibleTo(&window))
            continue;
        const QHeaderView* header = table->horizontalHeader();
        // Qt's item painting keeps the focus margin plus one pixel free on each side of a cell's
        // text. A focus margin of 2 makes this 2 x (2 + 1) = 6 pixels.
        const int margin =
            2 * (table->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, table) + 1);
        for (int column = 0; column < model->columnCount(); ++column) {
            // A stretched last column takes what is left; it is not cut while the window has room.
            if (table->isColumnHidden(column) || header->sectionSize(column) == 0 ||
                (header->stretchLastSection() && column == model->columnCount() - 1))
                continue;
            const int room = header->sectionSize(column);
            const QString title = model->headerData(column, Qt::Horizontal).toString();
            // A title's need is asked from the style, which adds the header's own margins to the
            // text, so the cell margin above is not used for it.
            QStyleOptionHeader option;
            option.initFrom(header);
            option.text = title;
            const int needed =
                header->style()->sizeFromContents(QStyle::CT_HeaderSection, &option, QSize(), header).width();
            check(table, title, needed, room);
            // At most 20 rows are measured in each column, so a wider text further down is not
            // noticed. An empty model still has its titles checked.
            for (int row = 0; row < std::min(model->rowCount(), 20); ++row) {
                const QModelIndex cell = model->index(row, column);
                // A column that takes the window's spare width may cut a long text whose whole is
                // its tooltip (the journal's changes of a bulk run).
                if (header->sectionResizeMode(column) == QHeaderView::Stretch &&
                    !cell.data(Qt::ToolTipRole).toString().isEmpty())
                    continue;
                // A cell without display text gives an empty string, which needs no more than the
                // margin.
                const QString text = cell.data().toString();
                check(table, text, table->fontMetrics().horizontalAdvance(text) + margin, room);
            }
        }
    }
    return cut;
}

/**
 * The console's own texts of window that are still Chinese (the devices' names sit in fields and
 * lists; a text that quotes one of names is looked at without it).
 */
QStringList chineseTexts(QWidget& window, const QStringList& names) {
    // Unlike cutTexts(), this takes hidden widgets and tab pages at the back as well, because a
    // text can be checked for its language without being laid out. What stands in line edits and
    // list cells is left out, since that is where device names appear.
    QStringList texts{window.windowTitle()};
    for (QLabel* label : window.findChildren<QLabel*>())
        texts << label->text() << label->accessibleName();
    // The common base class covers push buttons, check boxes, radio buttons and tool buttons in
    // one search.
    for (QAbstractButton* button : window.findChildren<QAbstractButton*>())
        texts << button->text();
    for (QGroupBox* group : window.findChildren<QGroupBox*>())
        texts << group->title();
    for (QLineEdit* edit : window.findChildren<QLineEdit*>())
        texts << edit->placeholderText() << edit->accessibleName();
    for (QComboBox* box : window.findChildren<QComboBox*>())
        for (int i = 0; i < box->count(); ++i)
            texts << box->itemText(i);
    for (QTabWidget* tabs : window.findChildren<QTabWidget*>())
        for (int i = 0; i < tabs->count(); ++i)
            texts << tabs->tabText(i);
    for (QAbstractItemView* view : window.findChildren<QAbstractItemView*>())
        if (const QAbstractItemModel* model = view->model())
            for (int column = 0; column < model->columnCount(); ++column)
                texts << model->headerData(column, Qt::Horizontal).toString();
    for (QAction* action : window.findChildren<QAction*>())
        texts << action->text();
    QStringList left;
    // The loop works on a copy, so that the names can be cut out of it while the whole text is
    // kept for the report. "HS-1200 收银台主管A" is reduced to "HS-1200 " and passes; any Chinese left
    // after the cut is the console's own and is reported.
    for (QString text : texts) {
        const QString whole = text;
        for (const QString& name : names)
            text.remove(name);
        if (hasChinese(text))
            left << whole;
    }
    return left;
}

} // namespace

// The venues are filled once and shared by every row of the window test, so a window that writes
// to its fake device leaves the change for the rows after it. The translator is a member because
// the application does not take ownership of an installed one: it has to live as long as windows
// are built.
class EnglishLayoutTest : public QObject {
    Q_OBJECT

    QTranslator m_english;

    // A venue the windows show: every value short, or every value as long as it can be.
    struct Venue {
        // The device must stay the first member. The book is built on it in its initializer and
        // the roster in fill(), and since members are destroyed in reverse order, the device
        // outlives both. The roster is a pointer because it is made only after the device has been
        // filled.
        FakeKvDevice device;
        qelvo::PhoneBook book{device};
        // It has heard every device once, and the handset's other channel is a problem.
        std::unique_ptr<qelvo::venue::Roster> roster;
    };
    Venue m_short, m_long;
    // A snapshot and a venue now that differ in every way a comparison shows.
    FakeKvDevice m_snapshots;

    // The order matters: first the devices, then the journal, and the roster last, because its
    // reports are taken from the finished device records. HS-1200 is the handset the windows show,
    // so the journal and the roster's problem both refer to it.
    static void fill(Venue& venue, bool longValues) {
        FakeKvDevice& device = venue.device;
        device.onlineBs["BS-0001"] = selected(DeviceKind::BaseStation, "BS-0001", 0, longValues).bs;
        device.onlineTerminals["DU-0042"] =
            terminal("DU-0042", longValues ? 999 : 1, longValues, LongTableName);
        device.onlineTerminals["HS-1200"] =
            terminal("HS-1200", longValues ? 3000 : 1200, longValues, LongUserName);
        if (longValues) {
            // Entries stand newest first. The loop below keeps that order by inserting at the
            // front, so the highest action number, with the id 100 + action, ends up on top. It
            // counts from the first to the last action constant it names: an action added between
            // them is covered, one added beyond them needs the bound moved.
            device.journal = {
                {2, "2026-12-21 12:01:00", KV_JOURNAL_BATCH, "", 0,
                 QStringLiteral(
                     "频道 -> 111\nHS-1200 %1 (ID 3000): 成功\nDU-0042 %2 (ID 999): 已发送，未确认")
                     .arg(LongUserName, LongTableName),
                 QStringLiteral("1 成功 / 0 失败 / 1 已发送")},
                {1, "2026-12-21 12:00:00", KV_JOURNAL_TERMINAL_WRITE, "HS-1200", 3000,
                 QStringLiteral("用户名: - -> %1").arg(LongUserName), QStringLiteral("已发送，未确认"),
                 "front-desk@192.168.100.200"},
            };
            // Every action's name: half on the handset the device page shows, half on a long serial.
            for (int action = KV_JOURNAL_BS_WRITE; action <= KV_JOURNAL_VENUE_MOVE; ++action)
                device.journal.insert(device.journal.begin(),
                                      {100 + action, "2026-12-21 12:02:00", action,
                                       action % 2 ? QByteArray("SIMHS0000001200") : QByteArray("HS-1200"),
                                       3000, QStringLiteral("ID 3000"), QStringLiteral("已确认"),
                                       "front-desk@192.168.100.200"});
        } else {
            device.journal = {{1, "2026-12-21 12:00:00", KV_JOURNAL_PHONEBOOK_EDIT, "", 5, "ID 5", "OK"}};
        }

        venue.roster = std::make_unique<qelvo::venue::Roster>(device);
        venue.roster->bsReported("BS-0001", device.onlineBs["BS-0001"]);
        // Changed for the report only. The base station is on 60 or 111, so 61 is a mismatch with
        // short and long values alike.
        device.onlineTerminals["HS-1200"].Channel = 61;
        for (const auto& [serial, cfg] : device.onlineTerminals)
            venue.roster->terminalReported(cfg);
        // Puts back the channel that terminal() gave the record. Windows that read the device see
        // the normal settings, while the roster has been told 61.
        device.onlineTerminals["HS-1200"].Channel = longValues ? 111 : 60;
        // Comes after the last report, so that what is published covers every device.
        venue.roster->publish();
    }

private slots:
    void initTestCase() {
        // Without this font Qt would silently use another one, and the measured widths would say
        // nothing about the real layout. A failure here stops the other tests from running at all.
        QVERIFY2(QFontDatabase::families().contains(QStringLiteral("WenQuanYi Micro Hei")),
                 "the CJK font the console is laid out with (fonts-wqy-microhei) is missing");
        // The translation is installed before any window is built, since captions are looked up
        // during construction.
        QVERIFY(m_english.load(QStringLiteral(":/i18n/qelvo_en.qm")));
        QVERIFY(QCoreApplication::installTranslator(&m_english));
        fill(m_short, false);
        fill(m_long, true);
    }

    // Makes 21 windows x 2 value lengths = 42 rows, named like "handset, long values". Each name
    // has to match a key of the map in the test below, apart from the half-done venue move, which
    // is built separately there.
    void everyTextFitsAndIsEnglish_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("longValues");
        for (const char* name : {"main window",
                                 "base station",
                                 "desktop unit",
                                 "handset",
                                 "phone-book entry",
                                 "download",
                                 "about",
                                 "journal",
                                 "overview",
                                 "device page",
                                 "import preview",
                                 "bulk settings (handsets)",
                                 "bulk settings (base stations)",
                                 "bulk run (handsets)",
                                 "copy settings",
                                 "venue move (half done)",
                                 "undo",
                                 "service plan",
                                 "old device settings",
                                 "save snapshot",
                                 "compare snapshots"})
            for (const bool longValues : {false, true})
                QTest::newRow(qPrintable(QStringLiteral("%1, %2 values")
                                             .arg(QString::fromLatin1(name), longValues ? "long" : "short")))
                    << QString::fromLatin1(name) << longValues;
    }
    void everyTextFitsAndIsEnglish() {
        QFETCH(QString, name);
        QFETCH(bool, longValues);
        Venue& venue = longValues ? m_long : m_short;
        FakeKvDevice& m_device = venue.device;
        qelvo::PhoneBook& m_book = venue.book;
        // Applies the value length of the row, so the window makers below need not pass it on.
        const auto pick = [&](DeviceKind kind, const QByteArray& serial, uint32_t id) {
            return selected(kind, serial, id, longValues);
        };
        // The download tells in a box that no handset is online; the box is not what is looked at.
        qelvo::test::PromptRecorder quiet;
        using Window = std::unique_ptr<QWidget>;
        // The map holds functions, not windows: only the one the row names is called, so the
        // others cost nothing and cannot touch the shared venue.
        const std::map<QString, std::function<Window()>> windows = {
            {"main window", [&] { return std::make_unique<CQelvoDlg>(m_device); }},
            {"base station", [&] { return std::make_unique<CBsCfgDlg>(m_device, "BS-0001"); }},
            {"desktop unit",
             [&] {
                 auto dialog = std::make_unique<CDesktopCfg>(m_device);
                 dialog->setSerial("DU-0042");
                 return dialog;
             }},
            {"handset",
             [&] {
                 auto dialog = std::make_unique<CHeadsetCfg>(m_device);
                 dialog->setSerial("HS-1200");
                 dialog->load();
                 return dialog;
             }},
            {"phone-book entry",
             [&] {
                 // The long case pairs a four-digit id with the 11-byte name in the device's
                 // encoding; the short one has a two-digit id.
                 return std::make_unique<CAddPhoneBook>(m_book, longValues ? 3000 : 12,
                                                        longValues ? qelvo::text::toDevice(LongUserName)
                                                                   : QByteArray("\xD5\xC5\xC8\xFD"));
             }},
            {"download", [&] { return std::make_unique<CPhoneBookDownload>(m_device); }},
            {"about", [] { return std::make_unique<CAboutDlg>(); }},
            {"journal", [&] { return std::make_unique<CJournalDlg>(m_device); }},
            {"overview", [&] { return std::make_unique<COverviewDlg>(m_device, *venue.roster); }},
            {"device page",
             [&] {
                 // Shows the handset prepared in fill(): the roster has heard it on channel 61,
                 // and with long values about half of the journal's action entries carry its
                 // serial.
                 return std::make_unique<CDeviceDlg>(m_device, *venue.roster, KV_ROSTER_TERMINAL, "HS-1200");
             }},
            {"import preview",
             [&] {
                 // The long file is put into the device's character set first, because the dialog
                 // takes raw file bytes and the encoding is worked out from them below.
                 const QByteArray bytes =
                     longValues
                         ? qelvo::text::toDevice(
                               QStringLiteral("3000,%1\r\n999,%2\r\n").arg(LongUserName, LongTableName))
                         : QByteArray("5,Zhang\r\n12,Li\r\n");
                 // The one existing entry has the id of the second line in the file, 999 or 12,
                 // but another name. So the preview gets a changed entry beside a new one, 3000 or
                 // 5.
                 const std::vector<qelvo::PhoneBookEntry> current{{longValues ? 999 : 12, "Old"}};
                 return std::make_unique<CImportPreviewDlg>(QStringLiteral("/tmp/in.csv"), bytes, current,
                                                            qelvo::openingPlan(bytes, current).encoding);
             }},
            {"bulk settings (handsets)",
             [&] {
                 return std::make_unique<CBulkSettingsDlg>(
                     m_device, std::vector<SelectedDevice>{pick(DeviceKind::Handset, "HS-1200", 1200),
                                                           pick(DeviceKind::Handset, "HS-1201", 1201)});
             }},
            {"bulk settings (base stations)",
             [&] {
                 return std::make_unique<CBulkSettingsDlg>(
                     m_device, std::vector<SelectedDevice>{pick(DeviceKind::BaseStation, "BS-0001", 0),
                                                           pick(DeviceKind::BaseStation, "BS-0002", 0)});
             }},
            {"bulk run (handsets)",
             [&] {
                 auto dialog = std::make_unique<CBulkSettingsDlg>(
                     m_device, std::vector<SelectedDevice>{pick(DeviceKind::Handset, "HS-1200", 1200),
                                                           pick(DeviceKind::Handset, "HS-1201", 1201)});
                 // Follows the order the dialog needs: preview the change, start the run, then one
                 // tick. The tick is given by hand because no event loop runs between these calls.
                 qelvo::venue::BulkChange change{qelvo::venue::BulkField::Channel, {}};
                 change.value.number = longValues ? 111 : 70;
                 dialog->previewChanges(std::vector<qelvo::venue::BulkChange>{change});
                 dialog->startRun();
                 dialog->tick();
                 return dialog;
             }},
            {"copy settings",
             [&] {
                 return std::make_unique<CCopySettingsDlg>(
                     m_device, pick(DeviceKind::Handset, "HS-1200", 1200),
                     std::vector<SelectedDevice>{pick(DeviceKind::Handset, "HS-1201", 1201)});
             }},
            {"undo",
             [&] {
                 // The plan is filled in here and not derived from the journal. Its headline and
                 // the setting's title are therefore fixed English texts, and this row tells
                 // nothing about their translation, only about the dialog around them.
                 qelvo::venue::UndoPlan plan;
                 plan.headline = QStringLiteral("Undo #2 (Terminal settings 2026-12-21 12:00:00)");
                 qelvo::venue::DeviceUndoItem item;
                 item.target.kind = DeviceKind::Handset;
                 item.target.serial = "HS-1200";
                 item.target.terminal = m_device.onlineTerminals["HS-1200"];
                 item.currentKnown = true;
                 item.rows = {{QStringLiteral("Channel"), longValues ? "111" : "70", "60", false, true}};
                 plan.devices.push_back(item);
                 return std::make_unique<CUndoDlg>(m_device, m_book, plan);
             }},
            {"service plan",
             [&] {
                 // The long case uses three-digit tables and gives each the longest name, so that
                 // the table titles are at their widest too.
                 auto dialog = std::make_unique<CServicePlanDlg>(
                     m_device,
                     std::vector<SelectedDevice>{pick(DeviceKind::Handset, "HS-1200", 1200),
                                                 pick(DeviceKind::Handset, "HS-1201", 1201)},
                     longValues ? std::vector<int>{997, 998, 999} : std::vector<int>{1, 2, 3});
                 if (longValues)
                     dialog->setTableNames(
                         {{997, LongTableName}, {998, LongTableName}, {999, LongTableName}});
                 return dialog;
             }},
            {"old device settings",
             [&] {
                 SelectedDevice old = pick(DeviceKind::Handset, "HS-1200", 1200);
                 // Makes the old handset differ from the new one, HS-1300, in every row: the new
                 // one is on 60 with short values and on 111 with long ones.
                 old.terminal.Channel = 61;
                 return qelvo::venue::makeOldSettingsRun(m_device, old,
                                                         pick(DeviceKind::Handset, "HS-1300", 1200), nullptr);
             }},
            {"save snapshot",
             [&] { return std::make_unique<CSnapshotSaveDlg>(m_snapshots, QStringLiteral("kasse")); }},
            {"compare snapshots",
             [&] {
                 auto window = std::make_unique<CSnapshotCompareDlg>(m_snapshots);
                 window->load();
                 return window;
             }},
        };
        // Declared before the window, so the folder and the note in it are removed only after the
        // window is gone.
        QTemporaryDir noteDir;
        const QString note = noteDir.filePath("move.json");
        // Written before the window is built, because the dialog looks for the note when it opens.
        // A failed write ends the row here, as the window would otherwise show an ordinary move
        // and not a half-done one.
        QVERIFY(qelvo::venue::writeMoveNote(note, {60, 77, true, {"HS-1200"}, {}}, nullptr));
        const auto moveDevice = [](const SelectedDevice& d) {
            qelvo::venue::MoveDevice m;
            // Filled by position: kind, serial, terminal, base station. The order has to follow
            // the record's members, and online is set by name afterwards.
            m.record = {d.kind, d.serial, d.terminal, d.bs};
            m.record.online = true;
            return m;
        };
        const std::vector<qelvo::venue::MoveDevice> moved{
            moveDevice(pick(DeviceKind::BaseStation, "BS-0001", 0)),
            moveDevice(pick(DeviceKind::Handset, "HS-1200", 1200))};
        const auto moveWindow = [&] {
            return std::make_unique<CVenueMoveDlg>(m_device, moved, nullptr, qelvo::venue::EngineOptions{},
                                                   note);
        };
        // Only the venue move needs the note and the list of moved devices, so it stays outside
        // the map. at() throws for a name without a maker, which turns a misspelt row into a
        // failure instead of an empty window.
        const Window window = name == "venue move (half done)" ? moveWindow() : windows.at(name)();
        window->show();
        // Column widths and label sizes are settled only once the window is laid out and on
        // screen, so measuring has to wait for it.
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));

        const QStringList cut = cutTexts(*window);
        // All cut texts go into one message, so a single run shows everything to be mended in a
        // window. A failure ends the row, and the language check below is then not reached.
        QVERIFY2(cut.isEmpty(), qPrintable(cut.join(u'\n')));
        // The long names are passed in both cases. With short values they do not occur and
        // removing them changes nothing.
        const QStringList chinese = chineseTexts(*window, {LongUserName, LongTableName});
        QVERIFY2(chinese.isEmpty(), qPrintable(chinese.join(u'\n')));
    }

    void aFileRefusalGivesItsReasonInEnglish() {
        // The file library words each refusal in both languages; the English one is shown here.
        const QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QByteArray bytes;
        QString error;
        // The path is the temporary folder itself: it surely exists and is surely not a regular
        // file, so the refusal can be pinned to this one reason.
        QVERIFY(!qelvo::csv::readFile(dir.path(), 1024, &bytes, &error));
        // Compares the whole sentence with the path in it, so any change of the wording has to be
        // made here too.
        QCOMPARE(
            error,
            QStringLiteral("cannot read the file %1: it is a folder, not a regular file").arg(dir.path()));
    }
};

// Creates the QApplication that widgets need and runs the private slots as tests. The include
// after it brings in the generated meta-object code, which is necessary because the Q_OBJECT class
// is declared in a .cpp file.
QTEST_MAIN(EnglishLayoutTest)
#include "EnglishLayoutTest.moc"
