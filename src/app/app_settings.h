#pragma once
// The choices the window remembers between starts: brand, output folder, the
// folder of the last backup opened, the converter, chat recovery, the
// chats' time zone and the language, and where the window stood. They live in "quarnel.ini" in the user's configuration folder;
// a copy of the program with a "quarnel.ini" beside it is portable and keeps
// them there, with the program's folder as its first output folder.

#include <QRect>
#include <QString>

#include <memory>

class QSettings;

namespace quarnel::app {

struct RememberedChoices {
    QString Brand = QStringLiteral("mi");         // "mi" or "oppo"
    QString OutputFolder;                         // empty: DefaultOutputFolder()
    QString BackupFolder;                         // empty: the file dialog's own start
    QString Converter = QStringLiteral("stream"); // "stream" or "java"
    bool RecoverChats = true;
    QString Language = QStringLiteral("auto"); // "auto", "zh" or "en"
    QString TimeZone;                          // the chats' times; empty: the machine's
    QRect WindowGeometry;                      // the normal geometry; empty: none yet
    bool WindowMaximized = false;

    static RememberedChoices Load();
    void Save() const;
};

// The settings file beside the program that makes a copy portable.
QString PortableSettingsPath();
bool IsPortable();

// The store of remembered choices (portable or the user's).
std::unique_ptr<QSettings> OpenSettings();

// First-start output folder: the program's folder for a portable copy, else
// "Quarnel" in the user's documents folder (it need not exist yet).
QString DefaultOutputFolder();

} // namespace quarnel::app
