#pragma once

// A FakeKvDevice whose phone book is the service's own database code on a file of the test's,
// for the windows' tests over unusable, damaged and rebuilt files. Link qelvo_service_core.

#include "device/service/stores/PhoneBookDb.h"
#include "tests/support/FakeKvDevice.h"

#include <QByteArray>

#include <string>

namespace qelvo::test {

class DbKvDevice : public FakeKvDevice {
public:
    explicit DbKvDevice(const std::string& path) : db(path, svc::CharsetKind::Gbk) {}
    svc::PhoneBookDb db;

    int dbInsertPhoneBook(int id, const char* name) override { return db.insert(id, name); }
    int dbDeletePhoneBook(int id) override { return db.remove(id); }
    int dbDeleteAllPhoneBook() override { return db.removeAll(); }
    int dbGetPhoneBookFirst(int, int* id, char* name) override { return db.first(id, name); }
    int dbGetPhoneBookNext(int* id, char* name) override { return db.next(id, name); }
    int dbBeginPhoneBookUpdate() override { return db.beginUpdate(); }
    int dbEndPhoneBookUpdate() override { return db.endUpdate(); }
    int dbPhoneBookStatus(char* path, int size) override {
        const int rc = db.status();
        if (path)
            qstrncpy(path, rc != 0 ? db.path().c_str() : "", static_cast<size_t>(size));
        return rc;
    }
    int dbGetPhoneBookError(char* text, int size) override {
        qstrncpy(text, db.lastError().c_str(), static_cast<size_t>(size));
        return 0;
    }
    int dbRebuildPhoneBook(char* keptPath, int size) override {
        std::string kept;
        const int rc = db.rebuild(&kept);
        qstrncpy(keptPath, kept.c_str(), static_cast<size_t>(size));
        return rc;
    }
};

} // namespace qelvo::test
