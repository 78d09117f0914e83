#include "core/timestamps.hpp"

#include <chrono>
#include <cmath>
#include <cstdio>

namespace core {

std::string format_date(const std::tm& t) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday);
    return buf;
}

std::string format_time(const std::tm& t, long microseconds) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%s %02d:%02d:%02d", format_date(t).c_str(), t.tm_hour,
                  t.tm_min, t.tm_sec);
    std::string out = buf;
    if (microseconds != 0) {
        std::snprintf(buf, sizeof buf, ".%06ld", microseconds);
        out += buf;
    }
    return out;
}

namespace {
void now(std::tm& local, long& micro) {
    using namespace std::chrono;
    const auto tp = system_clock::now();
    const auto us = duration_cast<microseconds>(tp.time_since_epoch()).count();
    const std::time_t secs = static_cast<std::time_t>(us / 1000000);
    micro = static_cast<long>(us % 1000000);
    localtime_r(&secs, &local);
}
}  // namespace

std::string get_time_text() {
    std::tm t{};
    long micro = 0;
    now(t, micro);
    return format_time(t, micro);
}

std::string get_date_text() {
    std::tm t{};
    long micro = 0;
    now(t, micro);
    return format_date(t);
}

double distance3(double ax, double ay, double az, double bx, double by, double bz) {
    const double dx = bx - ax, dy = by - ay, dz = bz - az;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

}  // namespace core
