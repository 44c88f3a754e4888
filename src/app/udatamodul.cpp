#include "app/udatamodul.h"

namespace quarnel::app {

TDataModule2* DataModule2 = nullptr;

TDataModule2::TDataModule2() : MlSkinRes1(new skin::TMlSkinRes(this))
{
    setObjectName(QStringLiteral("DataModule2"));
    MlSkinRes1->setObjectName(QStringLiteral("MlSkinRes1"));
    skin::TMlSkinFormSettings& form = MlSkinRes1->Form;
    form.TitleHeight = 45;
    form.TitlerColor = 16621099;
    form.Color = 16702680;
    form.FramWidth = 2;
    form.HitTestWidth = 5;
    form.GradientHeight = 168;
    form.Style = skin::TMlSkinStyle::ssColor;
    form.DefaultSkinOrder = 0;
    MlSkinRes1->UseSkinFile = true;
}

} // namespace quarnel::app
