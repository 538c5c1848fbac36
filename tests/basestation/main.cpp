#include <QApplication>

int runBsListPageTests(int argc, char** argv);
int runBsCfgDialogTests(int argc, char** argv);

// One executable for the base-station area; each test class reports on its own.
int main(int argc, char** argv) {
    QApplication app(argc, argv);
    int failures = 0;
    failures += runBsCfgDialogTests(argc, argv);
    failures += runBsListPageTests(argc, argv);
    return failures == 0 ? 0 : 1;
}
