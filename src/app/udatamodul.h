#pragma once
// The data module: holds the skin resource the main window takes its look from.

#include "skin/mlskin_res.h"

#include <QObject>

namespace quarnel::app {

class TDataModule2 : public QObject {
    Q_OBJECT
public:
    TDataModule2();
    skin::TMlSkinRes* MlSkinRes1;
};

extern TDataModule2* DataModule2;

} // namespace quarnel::app
