/*
 * Turns the TOML text of the server's configuration into a checked ServerConfig, or into one error
 * with source, line and reason. LoadServerConfig reads the file and passes its text and folder to
 * ParseServerConfig, which lets toml++ parse it and CReader walk the tables. CReader checks values
 * while it copies them and compares the switchers with one another once the whole list is read.
 * The first check that fails throws a Refusal, which ParseServerConfig catches and turns into the
 * error, so a half-filled configuration is not handed out. Files named in the settings are opened
 * during the read, so the result depends on the disk too.
 */
#include "server/ServerConfig.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include <toml++/toml.h>

namespace {

constexpr size_t MAX_ID_LENGTH = 64;
// Limits the whole file, not just its first line: a short password followed by more than this much
// text is refused.
constexpr size_t MAX_PASSWORD_BYTES = 4096;
constexpr const char* RESERVED_ID = "bridge";  // the server's own topics

// A check that failed: the line of the node it concerns and the reason.
struct Refusal {
    // 0 when no node is to blame; ConfigError::Text then leaves the line out.
    int nLine = 0;
    std::string strReason;
};

// Fills `buffer` from `fd` up to its size or the end of the file; -1 on an error.
ssize_t ReadUpTo(int fd, std::string& buffer) {
    // One read may return fewer bytes than asked for, so the loop goes on until the buffer is full
    // or read returns 0. The caller gets the count and has to cut the buffer to it.
    size_t total = 0;
    while (total < buffer.size()) {
        const ssize_t n = ::read(fd, buffer.data() + total, buffer.size() - total);
        // A signal interrupted the read before any byte arrived; the same read is tried again.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return -1;
        if (n == 0) break;
        total += static_cast<size_t>(n);
    }
    return static_cast<ssize_t>(total);
}

int LineOf(const toml::node& node) { return static_cast<int>(node.source().begin.line); }

// Walks the parsed tables and throws a Refusal at the first bad value, so no method returns an
// error code. Unknown keys are refused as well, which turns a misspelt key into an error instead
// of a silently missing setting.
class CReader {
public:
    CReader(std::string baseDir, bool bSwitchersOptional)
        : m_strBaseDir(std::move(baseDir)), m_bSwitchersOptional(bSwitchersOptional) {}

