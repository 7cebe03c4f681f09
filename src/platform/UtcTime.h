// The time now as the logs and the topics write it: ISO 8601 in UTC, to the second
// ("2027-01-02T15:04:05Z").
#pragma once

#include <ctime>
#include <string>

inline std::string UtcNowText() {
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}
