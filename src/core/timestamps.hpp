// Time-stamp texts of the logs and the private log, and the distance of two points: plain C++.
#pragma once

#include <ctime>
#include <string>

namespace core {

// "YYYY-MM-DD HH:MM:SS.uuuuuu"; the full stop and the microseconds are left out when they are 0.
std::string format_time(const std::tm& local, long microseconds);
// "YYYY-MM-DD".
std::string format_date(const std::tm& local);

// The same two texts for the current local time.
std::string get_time_text();
std::string get_date_text();

double distance3(double ax, double ay, double az, double bx, double by, double bz);

}  // namespace core
