#pragma once

#include <string>

namespace qelvo::textcore {

/**
 * The name of the system user this process runs as, for the records that say who did something:
 * the password database's entry for the effective user, else USER or LOGNAME, else the user's
 * number. Never empty.
 */
std::string osUserName();

} // namespace qelvo::textcore
