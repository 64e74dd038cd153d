#pragma once
// Qt's own Spanish texts (the folder picker's buttons and columns, the context menus of text
// fields, the standard buttons) and Spanish date formats, so that nothing the toolkit draws
// speaks another language than the application.

#include <QString>
#include <QStringList>

// The folders searched for Qt's translation catalogs, in order: the one beside the executable
// (where windeployqt puts them), then Qt's own.
QStringList qtTranslationFolders(const QString& executableFolder);

// Makes Spanish (Spain) the default locale and installs Qt's Spanish catalogs (qtbase_es and, where
// present, qtdeclarative_es) from the first folder that holds them. False when none was found (the
// toolkit's texts stay in English).
bool useSpanish(const QString& executableFolder);
