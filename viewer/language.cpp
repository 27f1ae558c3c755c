// Choosing and loading the viewer's translation.
#include "language.h"

#include <QCoreApplication>
#include <QTranslator>

#include <memory>

namespace {
// Holds the one installed translator and the language choice behind the decimal separator. Russian
// needs no translator, as the source texts already are the Russian ones.
std::unique_ptr<QTranslator> Installed;
bool Russian = true;
}  // namespace

bool InstallViewerLanguage(const QLocale& locale)
{
    if (Installed) {
        QCoreApplication::removeTranslator(Installed.get());
        Installed.reset();
    }
    Russian = locale.language() == QLocale::Russian;
    if (Russian)
        return true;
    auto translator = std::make_unique<QTranslator>();
    if (!translator->load(QStringLiteral(":/i18n/zovview_en.qm")))
        return false;
    QCoreApplication::installTranslator(translator.get());
    // Qt does not take ownership of an installed translator, so it must stay alive here until the
    // next language change.
    Installed = std::move(translator);
    return true;
}

bool RussianTexts()
{
    return Russian;
}

char DecimalSeparator()
{
    return Russian ? ',' : '.';
}
