#pragma once
// Which brand's backup a file looks like, from its first bytes: a Xiaomi
// header or an Android backup stream, or a tar. Used to follow a dropped
// file to the right road before the job's own checks.

#include <QString>

namespace quarnel::app {

// "mi", "oppo", or empty when the content tells neither (or cannot be read).
QString SniffBrand(const QString& path);

} // namespace quarnel::app
