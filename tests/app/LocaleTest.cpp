// The console follows the system's locale: run by CTest once per locale (see CMakeLists.txt), with
// QELVO_EXPECTED_LANGUAGE naming the language that locale must give.
#include "app/CQelvoDlg.h"
#include "device/Translations.h"
#include "tests/support/FakeKvDevice.h"

#include <QApplication>
#include <QTabWidget>
#include <QTest>

class LocaleTest : public QObject {
    Q_OBJECT

private slots:
    void theWindowSpeaksTheLocalesLanguageOrChinese() {
        const QString expected = qEnvironmentVariable("QELVO_EXPECTED_LANGUAGE");
        QVERIFY2(!expected.isEmpty(), "QELVO_EXPECTED_LANGUAGE is not set");
        QCOMPARE(qelvo::i18n::installTranslations(*qApp), expected);

        qelvo::test::FakeKvDevice device;
        CQelvoDlg window(device);
        const auto* tabs = window.findChild<QTabWidget*>(QStringLiteral("tabWidget"));
        QVERIFY(tabs);
        const bool english = expected.startsWith(QLatin1String("en"));
        QCOMPARE(window.windowTitle(),
                 english ? QStringLiteral("Venue Intercom Manager") : QStringLiteral("餐娱内通管理软件"));
        QCOMPARE(tabs->tabText(0), english ? QStringLiteral("Base stations") : QStringLiteral("基站列表"));
    }
};

QTEST_MAIN(LocaleTest)
#include "LocaleTest.moc"
