#include "app/language.h"

#include "report/messages.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

#include <memory>

// Our translations and icon are compiled into the library; a static library
// must register its resources by hand.
static void InitResources()
{
    Q_INIT_RESOURCE(quarnel_i18n);
}

namespace quarnel::app {

void InitAppResources()
{
    static const bool done = (InitResources(), true);
    (void)done;
}
namespace {

struct Installed {
    QString language = QStringLiteral("zh");
    std::unique_ptr<QTranslator> ours;
    std::unique_ptr<QTranslator> qt;
};

Installed& State()
{
    static Installed state;
    return state;
}

std::unique_ptr<QTranslator> Load(const QString& file, const QString& folder)
{
    auto translator = std::make_unique<QTranslator>();
    if (!translator->load(file, folder))
        return nullptr;
    QCoreApplication::installTranslator(translator.get());
    return translator;
}

// Qt's own Chinese texts, from where this Qt keeps its translations, else
// from "translations" beside the program: the Windows folder ships them
// there, and its Qt's own path names a folder of the machine it was built on.
std::unique_ptr<QTranslator> LoadQtChinese()
{
    const QString file = QStringLiteral("qtbase_zh_CN");
    for (const QString& folder : {QLibraryInfo::path(QLibraryInfo::TranslationsPath),
                                  QCoreApplication::applicationDirPath() + QStringLiteral("/translations")})
        if (std::unique_ptr<QTranslator> found = Load(file, folder))
            return found;
    return nullptr;
}

} // namespace

QString ChooseLanguage(const QString& setting, const QLocale& system)
{
    if (setting == QLatin1String("zh") || setting == QLatin1String("en"))
        return setting;
    if (system.name() == QLatin1String("C"))
        return QStringLiteral("zh");
    const QStringList languages = system.uiLanguages();
    const QString first = languages.isEmpty() ? system.name() : languages.first();
    return first.startsWith(QLatin1String("zh")) ? QStringLiteral("zh") : QStringLiteral("en");
}

bool ApplyLanguage(const QString& language)
{
    InitAppResources();
    Installed& state = State();
    for (auto* old : {state.ours.get(), state.qt.get()})
        if (old)
            QCoreApplication::removeTranslator(old);
    state.ours.reset();
    state.qt.reset();
    state.language = language == QLatin1String("en") ? QStringLiteral("en") : QStringLiteral("zh");
    if (state.language == QLatin1String("zh")) {
        // Our texts are Chinese already; Qt's dialogs need theirs.
        state.qt = LoadQtChinese();
        return state.qt != nullptr;
    }
    state.ours = Load(QStringLiteral("quarnel_en"), QStringLiteral(":/i18n"));
    return state.ours != nullptr;
}

QString CurrentLanguage()
{
    return State().language;
}

} // namespace quarnel::app
