/*
 * Sets up the Qt application and its translations, then passes the arguments without the program
 * name to run(), whose result becomes the exit code.
 */
#include "ctl/Ctl.h"
#include "device/ReportRelay.h"
#include "device/Translations.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char** argv) {
    qelvo::relay::useBatchedWakeUps();
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("qelvoctl"));
    qelvo::i18n::installTranslations(app);
    QTextStream out(stdout);
    QTextStream err(stderr);
    return qelvo::ctl::run(QCoreApplication::arguments().mid(1), out, err);
}
