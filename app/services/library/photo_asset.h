#pragma once
// One photo or video of the device library.

#include <QDateTime>
#include <QMetaType>
#include <QString>

struct PhotoAsset {
    Q_GADGET
    Q_PROPERTY(qint64 id MEMBER id CONSTANT)
    Q_PROPERTY(QString filename MEMBER filename CONSTANT)
    Q_PROPERTY(QString directory MEMBER directory CONSTANT)
    Q_PROPERTY(QString uniformTypeIdentifier MEMBER uniformTypeIdentifier CONSTANT)
    Q_PROPERTY(int kind MEMBER kind CONSTANT)
    Q_PROPERTY(int kindSubtype MEMBER kindSubtype CONSTANT)
    Q_PROPERTY(QDateTime capturedAt MEMBER capturedAt CONSTANT)
    Q_PROPERTY(bool onlyInCloud MEMBER onlyInCloud CONSTANT)
    Q_PROPERTY(bool livePhoto READ isLivePhoto CONSTANT)
    Q_PROPERTY(QString uuid MEMBER uuid CONSTANT)
    Q_PROPERTY(QString deviceId MEMBER deviceId CONSTANT)
    Q_PROPERTY(QString remotePath READ remotePath CONSTANT)
    Q_PROPERTY(QString savedName READ savedName CONSTANT)

public:
    static constexpr int kindPhoto = 0;
    static constexpr int kindVideo = 1;
    static constexpr int subtypeLivePhoto = 2;

    qint64 id = 0;
    QString filename;
    QString directory;
    QString uniformTypeIdentifier;
    int kind = 0;
    // ZKINDSUBTYPE; 0 where the database does not say.
    int kindSubtype = 0;
    // The moment the item was taken (ZDATECREATED), in UTC; invalid where the database does not
    // say.
    QDateTime capturedAt;
    // The library marks the item's original as kept only in iCloud, not on the device.
    bool onlyInCloud = false;
    // The item's own identity in the library (ZUUID): paths start again at IMG_0001 after a reset
    // and repeat from one iPhone to the next, this does not. Empty when the library had none.
    QString uuid;
    // The device whose library listed the item; its files are read from that device only.
    QString deviceId;
    // The name the item had when it came into the library (ZORIGINALFILENAME); empty where the
    // database does not say.
    QString originalFilename;

    // The item's file on the device: directory + "/" + filename, with a leading "/" added when
    // missing and nothing else changed. It is what afcclient copies and the manifest's key.
    QString remotePath() const;

    // True when the device keeps the item's file under an identifier rather than the name people
    // know it by: a file under the library's "CPLAssets" folder (items that came down from iCloud
    // or were saved from other apps).
    bool storedUnderIdentifier() const;
    // The name the item is saved under, before it is made safe: for an item stored under an
    // identifier, its original name with the extension of the file actually stored (the bytes are
    // that file's); otherwise, or where no original name is known, the device file name.
    QString savedName() const;

    // A photo with the motion of a Live Photo: a separate video file beside it on the device.
    bool isLivePhoto() const { return kind == kindPhoto && kindSubtype == subtypeLivePhoto; }
    // Where a Live Photo keeps its motion: the photo's device path with the extension ".MOV".
    QString liveVideoPath() const;

    // ZDATECREATED (seconds since 2001-01-01 UTC) as a moment; invalid for no value.
    static QDateTime momentFromCoreDataTime(double seconds);

    // "id | filename | uniformTypeIdentifier".
    Q_INVOKABLE QString toString() const;

    bool operator==(const PhotoAsset&) const = default;
};
