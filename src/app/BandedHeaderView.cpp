#include "app/BandedHeaderView.h"

#include <QPainter>
#include <QStyleOptionHeader>
#include <algorithm>

std::vector<BandSpan> ComputeBandSpans(const std::vector<ColumnPlacement>& columns) {
    std::vector<BandSpan> spans;
    for (const ColumnPlacement& c : columns) {
        if (c.hidden || c.size <= 0)
            continue;
        auto it = std::find_if(spans.begin(), spans.end(),
                               [&](const BandSpan& s) { return s.band == c.band; });
        if (it == spans.end()) {
            spans.push_back({c.band, c.position, c.size});
            continue;
        }
        const int left = std::min(it->position, c.position);
        const int right = std::max(it->position + it->size, c.position + c.size);
        it->position = left;
        it->size = right - left;
    }
    std::sort(spans.begin(), spans.end(),
              [](const BandSpan& a, const BandSpan& b) { return a.position < b.position; });
    return spans;
}

BandedHeaderView::BandedHeaderView(std::vector<BandStyle> bands, std::vector<int> columnBands,
                                   QWidget* parent)
    : QHeaderView(Qt::Horizontal, parent), mBands(std::move(bands)),
      mColumnBands(std::move(columnBands)) {
    setSectionsClickable(false);
    setHighlightSections(false);
    setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // A band spans several sections, so a resize must repaint more than the section itself.
    connect(this, &QHeaderView::sectionResized, viewport(), qOverload<>(&QWidget::update));
    connect(this, &QHeaderView::sectionMoved, viewport(), qOverload<>(&QWidget::update));
}

int BandedHeaderView::bandWidth(int band) const {
    int width = 0;
    for (int i = 0; i < int(mColumnBands.size()) && i < count(); ++i)
        if (mColumnBands[i] == band && !isSectionHidden(i))
            width += sectionSize(i);
    return width;
}

std::vector<BandSpan> BandedHeaderView::bandSpans() const {
    std::vector<ColumnPlacement> columns;
    for (int i = 0; i < int(mColumnBands.size()) && i < count(); ++i)
        columns.push_back(
            {mColumnBands[i], sectionViewportPosition(i), sectionSize(i), isSectionHidden(i)});
    return ComputeBandSpans(columns);
}

QSize BandedHeaderView::sizeHint() const {
    QSize size = QHeaderView::sizeHint();
    size.setHeight(size.height() * 2);
    return size;
}

void BandedHeaderView::paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const {
    // The column label takes the lower half; the band is drawn over the upper half.
    QRect lower = rect;
    lower.setTop(rect.top() + rect.height() / 2);
    QHeaderView::paintSection(painter, lower, logicalIndex);
}

void BandedHeaderView::paintEvent(QPaintEvent* event) {
    QHeaderView::paintEvent(event);
    QPainter painter(viewport());
    const int half = viewport()->height() / 2;
    for (const BandSpan& span : bandSpans()) {
        const BandStyle& band = mBands.at(span.band);
        const QRect rect(span.position, 0, span.size, half);
        QStyleOptionHeader option;
        initStyleOption(&option);
        option.rect = rect;
        option.section = span.band;
        option.text = QString();
        style()->drawControl(QStyle::CE_HeaderSection, &option, &painter, this);
        if (band.background.isValid())
            painter.fillRect(rect.adjusted(1, 1, -1, -1), band.background);
        QFont bold = font();
        bold.setBold(true);
        painter.setFont(bold);
        painter.setPen(band.foreground.isValid() ? band.foreground
                                                 : palette().color(QPalette::ButtonText));
        painter.drawText(rect.adjusted(4, 0, -4, 0), Qt::AlignLeft | Qt::AlignVCenter,
                         band.caption);
    }
}
