// The start-up benchmark's baseline: a minimal Qt program that shows one dialog and prints the
// monotonic time (ns) at the first turn of its event loop, as console_probe --shown does.

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>

#include <cstdio>
#include <ctime>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QDialog dialog;
    auto* layout = new QVBoxLayout(&dialog);
    layout->addWidget(new QLabel(QStringLiteral("餐娱内通管理软件")));
    QTimer::singleShot(0, &dialog, [&] {
        timespec t{};
        clock_gettime(CLOCK_MONOTONIC, &t);
        std::printf("%lld\n", static_cast<long long>(t.tv_sec) * 1000000000LL + t.tv_nsec);
        std::fflush(stdout);
        dialog.done(0);
    });
    return dialog.exec();
}
