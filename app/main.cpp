/*
 * Hands the command line to CQelvoApp and exits with its result.
 */
#include "app/CQelvoApp.h"

int main(int argc, char** argv) {
    CQelvoApp app;
    return app.run(argc, argv);
}