    // toml++ iterates a table sorted by key, not in file order. With several mistakes, the one
    // reported need not be the topmost, and no branch may count on another key having been read
    // before it.
    void Read(const toml::table& root, ServerConfig& config) {
        for (const auto& [key, node] : root) {
            if (key == "broker") {
                const toml::table* broker = node.as_table();
                if (!broker) throw Refusal{LineOf(node), "[broker] must be a table"};
                ReadBroker(*broker, config.broker);
            } else if (key == "web") {
                const toml::table* web = node.as_table();
                if (!web) throw Refusal{LineOf(node), "[web] must be a table"};
                config.web = ReadWeb(*web);
            } else if (key == "log_level") {
                const std::string name = String(node, "log_level");
                const std::optional<LogLevel> level = ParseLogLevel(name);
                if (!level)
                    throw Refusal{LineOf(node), "log_level must be error, warning, notice, info or debug, not '" + name + "'"};
                config.eLogLevel = *level;
            } else if (key == "network_links") {
                const std::string word = String(node, "network_links");
                if (word != "loop" && word != "workers")
                    throw Refusal{LineOf(node), "network_links must be loop or workers, not '" + word + "'"};
                config.eNetLinks = word == "loop" ? NetLinks::Loop : NetLinks::Workers;
            } else if (key == "switcher") {
                const toml::array* list = node.as_array();
                if (!list) throw Refusal{LineOf(node), "switchers are written as [[switcher]] tables"};
                for (const toml::node& item : *list) {
                    const toml::table* table = item.as_table();
                    if (!table) throw Refusal{LineOf(item), "switchers are written as [[switcher]] tables"};
                    config.switchers.push_back(ReadSwitcher(*table));
                }
            } else {
                throw Refusal{LineOf(node), "unknown key '" + std::string(key.str()) + "' (expected log_level, network_links, [broker], [web] or [[switcher]])"};
            }
        }
        if (config.switchers.empty() && !m_bSwitchersOptional) throw Refusal{0, "no [[switcher]] is configured"};
        // Duplicates show only when the list is complete, so this runs after the loop.
        CheckTogether(config.switchers);
    }

private:
    void ReadBroker(const toml::table& table, BrokerConfig& broker) {
        // Remembers that a port was written, because the default depends on tls, which may be read
        // later than port.
        bool bPortGiven = false;
        for (const auto& [key, node] : table) {
            const std::string name(key.str());
            if (name == "host") {
                broker.strHost = String(node, name);
                if (broker.strHost.empty()) throw Refusal{LineOf(node), "host is empty"};
            } else if (name == "port") {
                broker.nPort = Port(node, name);
                bPortGiven = true;
            } else if (name == "client_id") {
                broker.strClientId = String(node, name);
                if (broker.strClientId.empty() || broker.strClientId.size() > 256)
                    throw Refusal{LineOf(node), "client_id must be 1 to 256 characters"};
            } else if (name == "username") {
                broker.strUsername = String(node, name);
            } else if (name == "password_file") {
                broker.strPassword = ReadPassword(node, String(node, name));
            } else if (name == "password") {
                // The key has a branch of its own so that the message can point to password_file;
                // the value is not repeated in it.
                throw Refusal{LineOf(node), "a password is never written here: put it in a file of its own and name it with password_file"};
            } else if (name == "tls") {
                const auto value = node.value<bool>();
                // value<bool>() also converts integers, so is_boolean is what refuses tls = 1.
                if (!node.is_boolean() || !value) throw Refusal{LineOf(node), "tls must be true or false"};
                broker.bTls = *value;
            } else if (name == "ca_file") {
                broker.strCaFile = Resolve(String(node, name));
                // Opened just to find out now, while the line is at hand, whether the file can be
                // read; the stream closes at the end of the branch.
                std::ifstream probe(broker.strCaFile);
                if (!probe) throw Refusal{LineOf(node), "ca_file '" + broker.strCaFile + "' cannot be read"};
            } else if (name == "keepalive") {
                broker.nKeepAliveS = Integer(node, name, 5, 3600);
            } else if (name == "discovery_prefix") {
                broker.strDiscoveryPrefix = String(node, name);
                if (broker.strDiscoveryPrefix.find_first_of("+#") != std::string::npos)
                    throw Refusal{LineOf(node), "discovery_prefix must not hold '+' or '#'"};
            } else if (name == "base_topic") {
                broker.strBaseTopic = String(node, name);
                // The empty test must come first: front() and back() are undefined on an empty
                // string.
                if (broker.strBaseTopic.empty() || broker.strBaseTopic.find_first_of("+#") != std::string::npos ||
                    broker.strBaseTopic.front() == '/' || broker.strBaseTopic.back() == '/')
                    throw Refusal{LineOf(node), "base_topic must be a topic without '+' or '#' that neither starts nor ends with '/'"};
            } else {
                throw Refusal{LineOf(node), "unknown key '" + name + "' in [broker]"};
            }
        }
        // These checks join two keys, so they wait until the loop has seen the whole table.
        if (!broker.strCaFile.empty() && !broker.bTls)
            throw Refusal{LineOf(table), "ca_file is given but tls is not true"};
        // With tls = true and no port the TLS default applies; a port that was written, even the
        // plain MQTT one, is kept.
        if (broker.bTls && !bPortGiven) broker.nPort = MQTT_DEFAULT_TLS_PORT;
        // ReadPassword refuses an empty password, so a non-empty one here means that password_file
        // was given.
        if (!broker.strPassword.empty() && broker.strUsername.empty())
            throw Refusal{LineOf(table), "password_file is given without a username"};
    }

