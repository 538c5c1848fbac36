#include "PhoneBookEntries.h"

#include "KvDevice.h"

#include <cstring>

namespace qelvo {

std::vector<PhoneBookEntry> readPhoneBook(KvDevice& device) {
    std::vector<PhoneBookEntry> entries;
    int id = 0;
    char name[PhoneBookReadBufferSize] = {};
    int rc = device.dbGetPhoneBookFirst(0, &id, name);
    while (rc == 0) {
        // The last byte stays NUL whatever the library wrote, so the name is always bounded.
        name[PhoneBookReadBufferSize - 1] = '\0';
        entries.push_back({id, QByteArray(name, static_cast<qsizetype>(std::strlen(name)))});
        id = 0;
        std::memset(name, 0, sizeof name);
        rc = device.dbGetPhoneBookNext(&id, name);
    }
    return entries;
}

} // namespace qelvo
