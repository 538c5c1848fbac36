#include "phonebook/PhoneBookEntries.h"

#include "device/KvDevice.h"

#include <QCoreApplication>

#include <cstring>

namespace qelvo {

QString phoneBookError(KvDevice& device) {
    char text[512] = {};
    if (device.dbGetPhoneBookError(text, sizeof text) != 0)
        return {};
    text[sizeof text - 1] = '\0';
    return QString::fromUtf8(text);
}

PhoneBookRead readPhoneBook(KvDevice& device) {
    PhoneBookRead read;
    int id = 0;
    char name[PhoneBookReadBufferSize] = {};
    int rc = device.dbGetPhoneBookFirst(0, &id, name);
    while (rc == 0) {
        // The last byte stays NUL whatever the library wrote, so the name is always bounded.
        name[PhoneBookReadBufferSize - 1] = '\0';
        read.entries.push_back({id, QByteArray(name, static_cast<qsizetype>(std::strlen(name)))});
        id = 0;
        std::memset(name, 0, sizeof name);
        rc = device.dbGetPhoneBookNext(&id, name);
    }
    // Asked at once, before any other call can replace the reason of the last one.
    read.failure = phoneBookError(device);
    return read;
}

QString phoneBookReadFailureText(const QString& outcome, const QString& reason) {
    return QCoreApplication::translate("qelvo::PhoneBookEntries", "通讯录读取失败，%1。\n原因：%2")
        .arg(outcome, reason);
}

} // namespace qelvo
