#pragma once

#include "device/text/RegularFile.h"

#include <QString>

namespace qelvo::i18n {

/**
 * Why a file was refused, in the operator's language: "是命名管道（FIFO），不是普通文件". The file
 * reader gives codes only; the system's errno is said in the system's words.
 */
QString fileRefusalText(const files::FileFailure& failure);

} // namespace qelvo::i18n
