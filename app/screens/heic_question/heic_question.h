#pragma once
// The HEIC question asked before an export: how many items of the list are HEIC/HEIF, and whether
// they are to be saved as JPG copies. The device's own file is never touched either way.

#include "photo_asset.h"

#include <QList>
#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>

class UserInterface;

// Items whose device file name ends in ".heic" or ".heif" (any letter case); an item listed
// twice counts twice.
int heicCount(const QList<PhotoAsset>& items);

// The question's text for count HEIC items.
QString heicQuestionText(int count);

// Asks the question through ui when items holds HEIC items: true for "Convertir a JPG", false for
// "Conservar HEIC", none when the dialog was closed without either. Without HEIC items it answers
// false at once and shows nothing.
QCoro::Task<std::optional<bool>> _preguntarConversionHeic(UserInterface* ui, QList<PhotoAsset> items);
