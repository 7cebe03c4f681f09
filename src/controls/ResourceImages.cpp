#include "ResourceImages.h"

#include <QFile>

// Q_INIT_RESOURCE must be called outside any namespace; a static library's resources are
// otherwise dropped by the linker because nothing refers to them.
static void InitResourcesOnce() {
    static const bool bDone = [] {
        Q_INIT_RESOURCE(mq5830res);
        return true;
    }();
    (void)bDone;
}

QString BitmapResourcePath(unsigned int nId) {
    return QStringLiteral(":/bitmaps/%1.png").arg(nId);
}

QPixmap LoadBitmapResource(unsigned int nId) {
    InitResourcesOnce();
    if (nId == 0) return QPixmap();
    return QPixmap(BitmapResourcePath(nId));
}

QCursor LoadHandCursor() {
    InitResourcesOnce();
    const QPixmap pixHand(QStringLiteral(":/cursors/%1.png").arg(IDC_HAND_CURSOR));
    if (pixHand.isNull()) return QCursor(Qt::ArrowCursor);
    return QCursor(pixHand, HAND_CURSOR_HOTSPOT_X, HAND_CURSOR_HOTSPOT_Y);
}

QIcon LoadAppIcon() {
    InitResourcesOnce();
    QIcon icon;
    for (int nSize : {16, 24, 32, 48, 64, 256}) {
        const QString strPath = QStringLiteral(":/icons/%1-%2.png").arg(IDR_MAINFRAME).arg(nSize);
        if (QFile::exists(strPath)) icon.addFile(strPath, QSize(nSize, nSize));
    }
    return icon;
}
