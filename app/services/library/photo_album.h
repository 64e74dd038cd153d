#pragma once
// A user album as the device database describes it.

#include <QMetaType>
#include <QString>

struct PhotoAlbum {
    Q_GADGET
    Q_PROPERTY(qint64 id MEMBER id CONSTANT)
    Q_PROPERTY(QString title MEMBER title CONSTANT)
    Q_PROPERTY(int count MEMBER count CONSTANT)
    Q_PROPERTY(int photoCount MEMBER photoCount CONSTANT)
    Q_PROPERTY(int videoCount MEMBER videoCount CONSTANT)

public:
    qint64 id = 0;
    QString title;
    // The album's items outside the trash, as an export of the album finds them, and of those the
    // photos and the videos.
    int count = 0;
    int photoCount = 0;
    int videoCount = 0;

    // "Title (N fotos, M videos)".
    Q_INVOKABLE QString toString() const;

    bool operator==(const PhotoAlbum&) const = default;
};
