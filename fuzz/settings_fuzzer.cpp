// libFuzzer target for the service's settings file: any bytes in, never a crash; every value taken
// is one trimmed line, every line not understood is named, and an address that is a dotted IPv4
// one is parsed the way the service parses it (host names are left alone: they would ask DNS).

#include "device/service/Settings.h"
#include "device/service/wire/Endpoint.h"
#include "device/text/TextCut.h"

#include <arpa/inet.h>

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

bool oneTrimmedLine(const std::string& v) {
    if (v.find('\n') != std::string::npos)
        return false;
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
    return v.empty() || (!blank(v.front()) && !blank(v.back()));
}

void parseIfNumeric(const std::string& addr, bool allowAnyPort) {
    const auto colon = addr.rfind(':');
    if (colon == std::string::npos)
        return;
    in_addr a{};
    if (inet_pton(AF_INET, addr.substr(0, colon).c_str(), &a) != 1)
        return;
    std::string error;
    const auto ep = qelvo::wire::parseEndpoint(addr, allowAnyPort, &error);
    if (!ep && error.empty())
        std::abort();
    if (ep && ep->address != a.s_addr)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    qelvo::svc::Settings settings;
    settings.charset.clear();
    qelvo::svc::applyConfigText(text, settings);

    std::size_t lines = 0;
    for (char c : text)
        lines += c == '\n';
    if (settings.problems.size() > lines + 1)
        std::abort();
    for (const std::string* v :
         {&settings.deviceAddr, &settings.localAddr, &settings.dbPath, &settings.charset})
        if (!oneTrimmedLine(*v))
            std::abort();

    parseIfNumeric(settings.deviceAddr, false);
    parseIfNumeric(settings.localAddr, true);
    // The charset picks how names are cut; whatever it is called, a cut never runs past the text.
    const auto kind = qelvo::svc::charsetKind(settings.charset);
    if (qelvo::svc::cutLength(text, 11, kind) > 11)
        std::abort();
    return 0;
}
