#pragma once

// What a journal entry says: pure functions from records and book changes to the entry's text.

#include "device/api/records.h"

#include <cstdint>
#include <ctime>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qelvo::svc {

// The journal's own words, stored in its entries (the console shows them as they stand).
inline constexpr const char* kPasswordChanged = "已修改";
inline constexpr const char* kNoChanges = "无改动";
inline constexpr const char* kBsSeenAgain = "基站重启后已重新连接";
inline constexpr const char* kBsNotSeen = "基站 30 秒内未重新连接";
inline constexpr const char* kNotSent = "未能发送";
inline constexpr const char* kSaved = "已保存";
inline constexpr const char* kSaveFailed = "数据库写入失败";

using ToUtf8 = std::function<std::string(std::string_view deviceText)>;

/** Device text as UTF-8 through one converter, opened once; a byte the charset does not know shows as '?'. */
class DeviceTextDecoder {
public:
    explicit DeviceTextDecoder(std::string charset);
    ~DeviceTextDecoder();
    DeviceTextDecoder(const DeviceTextDecoder&) = delete;
    DeviceTextDecoder& operator=(const DeviceTextDecoder&) = delete;

    std::string operator()(std::string_view deviceText) const;

private:
    mutable std::mutex mutex_;
    void* cd_ = nullptr; // iconv_t; null when the charset is unknown (the bytes are shown as they are)
};

/** The lines "name: before -> after" of the fields that differ; passwords never show their value. */
std::string describeBsChanges(const BsCfg* before, const BsCfg& after);
std::string describeTerminalChanges(const TerminalCfg* before, const TerminalCfg& after,
                                    const ToUtf8& toUtf8);

/** One phone-book entry as an action found it and left it. */
struct BookChange {
    /** What the book held for an ID: its name's device bytes, none, or unknown (it could not be read). */
    struct Side {
        bool known = true;
        std::optional<std::string> name;
        friend bool operator==(const Side&, const Side&) = default;
    };
    int id = 0;
    Side before;
    Side after;
};

/** "ID n: before -> after" for every entry that changed, in the order given; "(无)" for no entry. */
std::string describeBookChanges(const std::vector<BookChange>& changes, const ToUtf8& toUtf8);

/** The changes text of a download: "通讯录: n 条", or "通讯录: ? 条" when the book could not be counted. */
std::string describeDownload(std::optional<int> entries);

/** Local time to the second, "YYYY-MM-DD HH:MM:SS". */
std::string localTimeText(std::time_t t);

} // namespace qelvo::svc
