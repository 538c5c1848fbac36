#pragma once

#include <QString>
#include <QStringList>

#include <functional>

class QCoreApplication;

namespace qelvo::i18n {

/** The language the console's own texts are written in; it needs no translation file. */
inline constexpr const char* SourceLanguage = "zh_CN";
/** Where the console's translations (qelvo_<language>.qm) live. */
inline constexpr const char* ConsoleTranslations = ":/i18n";

/**
 * The first of the operator's languages (QLocale::uiLanguages(), most wanted first) that the
 * console can speak: its source language or one with a console translation, as a locale name
 * ("zh_CN", "en"). SourceLanguage when none can be spoken.
 */
QString chooseUiLanguage(const QStringList& uiLanguages,
                         const std::function<bool(const QString& language)>& hasConsoleTranslation);

/** Whether a console translation exists for the language ("en", "en_US" ...). */
bool hasConsoleTranslation(const QString& language);

/**
 * Installs the console's translation for the system's languages, and Qt's own (its dialogs'
 * buttons, the fields' context menu) for the same language. Returns the language chosen.
 */
QString installTranslations(QCoreApplication& app);

} // namespace qelvo::i18n
