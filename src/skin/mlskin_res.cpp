#include "skin/mlskin_res.h"

namespace quarnel::skin {

TMlSkinRes::TMlSkinRes(QObject* owner) : QObject(owner) {}

} // namespace quarnel::skin