    SwitcherConfig ReadSwitcher(const toml::table& table) {
        SwitcherConfig sw;
        sw.nLine = LineOf(table);
        // The link is looked up before the loop because it decides which other keys are allowed
        // and how port is read: text for serial, a number for tcp.
        const toml::node* link = table.get("link");
        if (!link) throw Refusal{sw.nLine, "this [[switcher]] has no link (" + LinkKindWords() + ")"};
        const std::string kind = String(*link, "link");
        const LinkKindRow* row = FindLinkKind(kind);
        if (!row) throw Refusal{LineOf(*link), "link must be " + LinkKindWords() + ", not '" + kind + "'"};
        sw.eLink = row->eKind;
        sw.nLinkType = row->nLinkType;
        // Set before the loop so that a port key can replace it.
        if (sw.eLink == LinkKind::Tcp) sw.target.nNetPort = DEVICE_NET_PORT;

        bool bHasId = false, bHasPort = false, bHasHost = false;
        for (const auto& [key, node] : table) {
            const std::string name(key.str());
            // Already handled above; without this line it would end in the unknown key branch.
            if (name == "link") continue;
            if (name == "id") {
                sw.strId = String(node, name);
                if (!IsValidSwitcherId(sw.strId))
                    throw Refusal{LineOf(node), "id '" + sw.strId + "' must be 1 to 64 letters, digits, '-' or '_'"};
                if (sw.strId == RESERVED_ID) throw Refusal{LineOf(node), "id 'bridge' is the server's own"};
                bHasId = true;
            } else if (name == "name") {
                sw.strName = String(node, name);
            } else if (name == "port" && sw.eLink == LinkKind::Serial) {
                const std::string port = String(node, name);
                if (port.empty()) throw Refusal{LineOf(node), "port is empty"};
                std::string error;
                // The link's row turns the text into the target and supplies the reason when it
                // cannot; CheckTogether later compares the resulting strSerialPath.
                if (!row->readTarget(port, sw.target, error)) throw Refusal{LineOf(node), error};
                bHasPort = true;
            } else if (name == "port" && sw.eLink == LinkKind::Tcp) {
                sw.target.nNetPort = Port(node, name);
            } else if (name == "host" && sw.eLink == LinkKind::Tcp) {
                const std::string host = String(node, name);
                in_addr addr{};
                if (inet_pton(AF_INET, host.c_str(), &addr) == 1) {
                    sw.target.strIpAddress = host;
                } else if (IsValidHostName(host)) {
                    sw.target.strHostName = host;  // looked up at each open
                } else {
                    throw Refusal{LineOf(node), "host '" + host + "' is neither an IPv4 address (a.b.c.d) nor a host name"};
                }
                bHasHost = true;
            } else if (name == "path" && sw.eLink == LinkKind::Usb) {
                const std::string path = String(node, name);
                if (path.empty()) throw Refusal{LineOf(node), "path is empty"};
                // A bare name is taken as a device under /dev, so lp0 becomes /dev/lp0; text that
                // holds a '/' is kept as written.
                sw.target.strUsbPath = path.find('/') == std::string::npos ? "/dev/" + path : path;
            } else if (name == "serial_number" && sw.eLink == LinkKind::Usb) {
                sw.target.strUsbSerialNumber = String(node, name);
                if (sw.target.strUsbSerialNumber.empty()) throw Refusal{LineOf(node), "serial_number is empty"};
            } else {
                // A key that belongs to another kind of link lands here too, such as host for a
                // serial switcher.
                throw Refusal{LineOf(node), "unknown key '" + name + "' for a " + kind + " switcher"};
            }
        }
        if (!bHasId) throw Refusal{sw.nLine, "this [[switcher]] has no id"};
        // Covers both a missing name and an empty one; it needs the id, so it follows the check
        // above.
        if (sw.strName.empty()) sw.strName = sw.strId;
        // A usb switcher has no required key here; CheckTogether asks for one when several are
        // configured.
        if (sw.eLink == LinkKind::Serial && !bHasPort)
            throw Refusal{sw.nLine, "serial switcher '" + sw.strId + "' needs a port (a name such as ttyUSB0, or a path)"};
        if (sw.eLink == LinkKind::Tcp && !bHasHost)
            throw Refusal{sw.nLine, "tcp switcher '" + sw.strId + "' needs a host"};
        return sw;
    }

