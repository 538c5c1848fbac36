/*
 * Turns pairs of configuration records and lists of phone-book changes into the text a journal
 * entry stores. The functions that compare records or book changes gather their lines in a local
 * Lines object, which joins them and supplies a fixed text when nothing differs. A null before
 * record means the earlier state is unknown, so each field is then listed with "?" on its left.
 * Names in device bytes pass through a ToUtf8 callable, a role DeviceTextDecoder can fill; its
 * converter is the one state kept between calls, and a mutex guards it.
 */
#include "device/service/stores/JournalText.h"

#include <arpa/inet.h>
#include <iconv.h>

#include <cerrno>
#include <cstring>

namespace qelvo::svc {

namespace {

std::string dotted(std::uint32_t networkOrder) {
    char text[INET_ADDRSTRLEN] = {};
    in_addr address{};
    address.s_addr = networkOrder;
    inet_ntop(AF_INET, &address, text, sizeof text);
    return text;
}

class Lines {
public:
    void field(const char* name, const std::string& before, const std::string& after, bool known) {
        // An unknown old value is never compared, since the caller passes a default in its place.
        // A channel going from 3 to 5 gives "频道: 3 -> 5"; with no old record it gives "频道: ? ->
        // 5".
        if (known && before == after)
            return;
        add(std::string(name) + ": " + (known ? before : "?") + " -> " + after);
    }
    void password(const char* name, std::uint32_t before, std::uint32_t after, bool known) {
        // An unknown old password counts as changed, and neither number reaches the text.
        if (!known || before != after)
            add(std::string(name) + ": " + kPasswordChanged);
    }
    void add(const std::string& line) {
        if (!text_.empty())
            text_ += '\n';
        text_ += line;
    }
    std::string text() const { return text_.empty() ? kNoChanges : text_; }

private:
    std::string text_;
};

// With trimZeros only the zeros at the end are dropped: {3,0,7,0,0} reads "3,0,7", and all zeros
// read "-". Without it all N values are written.
template <typename T, std::size_t N> std::string list(const T (&values)[N], bool trimZeros) {
    std::size_t n = N;
    while (trimZeros && n > 0 && values[n - 1] == 0)
        --n;
    std::string text;
    for (std::size_t i = 0; i < n; ++i)
        text += (i ? "," : "") + std::to_string(values[i]);
    return text.empty() ? "-" : text;
}

} // namespace

DeviceTextDecoder::DeviceTextDecoder(std::string charset) {
    const iconv_t cd = iconv_open("UTF-8", charset.c_str());
    // iconv_open reports failure as -1, not null; leaving cd_ null gives the other methods a
    // single test.
    if (cd != reinterpret_cast<iconv_t>(-1))
        cd_ = cd;
}

DeviceTextDecoder::~DeviceTextDecoder() {
    if (cd_)
        iconv_close(static_cast<iconv_t>(cd_));
}

std::string DeviceTextDecoder::operator()(std::string_view deviceText) const {
    if (!cd_)
        return std::string(deviceText);
    // The descriptor carries conversion state, so two threads must not convert through it at once.
    std::lock_guard lock(mutex_);
    const auto cd = static_cast<iconv_t>(cd_);
    iconv(cd, nullptr, nullptr, nullptr, nullptr); // a fresh shift state for every text
    std::string out;
    char* in = const_cast<char*>(deviceText.data());
    std::size_t inLeft = deviceText.size();
    while (inLeft > 0) {
        char buffer[256];
        char* outPtr = buffer;
        std::size_t outLeft = sizeof buffer;
        const std::size_t rc = iconv(cd, &in, &inLeft, &outPtr, &outLeft);
        // What was converted before an error is kept. On E2BIG, in and inLeft already point past
        // the converted part, so the next round goes on from there with an empty buffer.
        out.append(buffer, static_cast<std::size_t>(outPtr - buffer));
        if (rc == static_cast<std::size_t>(-1) && errno != E2BIG) {
            // A byte the character set does not know is shown as '?', and the rest still converted.
            out += '?';
            ++in;
            --inLeft;
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
        }
    }
    return out;
}

std::string describeBsChanges(const BsCfg* before, const BsCfg& after) {
    // The default record only keeps the expressions below valid when before is null; its values
    // are not shown, because known is false.
    const BsCfg old = before ? *before : BsCfg{};
    const bool known = before != nullptr;
    Lines lines;
    lines.field("频道", std::to_string(old.Channel), std::to_string(after.Channel), known);
    lines.password("通讯密码", old.CommPassword, after.CommPassword, known);
    lines.password("区域密码", old.AreaPassword, after.AreaPassword, known);
    const struct {
        const char* name;
        std::uint32_t BsCfg::*field;
    } addresses[] = {
        {"IP地址", &BsCfg::IpAddress},         {"子网掩码", &BsCfg::SubnetMask},
        {"网关地址", &BsCfg::Gateway},         {"代理服务器1", &BsCfg::Proxy1},
        {"代理服务器2", &BsCfg::Proxy2},       {"代理服务器3", &BsCfg::Proxy3},
        {"服务器地址", &BsCfg::ServerAddress},
    };
    for (const auto& a : addresses)
        lines.field(a.name, dotted(old.*a.field), dotted(after.*a.field), known);
    return lines.text();
}

std::string describeTerminalChanges(const TerminalCfg* before, const TerminalCfg& after,
                                    const ToUtf8& toUtf8) {
    const TerminalCfg old = before ? *before : TerminalCfg{};
    const bool known = before != nullptr;
    // An empty name reads "-", as an empty list does and as the console's previews write both.
    const auto name = [&](const TerminalCfg& cfg) {
        // strnlen stops at the end of the array, so a name that fills UserName without a NUL is
        // still read within bounds.
        const std::string text =
            toUtf8(std::string_view(cfg.UserName, strnlen(cfg.UserName, sizeof cfg.UserName)));
        return text.empty() ? std::string("-") : text;
    };
    Lines lines;
    lines.field("ID", std::to_string(old.Id), std::to_string(after.Id), known);
    lines.field("用户名", name(old), name(after), known);
    lines.field("频道", std::to_string(old.Channel), std::to_string(after.Channel), known);
    lines.password("通讯密码", old.CommPassword, after.CommPassword, known);
    lines.field("漫游模式", old.RoamMode ? "开" : "关", after.RoamMode ? "开" : "关", known);
    // The roaming list keeps its trailing zeros, while the two table lists below drop theirs.
    lines.field("漫游列表", list(old.RoamList, false), list(after.RoamList, false), known);
    lines.field("优先服务桌台列表", list(old.PriorityTables, true), list(after.PriorityTables, true), known);
    lines.field("次优服务桌台列表", list(old.SecondaryTables, true), list(after.SecondaryTables, true),
                known);
    return lines.text();
}

std::string describeBookChanges(const std::vector<BookChange>& changes, const ToUtf8& toUtf8) {
    const auto shown = [&](const BookChange::Side& side, const char* none) {
        if (!side.known)
            return std::string("?");
        return side.name ? toUtf8(*side.name) : std::string(none);
    };
    Lines lines;
    for (const BookChange& change : changes) {
        // Sides are compared as raw device bytes. An entry added and removed again within one
        // action ends as it began and is left out, but two unknown sides are equal too and must
        // still be listed, as "? -> ?".
        if (change.before == change.after && change.before.known)
            continue;
        lines.add("ID " + std::to_string(change.id) + ": " + shown(change.before, "(无)") + " -> " +
                  shown(change.after, "(已删除)"));
    }
    return lines.text();
}

std::string describeDownload(std::optional<int> entries) {
    return "通讯录: " + (entries ? std::to_string(*entries) : std::string("?")) + " 条";
}

std::string localTimeText(std::time_t t) {
    // localtime_r fills this local struct, so concurrent calls do not share localtime's static
    // buffer.
    std::tm local{};
    localtime_r(&t, &local);
    char text[32] = {};
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    return text;
}

} // namespace qelvo::svc
