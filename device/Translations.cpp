/*
 * Picks one interface language from the operator's ordered list and installs the translators for
 * it. installTranslations passes the system's list to chooseUiLanguage, with hasConsoleTranslation
 * as the test for each candidate, then loads the console's and Qt's texts for that one result. The
 * application object must already exist, as it becomes the translators' parent.
 */
#include "device/Translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace qelvo::i18n {

namespace {

bool isSourceLanguage(const QLocale& locale) {
    return locale.language() == QLocale::Chinese && locale.script() != QLocale::TraditionalChineseScript &&
           (locale.territory() == QLocale::China || locale.territory() == QLocale::AnyTerritory);
}

} // namespace

QString chooseUiLanguage(const QStringList& uiLanguages,
                         const std::function<bool(const QString& language)>& hasConsoleTranslation) {
    for (const QString& wanted : uiLanguages) {
        // "zh" alone names a language with two scripts; QLocale makes it zh_CN, which is ours.
        const QLocale locale(wanted);
        // QLocale falls back to C for a name it cannot parse, so such entries are passed over.
        if (locale.language() == QLocale::C)
            continue;
        if (isSourceLanguage(locale))
            return QString::fromLatin1(SourceLanguage);
        // uiLanguages() writes "en-US", the files use underscores: this looks up "en_US".
        const QString name = QString(wanted).replace(u'-', u'_');
        if (hasConsoleTranslation(name))
            return name;
    }
    return QString::fromLatin1(SourceLanguage);
}

bool hasConsoleTranslation(const QString& language) {
    QTranslator probe;
    // load() drops trailing "_" parts until a file fits, so "en_US" is also satisfied by
    // qelvo_en.qm.
    return probe.load(QStringLiteral("qelvo_") + language, QString::fromLatin1(ConsoleTranslations));
}

QString installTranslations(QCoreApplication& app) {
    const QString language = chooseUiLanguage(QLocale::system().uiLanguages(), hasConsoleTranslation);
    // Owned by the application, which removes them when it goes.
    if (language != QLatin1String(SourceLanguage)) {
        auto* console = new QTranslator(&app);
        if (console->load(QStringLiteral("qelvo_") + language, QString::fromLatin1(ConsoleTranslations)))
            QCoreApplication::installTranslator(console);
    }
    // Needed for the source language too, because Qt's built-in texts are English.
    auto* qt = new QTranslator(&app);
    if (qt->load(QLocale(language), QStringLiteral("qtbase"), QStringLiteral("_"),
                 QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(qt);
    else if (!language.startsWith(QLatin1String("en")))
        qWarning("qelvo: Qt's own texts stay English: no qtbase_%s.qm in %s (package qt6-translations-l10n)",
                 qPrintable(language), qPrintable(QLibraryInfo::path(QLibraryInfo::TranslationsPath)));
    return language;
}

} // namespace qelvo::i18n