    static void CheckTogether(const std::vector<SwitcherConfig>& switchers) {
        // insert().second is false when the value is already in the set, so the refusal carries
        // the line of the later of the two switchers.
        std::set<std::string> ids, serials, usbPaths, usbSerials, netTargets;
        int nUsb = 0;
        for (const SwitcherConfig& sw : switchers) {
            if (!ids.insert(sw.strId).second) throw Refusal{sw.nLine, "id '" + sw.strId + "' is used twice"};
            if (sw.eLink == LinkKind::Serial && !serials.insert(sw.target.strSerialPath).second)
                throw Refusal{sw.nLine, "port " + sw.target.strSerialPath + " is given to two switchers"};
            if (sw.eLink == LinkKind::Tcp) {
                // One device serves one client at a time: a second link to it would knock the first off.
                const std::string& host = sw.target.strHostName.empty() ? sw.target.strIpAddress : sw.target.strHostName;
                std::string key = host + ":" + std::to_string(sw.target.nNetPort);
                // Host names ignore case, so Switch-A.lan and switch-a.lan with the same port give
                // one key. The comparison is on text; no name is looked up here.
                for (char& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
                if (!netTargets.insert(key).second)
                    throw Refusal{sw.nLine, "tcp " + key + " is given to two switchers"};
            }
            if (sw.eLink != LinkKind::Usb) continue;
            ++nUsb;
            const LinkTarget& t = sw.target;
            // An empty path or serial number means not given and must stay out of the sets, or two
            // switchers without one would count as duplicates.
            if (!t.strUsbPath.empty() && !usbPaths.insert(t.strUsbPath).second)
                throw Refusal{sw.nLine, "USB path " + t.strUsbPath + " is given to two switchers"};
            if (!t.strUsbSerialNumber.empty() && !usbSerials.insert(t.strUsbSerialNumber).second)
                throw Refusal{sw.nLine, "USB serial number " + t.strUsbSerialNumber + " is given to two switchers"};
        }
        // Without a choice a USB switcher is the first one found, which could be another's.
        if (nUsb > 1)
            for (const SwitcherConfig& sw : switchers)
                if (sw.eLink == LinkKind::Usb && sw.target.strUsbPath.empty() && sw.target.strUsbSerialNumber.empty())
                    throw Refusal{sw.nLine, "usb switcher '" + sw.strId +
                                                "' needs a path or a serial_number: several USB switchers are configured"};
    }

    static std::string String(const toml::node& node, const std::string& name) {
        // value_exact converts nothing, so id = 5 is refused instead of becoming "5".
        const auto value = node.value_exact<std::string>();
        if (!value) throw Refusal{LineOf(node), name + " must be a string"};
        return *value;
    }

    // Both bounds are allowed values. A float such as 60.0 is refused because value_exact does not
    // convert it.
    static int64_t Integer(const toml::node& node, const std::string& name, int64_t low, int64_t high) {
        const auto value = node.value_exact<int64_t>();
        if (!value || *value < low || *value > high)
            throw Refusal{LineOf(node), name + " must be a whole number from " + std::to_string(low) + " to " +
                                            std::to_string(high)};
        return *value;
    }

    static int Port(const toml::node& node, const std::string& name) {
        // The range fits an int, so the cast loses nothing; port 0 is refused.
        return static_cast<int>(Integer(node, name, 1, 65535));
    }

    // Relative names count from the configuration's folder, not from where the server was started:
    // with the folder /etc/app, pw.txt becomes /etc/app/pw.txt. With no folder known the name
    // stays as it is and follows the working directory.
    std::string Resolve(const std::string& file) const {
        const std::filesystem::path path(file);
        if (path.is_absolute() || m_strBaseDir.empty()) return file;
        return (std::filesystem::path(m_strBaseDir) / path).string();
    }

    // The password (or the web token) is the file's first line; the file's text never reaches a message.
    std::string ReadPassword(const toml::node& node, const std::string& file, const std::string& key = "password_file") {
        // The key parameter serves the messages alone, so that a refused web token is reported as
        // token_file.
        const std::string path = Resolve(file);
        // The mode is taken from the file opened, not from its name, so the file checked is
        // the file read.
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) throw Refusal{LineOf(node), key + " '" + path + "' cannot be read"};
        struct stat st {};
        // No object owns fd, so from here on it is closed by hand before a refusal is thrown.
        if (::fstat(fd, &st) != 0) {
            ::close(fd);
            throw Refusal{LineOf(node), key + " '" + path + "' cannot be read"};
        }
        // Looks at the bits for other users only: 0640 passes, 0644 is refused.
        if ((st.st_mode & (S_IROTH | S_IWOTH)) != 0) {
            ::close(fd);
            char mode[8];
            // 07777 drops the file type and keeps the permission and special bits, at most four
            // octal digits, which fit the buffer with their terminator.
            std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
            throw Refusal{LineOf(node), key + " '" + path + "' has mode " + mode +
                                            ": every user may read or change it; allow only its owner and group "
                                            "(chmod o= '" + path + "')"};
        }
        // One byte more than the limit tells a file that just fits from one that is too long: 4096
        // bytes pass, 4097 fill the buffer and are refused below.
        std::string text(MAX_PASSWORD_BYTES + 1, '\0');
        const ssize_t got = ReadUpTo(fd, text);
        ::close(fd);
        if (got < 0) throw Refusal{LineOf(node), key + " '" + path + "' cannot be read"};
        text.resize(static_cast<size_t>(got));
        if (text.size() > MAX_PASSWORD_BYTES) throw Refusal{LineOf(node), key + " '" + path + "' is too long"};
        // Stops at the first '\r' or '\n', so "abc\r\n" gives "abc". Spaces are kept as part of
        // the password, and a file that begins with a line break counts as empty.
        const size_t end = text.find_first_of("\r\n");
        if (end != std::string::npos) text.resize(end);
        if (text.empty()) throw Refusal{LineOf(node), key + " '" + path + "' is empty"};
        return text;
    }

