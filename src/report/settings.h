#pragma once
// The two settings a job takes from the user interface. Both live in memory
// for one run, are written on the user interface thread and read by a job;
// one lock keeps every read whole, old or new.

#include <string>

namespace quarnel {

// "mi" (Xiaomi) or "oppo"; empty until the front end sets its start value.
std::string PhoneBrand();
void SetPhoneBrand(const std::string& brand);

// The output folder; empty stands for the program's folder, and a trailing
// separator is optional.
std::string SavePath();
void SetSavePath(const std::string& folder);

} // namespace quarnel
