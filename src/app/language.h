#pragma once
// The window's language: Chinese is the source and the default; English ships
// as a translation. Qt's own dialogs follow with Qt's translations.

#include <QLocale>
#include <QString>

namespace quarnel::app {

// "zh" or "en". A setting of "zh" or "en" wins; otherwise the system's: a C
// or POSIX locale, or one whose first language is Chinese, gives "zh", any
// other "en".
QString ChooseLanguage(const QString& setting, const QLocale& system = QLocale::system());

// Replaces the translators of the application with those for `language`:
// ours and Qt's own. Widgets hear a LanguageChange. False when one of the
// needed translations could not be loaded (the texts stay Chinese then).
bool ApplyLanguage(const QString& language);

// Makes the window's built-in resources (translations, icon) available.
void InitAppResources();

// The language last applied.
QString CurrentLanguage();

} // namespace quarnel::app