    // [web]: the page and the HTTP API. A listener that other machines reach changes
    // switchers for whoever reaches it, so it needs a token.
    WebConfig ReadWeb(const toml::table& table) {
        WebConfig web;
        bool bTokenGiven = false;
        for (const auto& [key, node] : table) {
            const std::string name(key.str());
            if (name == "host") {
                web.strHost = String(node, name);
                in_addr addr4{};
                in6_addr addr6{};
                // The address is tried as IPv4, then as IPv6; localhost is the one name accepted.
                if (inet_pton(AF_INET, web.strHost.c_str(), &addr4) != 1 && inet_pton(AF_INET6, web.strHost.c_str(), &addr6) != 1 &&
                    web.strHost != "localhost")
                    throw Refusal{LineOf(node), "host '" + web.strHost + "' must be an IPv4 or IPv6 address of this machine"};
            } else if (name == "port") {
                web.nPort = Port(node, name);
            } else if (name == "token_file") {
                // Passes its own key name, so the messages speak of token_file instead of
                // password_file.
                web.strToken = ReadPassword(node, String(node, name), name);
                bTokenGiven = true;
            } else if (name == "token") {
                throw Refusal{LineOf(node), "a token is never written here: put it in a file of its own and name it with token_file"};
            } else if (name == "tls_cert" || name == "tls_key") {
                const std::string path = Resolve(String(node, name));
                std::ifstream probe(path);
                if (!probe) throw Refusal{LineOf(node), name + " '" + path + "' cannot be read"};
                (name == "tls_cert" ? web.strTlsCert : web.strTlsKey) = path;
            } else if (name == "root") {
                web.strRoot = Resolve(String(node, name));
                if (!std::filesystem::is_directory(web.strRoot))
                    throw Refusal{LineOf(node), "root '" + web.strRoot + "' is not a folder"};
            } else {
                throw Refusal{LineOf(node), "unknown key '" + name + "' in [web]"};
            }
        }
        // The two differ in emptiness exactly when one was given without the other.
        if (web.strTlsCert.empty() != web.strTlsKey.empty())
            throw Refusal{LineOf(table), "tls_cert and tls_key are given together or not at all"};
        if (!bTokenGiven && !IsLoopbackHost(web.strHost))
            throw Refusal{LineOf(table), "host '" + web.strHost +
                                             "' is reached from other machines: name a token_file, or bind 127.0.0.1"};
        return web;
    }

    // Folder that Resolve puts before relative file names; may be empty.
    std::string m_strBaseDir;
    bool m_bSwitchersOptional = false;
};

}  // namespace

std::string ConfigError::Text() const {
    if (nLine > 0) return strSource + ":" + std::to_string(nLine) + ": " + strReason;
    return strSource + ": " + strReason;
}

