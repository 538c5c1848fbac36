// Qt's own texts (the file dialogs, the fields' context menu) speak the console's language.

#include "device/Translations.h"

#include <QApplication>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QMenu>
#include <QTest>

#include <memory>

// A table of wanted languages checks the choice by itself, without files; a real text field then
// checks that an installed translation reaches Qt's widgets.
class TranslationTest : public QObject {
    Q_OBJECT

private slots:
    void theLanguageIsTheFirstTheConsoleSpeaksAndChineseOtherwise_data() {
        QTest::addColumn<QStringList>("wanted");
        QTest::addColumn<QStringList>("translated"); // languages with a console translation
        QTest::addColumn<QString>("chosen");
        QTest::newRow("Chinese") << QStringList{"zh-CN", "zh-Hans-CN", "zh"} << QStringList{} << "zh_CN";
        QTest::newRow("Chinese alone") << QStringList{"zh"} << QStringList{} << "zh_CN";
        QTest::newRow("English without a translation")
            << QStringList{"en-US", "en"} << QStringList{} << "zh_CN";
        QTest::newRow("English with one") << QStringList{"en-US", "en"} << QStringList{"en_US"} << "en_US";
        // "de-DE" has no translation, so the search moves on; "en-GB" matches the name en_GB and
        // wins before "zh-CN" is reached.
        QTest::newRow("the first that is spoken")
            << QStringList{"de-DE", "en-GB", "zh-CN"} << QStringList{"en_GB"} << "en_GB";
        // Order decides, not the number of translations: "zh-CN" ends the search although "en"
        // further down has one.
        QTest::newRow("Chinese before English") << QStringList{"zh-CN", "en"} << QStringList{"en"} << "zh_CN";
        QTest::newRow("traditional Chinese is not ours") << QStringList{"zh-TW"} << QStringList{} << "zh_CN";
        QTest::newRow("nothing") << QStringList{} << QStringList{} << "zh_CN";
    }
    void theLanguageIsTheFirstTheConsoleSpeaksAndChineseOtherwise() {
        QFETCH(QStringList, wanted);
        QFETCH(QStringList, translated);
        QFETCH(QString, chosen);
        // The lookup is passed in as a function, so the rows decide what is translated and no .qm
        // file is needed.
        QCOMPARE(qelvo::i18n::chooseUiLanguage(
                     wanted, [&](const QString& language) { return translated.contains(language); }),
                 chosen);
    }

    void theFieldsContextMenuIsChinese() {
        const QString dir = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
        if (!QFileInfo::exists(dir + QStringLiteral("/qtbase_zh_CN.qm")))
            QSKIP(qPrintable(
                QStringLiteral("no qtbase_zh_CN.qm in %1: install qt6-translations-l10n").arg(dir)));
        // Neither this machine's locale nor LANGUAGE names a language the console has a file for.
        QCOMPARE(qelvo::i18n::installTranslations(*qApp), QStringLiteral("zh_CN"));
        QLineEdit field(QStringLiteral("text"));
        field.selectAll();
        // The caller owns the menu that createStandardContextMenu returns, hence the unique_ptr.
        const std::unique_ptr<QMenu> menu(field.createStandardContextMenu());
        QStringList texts;
        for (const QAction* action : menu->actions())
            texts << action->text();
        // Tested with contains, since an action's text can carry its shortcut after the name. The
        // joined texts are printed on a failure to show what the menu really held.
        for (const char* expected : {"撤消(&U)", "剪切(&T)", "复制(&C)", "粘贴(&P)", "全选"})
            QVERIFY2(texts.join(u' ').contains(QString::fromUtf8(expected)), qPrintable(texts.join(u' ')));
        QVERIFY2(!texts.join(u' ').contains(QStringLiteral("Copy")), qPrintable(texts.join(u' ')));
    }
};

QTEST_MAIN(TranslationTest)
#include "TranslationTest.moc"
