#include "app/project1.h"

#include "app/app_settings.h"
#include "app/dirsel.h"
#include "app/language.h"
#include "app/udatamodul.h"
#include "app/unit1.h"
#include "platform/shell.h"
#include "skin/mlskin_form.h"

#include <QGuiApplication>
#include <QScreen>

#include <cstdlib>

namespace quarnel::app {
namespace {

void Centre(QWidget* window)
{
    if (QScreen* screen = QGuiApplication::primaryScreen())
        window->move(screen->availableGeometry().center() - window->rect().center());
}

} // namespace

bool NoDisplay()
{
    return !platform::HasDesktop();
}

void CreateForms()
{
    ApplyLanguage(ChooseLanguage(TRememberedChoices::Load().Language));
    Form1 = new TForm1;
    DataModule2 = new TDataModule2;
    Form1->MlSkinForm1->SetSkinRes(DataModule2->MlSkinRes1);
    FR_seldir = new TFR_seldir;
    Centre(Form1);
    Centre(FR_seldir);
}

void FreeForms()
{
    delete FR_seldir;
    FR_seldir = nullptr;
    delete DataModule2;
    DataModule2 = nullptr;
    delete Form1;
    Form1 = nullptr;
}

} // namespace quarnel::app
