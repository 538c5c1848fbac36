// A console that only writes its phone book, for the kill test: the editor's "设置" or the page's
// "自动添加" over the real service library, again and again until it is killed.
//
//   phonebook_writer edit|autoadd|journal STATE_FILE
//
// journal is the auto-add with the journal's brackets going to the real library too: the desktop
// units are named r<N>, N counting the auto-adds stored so far, so that the test can tell how many
// entries the journal owes.
//
// KVSERVICE_DB names the database. Byte 0 of STATE_FILE is 1 while a group of phone-book calls is
// open, so the test knows where its kill landed. QELVO_WRITER_UNGROUPED=1 leaves the groups out
// (each call then commits on its own), to show what the groups prevent. "ready" on stdout says
// that the first action has been stored. QELVO_WRITER_ROUNDS=N stops after N actions, for counting
// what they cost (e.g. disk syncs under strace).

#include "device/api/KvService.h"
#include "device/ports/LibraryPorts.h"
#include "phonebook/CAddPhoneBook.h"
#include "phonebook/CPhoneBookDlg.h"
#include "phonebook/PhoneBook.h"
#include "tests/support/FakeKvDevice.h"
#include "tests/support/PromptRecorder.h"

#include <QApplication>
#include <QLineEdit>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

namespace {

constexpr int EditIds = 10;
constexpr int Desktops = 40;

// The phone-book calls go to the real library; the desktop units are made up here.
class WriterDevice : public qelvo::test::FakeKvDevice {
public:
    volatile char* state = nullptr;
    bool grouped = true;
    bool journalled = false;
    int generation = 0;
    QByteArray name;

    qelvo::ports::LibraryPorts library;

    qelvo::ports::Result<std::vector<qelvo::ports::BookEntry>> bookEntries() override {
        return library.bookEntries();
    }
    qelvo::ports::Status insertEntry(int id, const QByteArray& name) override {
        return library.insertEntry(id, name);
    }
    qelvo::ports::Status removeEntry(int id) override { return library.removeEntry(id); }
    qelvo::ports::Status removeAllEntries() override { return library.removeAllEntries(); }
    qelvo::ports::BookState bookState() override { return library.bookState(); }
    QString bookError() override { return library.bookError(); }
    qelvo::ports::Status beginUpdate() override {
        const qelvo::ports::Status begun = grouped ? library.beginUpdate() : qelvo::ports::Status{};
        *state = 1;
        return begun;
    }
    qelvo::ports::Status endUpdate() override {
        const qelvo::ports::Status ended = grouped ? library.endUpdate() : qelvo::ports::Status{};
        *state = 0;
        return ended;
    }
    void beginAction(int action) override {
        if (journalled)
            library.beginAction(action);
        else
            FakeKvDevice::beginAction(action);
    }
    qelvo::ports::Status endAction() override {
        return journalled ? library.endAction() : FakeKvDevice::endAction();
    }
    std::vector<TerminalCfg> onlineDesktops(int most) override {
        std::vector<TerminalCfg> cfgs;
        for (int i = 0; i < std::min(most, Desktops); ++i)
            cfgs.push_back(
                qelvo::test::makeTerminal("D" + QByteArray::number(i), static_cast<uint32_t>(i + 1), name));
        return cfgs;
    }
};

} // namespace

int main(int argc, char** argv) {
    const bool known =
        argc == 3 && (std::strcmp(argv[1], "edit") == 0 || std::strcmp(argv[1], "autoadd") == 0 ||
                      std::strcmp(argv[1], "journal") == 0);
    if (!known) {
        std::fprintf(stderr, "usage: phonebook_writer edit|autoadd|journal STATE_FILE\n");
        return 2;
    }
    const int fd = ::open(argv[2], O_RDWR);
    void* shared = fd >= 0 ? ::mmap(nullptr, 1, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0) : MAP_FAILED;
    if (shared == MAP_FAILED) {
        std::perror(argv[2]);
        return 2;
    }
    QApplication app(argc, argv);
    qelvo::test::PromptRecorder prompts; // answers the auto-add question with Yes
    WriterDevice device;
    device.state = static_cast<volatile char*>(shared);
    device.grouped = qEnvironmentVariable("QELVO_WRITER_UNGROUPED") != QLatin1String("1");

    const bool edit = std::strcmp(argv[1], "edit") == 0;
    device.journalled = std::strcmp(argv[1], "journal") == 0;
    long stored = 0; // the auto-adds stored before this process, read from the book's ID 1
    if (device.journalled) {
        int id = 0;
        char first[PHONE_BOOK_NAME_SIZE] = {};
        if (DbGetPhoneBookFirst(0, &id, first) == 0 && first[0] == 'r')
            stored = std::atol(first + 1);
    }
    const long rounds = qEnvironmentVariableIntValue("QELVO_WRITER_ROUNDS");
    qelvo::PhoneBook book(device);
    CPhoneBookDlg page(device, book);
    for (long round = 0; rounds <= 0 || round < rounds; ++round) {
        if (edit) {
            // Each entry's name alternates between two values; the ID stays.
            const int id = static_cast<int>(round % EditIds) + 1;
            CAddPhoneBook editor(book, id, "old");
            editor.findChild<QLineEdit*>("userNameEdit")->setText(round / EditIds % 2 ? "e1" : "e0");
            editor.store();
        } else {
            device.generation = static_cast<int>(round);
            device.name = device.journalled ? "r" + QByteArray::number(stored + round + 1)
                                            : "g" + QByteArray::number(round % 2);
            page.autoAdd();
        }
        for (const QString& text : std::as_const(prompts.texts)) {
            if (text != CPhoneBookDlg::AutoAddQuestion) {
                std::fprintf(stderr, "phonebook_writer: %s\n", qPrintable(text));
                return 1;
            }
        }
        prompts.texts.clear();
        if (round == 0) {
            std::printf("ready\n");
            std::fflush(stdout);
        }
    }
    return 0;
}
