#pragma once

// A FakeKvDevice whose phone book is the service's own database code on a file of the test's,
// for the windows' tests over unusable, damaged and rebuilt files. Link qelvo_service_core.

#include "device/ports/PortsOver.h"
#include "device/service/stores/PhoneBookDb.h"
#include "tests/support/FakeKvDevice.h"

#include <QByteArray>

#include <cstring>
#include <string>

namespace qelvo::test {

class DbBookDevice : public FakeKvDevice {
public:
    explicit DbBookDevice(const std::string& path) : db(path, svc::CharsetKind::Gbk) {}
    svc::PhoneBookDb db;

    ports::Result<std::vector<ports::BookEntry>> bookEntries() override {
        ports::Result<std::vector<ports::BookEntry>> read;
        int id = 0;
        char name[100] = {};
        for (int more = db.first(&id, name); more == 0; more = db.next(&id, name)) {
            read.value.push_back({id, QByteArray(name)});
            std::memset(name, 0, sizeof name);
        }
        // The end of the book and a failed read look alike; the reason tells them apart.
        if (const QString error = bookError(); !error.isEmpty())
            read.status = ports::Status::fail(ports::Failure::Failed, error);
        return read;
    }
    ports::Status insertEntry(int id, const QByteArray& name) override {
        return status(db.insert(id, name.constData()));
    }
    ports::Status removeEntry(int id) override { return status(db.remove(id)); }
    ports::Status removeAllEntries() override { return status(db.removeAll()); }
    ports::Status beginUpdate() override { return status(db.beginUpdate()); }
    ports::Status endUpdate() override { return status(db.endUpdate()); }
    ports::BookState bookState() override {
        const int rc = db.status();
        return {ports::detail::failureOf(rc), rc != 0 ? QString::fromStdString(db.path()) : QString()};
    }
    QString bookError() override { return QString::fromStdString(db.lastError()); }
    ports::Result<QString> rebuildBook() override {
        std::string kept;
        const int rc = db.rebuild(&kept);
        return {QString::fromStdString(kept), status(rc)};
    }

private:
    ports::Status status(int code) {
        return code == 0 ? ports::Status{} : ports::Status::fail(ports::detail::failureOf(code), bookError());
    }
};

} // namespace qelvo::test
