#include "app/app_settings.h"

#include "platform/files.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

namespace quarnel::app {
namespace {

QString OneOf(const QString& value, std::initializer_list<const char*> allowed, const QString& fallback)
{
    for (const char* a : allowed)
        if (value == QLatin1String(a))
            return value;
    return fallback;
}

} // namespace

QString PortableSettingsPath()
{
    return QString::fromStdString(platform::ProgramFolder()) + QStringLiteral("quarnel.ini");
}

bool IsPortable()
{
    return QFileInfo(PortableSettingsPath()).isFile();
}

std::unique_ptr<QSettings> OpenSettings()
{
    if (IsPortable())
        return std::make_unique<QSettings>(PortableSettingsPath(), QSettings::IniFormat);
    return std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Quarnel"),
                                       QStringLiteral("quarnel"));
}

QString DefaultOutputFolder()
{
    if (IsPortable())
        return QString::fromStdString(platform::ProgramFolder());
    QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (documents.isEmpty())
        documents = QDir::homePath();
    return QDir::toNativeSeparators(QDir(documents).filePath(QStringLiteral("Quarnel")));
}

RememberedChoices RememberedChoices::Load()
{
    const std::unique_ptr<QSettings> store = OpenSettings();
    RememberedChoices c;
    c.Brand = OneOf(store->value(QStringLiteral("brand")).toString(), {"mi", "oppo"}, c.Brand);
    c.OutputFolder = store->value(QStringLiteral("outputFolder")).toString();
    c.BackupFolder = store->value(QStringLiteral("backupFolder")).toString();
    c.Converter = OneOf(store->value(QStringLiteral("converter")).toString(), {"stream", "java"}, c.Converter);
    c.RecoverChats = store->value(QStringLiteral("recoverChats"), true).toBool();
    c.Language = OneOf(store->value(QStringLiteral("language")).toString(), {"auto", "zh", "en"}, c.Language);
    c.TimeZone = store->value(QStringLiteral("timeZone")).toString().trimmed();
    c.WindowGeometry = store->value(QStringLiteral("windowGeometry")).toRect();
    c.WindowMaximized = store->value(QStringLiteral("windowMaximized"), false).toBool();
    return c;
}

void RememberedChoices::Save() const
{
    const std::unique_ptr<QSettings> store = OpenSettings();
    store->setValue(QStringLiteral("brand"), Brand);
    store->setValue(QStringLiteral("outputFolder"), OutputFolder);
    store->setValue(QStringLiteral("backupFolder"), BackupFolder);
    store->setValue(QStringLiteral("converter"), Converter);
    store->setValue(QStringLiteral("recoverChats"), RecoverChats);
    store->setValue(QStringLiteral("language"), Language);
    store->setValue(QStringLiteral("timeZone"), TimeZone);
    store->setValue(QStringLiteral("windowGeometry"), WindowGeometry);
    store->setValue(QStringLiteral("windowMaximized"), WindowMaximized);
}

} // namespace quarnel::app
