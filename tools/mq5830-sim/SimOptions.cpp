/*
 * Turns the simulator's command line into a SimOptions in one pass from left to right. Options are
 * stored as they are met, so a repeated one keeps its last value and a failed parse leaves the
 * earlier ones applied. Numbers and hex text go through small checkers that refuse malformed
 * input. The default front ends are chosen after the loop, once it is known whether one was asked
 * for.
 */
#include "SimOptions.h"

#include <cctype>
#include <cstdlib>

#include "SimPlatform.h"
#include "sim/SimFrame.h"
#include "sim/SimScenarios.h"

namespace {

// strtol stops at the first character it can't use, so "80x" leaves *end at 'x' and is refused;
// empty text needs its own test because *end is already the terminator there. Numbers too large
// for a long come back clamped and fail the range check. `value` changes on success alone.
int ParseInt(const std::string& text, int lo, int hi, int& value)
{
    char* end = nullptr;
    const long v = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || v < lo || v > hi)
        return 0;
    value = static_cast<int>(v);
    return 1;
}

// "4B 51 2D ..." or "4B512D...": 1..9 bytes in hex, spaces allowed between them.
int ParseHexBytes(const std::string& text, std::string& bytes)
{
    // Spaces are dropped before pairing, so "4B 51" and "4B51" both become the bytes 4B and 51.
    std::string digits;
    for (const char c : text) {
        if (c == ' ')
            continue;
        if (!std::isxdigit(static_cast<unsigned char>(c)))
            return 0;
        digits += c;
    }
    // "4B5" has an odd digit count and is refused. Returning before the clear keeps the previous
    // tag, and std::stoi below can't throw on digits checked here.
    if (digits.empty() || digits.size() % 2 != 0 || digits.size() / 2 > SIM_VERSION_TAG_LEN)
        return 0;
    bytes.clear();
    for (size_t i = 0; i < digits.size(); i += 2)
        bytes += static_cast<char>(std::stoi(digits.substr(i, 2), nullptr, 16));
    return 1;
}

}  // namespace

const char* SimUsage()
{
    return "usage: mq5830-sim [--tcp PORT] [--bind ADDRESS] [--pty] [--scenario NAME [--param N]]\n"
           "                  [--routing a|b] [--slave] [--version-tag-hex HEX] [--list-scenarios]\n"
           "  --tcp PORT        serve TCP on PORT (0 takes a free one); binds 127.0.0.1 unless --bind\n"
           "  --pty             serve a pseudo-terminal; open the printed path as the serial port\n"
           "  --scenario NAME   answer as the named scenario does (--list-scenarios shows them)\n"
           "  --param N         the scenario's N or delay in ms (0 or absent: its default)\n"
           "  --routing a|b     routing at start: A to C (default) or B to C\n"
           "  --slave           the unit is a slave unit\n"
           "  --version-tag-hex HEX\n"
           "                    the version tag's bytes as sent, 1..9 bytes in hex (\"4B512D4456311B5B4A\"\n"
           "                    is KQ-DV1 and an escape sequence), in place of the scenario's tag\n"
           "Without --tcp and --pty it serves both, on a free port.\n";
}

int ParseSimOptions(const std::vector<std::string>& args, SimOptions& options, std::string& error)
{
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Takes the argument after the option and advances `i`, so the loop doesn't read it again
        // as an option.
        auto value = [&](std::string& out) {
            if (i + 1 >= args.size()) {
                error = a + " needs a value";
                return 0;
            }
            out = args[++i];
            return 1;
        };
        std::string v;
        if (a == "--tcp") {
            // An empty `error` here means a value was present but ParseInt refused it; otherwise
            // the lambda's message is kept. This relies on the caller passing in an empty string.
            if (!value(v) || !ParseInt(v, 0, 65535, options.nTcpPort))
                return error.empty() ? (error = "--tcp needs a port 0..65535", 0) : 0;
            options.bTcp = true;
        } else if (a == "--bind") {
            if (!value(options.strBind))
                return 0;
        } else if (a == "--pty") {
            if (!SimHasPty()) {
                error = "--pty: the pseudo-terminal front end is Linux-only";
                return 0;
            }
            options.bPty = true;
        } else if (a == "--scenario") {
            if (!value(v))
                return 0;
            if (FindSimScenario(v) == nullptr) {
                error = "unknown scenario: " + v + " (see --list-scenarios)";
                return 0;
            }
            options.config.strScenario = v;
        } else if (a == "--param") {
            if (!value(v) || !ParseInt(v, 0, 3600000, options.config.nScenarioParam))
                return error.empty() ? (error = "--param needs a number 0..3600000", 0) : 0;
        } else if (a == "--routing") {
            if (!value(v))
                return 0;
            if (v != "a" && v != "b") {
                error = "--routing takes a or b";
                return 0;
            }
            options.config.nRouting = v == "b" ? 1 : 0;
        } else if (a == "--slave") {
            options.config.nRole = 0;
        } else if (a == "--version-tag-hex") {
            if (!value(v))
                return 0;
            if (!ParseHexBytes(v, options.config.strVersionTag)) {
                error = "--version-tag-hex takes 1..9 bytes in hex (4B512D445631...)";
                return 0;
            }
        } else if (a == "--list-scenarios") {
            options.bListScenarios = true;
        } else if (a == "--help" || a == "-h") {
            // Parsing goes on after this, so a bad argument later on still fails.
            options.bHelp = true;
        } else {
            error = "unknown argument: " + a;
            return 0;
        }
    }
    // With just --slave, for example, neither flag is set, so TCP is served on port 0, plus the
    // pseudo-terminal where there is one. An explicit --pty without support is an error, while
    // this default quietly does without it.
    if (!options.bTcp && !options.bPty) {
        options.bTcp = true;
        options.bPty = SimHasPty() != 0;
    }
    return 1;
}