// Spells out the ASCII ranges, so the locale has no say. This also keeps out '/', '+' and '#',
// which have a meaning in MQTT topics.
bool IsValidSwitcherId(std::string_view id) {
    if (id.empty() || id.size() > MAX_ID_LENGTH) return false;
    for (char c : id) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
        if (!ok) return false;
    }
    return true;
}

// Checks the form of the name label by label and looks nothing up. The 253 characters are counted
// before a final dot is dropped.
bool IsValidHostName(std::string_view name) {
    if (name.empty() || name.size() > 253) return false;
    if (name.back() == '.') name.remove_suffix(1);  // the root's dot
    size_t labelStart = 0;
    // Runs one step past the last character so that the end of the name closes the last label as a
    // dot would. For sw-1.lan the labels close at i = 4 (length 4) and i = 8 (length 3).
    for (size_t i = 0; i <= name.size(); ++i) {
        if (i < name.size() && name[i] != '.') {
            const unsigned char c = static_cast<unsigned char>(name[i]);
            if (!std::isalnum(c) && c != '-') return false;
            continue;
        }
        const size_t length = i - labelStart;
        // The length test comes first: for an empty label, as in a..b or a lone dot, the character
        // lookups after it could reach outside the name.
        if (length == 0 || length > 63 || name[labelStart] == '-' || name[i - 1] == '-') return false;
        labelStart = i + 1;
    }
    // All digits and dots would be a malformed address, not a name.
    return name.find_first_not_of("0123456789.") != std::string_view::npos;
}

// Matches whole words in lower case; anything else gives nullopt, which CReader turns into a
// refusal.
std::optional<LogLevel> ParseLogLevel(std::string_view name) {
    struct Name {
        const char* text;
        LogLevel level;
    };
    // err is accepted as a second word for error.
    static constexpr Name NAMES[] = {
        {"error", LogLevel::Error}, {"err", LogLevel::Error}, {"warning", LogLevel::Warning},
        {"notice", LogLevel::Notice}, {"info", LogLevel::Info}, {"debug", LogLevel::Debug},
    };
    for (const Name& entry : NAMES)
        if (name == entry.text) return entry.level;
    return std::nullopt;
}

// Decides whether ReadWeb may do without a token, so whatever is not recognised counts as
// reachable: a longer spelling of ::1 returns false and needs a token.
bool IsLoopbackHost(const std::string& host) {
    if (host == "localhost" || host == "::1") return true;
    in_addr addr{};
    return inet_pton(AF_INET, host.c_str(), &addr) == 1 && (ntohl(addr.s_addr) >> 24) == 127;
}

// Parse errors and refusals both come back in result.error and do not leave as exceptions. The
// source name is used for messages; the text itself is the sole input parsed.
ConfigResult ParseServerConfig(std::string_view text, const std::string& source, const std::string& baseDir,
                               bool bSwitchersOptional) {
    ConfigResult result;
    result.error.strSource = source;
    try {
        const toml::table root = toml::parse(text, source);
        ServerConfig config;
        CReader(baseDir, bSwitchersOptional).Read(root, config);
        // Reached only when Read threw nothing, so the result receives a configuration that passed
        // all checks.
        result.config = std::move(config);
    } catch (const toml::parse_error& error) {
        // Syntax errors carry their own position, so they are reported in the same form as a
        // Refusal.
        result.error.nLine = static_cast<int>(error.source().begin.line);
        result.error.strReason = std::string(error.description());
    } catch (const Refusal& refusal) {
        result.error.nLine = refusal.nLine;
        result.error.strReason = refusal.strReason;
    }
    return result;
}

ConfigResult LoadServerConfig(const std::string& path, bool bSwitchersOptional) {
    // Binary mode hands the bytes to the parser unchanged.
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        ConfigResult result;
        result.error = {path, 0, "cannot be read"};
        return result;
    }
    std::ostringstream text;
    text << in.rdbuf();
    // Empty for a bare file name such as server.toml; Resolve then leaves relative names as they
    // are.
    const std::string dir = std::filesystem::path(path).parent_path().string();
    return ParseServerConfig(text.str(), path, dir, bSwitchersOptional);
}
