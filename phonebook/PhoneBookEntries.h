#pragma once

#include <QByteArray>

#include <vector>

namespace qelvo {
class KvDevice;

/** One phone-book entry as the database holds it: the ID and the name in the device's 8-bit text. */
struct PhoneBookEntry {
    int id = 0;
    QByteArray name;

    friend bool operator==(const PhoneBookEntry&, const PhoneBookEntry&) = default;
};

/** Room given to the database for each name it hands back; names are stored with at most 19 bytes. */
inline constexpr int PhoneBookReadBufferSize = 100;

/** Every entry of the phone book, in the order the database returns them; empty if it has none. */
std::vector<PhoneBookEntry> readPhoneBook(KvDevice& device);

} // namespace qelvo
