#pragma once

#include "device/text/RegularFile.h"

#include <QString>

namespace qelvo::i18n {

/**
 * Why a file was refused, in the operator's language: "是命名管道（FIFO），不是普通文件". The file
 * reader gives codes only.
 */
QString fileRefusalText(const files::FileFailure& failure);

/**
 * The system's errno in the operator's language for the refusals an operator can act on (no
 * permission, in use, no such address, full, read-only); any other in the system's own words.
 */
QString systemErrorText(int error);

} // namespace qelvo::i18n
