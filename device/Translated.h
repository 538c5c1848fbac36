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

} // namespace qelvo::i18n
