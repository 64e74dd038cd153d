#pragma once
// The item screen of the whole library, opened by the whole-collection flow with its answer to
// the HEIC question; exports into the destination folder itself.

#include "assets_screen.h"

class CollectionAssetsScreen : public AssetsScreen {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Opened by the main screen")

public:
    CollectionAssetsScreen(QList<PhotoAsset> assets, QString udid, QString destinationFolder,
                           bool convertHeic, UserInterface* ui, const QString& executableFolder,
                           QObject* parent = nullptr);

    QString title() const override { return QStringLiteral("Toda mi colección"); }
    QString exportLabel() const override { return QStringLiteral("Exportar toda la colección"); }
    // The flow that opens this screen has asked everything already; nothing is copied until the
    // button is pressed, which the screen says.
    QString startHint() const override;

private:
    QCoro::Task<> _exportarColeccionCompleta();
    QCoro::Task<std::optional<bool>> _convertAnswer(QList<PhotoAsset> assets) override;
    QString _targetFolder() const override { return destinationFolder(); }
    QString _cancelledClosingText() const override;
    void _startExport() override { _exportarColeccionCompleta(); }
    RunTracker::Kind _runKind() const override { return RunTracker::CollectionScreen; }

    const bool _convertHeic;
};
