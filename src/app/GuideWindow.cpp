#include "app/GuideWindow.h"

#include <QImage>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

// The guide's pictures are whole screens; shown at their size they would need a window wider
// than most desks' screens.
constexpr int kPictureWidth = 840;

class GuideBrowser : public QTextBrowser {
public:
    QVariant loadResource(int type, const QUrl& name) override {
        QVariant resource = QTextBrowser::loadResource(type, name);
        if (type != QTextDocument::ImageResource)
            return resource;
        QImage picture = qvariant_cast<QImage>(resource);
        if (picture.isNull())
            picture.loadFromData(resource.toByteArray());
        if (picture.isNull() || picture.width() <= kPictureWidth)
            return resource;
        return picture.scaledToWidth(kPictureWidth, Qt::SmoothTransformation);
    }
};

} // namespace

const char* GuideWindow::sourceUrl() {
    return "qrc:/guia/guia.md";
}

GuideWindow::GuideWindow(QWidget* parent) : QWidget(parent, Qt::Window) {
    setObjectName(u"GuideWindow"_s);
    setWindowTitle(u"Guía de Zelma"_s);
    resize(900, 700);
    Guia = new GuideBrowser;
    Guia->setObjectName(u"Guia"_s);
    // Links to the web stay in the guide: a branch desk may have no browser the tool should open.
    Guia->setOpenExternalLinks(false);
    // Pictures are named relative to the guide, as on the repository's page.
    Guia->setSource(QUrl(QString::fromLatin1(sourceUrl())), QTextDocument::MarkdownResource);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(Guia);
}
