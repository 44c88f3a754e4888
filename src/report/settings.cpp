#include "report/settings.h"

#include <mutex>

namespace quarnel {
namespace {

struct Settings {
    std::mutex lock;
    std::string phoneBrand;
    std::string savePath;
};

Settings& Shared()
{
    // Never destroyed: a job still running at exit may read it.
    static Settings* settings = new Settings;
    return *settings;
}

} // namespace

std::string PhoneBrand()
{
    std::lock_guard guard(Shared().lock);
    return Shared().phoneBrand;
}

void SetPhoneBrand(const std::string& brand)
{
    std::lock_guard guard(Shared().lock);
    Shared().phoneBrand = brand;
}

std::string SavePath()
{
    std::lock_guard guard(Shared().lock);
    return Shared().savePath;
}

void SetSavePath(const std::string& folder)
{
    std::lock_guard guard(Shared().lock);
    Shared().savePath = folder;
}

} // namespace quarnel
