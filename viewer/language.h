// The viewer's language: its own texts as written for a Russian locale,
// English for every other locale, through Qt's translation system. The
// decimal separator of the figures follows the same choice.
#pragma once

#include <QLocale>

// Installs the translation for the locale (removing an earlier one). Needs
// a QCoreApplication. Returns false when the English translation was
// needed but could not be loaded (the texts then stay as written).
bool InstallViewerLanguage(const QLocale& locale);

// Whether the texts are shown as written (a Russian locale).
bool RussianTexts();

// ',' for a Russian locale, '.' otherwise.
char DecimalSeparator();
