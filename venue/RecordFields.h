#pragma once

#include "device/api/records.h"

#include <QString>

#include <functional>
#include <vector>

namespace qelvo::venue::fields {

/**
 * A field of a device record as the operator knows it: its name (Chinese, translated where shown
 * through fieldName), whether it is a secret (its value is never shown), its text, and how it is
 * compared and copied.
 */
template <typename Record> struct Field {
    const char* name;
    bool password;
    std::function<QString(const Record&)> text;
    std::function<bool(const Record&, const Record&)> same;
    std::function<void(Record&, const Record&)> copy;
};

/** The fields of a terminal's and of a base station's record that its settings dialog writes. */
const std::vector<Field<TerminalCfg>>& terminalFields();
const std::vector<Field<BsCfg>>& bsFields();

/** The fields a device reports that no dialog writes: a base station's firmware, a terminal's book CRCs. */
const std::vector<Field<TerminalCfg>>& terminalReportFields();
const std::vector<Field<BsCfg>>& bsReportFields();

/** A field's name in the operator's language. */
QString fieldName(const char* name);

} // namespace qelvo::venue::fields
