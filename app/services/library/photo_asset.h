#pragma once
// One photo or video of the device library.

#include <QMetaType>
#include <QString>

struct PhotoAsset {
    Q_GADGET
    Q_PROPERTY(qint64 id MEMBER id CONSTANT)
    Q_PROPERTY(QString filename MEMBER filename CONSTANT)
    Q_PROPERTY(QString directory MEMBER directory CONSTANT)
    Q_PROPERTY(QString uniformTypeIdentifier MEMBER uniformTypeIdentifier CONSTANT)
    Q_PROPERTY(int kind MEMBER kind CONSTANT)
    Q_PROPERTY(QString uuid MEMBER uuid CONSTANT)
    Q_PROPERTY(QString deviceId MEMBER deviceId CONSTANT)
    Q_PROPERTY(QString remotePath READ remotePath CONSTANT)

public:
    static constexpr int kindPhoto = 0;
    static constexpr int kindVideo = 1;

    qint64 id = 0;
    QString filename;
    QString directory;
    QString uniformTypeIdentifier;
    int kind = 0;
    // The item's own identity in the library (ZUUID): paths start again at IMG_0001 after a reset
    // and repeat from one iPhone to the next, this does not. Empty when the library had none.
    QString uuid;
    // The device whose library listed the item; its files are read from that device only.
    QString deviceId;

    // The item's file on the device: directory + "/" + filename, with a leading "/" added when
    // missing and nothing else changed. It is what afcclient copies and the manifest's key.
    QString remotePath() const;

    // "id | filename | uniformTypeIdentifier".
    Q_INVOKABLE QString toString() const;

    bool operator==(const PhotoAsset&) const = default;
};
