#pragma once

#include <QCoreApplication>
#include <QString>

namespace qelvo::i18n {

/**
 * The operator's language's form of a text kept in a constant: the constant holds the Chinese
 * source text, marked for lupdate with QT_TRANSLATE_NOOP(context, ...), and is translated where it
 * is shown, since a constant is built before any translation is installed.
 */
inline QString translated(const char* context, const QString& source) {
    return QCoreApplication::translate(context, source.toUtf8().constData());
}

/**
 * Whether the console speaks Chinese, its source language: reasons that come in two languages
 * (std::string reason and reasonZh) are shown in the one the operator reads.
 */
inline bool speaksSourceLanguage() {
    return QCoreApplication::translate("qelvo::i18n", "zh_CN",
                                       "the locale name of this translation's language") ==
           QLatin1String("zh_CN");
}

/** Of a reason given in two languages, the one the operator reads. */
template <typename Text> QString reasonText(const Text& english, const Text& chinese) {
    const Text& text = speaksSourceLanguage() ? chinese : english;
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

} // namespace qelvo::i18n
